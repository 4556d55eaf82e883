// Region decoding over mutated files: the indexing pass (by DORVAZIRK_ScanHuffmanInfo, or by a
// first whole decode of the context), then rectangles at random places and sizes, sample sizes
// 1 to 64 and odd ones, rotations, covering requests and rectangles partly or wholly outside,
// in every output format, each into a buffer of exactly the size the format owes. A rectangle
// that decodes must be the same window of the whole image decoded as one region from the same
// map; every call answers 1 or 0; the map is released whatever happened.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "fuzz_input.h"
#include "jpeg/setup/pixel_layout.h"

namespace {

using dzfuzz::Input;
using dzfuzz::Kind;

constexpr int32_t kFormats[] = {ZIRK_FMT_RGBA,   ZIRK_FMT_RGB565,  ZIRK_FMT_GRAY,   ZIRK_FMT_ARGB,
                                ZIRK_FMT_BGRA,   ZIRK_FMT_RGB565_GRAY_RGB, ZIRK_FMT_YUV420, ZIRK_FMT_YUV422,
                                ZIRK_FMT_YUV444, ZIRK_FMT_NV21,    ZIRK_FMT_YUYV,   ZIRK_FMT_RGB888};
constexpr int32_t kSamples[] = {1, 2, 4, 8, 16, 32, 64, 3, 1, 2, 5, 128, 0, 1, 8, 16};

struct Rect {
  int32_t x, y, w, h;
};

uint64_t bufferBytes(int32_t format, uint32_t w, uint32_t h) {
  const uint64_t bytes = zirkj::planeLayout(static_cast<uint32_t>(format), w, h, w).totalBytes;
  return bytes ? bytes : 1;
}

// 1 or 0 and the bytes written; a buffer of its own, so that a write past it is caught.
int decodeRegion(ZirkDecInfo* map, int32_t format, uint32_t outW, uint32_t outH, const Rect& r, int32_t sample,
                 std::vector<uint8_t>* pixels) {
  const uint32_t w = r.w > 0 ? static_cast<uint32_t>(r.w) : 1u, h = r.h > 0 ? static_cast<uint32_t>(r.h) : 1u;
  std::vector<uint8_t> out(bufferBytes(format, w, h), 0xA5);
  const int ok = DORVAZIRK_DecodeRegion(map, out.data(), outW, outH, r.x, r.y, r.w, r.h, sample);
  if (ok != 0 && ok != 1) std::abort();
  if (pixels) *pixels = std::move(out);
  return ok;
}

// The window of a whole-output image of W pixels a row, for the one-plane formats.
std::vector<uint8_t> cut(const std::vector<uint8_t>& whole, uint32_t W, uint32_t bpp, const Rect& r) {
  std::vector<uint8_t> out;
  for (int32_t y = r.y; y < r.y + r.h; ++y) {
    const size_t at = (static_cast<size_t>(y) * W + static_cast<size_t>(r.x)) * bpp;
    out.insert(out.end(), whole.begin() + static_cast<ptrdiff_t>(at),
               whole.begin() + static_cast<ptrdiff_t>(at + static_cast<size_t>(r.w) * bpp));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), b = o.byte(), c = o.byte();
  const int32_t format = kFormats[a % 12];
  const int32_t sample = kSamples[(a >> 4) % 16];
  const uint32_t rotation = (b & 3) << 2;
  const bool cover = b & 4, firstDecode = b & 8, stdio = (b & 0x30) == 0x30;
  const uint32_t rects = 1 + (c & 3);
  uint32_t u[16];
  for (uint32_t& v : u) v = o.u16();
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();

  ZirkImageInfo info{};
  {
    Input probe(Kind::kMemory, file, n, format, 0);
    if (!probe.get() || !DORVAZIRK_Parser(probe.get(), &info) || info.width == 0 || info.height == 0) return 0;
    // Every MCU of the frame is indexed however little data follows: large frames only measure
    // the time limit.
    if (uint64_t{info.width} * info.height > (1u << 22)) return 0;
  }
  const uint32_t options = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER | rotation | (cover ? ZIRK_FIT_COVER : 0u);
  // A caller's FILE* gets no children: every region call fails cleanly.
  Input input(stdio ? Kind::kStdioSized : Kind::kMemory, file, n, format, options);
  ZirkDecInfo* map = input.get();
  if (!map) return 0;

  // The request of a whole decode at the sample size, turned for the packed formats.
  const uint32_t s = sample > 0 ? static_cast<uint32_t>(sample) : 1u;
  uint32_t W = (static_cast<uint32_t>(info.width) + s - 1) / s, H = (static_cast<uint32_t>(info.height) + s - 1) / s;
  if (cover) W = std::max(1u, W * 2 / 3);
  const bool packed = zirkj::formatKind(static_cast<uint32_t>(format)) == zirkj::FormatKind::Packed;
  if (packed && (rotation == ZIRK_ROTATE_90 || rotation == ZIRK_ROTATE_270)) std::swap(W, H);

  bool mapped;
  if (firstDecode && uint64_t{W} * H <= (1u << 20)) {
    std::vector<uint8_t> out(bufferBytes(format, W, H), 0xA5);
    const int ok = DORVAZIRK_DecodeJPEG(map, out.data(), W, H);
    if (ok != 0 && ok != 1) std::abort();
    mapped = map->regionMap && *map->regionMap == 1;
  } else {
    const int ok = DORVAZIRK_ScanHuffmanInfo(map);
    if (ok != 0 && ok != 1) std::abort();
    mapped = ok == 1;
  }
  if (DORVAZIRK_ScanHuffmanInfo(map) != 0) std::abort();  // a map is built once

  if (mapped) {
    std::vector<uint8_t> whole;
    const bool compare = packed && uint64_t{W} * H <= (1u << 20) &&
                         decodeRegion(map, format, W, H, {0, 0, static_cast<int32_t>(W), static_cast<int32_t>(H)},
                                      sample, &whole) == 1;
    for (uint32_t i = 0; i < rects; ++i) {
      const uint32_t* v = u + 4 * i;
      Rect r;
      if (v[0] & 0x8000) {  // anywhere, the output's edges and beyond
        r = {static_cast<int32_t>(v[0] & 0x7FFF) - 8, static_cast<int32_t>(v[1] & 0x7FFF) - 8,
             static_cast<int32_t>(v[2] & 0x7FFF) - 1, static_cast<int32_t>(v[3] & 0x7FFF) - 1};
      } else {
        r.x = static_cast<int32_t>(v[0] % W);
        r.y = static_cast<int32_t>(v[1] % H);
        r.w = 1 + static_cast<int32_t>(v[2] % (W - static_cast<uint32_t>(r.x)));
        r.h = 1 + static_cast<int32_t>(v[3] % (H - static_cast<uint32_t>(r.y)));
      }
      if (r.w > 0 && r.h > 0 && uint64_t(r.w) * uint64_t(r.h) > (1u << 22)) continue;
      std::vector<uint8_t> got;
      const int ok = decodeRegion(map, format, W, H, r, sample, &got);
      const bool inside = r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && uint64_t(r.x) + r.w <= W && uint64_t(r.y) + r.h <= H;
      if (ok && !inside) std::abort();  // a rectangle outside the output is refused
      if (ok && compare) {
        const uint32_t bpp = static_cast<uint32_t>(zirkj::packedBytes(static_cast<uint32_t>(format)));
        got.resize(static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * bpp);
        if (got != cut(whole, W, bpp, r)) std::abort();
      }
    }
  } else {
    // Without a map every region call fails cleanly.
    if (decodeRegion(map, format, W, H, {0, 0, 1, 1}, sample, nullptr) != 0) std::abort();
  }
  DORVAZIRK_DestroyJpegInfo(map);
  return 0;
}
