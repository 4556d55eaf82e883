// Whole JPEG decodes through the decode entry at several requested sizes, in every output format,
// with rotations, fit modes, thumbnail policies, EXIF orientation and the accurate transform, each
// into a buffer of exactly the size the format owes. Requests the size of the EXIF thumbnail make
// the policies take it, turned under policy 3 when its orientation is not the main image's.
// Callbacks with short reads must give the bytes memory gives.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "fuzz_input.h"
#include "jpeg/setup/pixel_layout.h"

namespace {

using dzfuzz::Input;
using dzfuzz::Kind;

// RGB888 and 3 are not JPEG output formats: the decoder must refuse them.
constexpr int32_t kFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_RGB888,          ZIRK_FMT_YUV420, ZIRK_FMT_YUV422,
                                ZIRK_FMT_GRAY,   ZIRK_FMT_ARGB,            ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,
                                ZIRK_FMT_RGB565_GRAY_RGB, ZIRK_FMT_YUV440, ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,
                                ZIRK_FMT_NV21,   ZIRK_FMT_NV12,            3 + 3};
constexpr uint32_t kFits[] = {0x000, 0x100, 0x200, 0x300, 0x700, 0x400};

struct Result {
  int ok = 0;
  std::vector<uint8_t> pixels;
};

Result decode(Kind kind, const uint8_t* file, size_t n, int32_t format, uint32_t options, uint32_t w, uint32_t h,
              uint32_t chunk) {
  Result r;
  Input input(kind, file, n, format, options, chunk);
  ZirkDecInfo* d = input.get();
  if (!d) return r;
  const uint64_t bytes = zirkj::planeLayout(static_cast<uint32_t>(format), w, h, w).totalBytes;
  r.pixels.assign(bytes ? bytes : 1, 0xA5);
  std::vector<uint8_t> out(r.pixels);  // its own block, so that a write past it is caught
  r.ok = DORVAZIRK_DecodeJPEG(d, out.data(), w, h);
  if (r.ok != 0 && r.ok != 1) std::abort();
  r.pixels = out;
  return r;
}

// The size of the JPEG thumbnail the decode entry would find, from its own frame header; 0 x 0
// without one.
ZirkImageInfo thumbnailSize(const uint8_t* file, size_t n) {
  ZirkImageInfo size{};
  Input probe(Kind::kMemory, file, n, ZIRK_FMT_RGBA, 0);
  if (!probe.get()) return size;
  ZirkjHeaderInfo header{};
  {
    dzfuzz::Cursor cursor(probe.get()->stream);
    if (ZIRKJ_ParseFileHeader(&cursor.c, 8, &header) == ZIRKJ_FAIL) return size;
  }
  const ZirkjThumbnailInfo& t = header.thumbnail;
  if (!t.present || t.compression != 6 || t.dataOffset == 0 || uint64_t{t.dataOffset} + t.dataLength >= n) return size;
  Input thumb(Kind::kMemory, file + t.dataOffset, t.dataLength, ZIRK_FMT_RGBA, 0);
  if (!thumb.get() || !DORVAZIRK_Parser(thumb.get(), &size)) size = ZirkImageInfo{};
  return size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), b = o.byte(), c = o.byte();
  const int32_t format = kFormats[a % 15];
  const Kind kind = (a / 15) % 2 ? Kind::kCallbacks : Kind::kStdioSized;
  const uint32_t options = (b & 3) << 2 | kFits[(b >> 2) % 6] | (c & 3) | (c & 4 ? ZIRK_OPT_EXIF_ORIENT : 0) |
                           (c & 8 ? ZIRK_OPT_ACCURATE_IDCT : 0);
  const uint8_t wb = o.byte(), hb = o.byte();
  const uint32_t chunk = 1 + (c >> 4);
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();
  // The frame's size, from the parser; the decode walks every MCU of it however little data
  // follows, so frames past 16 million pixels only measure the time limit.
  ZirkImageInfo info{};
  {
    Input probe(Kind::kMemory, file, n, format, 0);
    if (probe.get() && DORVAZIRK_Parser(probe.get(), &info) && uint64_t(info.width) * info.height > (1u << 24))
      return 0;
  }
  // Width bytes 0 to 3 ask for the image itself, a half, a quarter or an eighth of it (turned with
  // a quarter-turn rotation), where that stays within a million pixels; 4 to 7 the same of the
  // EXIF thumbnail, less 0 or 1 on each side by the height byte's low bits, so that one side may
  // be odd when the swapped request of a turned thumbnail is not; others are the width.
  uint32_t w = 1 + wb, h = 1 + hb;
  if (wb < 8) {
    const ZirkImageInfo of = wb < 4 ? info : thumbnailSize(file, n);
    if (of.width && of.height && uint64_t(of.width) * of.height <= (1u << 20)) {
      const uint32_t s = 1u << (wb % 4);
      w = (of.width + s - 1) / s;
      h = (of.height + s - 1) / s;
      if (wb < 4 && (options & 4)) std::swap(w, h);
      if (wb >= 4) {
        w = std::max(1u, w - (hb & 1));
        h = std::max(1u, h - (hb >> 1 & 1));
      }
    }
  }
  const Result memory = decode(Kind::kMemory, file, n, format, options, w, h, chunk);
  if (n == 0 || a % 4) return 0;  // one input in four is compared with another stream kind
  const Result other = decode(kind, file, n, format, options, w, h, chunk);
  if (other.ok != memory.ok || (memory.ok && other.pixels != memory.pixels)) std::abort();
  return 0;
}
