/*
 * Keeps a window over a stream: unread bytes start at window + index, available counts them, and
 * loaded is the stream position just behind the last one. cursorNeed refills through
 * ZIRKJ_CheckBuffer, while cursorSkip and cursorMoveTo shift inside the window or empty it and
 * seek. A memory stream is viewed in place, so cursorEnd frees ownedWindow and not window. A
 * refill may move the window, so pointers into it must be fetched again.
 */
#include "dorvazirk_cursor.h"

#include <cstring>

#include "parse/cursor_moves.h"

namespace {

bool isMemory(const ZirkIoStream* s) {
  return s->kind == ZIRK_IO_MEMORY || s->kind == ZIRK_IO_OWNED_MEMORY;
}

bool pointsInto(const ZirkIoStream* s, const uint8_t* p) {
  const auto* base = static_cast<const uint8_t*>(s->source);
  return isMemory(s) && base && p >= base && p <= base + s->size;
}

}  // namespace

DZ_EXPORT uint8_t* ZIRKJ_AllocateStreamBuffer(ZirkIoStream* stream) {
  if (stream && stream->kind == ZIRK_IO_MEMORY) return static_cast<uint8_t*>(stream->source);
  return static_cast<uint8_t*>(DORVAZIRK_OsMalloc(ZIRK_CURSOR_WINDOW_SIZE));
}

// Ownership is told by address, not by kind: a window inside a memory stream's source is a view,
// even after sliding, and stays with the stream.
DZ_EXPORT void ZIRKJ_ReleaseStreamBuffer(ZirkIoStream* stream, uint8_t* window) {
  if (!window || (stream && pointsInto(stream, window))) return;
  DORVAZIRK_OsFree(window);
}

// Gives 2 when n bytes are already held, 1 after any refill, even one that falls short of n, and 0
// when nothing was read.
DZ_EXPORT int ZIRKJ_CheckBuffer(ZirkStreamCursor* c, int32_t n) {
  if (c->available >= n) return 2;
  const bool memory = isMemory(c->stream);
  if (c->available > 0) {
    if (static_cast<int64_t>(c->available) + n > ZIRK_CURSOR_WINDOW_SIZE) return 0;
    if (memory) {
      c->window += c->index;  // the view slides; nothing is copied
    } else {
      uint8_t* base = c->ownedWindow ? c->ownedWindow : c->window;
      // The ranges may overlap: with index 3 and available 5, bytes 3..7 move to 0..4.
      std::memmove(base, c->window + c->index, static_cast<size_t>(c->available));
      c->window = base;
    }
  } else {
    if (!c->window) return 0;
    if (!memory && c->ownedWindow) c->window = c->ownedWindow;
  }
  c->index = 0;
  // Sources may deliver less than asked (callbacks, pipes): read on until n bytes are there.
  bool refilled = false;
  while (c->available < n) {
    uint8_t* at = c->window + c->available;
    const uint32_t got = DORVAZIRK_Read_IO2(c->stream, &at, ZIRK_CURSOR_WINDOW_SIZE - c->available);
    // A negative result would show up as a huge unsigned count, so it ends the loop just as 0
    // does.
    if (got == 0 || got > ZIRK_CURSOR_WINDOW_SIZE) break;
    if (memory && c->available == 0) c->window = at;  // a fresh view starts at the stream position
    c->available += static_cast<int32_t>(got);
    c->loaded += got;
    refilled = true;
  }
  return refilled ? 1 : 0;
}

DZ_EXPORT int32_t GCD(int32_t a, int32_t b) {
  while (b != 0) {
    const int32_t r = b == -1 ? 0 : a % b;  // INT32_MIN % -1 would trap
    a = b;
    b = r;
  }
  return a;
}

