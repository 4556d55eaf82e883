// Finding the EXIF segment of a JPEG stream, loading its TIFF data and thumbnail, and the TIFF
// walk to a JPEG stream stored inside a TIFF file.
#include <cstring>

#include "dorvazirkj_exif.h"
#include "parse/exif_fields.h"
#include "parse/jpeg_markers.h"

namespace zirk {

bool readFully(ZirkIoStream* stream, void* buffer, uint32_t count, uint32_t* got) {
  auto* at = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    const uint32_t n = DORVAZIRK_Read_IO(stream, at + total, count - total);
    if (n == 0 || n > count - total) break;
    total += n;
  }
  if (got) *got = total;
  return total == count;
}

bool seekTo(ZirkIoStream* stream, uint64_t offset) {
  return offset <= INT32_MAX && DORVAZIRK_Seek_IO(stream, static_cast<int32_t>(offset), 0) >= 0;
}

}  // namespace zirk

namespace {

using namespace zirk;

constexpr uint8_t kExifId[6] = {'E', 'x', 'i', 'f', 0, 0};

// True when a segment of the given length, whose length field is the next unread byte, ends
// before the end of the stream. A stream of unknown size (0) is read as far as it goes.
bool endsInsideStream(const ZirkStreamCursor* c, uint32_t length) {
  const uint64_t content = static_cast<uint64_t>(cursorOffset(c)) + 2;
  return c->size == 0 || content + (length - 2) < c->size;
}

// Loads the thumbnail bytes the record describes; a thumbnail that does not lie inside the stream
// or cannot be read is dropped.
void loadThumbnail(ZirkStreamCursor* c, ZirkjThumbnailInfo* t) {
  const uint64_t end = static_cast<uint64_t>(t->dataOffset) + t->dataLength;
  if (t->dataLength != 0 && end <= c->size) {
    t->data = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(t->dataLength));
    if (t->data && seekTo(c->stream, t->dataOffset) && readFully(c->stream, t->data, t->dataLength, nullptr))
      return;
  }
  DORVAZIRK_OsFree(t->data);
  t->data = nullptr;
  t->present = 0;
}

// Reads the TIFF data of the EXIF APP1 whose length field is the next unread byte.
int32_t readExifSegment(ZirkStreamCursor* c, uint32_t length, ZirkjExifInfo* exif, bool withThumbnail) {
  const uint32_t content = cursorOffset(c) + 2;
  const uint32_t tiff = content + 6;
  const uint32_t tiffLength = length - 8;
  const uint64_t segmentEnd = static_cast<uint64_t>(content) + length - 2;
  auto* block = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(tiffLength ? tiffLength : 1));
  if (!block) return 0;
  uint32_t got = 0;
  int32_t result = 0;
  if (seekTo(c->stream, tiff)) {
    readFully(c->stream, block, tiffLength, &got);
    // Only the bytes read are TIFF data.
    if (got != 0) result = ZIRKJ_ReadExifInfo(block, tiff, got, exif);
  }
  DORVAZIRK_OsFree(block);
  if (got == 0) return 0;
  if (withThumbnail && exif->thumbnail.present) loadThumbnail(c, &exif->thumbnail);
  c->index = 0;
  c->available = 0;
  cursorMoveTo(c, static_cast<uint32_t>(segmentEnd));  // keeps stream and cursor in step
  return result;
}

int32_t findExif(ZirkStreamCursor* c, ZirkjExifInfo* exif, bool withThumbnail) {
  if (!c || !exif || !cursorNeed(c, 2)) return 0;
  if (cursorAt(c)[0] != 0xFF || cursorAt(c)[1] != 0xD8) return 0;
  cursorConsume(c, 2);
  for (;;) {
    const int32_t code = jpegNextMarker(c);
    if (code < 0) return 0;
    switch (code) {
      case 0xC0: case 0xC2: case 0xC4: case 0xDA: case 0xDB: case 0xDD:
        if (!jpegSkipSegment(c)) return 0;
        break;
      case 0xE1: {
        if (!cursorNeed(c, 8)) return 0;
        const uint32_t length = be16(cursorAt(c));
        if (length < 2) return 0;
        if (length - 2 < 6 || !endsInsideStream(c, length)) return 0;
        if (std::memcmp(cursorAt(c) + 2, kExifId, 6) == 0) return readExifSegment(c, length, exif, withThumbnail);
        if (!jpegSkipSegment(c)) return 0;
        break;
      }
      default:
        if (isAppComOrDnl(code) && !jpegSkipSegment(c)) return 0;
        break;  // not a segment: the search goes on
    }
  }
}

// A TIFF IFD read from the stream: its entries and next-IFD link.
struct TiffIfd {
  uint8_t* table = nullptr;
  uint32_t entries = 0;
  ~TiffIfd() { DORVAZIRK_OsFree(table); }
};

constexpr int kMaxSubIfdDepth = 4;
constexpr int kMaxSubIfds = 16;

struct TiffWalk {
  ZirkDecInfo* context;
  ZirkIoStream* stream;
  uint32_t size;
  bool littleEndian;
  uint32_t visited[kMaxSubIfds + 1];
  int visitedCount = 0;

  bool enter(uint32_t offset) {
    for (int i = 0; i < visitedCount; ++i)
      if (visited[i] == offset) return false;
    if (visitedCount == kMaxSubIfds + 1) return false;
    visited[visitedCount++] = offset;
    return true;
  }

