/*
 * Walks the markers of a JPEG up to the start of scan and gathers its size, sampling factors and
 * restart interval without decoding pixels. ZIRKJ_GetHInfo places a cursor at the image's offset,
 * passes it with a zeroed header to ZIRKJ_SimpleParser and copies the fields out. The parser finds
 * the start pair, then takes one marker at a time and lets a handler move the cursor past that
 * segment, so that payload bytes are not searched for markers. A status other than kJpegOk ends
 * the walk.
 */
#include <cstring>

#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "parse/jpeg_markers.h"

namespace zirk {

int32_t jpegFindStart(ZirkStreamCursor* c, int32_t mode) {
  if (!cursorNeed(c, 1) || (mode != 8 && mode != 2)) return kJpegFail;
  uint8_t previous = 0;
  while (cursorNeed(c, 1)) {
    const uint8_t b = *cursorAt(c);
    cursorConsume(c, 1);
    if (previous == 0xFF && b == 0xD8) break;
    previous = b;
  }
  // loaded is the stream position behind the window, so reaching size with an empty window means
  // that no byte is left.
  if (c->loaded == c->size && c->available == 0) return kJpegFail;
  return kJpegOk;
}

int32_t jpegNextMarker(ZirkStreamCursor* c) {
  for (;;) {
    if (!cursorNeed(c, 1)) return -1;
    const uint8_t b = *cursorAt(c);
    cursorConsume(c, 1);
    if (b != 0xFF) continue;
    // Fill bytes: every further 0xFF may start the marker.
    for (;;) {
      if (!cursorNeed(c, 1)) return -1;
      const uint8_t code = *cursorAt(c);
      cursorConsume(c, 1);
      // FF FF C4 gives 0xC4; a stuffed FF 00 gives 0, which jpegCommonMarker passes over.
      if (code != 0xFF) return code;
    }
  }
}

int32_t jpegMeasureFrame(ZirkStreamCursor* c, ZirkjHeaderInfo* h) {
  if (!cursorNeed(c, 17)) return kJpegFail;
  const uint8_t* p = cursorAt(c);
  const uint32_t length = be16(p);
  if (length < 2 || p[2] != 8) return kJpegFail;
  // Only height and width are stored, so after a progressive frame the component count and
  // sampling factors keep the caller's values.
  h->height = be16(p + 3);
  h->width = be16(p + 5);
  if (!jpegValidSize(h->height) || !jpegValidSize(h->width)) return kJpegFail;
  return cursorSkip(c, length) ? kJpegOk : kJpegFail;
}

int32_t jpegCommonMarker(ZirkStreamCursor* c, int32_t code, ZirkjHeaderInfo* h) {
  switch (code) {
    case 0xC2:
      h->progressive = 1;
      [[fallthrough]];
    case 0xC0:
    case 0xC1:
      return jpegMeasureFrame(c, h);
    case 0xC4:
    case 0xDB:
    case 0xDD:
      return jpegSkipSegment(c) ? kJpegOk : kJpegFail;
    default:
      if (isAppComOrDnl(code)) return jpegSkipSegment(c) ? kJpegOk : kJpegFail;
      return kJpegOk;  // not a segment: the search goes on
  }
}

bool jpegSkipSegment(ZirkStreamCursor* c) {
  if (!cursorNeed(c, 2)) return false;
  const uint32_t length = be16(cursorAt(c));
  // The length counts its own two bytes: 2 is an empty segment, and less would wrap in the
  // subtraction below.
  if (length < 2) return false;
  cursorConsume(c, 2);
  return cursorSkip(c, length - 2);
}

}  // namespace zirk

