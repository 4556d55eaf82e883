// The accurate 8 x 8 and the reduced 4 x 4 and 2 x 2 inverse DCTs on eight lanes at once: 16-bit
// dequantized coefficients and workspace, 32-bit products and sums, one body for SSE2 and NEON
// (idct_lanes.h).
//
// The scalar kernels (idct_islow.h) wrap in 32 bits; the lanes give their samples exactly whenever
// every dequantized coefficient lies within +-kBound: then no product, sum or workspace value
// leaves its lane width, the zero shortcuts of the scalar passes compute what the full formulas
// give, and the final index bits are the same. Blocks outside that (never seen in real images) are
// refused, and the caller runs the scalar kernel on them.
#pragma once

#include <stdint.h>

#include <array>
#include <cstring>

#include "jpeg/idct/idct_islow.h"
#include "jpeg/idct/idct_lanes.h"

// A component's multipliers as the vector transform takes them, prepared once per table.
struct ZirkjIdctQuant {
  alignas(16) int16_t mult[64];
  int16_t bias[64];   // coefficient c is within the vector form's range when c + bias[k],
  uint16_t span[64];  // as unsigned 16 bits, is at most span[k]
  bool usable;        // every multiplier is within 0 .. 32767
};

namespace zirkj::islow {

// The largest |dequantized coefficient| the lanes take: the pass-1 sums of any output are at most
// 61214 times it in the 8 x 8 transform, which with its rounding must stay within the 16-bit
// workspace after >> 11 (the 4 x 4 and 2 x 2 ones, at most 77910 times it before >> 12 and 85759
// times it before >> 13, have room to spare).
inline constexpr int32_t kBound = 1096;

// kBound / m for multipliers 1 .. kBound (0 beyond).
inline constexpr std::array<int16_t, kBound + 1> kQuotients = [] {
  std::array<int16_t, kBound + 1> q{};
  for (int32_t m = 1; m <= kBound; ++m) q[m] = static_cast<int16_t>(kBound / m);
  return q;
}();

// The decoder's luma range-limit table, seen from the kernels' pointer: the centred 10-bit index
// plus 128, clamped to 0 .. 255.
inline constexpr std::array<uint8_t, 1024> kClampTable = [] {
  std::array<uint8_t, 1024> t{};
  for (int i = 0; i < 1024; ++i) {
    const int v = (i < 512 ? i : i - 1024) + 128;
    t[i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  }
  return t;
}();

inline void prepareQuant(const int32_t* multipliers, ZirkjIdctQuant* quant) {
  quant->usable = true;
  for (int k = 0; k < 64; ++k) {
    const int32_t m = multipliers[k];
    if (m < 0 || m > INT16_MAX) {
      quant->usable = false;
      return;
    }
    // A coefficient c passes when -limit <= c <= limit, i.e. c + limit, as unsigned 16 bits, is at
    // most 2 limit. A zero multiplier takes every coefficient but -32768 (refused to no harm).
    const int32_t limit = m == 0 ? INT16_MAX : m > kBound ? 0 : kQuotients[m];
    quant->mult[k] = static_cast<int16_t>(m);
    quant->bias[k] = static_cast<int16_t>(limit);
    quant->span[k] = static_cast<uint16_t>(2 * limit);
  }
}

// Whether a range-limit table (the kernels' pointer) is the plain clamp of the luma table.
inline bool isClampRange(const uint8_t* rangeLimit) {
  return std::memcmp(rangeLimit, kClampTable.data(), kClampTable.size()) == 0;
}

#ifdef DZ_IDCT_VECTOR
namespace detail {
using namespace zirkj::lanes;

alignas(16) inline constexpr int16_t kLowColumns[8] = {-1, -1, -1, -1, 0, 0, 0, 0};

// The 8-point transform of the scalar kernel, lane by lane, with every product of a rotation
// folded into one constant per input (the same sums modulo 2^32, so never a 16-bit sum). round is
// added to the even part; Narrow takes each 32-bit output to its 16-bit form as soon as it is
// formed, so few wide values are live at once. Low: inputs 4 to 7 are zero and left out.
template <bool Low, class Narrow>
inline void idct8Lanes(const V16 in[8], int32_t round, Narrow narrow, V16 out[8]) {
  const Pair p04 = pair(in[0], Low ? zero() : in[4]);
  const Pair p26 = pair(in[2], Low ? zero() : in[6]);
  const Pair p31 = pair(in[3], in[1]);
  [[maybe_unused]] Pair p75;
  if constexpr (!Low) p75 = pair(in[7], in[5]);
  // Odd output k from its factors on inputs 3, 1 and 7, 5.
  const auto odd = [&](int16_t k3, int16_t k1, int16_t k7, int16_t k5) {
    if constexpr (Low) {
      return dot(p31, k3, k1);
    } else {
      return dot(p31, k3, k1) + dot(p75, k7, k5);
    }
  };
  {
    const Wide t0 = dot(p04, 8192, 8192) + round;
    const Wide t3 = dot(p26, 10703, 4433);
    const Wide e10 = t0 + t3, e13 = t0 - t3;
    const Wide o3 = odd(9633, 11363, 2260, 6437);
    out[0] = narrow(e10 + o3);
    out[7] = narrow(e10 - o3);
    const Wide o0 = odd(-6436, 2260, -11363, 9633);
    out[3] = narrow(e13 + o0);
    out[4] = narrow(e13 - o0);
  }
  {
    const Wide t1 = Low ? dot(p04, 8192, 8192) + round : dot(p04, 8192, -8192) + round;
    const Wide t2 = dot(p26, 4433, -10704);
    const Wide e11 = t1 + t2, e12 = t1 - t2;
    const Wide o2 = odd(-2259, 9633, -6436, -11362);
    out[1] = narrow(e11 + o2);
    out[6] = narrow(e11 - o2);
    const Wide o1 = odd(-11362, 6437, 9633, 2261);
    out[2] = narrow(e12 + o1);
    out[5] = narrow(e12 - o1);
  }
}

template <bool Low>
inline bool islowLanes(const uint8_t* R, bool clamp, const ZirkjIdctQuant& q, const int16_t* block, uint8_t** rows,
                uint32_t col) {
  constexpr int kRows = Low ? 4 : 8;
  V16 v[8];
  V16 outside = zero();
  for (int k = 0; k < kRows; ++k) {
    V16 c = load(block + 8 * k);
    if constexpr (Low) c = bitAnd(c, load(kLowColumns));  // the top-left 4 x 4 only, as the scalar form reads
    outside = bitOr(outside, subSatUnsigned(add(c, load(q.bias + 8 * k)), load(q.span + 8 * k)));
    v[k] = mulLow(c, load(q.mult + 8 * k));
  }
  if (anyNonZero(outside)) return false;

  // Columns into the workspace with its two fraction bits, then rows, rounding the final descale.
  const auto workspace = [](Wide y) { return narrowShift<11>(y); };
  if constexpr (Low) {
    // Four columns: both halves of the lanes hold them, each half making other outputs.
    for (int k = 0; k < 4; ++k) v[k] = lowTwice(v[k]);
    const Pair p02 = pair(v[0], v[2]), p31 = pair(v[3], v[1]);
    const Wide e0 = dot(p02, 8192, 10703, 8192, 4433) + 1024;    // e10 | e11
    const Wide o0 = dot(p31, 9633, 11363, -2259, 9633);          // o3 | o2
    const Wide e1 = dot(p02, 8192, -4433, 8192, -10703) + 1024;  // e12 | e13
    const Wide o1 = dot(p31, -11362, 6437, -6436, 2260);         // o1 | o0
    const V16 rowPairs[4] = {workspace(e0 + o0), workspace(e1 + o1), swapHalves(workspace(e1 - o1)),
                             swapHalves(workspace(e0 - o0))};
    transposeRowPairs(rowPairs, v);
  } else {
    idct8Lanes<false>(v, 1024, workspace, v);
    transpose(v);
  }
  idct8Lanes<Low>(v, 16 << 13, indexBits<18>, v);
  transpose(v);
  if (clamp) {
    for (int r = 0; r < 8; r += 2) storeBiased(rows[r] + col, rows[r + 1] + col, v[r], v[r + 1]);
    return true;
  }
  int16_t index[8];
  for (int r = 0; r < 8; ++r) {
    store(index, v[r]);
    uint8_t* out = rows[r] + col;
    for (int c = 0; c < 8; ++c) out[c] = R[index[c] & 0x3FF];
  }
  return true;
}

alignas(16) inline constexpr int16_t kNoColumn4[8] = {-1, -1, -1, -1, 0, -1, -1, -1};

// The reduced 4-point column pass of the scalar 4 x 4 kernel from inputs 0, 1, 2, 3, 5, 6 and 7
// of eight lanes, products folded as in idct8Lanes; out[k] is output k.
template <class Narrow>
inline void reduced4Lanes(const V16 in[8], int32_t round, Narrow narrow, V16 out[4]) {
  const Pair p02 = pair(in[0], in[2]), p6 = pair(in[6], zero());
  const Pair p75 = pair(in[7], in[5]), p31 = pair(in[3], in[1]);
  const Wide t6 = dot(p6, 6270, 0);
  const Wide t10 = dot(p02, 16384, 15137) + round - t6;
  const Wide t12 = dot(p02, 16384, -15137) + round + t6;
  const Wide a = dot(p75, -1730, 11893) + dot(p31, -17799, 8697);
  const Wide b = dot(p75, -4176, -4926) + dot(p31, 7373, 20995);
  out[0] = narrow(t10 + b);
  out[3] = narrow(t10 - b);
  out[1] = narrow(t12 + a);
  out[2] = narrow(t12 - a);
}

inline bool reduced4x4Lanes(const uint8_t* R, bool clamp, const ZirkjIdctQuant& q, const int16_t* block,
                            uint8_t** rows, uint32_t col) {
  // Row and column 4 do not reach a 4 x 4 output: the scalar form never reads them.
  V16 v[8];
  V16 outside = zero();
  for (int k = 0; k < 8; ++k) {
    if (k == 4) continue;
    const V16 c = bitAnd(load(block + 8 * k), load(kNoColumn4));
    outside = bitOr(outside, subSatUnsigned(add(c, load(q.bias + 8 * k)), load(q.span + 8 * k)));
    v[k] = mulLow(c, load(q.mult + 8 * k));
  }
  if (anyNonZero(outside)) return false;

  // Columns into four workspace rows with two fraction bits.
  reduced4Lanes(v, 2048, [](Wide y) { return narrowShift<12>(y); }, v);
  // The four rows, twice: lanes 0-3 make outputs 0 and 3 (t10 and b), lanes 4-7 outputs 1 and 2
  // (t12 and a).
  for (int r = 4; r < 8; ++r) v[r] = v[r - 4];
  transpose(v);
  const Pair p02 = pair(v[0], v[2]), p6 = pair(v[6], zero());
  const Pair p75 = pair(v[7], v[5]), p31 = pair(v[3], v[1]);
  const Wide even = dot(p02, 16384, 15137, 16384, -15137) + dot(p6, -6270, 0, 6270, 0) + (1 << 18);
  const Wide odd = dot(p75, -4176, -4926, -1730, 11893) + dot(p31, 7373, 20995, -17799, 8697);
  const V16 plus = indexBits<19>(even + odd), minus = indexBits<19>(even - odd);  // 0 | 1 and 3 | 2
  if (clamp) {
    const V16 out[4] = {plus, swapHalves(plus), swapHalves(minus), minus};
    storeBiased4x4(rows, col, out);
    return true;
  }
  int16_t p[8], m[8];
  store(p, plus);
  store(m, minus);
  for (int r = 0; r < 4; ++r) {
    uint8_t* out = rows[r] + col;
    out[0] = R[p[r] & 0x3FF];
    out[1] = R[p[4 + r] & 0x3FF];
    out[2] = R[m[4 + r] & 0x3FF];
    out[3] = R[m[r] & 0x3FF];
  }
  return true;
}

alignas(16) inline constexpr int16_t kReduced2Lanes[8] = {-1, -1, 0, -1, 0, -1, 0, -1};

// Pass 1 of the reduced 2 x 2 transform on eight lanes (columns 2, 4 and 6 cleared, as the scalar
// form never reads them); pass 2, four samples, is the scalar form's own.
inline bool reduced2x2Lanes(const uint8_t* R, const ZirkjIdctQuant& q, const int16_t* block, uint8_t** rows,
                            uint32_t col) {
  V16 v[8];
  V16 outside = zero();
  for (int k : kReduced2Columns) {
    const V16 c = bitAnd(load(block + 8 * k), load(kReduced2Lanes));
    outside = bitOr(outside, subSatUnsigned(add(c, load(q.bias + 8 * k)), load(q.span + 8 * k)));
    v[k] = mulLow(c, load(q.mult + 8 * k));
  }
  if (anyNonZero(outside)) return false;
  const Wide t10 = dot(pair(v[0], v[0]), 16384, 16384) + 4096;  // d0 << 15, rounded
  const Wide t0 = dot(pair(v[1], v[3]), 29692, -10426) + dot(pair(v[5], v[7]), 6967, -5906);
  int16_t W[2 * 8];
  store(W, narrowShift<13>(t10 + t0));
  store(W + 8, narrowShift<13>(t10 - t0));
  reduced2x2Rows(R, W, rows, col);
  return true;
}

}  // namespace detail
#endif

// The vector transform of one block into rows[r] + col: false, with nothing written, for a block
// outside the exact range, and always where the build has no vector unit. clamp: R is the plain
// clamp (isClampRange), applied by saturating packs rather than lookups.
template <bool Low>
inline bool lanesBlock(const uint8_t* R, bool clamp, const ZirkjIdctQuant& q, const int16_t* block, uint8_t** rows,
                       uint32_t col) {
#ifdef DZ_IDCT_VECTOR
  return q.usable && detail::islowLanes<Low>(R, clamp, q, block, rows, col);
#else
  (void)R, (void)clamp, (void)q, (void)block, (void)rows, (void)col;
  return false;
#endif
}

// The same for the reduced 4 x 4 transform (reduced4x4Block).
inline bool lanes4x4(const uint8_t* R, bool clamp, const ZirkjIdctQuant& q, const int16_t* block, uint8_t** rows,
                     uint32_t col) {
#ifdef DZ_IDCT_VECTOR
  return q.usable && detail::reduced4x4Lanes(R, clamp, q, block, rows, col);
#else
  (void)R, (void)clamp, (void)q, (void)block, (void)rows, (void)col;
  return false;
#endif
}

// The same for the reduced 2 x 2 transform (reduced2x2Block), which looks its four samples up.
inline bool lanes2x2(const uint8_t* R, const ZirkjIdctQuant& q, const int16_t* block, uint8_t** rows, uint32_t col) {
#ifdef DZ_IDCT_VECTOR
  return q.usable && detail::reduced2x2Lanes(R, q, block, rows, col);
#else
  (void)R, (void)q, (void)block, (void)rows, (void)col;
  return false;
#endif
}

}  // namespace zirkj::islow
