// The EXIF reader, the TIFF walk and the light JPEG file-header scanners over every kind of input
// stream, and the readers that take a buffer over exactly the input's bytes. Memory and the other
// stream kinds must read the same EXIF record.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_exif.h"
#include "fuzz_input.h"

namespace {

using dzfuzz::Cursor;
using dzfuzz::Input;
using dzfuzz::Kind;

// What the two stream kinds must agree on.
struct Record {
  bool found = false;
  uint32_t orientation = 0, width = 0, height = 0, thumbnail = 0, thumbnailLength = 0, gps = 0;
  size_t makeLength = 0;
};

ZirkjExifInfo* newRecord() {
  auto* exif = static_cast<ZirkjExifInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjExifInfo)));
  if (exif) std::memset(exif, 0, sizeof *exif);
  return exif;
}

void touch(const ZirkjExifInfo* e) {
  volatile size_t sum = 0;
  for (const char* s : {e->make, e->model, e->software, e->copyright, e->dateTimeOriginal, e->dateTimeDigitized})
    if (s) sum = sum + std::strlen(s);
  if (e->exifVersion) sum = sum + e->exifVersion[3];
  if (e->thumbnail.data && e->thumbnail.dataLength) sum = sum + e->thumbnail.data[e->thumbnail.dataLength - 1];
  if (e->gps && e->gps->mapDatum) sum = sum + std::strlen(e->gps->mapDatum);
}

Record readStream(Kind kind, const uint8_t* file, size_t n, uint32_t chunk, uint8_t which) {
  Record r;
  Input input(kind, file, n, ZIRK_FMT_RGBA, 0, chunk);
  ZirkDecInfo* d = input.get();
  if (!d || !d->stream) return r;
  if (ZirkjExifInfo* e = ZIRKJ_CreatExifInfo(d)) {
    touch(e);
    r.found = true;
    r.orientation = e->orientation;
    r.width = e->pixelXDimension;
    r.height = e->pixelYDimension;
    r.thumbnail = e->thumbnail.present;
    r.thumbnailLength = e->thumbnail.dataLength;
    r.gps = e->gps != nullptr;
    r.makeLength = e->make ? std::strlen(e->make) : 0;
    ZIRKJ_DestroyExifInfo(e);
  }
  Cursor cur(d->stream);
  if (!cur.c.window) return r;
  ZirkjHeaderInfo header{};
  ZirkImageInfo info{};
  switch (which % 5) {
    case 0:
      if (ZirkjExifInfo* e = newRecord()) {
        ZIRKJ_GetTiffInfo(&cur.c, e);
        touch(e);
        ZIRKJ_DestroyExifInfo(e);
      }
      break;
    case 1: ZIRKJ_ParseFileHeader(&cur.c, which & 0x80 ? 2 : 8, &header); break;
    case 2: ZIRKJ_EOIParser(&cur.c, which & 0x80 ? 2 : 8, &header); break;
    case 3:
      info.jpegOffset = which >> 5;
      ZIRKJ_GetEOIOffset(d->stream, &info);
      break;
    case 4:
      if (ZirkjExifInfo* e = newRecord()) {
        ZIRKJ_ReadTiffInfo(d, &cur.c, 0, cur.c.size ? cur.c.size : static_cast<uint32_t>(n), e);
        ZIRKJ_DestroyExifInfo(e);
      }
      break;
  }
  std::free(header.thumbnail.data);
  return r;
}

// The buffer readers, over a copy that ends where the input does.
void readBuffer(const uint8_t* file, size_t n, uint8_t which) {
  auto* copy = static_cast<uint8_t*>(std::malloc(n ? n : 1));
  if (n) std::memcpy(copy, file, n);
  const auto length = static_cast<uint32_t>(n);
  // An APP1 segment inside a JPEG file: from its marker on.
  size_t at = 0;
  if (which & 0x40)
    while (at + 1 < n && !(copy[at] == 0xFF && copy[at + 1] == 0xE1)) ++at;
  if (at + 1 >= n) at = 0;
  if (ZirkjExifInfo* e = ZIRKJ_CreatExifInfoUseExifBuffer(copy + at, length - static_cast<uint32_t>(at))) {
    touch(e);
    ZIRKJ_DestroyExifInfo(e);
  }
  if (ZirkjExifInfo* e = newRecord()) {
    ZIRKJ_ReadExifInfo(copy, which & 0x20 ? 12 : 0, length, e);
    touch(e);
    ZIRKJ_DestroyExifInfo(e);
  }
  uint32_t w = 0, h = 0;
  ZIRKJ_GetJPEGResolution(copy, length, &w, &h);
  std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), which = o.byte();
  const Kind kind = static_cast<Kind>(a % 4);
  const uint32_t chunk = 1 + (a >> 2) % 32;
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();
  readBuffer(file, n, which);
  const Record memory = readStream(Kind::kMemory, file, n, chunk, which);
  if (kind == Kind::kMemory || n == 0) return 0;
  Record other = readStream(kind, file, n, chunk, which);
  // Without a size a stream is read as far as it goes, so it may find a record in a segment that
  // runs past the end, which a stream of known size refuses; what both find must agree, but for
  // the thumbnail bytes, which are only loaded where they can be checked against the stream's end.
  const bool unsized = kind == Kind::kStdio;
  if (unsized && !memory.found) return 0;
  if (unsized) other.thumbnail = memory.thumbnail;
  if (other.found != memory.found || other.orientation != memory.orientation || other.width != memory.width ||
      other.height != memory.height || other.thumbnail != memory.thumbnail ||
      other.thumbnailLength != memory.thumbnailLength || other.gps != memory.gps ||
      other.makeLength != memory.makeLength)
    std::abort();  // a stream kind read the EXIF data differently
  return 0;
}
