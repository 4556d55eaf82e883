/*
 * Refills the cursor's window with a single read per call, sliding a view along memory sources and
 * moving unread bytes to the front for others; a result of 1 means that bytes arrived, not that n
 * are held.
 */
#include "parse/stream_cursor_shim.h"

#include <cstring>

namespace {
bool isMemory(const ZirkIoStream* s) { return s->kind == ZIRK_IO_MEMORY || s->kind == ZIRK_IO_OWNED_MEMORY; }
}  // namespace

DZ_EXPORT uint8_t* ZIRKJ_AllocateStreamBuffer(ZirkIoStream* stream) {
  if (stream->kind == ZIRK_IO_MEMORY) return static_cast<uint8_t*>(stream->source);
  return static_cast<uint8_t*>(DORVAZIRK_OsMalloc(ZIRK_IO_WINDOW_SIZE));
}

DZ_EXPORT void ZIRKJ_ReleaseStreamBuffer(ZirkIoStream* stream, uint8_t* window) {
  if (window && stream->kind != ZIRK_IO_MEMORY) DORVAZIRK_OsFree(window);
}

DZ_EXPORT int32_t ZIRKJ_CheckBuffer(ZirkStreamCursor* c, int32_t n) {
  if (c->available >= n) return 2;
  if (c->available > 0) {
    if (static_cast<int64_t>(c->available) + n > static_cast<int64_t>(ZIRK_IO_WINDOW_SIZE)) return 0;
    uint32_t got;
    if (isMemory(c->stream)) {
      c->window += c->index;
      // The new bytes already follow the held ones in the source, so only the count matters and
      // this pointer is dropped.
      uint8_t* view = nullptr;
      got = DORVAZIRK_Read_IO2(c->stream, &view, static_cast<uint32_t>(c->index));
    } else {
      std::memmove(c->window, c->window + c->index, static_cast<size_t>(c->available));
      uint8_t* at = c->window + c->available;
      got = DORVAZIRK_Read_IO2(c->stream, &at, static_cast<uint32_t>(c->index));
    }
    if (static_cast<int32_t>(got) <= 0) {
      // index still counts from the old window start, so the slide is undone.
      if (isMemory(c->stream)) c->window -= c->index;
      return 0;
    }
    c->available += static_cast<int32_t>(got);
    c->loaded += got;
    c->index = 0;
    return 1;
  }
  if (!c->window) return 0;
  uint8_t* at = c->window;
  const uint32_t got = DORVAZIRK_Read_IO2(c->stream, &at, ZIRK_IO_WINDOW_SIZE);
  if (static_cast<int32_t>(got) <= 0) return 0;
  // The read may have pointed at into the source itself, so its address is adopted.
  c->window = at;
  c->available = static_cast<int32_t>(got);
  c->index = 0;
  c->loaded += got;
  return 1;
}
