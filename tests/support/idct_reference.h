// Double-precision references for the inverse DCTs and the multiplier tables the kernels take,
// built from real quantization tables.
#pragma once

#include <array>
#include <cstdint>

namespace dztest {

using QuantTable = std::array<uint16_t, 64>;   // natural order
using Multipliers = std::array<int32_t, 64>;    // natural order
using CoefBlock = std::array<int16_t, 64>;      // natural order

// libjpeg's scaled standard table (0 luma, 1 chroma) at a quality of 1 to 100, baseline-limited.
QuantTable libjpegQuantTable(int quality, int which);

// The AAN-scaled multipliers of the fast kernels: (q[k] * A[k]) >> 2 with the 14-bit AAN factors
// A[8r + c] = round(16384 s(r) s(c)), s(0) = 1, s(k) = sqrt 2 cos(k pi / 16).
Multipliers aanMultipliers(const QuantTable& q);

// The plain multipliers: every quantization value widened.
Multipliers plainMultipliers(const QuantTable& q);

// The exact 8 x 8 inverse DCT of the dequantized block, centred (level shift excluded):
// pixels[8y + x].
std::array<double, 64> exactIdct(const CoefBlock& block, const QuantTable& q);

}  // namespace dztest