DZ_EXPORT int32_t LCM(int32_t a, int32_t b) {
  const int32_t g = GCD(a, b);
  // Zero only when both inputs are 0; otherwise 12 and 18 have the divisor 6 and give 12 / 6 * 18
  // = 36.
  if (g == 0) return 0;
  // a / gcd first keeps the intermediate small; the result wraps to 32 bits like the callers'.
  return static_cast<int32_t>(static_cast<int64_t>(a) / g * b);
}

// The alignment must be a power of two for the mask to work: 13 and 8 give 20 with the low three
// bits cleared, 16.
DZ_EXPORT int32_t round_up_pow2(int32_t x, int32_t a) {
  const uint32_t ua = static_cast<uint32_t>(a);
  return static_cast<int32_t>((static_cast<uint32_t>(x) + ua - 1u) & (0u - ua));
}

namespace zirk {

bool cursorBegin(ZirkStreamCursor* c, ZirkIoStream* stream, bool separateWindow) {
  std::memset(c, 0, sizeof *c);
  c->stream = stream;
  c->size = stream->size;
  if (separateWindow) {
    c->ownedWindow = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(ZIRK_CURSOR_WINDOW_SIZE));
    if (c->ownedWindow) std::memset(c->ownedWindow, 0, ZIRK_CURSOR_WINDOW_SIZE);
    c->window = c->ownedWindow;
  } else if (isMemory(stream)) {
    c->window = static_cast<uint8_t*>(stream->source);  // a view; the first refill places it
  } else {
    c->window = ZIRKJ_AllocateStreamBuffer(stream);
    c->ownedWindow = c->window;
  }
  return c->window != nullptr;
}

void cursorEnd(ZirkStreamCursor* c) {
  DORVAZIRK_OsFree(c->ownedWindow);
  c->ownedWindow = nullptr;
  c->window = nullptr;
  c->index = 0;
  c->available = 0;
}

// The second test is needed because a short refill also reports 1.
bool cursorNeed(ZirkStreamCursor* c, int32_t n) {
  return ZIRKJ_CheckBuffer(c, n) != 0 && c->available >= n;
}

bool cursorSkip(ZirkStreamCursor* c, uint32_t k) {
  if (k <= static_cast<uint32_t>(c->available)) {
    c->index += static_cast<int32_t>(k);
    c->available -= static_cast<int32_t>(k);
    return true;
  }
  // The stream already stands at loaded, so only the part beyond the window is sought: loaded 100,
  // available 10 and k 30 give distance 20 and target 120.
  const uint32_t distance = k - static_cast<uint32_t>(c->available);
  if (distance > INT32_MAX) return false;
  const int64_t target = static_cast<int64_t>(c->loaded) + distance;
  c->index = 0;
  c->available = 0;
  const int32_t at = DORVAZIRK_Seek_IO(c->stream, static_cast<int32_t>(distance), 1);
  if (target > UINT32_MAX) return false;
  c->loaded = static_cast<uint32_t>(target);
  // Past the end of a stream of known size every kind fails alike (a memory seek stops at the end).
  if (c->size != 0 && target > c->size) return false;
  return at >= 0 && static_cast<int64_t>(at) >= target;
}

bool cursorMoveTo(ZirkStreamCursor* c, uint32_t p) {
  const uint32_t held = static_cast<uint32_t>(c->index + c->available);  // bytes in the window
  // Consumed bytes are still in the window, so short moves back need no seek: with loaded 100,
  // index 30 and available 10, position 70 gives index 10 and available 30.
  if (p < c->loaded && p > c->loaded - held) {
    const int32_t fromEnd = static_cast<int32_t>(c->loaded - p);
    c->index = static_cast<int32_t>(held) - fromEnd;
    c->available = fromEnd;
    return true;
  }
  c->index = 0;
  c->available = 0;
  if (p > INT32_MAX || DORVAZIRK_Seek_IO(c->stream, static_cast<int32_t>(p), 0) < 0) return false;
  c->loaded = p;
  return true;
}

}  // namespace zirk
