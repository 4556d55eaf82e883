#include "support/idct_reference.h"

#include <cmath>

#include "support/libjpeg_errors.h"

namespace dztest {

QuantTable libjpegQuantTable(int quality, int which) {
  jpeg_compress_struct cinfo{};
  LibjpegErrors errors;
  cinfo.err = errors.install();
  jpeg_create_compress(&cinfo);
  cinfo.in_color_space = JCS_YCbCr;
  cinfo.input_components = 3;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  QuantTable q{};
  for (int k = 0; k < 64; ++k) q[k] = cinfo.quant_tbl_ptrs[which]->quantval[k];
  jpeg_destroy_compress(&cinfo);
  return q;
}

Multipliers aanMultipliers(const QuantTable& q) {
  const auto s = [](int k) { return k ? M_SQRT2 * std::cos(k * M_PI / 16) : 1.0; };
  Multipliers m{};
  for (int k = 0; k < 64; ++k)
    m[k] = static_cast<int32_t>((q[k] * std::lround(16384 * s(k / 8) * s(k % 8))) >> 2);
  return m;
}

Multipliers plainMultipliers(const QuantTable& q) {
  Multipliers m{};
  for (int k = 0; k < 64; ++k) m[k] = q[k];
  return m;
}

std::array<double, 64> exactIdct(const CoefBlock& block, const QuantTable& q) {
  // basis[x][u] = a(u) cos((2x + 1) u pi / 16) / sqrt 8, a(0) = 1 / sqrt 2, a(u) = 1: separable,
  // columns first.
  double basis[8][8];
  for (int x = 0; x < 8; ++x)
    for (int u = 0; u < 8; ++u) basis[x][u] = (u ? 1.0 : M_SQRT1_2) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
  double columns[8][8] = {};  // [y][u]
  for (int u = 0; u < 8; ++u)
    for (int y = 0; y < 8; ++y)
      for (int v = 0; v < 8; ++v) columns[y][u] += basis[y][v] * block[8 * v + u] * q[8 * v + u];
  std::array<double, 64> pixels{};
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) pixels[8 * y + x] += basis[x][u] * columns[y][u];
  return pixels;
}

}  // namespace dztest