namespace {

using namespace zirk;

// SOF0/SOF1: a malformed header gives back its own code, which callers take as measured so far.
int32_t sequentialFrame(ZirkStreamCursor* c, int32_t code, ZirkjHeaderInfo* h) {
  // The returned code, 192 or 193, is neither kJpegOk nor kJpegFail: it stops the parser, yet
  // ZIRKJ_GetHInfo still reports the fields filled so far.
  if (!cursorNeed(c, 17)) return code;
  const uint8_t* p = cursorAt(c);
  const uint32_t length = be16(p);
  if (p[2] != 8) return code;
  h->height = be16(p + 3);
  h->width = be16(p + 5);
  const uint32_t components = p[7];
  h->componentCount = components;
  if (!jpegValidSize(h->height) || !jpegValidSize(h->width)) return kJpegFail;
  if (length != 8 + 3 * components) return code;
  if (!cursorNeed(c, static_cast<int32_t>(length))) return code;
  // The refill may have moved the window, so the old pointer can no longer be used.
  p = cursorAt(c);
  h->maxHSamp = 0;
  h->maxVSamp = 0;
  for (uint32_t i = 0; i < components; ++i) {
    // Component entries are three bytes from offset 8, with the factors in the second: 0x21 means
    // 2 horizontal and 1 vertical.
    const uint32_t factors = p[8 + 3 * i + 1];
    const uint32_t hs = factors >> 4, vs = factors & 15;
    if (hs < 1 || hs > 4 || vs < 1 || vs > 4) return code;
    if (hs > h->maxHSamp) h->maxHSamp = hs;
    if (vs > h->maxVSamp) h->maxVSamp = vs;
  }
  cursorConsume(c, static_cast<int32_t>(length));
  return kJpegOk;
}

int32_t restartInterval(ZirkStreamCursor* c, ZirkjHeaderInfo* h) {
  if (!cursorNeed(c, 6)) return kJpegFail;
  const uint8_t* p = cursorAt(c);
  if (be16(p) != 4) return kJpegFail;
  h->restartInterval = be16(p + 2);
  // Length 4 covers the length field and the interval, so this stops exactly at the next marker.
  cursorConsume(c, 4);
  return kJpegOk;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_SimpleParser(ZirkStreamCursor* c, int32_t mode, ZirkjHeaderInfo* h) {
  if (!c || !h || jpegFindStart(c, mode) != kJpegOk) return kJpegFail;
  for (;;) {
    const int32_t code = jpegNextMarker(c);
    int32_t status = kJpegOk;
    switch (code) {
      case -1:
        return kJpegFail;
      case 0xC0:
      case 0xC1:
        status = sequentialFrame(c, code, h);
        break;
      case 0xDD:
        status = restartInterval(c, h);
        break;
      case 0xDA:
        return kJpegOk;
      default:
        status = jpegCommonMarker(c, code, h);
        break;
    }
    if (status != kJpegOk) return status;
  }
}

DZ_EXPORT int32_t ZIRKJ_GetHInfo(ZirkIoStream* stream, ZirkImageInfo* info) {
  if (!stream || !info) return 0;
  ZirkStreamCursor cursor;
  if (!cursorBegin(&cursor, stream)) return 0;
  if (info->jpegOffset > INT32_MAX || DORVAZIRK_Seek_IO(stream, static_cast<int32_t>(info->jpegOffset), 0) < 0) {
    cursorEnd(&cursor);
    return 0;
  }
  // cursorBegin left loaded at 0, but it must be the absolute position: with offset 100, a first
  // refill of 50 bytes makes it 150, comparable with size.
  cursor.loaded = info->jpegOffset;
  ZirkjHeaderInfo header;
  std::memset(&header, 0, sizeof header);
  const int32_t status = ZIRKJ_SimpleParser(&cursor, 8, &header);
  cursorEnd(&cursor);
  if (status == kJpegFail) return 0;
  info->width = header.width;
  info->height = header.height;
  info->progressive = header.progressive;
  info->restartInterval = header.restartInterval;
  info->maxHSamp = header.maxHSamp;
  info->maxVSamp = header.maxVSamp;
  info->componentCount = header.componentCount;
  info->reservedA = 0;
  return 1;
}
