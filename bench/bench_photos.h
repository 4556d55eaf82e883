// Photographs made for the benchmarks from the shared fixtures: a smooth one (a photo enlarged)
// and a detailed one (a mosaic of photos at their own resolution). Empty where the fixtures are
// absent.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/oracle_jpeg.h"

namespace dzbench {

using Bytes = std::vector<uint8_t>;

// A smooth camera-like photograph: a fixture photo enlarged bilinearly to w x h, with a little
// grain. Most of its blocks end after a few coefficients.
inline Bytes enlargedPhoto(const char* fixture, int w, int h) {
  dztest::DecodedImage small;
  if (!dztest::decodeJpegFile(dztest::fixturePath(std::string("jpeg/") + fixture), &small)) return {};
  Bytes px(static_cast<size_t>(w) * h * 3);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    const double fy = (y + 0.5) * small.height / h - 0.5;
    const int y0 = std::clamp(static_cast<int>(fy), 0, small.height - 1), y1 = std::min(y0 + 1, small.height - 1);
    const double ty = std::clamp(fy - y0, 0.0, 1.0);
    for (int x = 0; x < w; ++x) {
      const double fx = (x + 0.5) * small.width / w - 0.5;
      const int x0 = std::clamp(static_cast<int>(fx), 0, small.width - 1), x1 = std::min(x0 + 1, small.width - 1);
      const double tx = std::clamp(fx - x0, 0.0, 1.0);
      const auto at = [&](int yy, int xx, int c) { return small.pixels[(static_cast<size_t>(yy) * small.width + xx) * 3 + c]; };
      noise = noise * 1664525u + 1013904223u;
      const double grain = static_cast<double>(noise >> 30) - 1.5;  // -1.5 .. 1.5
      for (int c = 0; c < 3; ++c) {
        const double v = (at(y0, x0, c) * (1 - tx) + at(y0, x1, c) * tx) * (1 - ty) +
                         (at(y1, x0, c) * (1 - tx) + at(y1, x1, c) * tx) * ty;
        px[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(std::clamp(v + grain, 0.0, 255.0));
      }
    }
  }
  return px;
}

// A detailed photograph: a mosaic of fixture photos at their own resolution (cells of 450 x 360
// cut from them at varying places, mirrored at the edge of a smaller photo), as much detail per
// block as a camera's own pictures.
inline Bytes mosaicPhoto(int w, int h) {
  std::vector<dztest::DecodedImage> photos;
  for (const char* f : {"junk_jpeg_header.jpg", "orient_landscape_1.jpg", "flower.jpg", "orient_landscape_5.jpg"}) {
    dztest::DecodedImage p;
    if (dztest::decodeJpegFile(dztest::fixturePath(std::string("jpeg/") + f), &p) && p.components == 3)
      photos.push_back(std::move(p));
  }
  if (photos.empty()) return {};
  constexpr int kCellW = 450, kCellH = 360;
  const auto mirrored = [](int v, int size) {
    const int period = 2 * size;
    v %= period;
    return v < size ? v : period - 1 - v;
  };
  Bytes px(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int cx = x / kCellW, cy = y / kCellH, cell = cy * 16 + cx;
      const dztest::DecodedImage& p = photos[static_cast<size_t>(cx + 3 * cy) % photos.size()];
      const int ox = cell * 97 % std::max(1, p.width - kCellW + 1), oy = cell * 61 % std::max(1, p.height - kCellH + 1);
      const int sx = mirrored(x % kCellW + ox, p.width), sy = mirrored(y % kCellH + oy, p.height);
      std::memcpy(&px[(static_cast<size_t>(y) * w + x) * 3], &p.pixels[(static_cast<size_t>(sy) * p.width + sx) * 3], 3);
    }
  return px;
}

}  // namespace dzbench
