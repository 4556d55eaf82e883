// Quarter turns of a finished image of 16-bit pixels, in place through one temporary copy.
#include "jpeg/output/rotate.h"

#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"

namespace zirkj {

// Source pixel (x, y) goes to (column, row) of the h-wide turned image: clockwise to row x,
// column h - 1 - y; counter-clockwise to row w - 1 - x, column y.
void turnQuarter(const uint8_t* src, uint8_t* dst, size_t w, size_t h, bool clockwise) {
  if (w == 0 || h == 0) return;
  constexpr size_t kPixel = sizeof(uint16_t);
  const ptrdiff_t step = (clockwise ? 1 : -1) * static_cast<ptrdiff_t>(h * kPixel);
  for (size_t y = 0; y < h; ++y, src += w * kPixel) {
    uint8_t* out = dst + kPixel * (clockwise ? h - 1 - y : (w - 1) * h + y);
    for (size_t x = 0; x < w; ++x, out += step) std::memcpy(out, src + x * kPixel, kPixel);
  }
}

}  // namespace zirkj

namespace {

int32_t rotate(uint16_t* pixels, int32_t width, int32_t height, int32_t format, bool clockwise) {
  if (!zirkj::turnable(static_cast<uint32_t>(format))) return 0;
  if (!pixels || width < 0 || height < 0) return 0;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count == 0) return 1;
  if (count > SIZE_MAX / sizeof(uint16_t)) return 0;
  auto* turned = static_cast<uint16_t*>(DORVAZIRK_OsMalloc(static_cast<size_t>(count * sizeof(uint16_t))));
  if (!turned) return 0;
  zirkj::turnQuarter(reinterpret_cast<const uint8_t*>(pixels), reinterpret_cast<uint8_t*>(turned),
                     static_cast<size_t>(width), static_cast<size_t>(height), clockwise);
  std::memcpy(pixels, turned, static_cast<size_t>(count * sizeof(uint16_t)));
  DORVAZIRK_OsFree(turned);
  return 1;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_RotateImage90(uint16_t* pixels, int32_t width, int32_t height, int32_t format) {
  return rotate(pixels, width, height, format, true);
}

DZ_EXPORT int32_t ZIRKJ_RotateImage270(uint16_t* pixels, int32_t width, int32_t height, int32_t format) {
  return rotate(pixels, width, height, format, false);
}
