// The buffered stream cursor of the parsers and the JPEG header code, and small integer helpers.
#pragma once

#include <stdint.h>

#include "dorvazirk_io.h"

#define ZIRK_CURSOR_WINDOW_SIZE 16384

// The unread bytes are window[index] .. window[index + available - 1], for the parsers and the
// entropy decoder alike: the decoder moves index and available as it reads and, when it reads the
// next window itself, points window at it and adds it to loaded. For memory streams (kinds 1 and
// 5) window is a moving view into the stream's memory; for all others it points into ownedWindow,
// the 16384-byte block the library allocated. Only ownedWindow is ever freed.
struct ZirkStreamCursor {
  ZirkIoStream* stream;
  uint32_t loaded;  // stream offset just past the last byte loaded or skipped
  uint32_t size;    // the stream's size when the cursor was built
  int32_t index;
  int32_t available;
  uint8_t* window;
  uint8_t* ownedWindow;
};

// The window for a new cursor: a caller-memory stream's own memory, else a new 16384-byte block
// (null when out of memory).
DZ_EXPORT uint8_t* ZIRKJ_AllocateStreamBuffer(ZirkIoStream* stream);
// Frees a window from ZIRKJ_AllocateStreamBuffer; null and pointers into a memory stream's own
// memory are left alone.
DZ_EXPORT void ZIRKJ_ReleaseStreamBuffer(ZirkIoStream* stream, uint8_t* window);
// Makes the next n bytes available: 2 when they already were, 1 after a refill that read at least
// one byte (callers test available where the count matters), 0 when nothing could be read.
DZ_EXPORT int ZIRKJ_CheckBuffer(ZirkStreamCursor* cursor, int32_t n);

DZ_EXPORT int32_t GCD(int32_t a, int32_t b);
DZ_EXPORT int32_t LCM(int32_t a, int32_t b);  // 0 when both are 0
DZ_EXPORT int32_t round_up_pow2(int32_t x, int32_t a);
