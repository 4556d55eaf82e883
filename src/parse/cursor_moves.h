// Moves over a ZirkStreamCursor shared by the parsers: building and releasing a cursor, making
// bytes available, skipping and moving to a stream offset.
#pragma once

#include <stdint.h>

#include "dorvazirk_cursor.h"

namespace zirk {

// A cursor at the stream's current position with nothing loaded. The window is a view into the
// memory of a memory stream (kinds 1 and 5), unless separateWindow asks for a cleared block of
// its own, and a new block for every other stream. False when the block cannot be allocated.
bool cursorBegin(ZirkStreamCursor* cursor, ZirkIoStream* stream, bool separateWindow = false);
void cursorEnd(ZirkStreamCursor* cursor);

// True when n bytes are available after a refill.
bool cursorNeed(ZirkStreamCursor* cursor, int32_t n);

inline const uint8_t* cursorAt(const ZirkStreamCursor* cursor) { return cursor->window + cursor->index; }
inline void cursorConsume(ZirkStreamCursor* cursor, int32_t n) {
  cursor->index += n;
  cursor->available -= n;
}
// Stream offset of the next unread byte.
inline uint32_t cursorOffset(const ZirkStreamCursor* cursor) {
  return cursor->loaded - static_cast<uint32_t>(cursor->available);
}

// Skips k bytes: inside the window, or by seeking the stream forward and emptying the window.
// False when the seek falls short of the new loaded offset.
bool cursorSkip(ZirkStreamCursor* cursor, uint32_t k);
// Moves to stream offset p: inside the window when it holds p, else by seeking and emptying it.
bool cursorMoveTo(ZirkStreamCursor* cursor, uint32_t p);

inline uint32_t be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
inline uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[1]) << 8 | p[0]; }
inline uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
inline uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

}  // namespace zirk
