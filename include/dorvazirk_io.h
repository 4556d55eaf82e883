// Input streams: every decoder reads its bytes through one ZirkIoStream.
#pragma once

#include <stdint.h>

#include "dorvazirk_os.h"

enum ZirkIoKind : int32_t {
  ZIRK_IO_FILE_PATH = 0,     // opened "rb" by the stream, closed by it
  ZIRK_IO_MEMORY = 1,        // caller's buffer
  ZIRK_IO_STDIO = 2,         // caller's open FILE*, never closed here
  ZIRK_IO_CALLBACKS = 4,     // caller's read/skip/rewind
  ZIRK_IO_OWNED_MEMORY = 5,  // library buffer, freed by the decoder context
};

// skip(user, 0, count) and rewind(user, 0, 0): the middle arguments are always 0.
typedef uint32_t (*ZirkReadFunc)(void* user, void* buffer, uint32_t count);
typedef int32_t (*ZirkSkipFunc)(void* user, int32_t zero, int32_t count);
typedef int32_t (*ZirkRewindFunc)(void* user, int32_t zero, int32_t zero2);

#define ZIRK_IO_WINDOW_SIZE 16384u

struct ZirkIoStream {
  int32_t kind;
  void* source;
  ZirkFileHandle fileHandle;
  uint32_t size;
  uint32_t position;
  uint32_t startPosition;
  uint32_t windowSize;
  ZirkReadFunc readFn;
  ZirkSkipFunc skipFn;
  ZirkRewindFunc rewindFn;
  char* pathCopy;
};

DZ_EXPORT ZirkIoStream* DORVAZIRK_Open_IO(int32_t kind, void* source, uint32_t size);
DZ_EXPORT ZirkIoStream* DORVAZIRK_Open_Stream(void* user, ZirkReadFunc read, ZirkSkipFunc skip,
                                              ZirkRewindFunc rewind, uint32_t size);
// Bytes copied, 0 at the end, (uint32_t)-1 for an unknown kind.
DZ_EXPORT uint32_t DORVAZIRK_Read_IO(ZirkIoStream* stream, void* buffer, uint32_t count);
// Zero-copy for memory kinds: *buffer is pointed into the source.
DZ_EXPORT uint32_t DORVAZIRK_Read_IO2(ZirkIoStream* stream, uint8_t** buffer, uint32_t count);
DZ_EXPORT int32_t DORVAZIRK_Seek_IO(ZirkIoStream* stream, int32_t offset, int32_t whence);
DZ_EXPORT int32_t DORVAZIRK_Close_IO(ZirkIoStream* stream);
