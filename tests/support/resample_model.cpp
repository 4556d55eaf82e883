/*
 * Computes in plain integer arithmetic what a resampled image should hold, and rearranges finished
 * images byte by byte. resamplePlanes turns four-component input into RGB planes, then averages
 * four samples of the window for each output pixel. placeInto and turnPacked work on laid-out
 * bytes instead, with sizes taken from the format's layout functions. The functions share no
 * state, so they can be called in any order.
 */
#include "support/resample_model.h"

#include <algorithm>
#include <cstring>

#include "jpeg/setup/pixel_layout.h"

namespace dztest {
namespace {

int clamp255(int v) { return std::clamp(v, 0, 255); }

// Four-component images as RGB planes.
ComponentPlanes rgbPlanesOf(const ComponentPlanes& in) {
  ComponentPlanes out;
  out.width = in.width;
  out.height = in.height;
  out.space = SampleSpace::Rgb;
  const size_t n = static_cast<size_t>(in.width) * static_cast<size_t>(in.height);
  out.planes.assign(3, std::vector<uint8_t>(n));
  for (size_t i = 0; i < n; ++i) {
    const int a = in.planes[0][i], b = in.planes[1][i], c = in.planes[2][i], k = in.planes[3][i];
    int r, g, bl;
    if (in.space == SampleSpace::Cmyk) {
      // The colours count as stored, with 255 meaning no ink: a = 200 and k = 128 give 25600 / 255
      // = 100.
      r = a * k / 255, g = b * k / 255, bl = c * k / 255;
    } else {
      // The constants fold in the chroma centre of 128 and the inversion from 255. Clamping must
      // come before the product with k: for green, b = c = 128 shifts to -136, so a = 0 gives 256
      // and is cut to 255. The final shift divides by 256, so 255 * 255 ends as 254 here but as
      // 255 in the branch above.
      r = (clamp255(433 - (a + ((91881 * c) >> 16))) * k) >> 8;
      g = (clamp255(120 - (a + ((-22554 * b - 46802 * c) >> 16))) * k) >> 8;
      bl = (clamp255(481 - (a + ((116130 * b) >> 16))) * k) >> 8;
    }
    out.planes[0][i] = static_cast<uint8_t>(r);
    out.planes[1][i] = static_cast<uint8_t>(g);
    out.planes[2][i] = static_cast<uint8_t>(bl);
  }
  return out;
}

// Source index of tap t of output position j: (j * n + t) / out.
int tapOf(int64_t j, int64_t n, int64_t out, int64_t t) { return static_cast<int>((j * n + t) / out); }

}  // namespace

ComponentPlanes resamplePlanes(const ComponentPlanes& source, SampleWindow w, int outWidth, int outHeight,
                               bool centre) {
  const ComponentPlanes in =
      source.space == SampleSpace::Cmyk || source.space == SampleSpace::Ycck ? rgbPlanesOf(source) : source;
  ComponentPlanes out;
  out.width = outWidth;
  out.height = outHeight;
  out.space = in.space;
  out.planes.assign(in.planes.size(), std::vector<uint8_t>(static_cast<size_t>(outWidth) * outHeight));
  const int64_t n = w.width, m = w.height;
  // Offsets inside a pixel's span of n units, where one source sample is outWidth units long. With
  // n = 8 and outWidth = 4 they are 2 and 6, so pixel 1 reads columns 10 / 4 = 2 and 14 / 4 = 3.
  // Both stay below n, which keeps the last pixel inside the window.
  const int64_t c1 = centre ? n / 2 : n / 4, c2 = centre ? n / 2 : 3 * n / 4;
  const int64_t r1 = centre ? m / 2 : m / 4, r2 = centre ? m / 2 : 3 * m / 4;
  for (int y = 0; y < outHeight; ++y) {
    const int ya = w.y0 + tapOf(y, m, outHeight, r1), yb = w.y0 + tapOf(y, m, outHeight, r2);
    for (int x = 0; x < outWidth; ++x) {
      const int xa = w.x0 + tapOf(x, n, outWidth, c1), xb = w.x0 + tapOf(x, n, outWidth, c2);
      for (size_t c = 0; c < in.planes.size(); ++c) {
        const auto s = [&](int yy, int xx) { return in.planes[c][static_cast<size_t>(yy) * in.width + xx]; };
        // In centre mode the four taps are one sample, so the division returns it unchanged.
        out.planes[c][static_cast<size_t>(y) * outWidth + x] =
            static_cast<uint8_t>((s(ya, xa) + s(ya, xb) + s(yb, xa) + s(yb, xb)) / 4);
      }
    }
  }
  return out;
}

std::vector<uint8_t> placeInto(const std::vector<uint8_t>& content, uint32_t format, uint32_t cw, uint32_t ch,
                               uint32_t bw, uint32_t bh, uint32_t x0, uint32_t y0, uint8_t fill) {
  const zirkj::PlaneLayout from = zirkj::planeLayout(format, cw, ch, cw);
  const zirkj::PlaneLayout to = zirkj::planeLayout(format, bw, bh, bw);
  std::vector<uint8_t> out(to.totalBytes, fill);
  const bool packed = zirkj::formatKind(format) == zirkj::FormatKind::Packed;
  const uint64_t bpp = packed ? zirkj::packedBytes(format) : 0;
  if (!packed) x0 = y0 = 0;
  const uint64_t rowBytes = packed ? bpp * cw : static_cast<uint64_t>(from.rowStep);
  // Two pixels share four bytes, so an odd last pixel still takes a whole group: width 5 uses 12
  // bytes.
  const uint64_t usedRow = zirkj::formatKind(format) == zirkj::FormatKind::Yuyv ? 2ull * cw + (cw & 1) * 2 : rowBytes;
  for (uint32_t y = 0; y < ch; ++y)
    std::memcpy(out.data() + (y0 + y) * static_cast<uint64_t>(to.rowStep) + x0 * bpp,
                content.data() + y * static_cast<uint64_t>(from.rowStep), std::min(usedRow, rowBytes));
  if (from.chromaRows) {
    // Interleaved chroma comes in byte pairs, so width 5 copies 6 bytes.
    const uint64_t used = zirkj::formatKind(format) == zirkj::FormatKind::NV ? ((cw + 1) & ~1u) : from.chromaRowBytes;
    for (uint64_t r = 0; r < from.chromaRows; ++r) {
      std::memcpy(out.data() + to.uOffset + r * to.chromaRowBytes, content.data() + from.uOffset + r * from.chromaRowBytes, used);
      // Equal offsets mean the copy above has already moved all the chroma.
      if (to.vOffset != to.uOffset)
        std::memcpy(out.data() + to.vOffset + r * to.chromaRowBytes,
                    content.data() + from.vOffset + r * from.chromaRowBytes, used);
    }
  }
  return out;
}

std::vector<uint8_t> turnPacked(const std::vector<uint8_t>& image, uint32_t format, uint32_t w, uint32_t h,
                                uint32_t rotation) {
  const uint64_t b = zirkj::packedBytes(format);
  std::vector<uint8_t> out(image.size());
  const bool quarter = rotation == 4 || rotation == 12;
  const uint64_t ow = quarter ? h : w;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      uint64_t tx = x, ty = y;
      switch (rotation) {
        // With w = 3 and h = 2 the top left pixel lands at (1, 0), the top right corner of the
        // turned image.
        case 4: tx = h - 1 - y, ty = x; break;
        case 8: tx = w - 1 - x, ty = h - 1 - y; break;
        case 12: tx = y, ty = w - 1 - x; break;
        default: break;
      }
      std::memcpy(out.data() + (ty * ow + tx) * b, image.data() + (y * w + x) * b, b);
    }
  return out;
}

}  // namespace dztest
