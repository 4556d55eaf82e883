// Image-type detection and the public parsers over every kind of input stream. Memory, callbacks
// with short reads and a FILE* of known size must agree on what the input is.
#include <cstdint>
#include <cstdlib>

#include "dorvazirk_cursor.h"
#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "fuzz_input.h"

namespace {

using dzfuzz::Cursor;
using dzfuzz::Input;
using dzfuzz::Kind;

struct Result {
  int32_t type = 0;
  ZirkImageInfo info{};
};

Result parseAll(Kind kind, const uint8_t* data, size_t size, uint32_t chunk, int32_t minDelay, uint8_t which) {
  Result r;
  Input input(kind, data, size, ZIRK_FMT_RGBA, 0, chunk);
  ZirkDecInfo* d = input.get();
  if (!d) return r;
  r.type = DORVAZIRK_Parser(d, &r.info);
  ZirkImageInfo info{};
  DORVAZIRK_GetImageType(d);
  DORVAZIRK_SimpleParserGIF(d, &info, minDelay);
  DORVAZIRK_JpgParser(d, &info);
  uint32_t start = 0, end = 0;
  DORVAZIRK_GetJpegOffset(d, &start, &end);
  // The entries that take a cursor, one per input so that each sees a fresh stream.
  if (d->stream) {
    Cursor cur(d->stream);
    if (cur.c.window) {
      ZirkjHeaderInfo header{};
      ZirkImageInfo other{};
      switch (which % 6) {
        case 0: ZIRK_Parse(d, &cur.c, &other); break;
        case 1: ZIRK_ParseJPEGOffset(d, &cur.c, &other); break;
        case 2: __ZIRK_ParserWBMP(d, &cur.c); break;
        case 3: __ZIRK_ParserGIF(d, &cur.c, &other, minDelay); break;
        case 4: ZIRKJ_SimpleParser(&cur.c, which & 0x80 ? 2 : 8, &header); break;
        case 5:
          DORVAZIRK_Seek_IO(d->stream, 0, SEEK_SET);
          other.jpegOffset = which >> 3;
          ZIRKJ_GetHInfo(d->stream, &other);
          break;
      }
      std::free(header.thumbnail.data);
    }
  }
  return r;
}

void same(const Result& a, const Result& b) {
  if (a.type != b.type || a.info.width != b.info.width || a.info.height != b.info.height ||
      a.info.frameCount != b.info.frameCount || a.info.jpegOffset != b.info.jpegOffset)
    std::abort();  // one stream kind read the input differently from another
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options options(data, size);
  const uint8_t which = options.byte();
  const uint32_t chunk = 1 + options.byte() % 64;
  const int32_t minDelay = options.byte();
  const uint8_t* file = options.rest();
  const size_t n = options.restSize();
  Result results[4];
  int i = 0;
  for (Kind kind : dzfuzz::kAllKinds) results[i++] = parseAll(kind, file, n, chunk, minDelay, which);
  same(results[0], results[1]);
  if (n) same(results[0], results[3]);
  return 0;
}
