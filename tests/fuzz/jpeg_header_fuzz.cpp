// The JPEG header and marker parser over every kind of input stream: the segments up to the
// first scan, then every later scan header the data holds. Memory and callbacks with short reads
// must read the same header.
#include <cstdint>
#include <cstdlib>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_jpeg.h"
#include "fuzz_input.h"

namespace {

using dzfuzz::Input;
using dzfuzz::Kind;

constexpr int32_t kSos = 0xDA;

struct Header {
  bool parsed = false;
  uint32_t width = 0, height = 0, components = 0, colorSpace = 0, restartInterval = 0, scans = 0;
};

Header parse(Kind kind, const uint8_t* file, size_t n, int32_t format, uint32_t options, uint32_t chunk) {
  Header h;
  Input input(kind, file, n, format, options, chunk);
  ZirkDecInfo* d = input.get();
  if (!d || !d->stream) return h;
  dzfuzz::Cursor cur(d->stream);
  if (!cur.c.window) return h;
  d->jpegInfo = ZIRKJ_PreInitialize(d, &cur.c);
  if (ZirkjJpegInfo* info = d->jpegInfo) {
    h.parsed = true;
    h.width = info->imageWidth;
    h.height = info->imageHeight;
    h.components = info->numComponents;
    h.colorSpace = info->colorSpace;
    h.restartInterval = info->restartInterval;
    // The later scans of a progressive or multi-scan file, as the decoder walks to them.
    for (int scan = 0; scan < 256; ++scan) {
      int32_t status = 0;
      const int32_t code = ZIRKJ_ParseNextMarker(info, &status);
      if (status != ZIRKJ_OK || code != kSos) break;
      ++h.scans;
    }
  }
  DORVAZIRK_DestroyJpegInfo(d);
  return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), b = o.byte();
  const int32_t format = a & 1 ? ZIRK_FMT_RGBA : ZIRK_FMT_RGB565;
  const uint32_t options = a & 2 ? ZIRK_OPT_KEPT_REGION : 0;
  const Kind kind = static_cast<Kind>((a >> 2) % 4);
  const uint32_t chunk = 1 + b % 32;
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();
  const Header memory = parse(Kind::kMemory, file, n, format, options, chunk);
  if (kind == Kind::kMemory || n == 0) return 0;
  const Header other = parse(kind, file, n, format, options, chunk);
  if (other.parsed != memory.parsed || other.width != memory.width || other.height != memory.height ||
      other.components != memory.components || other.colorSpace != memory.colorSpace ||
      other.restartInterval != memory.restartInterval || other.scans != memory.scans)
    std::abort();  // a stream kind read the header differently
  return 0;
}
