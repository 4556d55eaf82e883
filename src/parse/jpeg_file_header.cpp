// The file-header scanner (main size and embedded thumbnail from JFIF, EXIF IFD1 and image
// resources) and the end-of-image scanner.
//
// Segment contents come from the file: every structure inside a segment is read only when it
// lies inside the segment, and a damaged segment is passed over, never failing the parse.
#include <cstring>

#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "parse/exif_fields.h"
#include "parse/jpeg_markers.h"

namespace {

using namespace zirk;

// An APPn segment whose length field is the next unread byte.
struct Segment {
  uint32_t length;   // L, with the length field
  uint32_t content;  // stream offset of the content
  uint32_t end;      // stream offset just past the segment
  uint32_t contentLength() const { return length - 2; }
};

// Reads the length of an APPn segment; its content must end before the end of the stream.
bool openSegment(ZirkStreamCursor* c, Segment* s) {
  if (!cursorNeed(c, 2)) return false;
  s->length = be16(cursorAt(c));
  if (s->length < 2) return false;
  cursorConsume(c, 2);
  s->content = cursorOffset(c);
  // The content must end before the end of the stream (of a stream of known size).
  const uint64_t end = static_cast<uint64_t>(s->content) + s->length - 2;
  if ((c->size != 0 && end >= c->size) || end > UINT32_MAX) return false;
  s->end = static_cast<uint32_t>(end);
  return true;
}

// The working thumbnail description, published into the header where a rule says so.
struct Thumbnail {
  ZirkjThumbnailInfo work;
  ZirkjHeaderInfo* header;
  void publish() { header->thumbnail = work; }
};

int32_t app0(ZirkStreamCursor* c, Thumbnail* t) {
  Segment s;
  if (!openSegment(c, &s)) return kJpegFail;
  if (s.contentLength() < 6) return cursorMoveTo(c, s.end) ? kJpegOk : kJpegFail;
  if (!cursorNeed(c, 6)) return kJpegFail;
  const uint8_t* p = cursorAt(c);
  ZirkjThumbnailInfo& w = t->work;
  if (std::memcmp(p, "JFIF", 5) == 0 && s.contentLength() >= 14) {
    if (!cursorNeed(c, 14)) return kJpegFail;
    p = cursorAt(c);
    w.width = p[12];
    w.height = p[13];
    w.present = 0;
    const uint32_t rest = s.contentLength() - 14;
    if (w.width != 0 && w.height != 0) {
      w.dataLength = rest;
      if (static_cast<uint64_t>(rest) == 3ull * w.width * w.height) {
        w.dataOffset = s.content + 14;
        w.present = 1;
        w.compression = 1;
        w.photometric = 2;
        t->publish();
      }
    }
  } else if (std::memcmp(p, "JFXX", 5) == 0) {
    const uint8_t code = p[5];
    const uint32_t rest = s.contentLength() - 6;
    w.dataLength = rest;
    w.dataOffset = s.content + 6;
    w.present = rest != 0;  // an extension without data describes no thumbnail
    const uint64_t pixels = static_cast<uint64_t>(w.width) * w.height;
    if (code == 0x10) {
      w.compression = 6;
    } else if (code == 0x11 || code == 0x13) {
      w.compression = 1;
      w.photometric = 2;
      if (rest != (code == 0x11 ? pixels : 3 * pixels)) w.present = 0;
    }
    t->publish();
  }
  // Short and unknown contents alike end at the segment's end.
  return cursorMoveTo(c, s.end) ? kJpegOk : kJpegFail;
}

// The IFD1 walk of an EXIF APP1: the tags that describe the thumbnail.
// True when the walk reached IFD1's end; the fields met are set in either case.
bool exifThumbnail(ZirkStreamCursor* c, uint32_t tiff, uint32_t tiffLength, ZirkjThumbnailInfo* w) {
  if (tiffLength < 8 || !cursorNeed(c, 8)) return false;
  bool le = false;
  if (!tiffHeader(cursorAt(c), &le)) return false;
  const ByteOrder order{le};
  const uint64_t ifd0 = order.u32(cursorAt(c) + 4);
  if (ifd0 + 2 > tiffLength || !cursorMoveTo(c, static_cast<uint32_t>(tiff + ifd0)) || !cursorNeed(c, 2)) return false;
  const uint64_t link = ifd0 + 2 + 12ull * order.u16(cursorAt(c));
  if (link + 4 > tiffLength || !cursorMoveTo(c, static_cast<uint32_t>(tiff + link)) || !cursorNeed(c, 4)) return false;
  const uint64_t ifd1 = order.u32(cursorAt(c));
  if (ifd1 == 0 || ifd1 + 2 > tiffLength || !cursorMoveTo(c, static_cast<uint32_t>(tiff + ifd1)) ||
      !cursorNeed(c, 2))
    return false;
  const uint32_t entries = order.u16(cursorAt(c));
  cursorConsume(c, 2);
  for (uint32_t i = 0; i < entries; ++i) {
    if (ifd1 + 2 + 12ull * (i + 1) > tiffLength || !cursorNeed(c, 12)) break;
    const uint8_t* e = cursorAt(c);
    const uint32_t tag = order.u16(e);
    const uint32_t unit = typeUnitSize(order.u16(e + 2));
    if (unit == 0) break;
    cursorConsume(c, 12);
    if (unit == 8) continue;  // rationals and doubles carry no value in the entry
    const uint32_t value = unit == 1 ? e[8] : unit == 2 ? order.u16(e + 8) : order.u32(e + 8);
    const uint64_t absolute = static_cast<uint64_t>(tiff) + value;
    switch (tag) {
      case 256: w->width = value; break;
      case 257: w->height = value; break;
      case 259: w->compression = value; break;
      case 262: w->photometric = value; break;
      case 273:
      case 513:
        if (absolute <= UINT32_MAX) w->dataOffset = static_cast<uint32_t>(absolute);
        break;
      case 279:
        w->dataLength = value;
        w->compression = 0;
        break;
      case 284: w->planarConfig = value; break;
      case 514:
        w->dataLength = value;
        w->compression = 6;
        break;
      case 4173: w->tag104D = value; break;
      default: break;
    }
  }
  return true;
}

int32_t app1(ZirkStreamCursor* c, Thumbnail* t) {
  Segment s;
  if (!openSegment(c, &s)) return kJpegFail;
  if (s.contentLength() >= 6) {
    if (!cursorNeed(c, 6)) return kJpegFail;
    if (std::memcmp(cursorAt(c), "Exif\0\0", 6) == 0) {
      cursorConsume(c, 6);
      if (exifThumbnail(c, s.content + 6, s.contentLength() - 6, &t->work) && t->work.dataLength != 0) {
        t->work.present = 1;
        t->publish();
      }
    }
  }
  return cursorMoveTo(c, s.end) ? kJpegOk : kJpegFail;
}

// Steps over a resource name: a length byte and the name, padded to an even total.
bool skipResourceName(ZirkStreamCursor* c, uint32_t end) {
  if (cursorOffset(c) + 2ull > end || !cursorNeed(c, 2)) return false;
  const uint32_t n = *cursorAt(c);
  const uint32_t total = n % 2 == 0 ? n + 2 : n + 1;
  return cursorOffset(c) + static_cast<uint64_t>(total) <= end && cursorSkip(c, total);
}

int32_t app13(ZirkStreamCursor* c, Thumbnail* t) {
  Segment s;
  if (!openSegment(c, &s)) return kJpegFail;
  ZirkjThumbnailInfo& w = t->work;
  if (w.present != 1 && s.contentLength() >= 14 + 6) {
    if (!cursorNeed(c, 20)) return kJpegFail;
    cursorConsume(c, 14);  // the identifier is not compared
    while (cursorOffset(c) + 6ull <= s.end && cursorNeed(c, 6) && std::memcmp(cursorAt(c), "8BIM", 4) == 0) {
      const uint32_t id = be16(cursorAt(c) + 4);
      cursorConsume(c, 6);
      if (!skipResourceName(c, s.end) || cursorOffset(c) + 4ull > s.end || !cursorNeed(c, 4)) break;
      const uint32_t size = be32(cursorAt(c));
      if (id == 0x040C) {
        cursorConsume(c, 4);
        if (cursorOffset(c) + 28ull > s.end || !cursorNeed(c, 28)) break;
        const uint8_t* h = cursorAt(c);
        if (be32(h) != 0) {
          w.compression = 7;
        } else {
          w.compression = 1;
          w.photometric = 2;
        }
        w.width = be32(h + 4);
        w.height = be32(h + 8);
        w.dataLength = be32(h + 20);
        w.dataOffset = cursorOffset(c) + 28;
        w.present = 1;
        t->publish();
        break;
      }
      const uint64_t skip = 4ull + size + size % 2;
      if (cursorOffset(c) + skip > s.end || !cursorSkip(c, static_cast<uint32_t>(skip))) break;
    }
  }
  return cursorMoveTo(c, s.end) ? kJpegOk : kJpegFail;
}

// The end-of-image walk: the offset just past EOI in *end. SOS and the entropy-coded data are
// searched byte by byte.
int32_t eoiWalk(ZirkStreamCursor* c, int32_t mode, ZirkjHeaderInfo* h, uint32_t* end) {
  if (!c || !h || jpegFindStart(c, mode) != kJpegOk) return kJpegFail;
  for (;;) {
    const int32_t code = jpegNextMarker(c);
    if (code < 0) return kJpegFail;
    if (code == 0xD9) {
      *end = cursorOffset(c);
      return kJpegOk;
    }
    if (jpegCommonMarker(c, code, h) != kJpegOk) return kJpegFail;
  }
}

// A cursor of its own over the stream, positioned at info's jpegOffset.
bool beginAt(ZirkStreamCursor* c, ZirkIoStream* stream, const ZirkImageInfo* info) {
  if (!cursorBegin(c, stream)) return false;
  if (info->jpegOffset > INT32_MAX || DORVAZIRK_Seek_IO(stream, static_cast<int32_t>(info->jpegOffset), 0) < 0) {
    cursorEnd(c);
    return false;
  }
  c->loaded = info->jpegOffset;
  return true;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ParseFileHeader(ZirkStreamCursor* c, int32_t mode, ZirkjHeaderInfo* h) {
  if (!c || !h || jpegFindStart(c, mode) != kJpegOk) return kJpegFail;
  Thumbnail thumbnail{h->thumbnail, h};
  for (;;) {
    const int32_t code = jpegNextMarker(c);
    int32_t status;
    switch (code) {
      case -1:
        return kJpegFail;
      case 0xDA:
        return kJpegOk;
      case 0xE0:
        status = app0(c, &thumbnail);
        break;
      case 0xE1:
        status = app1(c, &thumbnail);
        break;
      case 0xED:
        status = app13(c, &thumbnail);
        break;
      default:
        status = jpegCommonMarker(c, code, h);
        break;
    }
    if (status != kJpegOk) return status;
  }
}

DZ_EXPORT int32_t ZIRKJ_EOIParser(ZirkStreamCursor* c, int32_t mode, ZirkjHeaderInfo* h) {
  uint32_t end = 0;
  if (eoiWalk(c, mode, h, &end) != kJpegOk) return kJpegFail;
  return static_cast<int32_t>(end);
}

DZ_EXPORT int32_t ZIRKJ_GetEOIOffset(ZirkIoStream* stream, ZirkImageInfo* info) {
  if (!stream || !info) return 0;
  ZirkStreamCursor cursor;
  if (!beginAt(&cursor, stream, info)) return 0;
  ZirkjHeaderInfo header;
  std::memset(&header, 0, sizeof header);
  uint32_t end = 0;
  // The walk's own status keeps an end offset of 201 apart from failure.
  const int32_t status = eoiWalk(&cursor, 8, &header, &end);
  cursorEnd(&cursor);
  if (status != kJpegOk) return 0;
  info->width = header.width;
  info->height = header.height;
  info->progressive = header.progressive;
  info->reservedA = 0;
  return static_cast<int32_t>(end);
}
