// Quarter turns of a finished image of 16-bit pixels, in place through one temporary copy.
#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"

namespace {

// Source pixel (x, y) of a w x h image goes to (column, row) of the h-wide turned image.
template <bool Clockwise>
int32_t rotate(uint16_t* pixels, int32_t width, int32_t height, int32_t format) {
  if (format != ZIRK_FMT_RGB565 && format != ZIRK_FMT_RGB565_GRAY_RGB) return 0;
  if (!pixels || width < 0 || height < 0) return 0;
  const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (count == 0) return 1;
  if (count > SIZE_MAX / sizeof(uint16_t)) return 0;
  auto* turned = static_cast<uint16_t*>(DORVAZIRK_OsMalloc(static_cast<size_t>(count * sizeof(uint16_t))));
  if (!turned) return 0;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  const uint16_t* src = pixels;
  for (size_t y = 0; y < h; ++y, src += w) {
    // Clockwise: row x, column h - 1 - y. Counter-clockwise: row w - 1 - x, column y.
    uint16_t* out = Clockwise ? turned + (h - 1 - y) : turned + (w - 1) * h + y;
    const ptrdiff_t step = Clockwise ? static_cast<ptrdiff_t>(h) : -static_cast<ptrdiff_t>(h);
    for (size_t x = 0; x < w; ++x, out += step) *out = src[x];
  }
  std::memcpy(pixels, turned, static_cast<size_t>(count * sizeof(uint16_t)));
  DORVAZIRK_OsFree(turned);
  return 1;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_RotateImage90(uint16_t* pixels, int32_t width, int32_t height, int32_t format) {
  return rotate<true>(pixels, width, height, format);
}

DZ_EXPORT int32_t ZIRKJ_RotateImage270(uint16_t* pixels, int32_t width, int32_t height, int32_t format) {
  return rotate<false>(pixels, width, height, format);
}