  bool readIfd(uint32_t offset, TiffIfd* ifd) {
    uint8_t count[2];
    if (static_cast<uint64_t>(offset) + 2 > size || !seekTo(stream, offset) || !readFully(stream, count, 2, nullptr))
      return false;
    ifd->entries = ByteOrder{littleEndian}.u16(count);
    const uint32_t bytes = 12 * ifd->entries + 4;
    if (static_cast<uint64_t>(offset) + 2 + bytes > size) return false;
    ifd->table = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(bytes));
    return ifd->table && readFully(stream, ifd->table, bytes, nullptr);
  }

  // The first child of a SubIFDs entry: the value itself, or the first element of the array.
  bool firstChild(const ZirkjExifEntry& e, uint32_t* child) {
    if (e.count == 1) {
      *child = e.valueOrOffset;
      return true;
    }
    uint8_t first[4];
    if (static_cast<uint64_t>(e.valueOrOffset) + 4 > size || !seekTo(stream, e.valueOrOffset) ||
        !readFully(stream, first, 4, nullptr))
      return false;
    *child = ByteOrder{littleEndian}.u32(first);
    return true;
  }

  uint32_t walk(uint32_t offset, int depth) {
    TiffIfd ifd;
    if (!readIfd(offset, &ifd)) return 0;
    const uint64_t tableLength = 12ull * ifd.entries + 4;
    for (uint32_t i = 0; i < ifd.entries; ++i) {
      ZirkjExifEntry e;
      if (!readField(ifd.table, tableLength, 12ull * i, size, littleEndian, &e)) continue;
      if (e.tag == 513) {
        context->tiffJpegOffset = e.valueOrOffset;
      } else if (e.tag == 330 && depth < kMaxSubIfdDepth) {
        uint32_t child = 0;
        if (!firstChild(e, &child)) return 0;
        if (enter(child)) walk(child, depth + 1);
      }
    }
    return ByteOrder{littleEndian}.u32(ifd.table + 12 * ifd.entries);
  }
};

}  // namespace

DZ_EXPORT int32_t ZIRKJ_GetExifInfo(ZirkStreamCursor* cursor, ZirkjExifInfo* exif) {
  return findExif(cursor, exif, true);
}

DZ_EXPORT int32_t ZIRKJ_GetTiffInfo(ZirkStreamCursor* cursor, ZirkjExifInfo* exif) {
  return findExif(cursor, exif, false);
}

DZ_EXPORT ZirkjExifInfo* ZIRKJ_CreatExifInfo(ZirkDecInfo* context) {
  if (!context || !context->stream) return nullptr;
  auto* exif = static_cast<ZirkjExifInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjExifInfo)));
  if (!exif) return nullptr;
  std::memset(exif, 0, sizeof *exif);
  ZirkStreamCursor cursor;
  if (!cursorBegin(&cursor, context->stream)) {
    ZIRKJ_DestroyExifInfo(exif);
    return nullptr;
  }
  cursor.loaded = context->tiffJpegOffset;
  int32_t result = 0;
  if (seekTo(context->stream, context->tiffJpegOffset)) result = ZIRKJ_GetExifInfo(&cursor, exif);
  cursorEnd(&cursor);
  if (result) return exif;
  ZIRKJ_DestroyExifInfo(exif);
  return nullptr;
}

DZ_EXPORT ZirkjExifInfo* ZIRKJ_CreatExifInfoUseExifBuffer(const uint8_t* buffer, uint32_t length) {
  if (!buffer || length < 4 || buffer[0] != 0xFF || buffer[1] != 0xE1) return nullptr;
  const uint32_t segment = be16(buffer + 2);
  if (segment < 8 || length <= segment + 1 || std::memcmp(buffer + 4, kExifId, 6) != 0) return nullptr;
  auto* exif = static_cast<ZirkjExifInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjExifInfo)));
  if (!exif) return nullptr;
  std::memset(exif, 0, sizeof *exif);
  if (ZIRKJ_ReadExifInfo(buffer + 10, 10, segment - 8, exif)) return exif;
  ZIRKJ_DestroyExifInfo(exif);
  return nullptr;
}

DZ_EXPORT int32_t ZIRKJ_ReadTiffInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint32_t /*unused*/,
                                     uint32_t size, ZirkjExifInfo* record) {
  if (!context || !cursor || size < 8) return 0;
  if (!cursorNeed(cursor, 2)) return 201;
  if (!cursorNeed(cursor, 8)) return 0;
  bool le = false;
  if (!tiffHeader(cursorAt(cursor), &le)) return 0;
  const uint32_t ifd0 = ByteOrder{le}.u32(cursorAt(cursor) + 4);
  if (ifd0 >= size) return 0;
  ZIRKJ_ReadTiffIFDInfo(context, cursor, ifd0, size, le ? 1 : 0, record);
  return 1;
}

DZ_EXPORT uint32_t ZIRKJ_ReadTiffIFDInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint32_t offset,
                                         uint32_t size, int32_t littleEndian, ZirkjExifInfo* /*record*/) {
  if (!context || !cursor || !cursor->stream) return 0;
  TiffWalk walk{context, cursor->stream, size, littleEndian != 0, {}, 0};
  walk.enter(offset);
  const uint32_t next = walk.walk(offset, 0);
  // The stream moved under the cursor: its window no longer matches.
  cursor->index = 0;
  cursor->available = 0;
  return next;
}
