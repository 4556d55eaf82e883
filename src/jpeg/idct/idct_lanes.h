// Eight 16-bit lanes with 32-bit products, over SSE2 (every x86-64 has it) or NEON: the handful of
// operations the vector transforms use, so that one kernel body serves both instruction sets.
// DZ_IDCT_VECTOR is defined where one of them is available.
#pragma once

#include <stdint.h>

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
// Turns on the bodies of lanesBlock, lanes4x4 and lanes2x2; where it stays undefined they return
// false for every block and the caller falls back on the scalar kernel.
#define DZ_IDCT_VECTOR 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define DZ_IDCT_VECTOR 1
#endif

#ifdef DZ_IDCT_VECTOR
namespace zirkj::lanes {

#if defined(__SSE2__)

using V16 = __m128i;           // eight int16
// A type of its own so that + and - on it mean 32-bit lanes; V16 here is a bare __m128i, which
// carries no lane width.
struct Wide { __m128i lo, hi; };  // eight int32, lanes 0-3 and 4-7
// lo holds a0 b0 a1 b1 a2 b2 a3 b3 and hi the same for lanes 4 to 7, the order _mm_madd_epi16
// needs. The NEON form has other members, so kernels go through pair and dot only.
struct Pair { __m128i lo, hi; };  // two V16 interleaved for pairwise products

inline V16 load(const int16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// Keeps the bits: a span of 40000 sits in its lane as -25536 and is read as unsigned again by
// subSatUnsigned.
inline V16 load(const uint16_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store(int16_t* p, V16 v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline V16 zero() { return _mm_setzero_si128(); }
inline V16 splat(int16_t v) { return _mm_set1_epi16(v); }
inline V16 add(V16 a, V16 b) { return _mm_add_epi16(a, b); }
// Keeps the low 16 bits, so a product is exact only if it fits int16: 1000 * 40 would come out as
// -25536. The kernels multiply first and drop the result when their range check fails.
inline V16 mulLow(V16 a, V16 b) { return _mm_mullo_epi16(a, b); }
inline V16 bitAnd(V16 a, V16 b) { return _mm_and_si128(a, b); }
inline V16 bitOr(V16 a, V16 b) { return _mm_or_si128(a, b); }
// Unsigned a - b, saturated at 0.
inline V16 subSatUnsigned(V16 a, V16 b) { return _mm_subs_epu16(a, b); }
// Zero bytes compare to 0xFF, so the 16-bit mask is 0xFFFF only when the whole vector is zero.
inline bool anyNonZero(V16 v) { return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF; }

inline Pair pair(V16 a, V16 b) { return {_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b)}; }
// a * ka + b * kb per lane, in 32 bits (wrapping like the scalar arithmetic).
inline Wide dot(Pair p, int16_t ka, int16_t kb) {
  // ka goes to the low half of each 32-bit lane and kb to the high half, matching pair's order.
  // The casts to uint16_t stop the sign bits of a negative ka from overwriting kb: ka = -1, kb = 2
  // gives 0x0002FFFF.
  const __m128i k = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(ka) | uint32_t{static_cast<uint16_t>(kb)} << 16));
  return {_mm_madd_epi16(p.lo, k), _mm_madd_epi16(p.hi, k)};
}
// The same with factors (ka, kb) in lanes 0-3 and (kc, kd) in lanes 4-7.
inline Wide dot(Pair p, int16_t ka, int16_t kb, int16_t kc, int16_t kd) {
  const auto k = [](int16_t x, int16_t y) {
    return _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(x) | uint32_t{static_cast<uint16_t>(y)} << 16));
  };
  // p.lo carries lanes 0-3 and p.hi lanes 4-7, so one call can work out two different outputs for
  // the same four columns.
  return {_mm_madd_epi16(p.lo, k(ka, kb)), _mm_madd_epi16(p.hi, k(kc, kd))};
}
// Copies lanes 0-3 over lanes 4-7, which lets the four-factor dot apply two sets of factors to the
// same inputs.
inline V16 lowTwice(V16 v) { return _mm_unpacklo_epi64(v, v); }
// 0x4E picks the 32-bit units 2, 3, 0, 1, which exchanges lanes 0-3 with lanes 4-7 and keeps the
// order inside each half.
inline V16 swapHalves(V16 v) { return _mm_shuffle_epi32(v, 0x4E); }
inline Wide operator+(Wide a, Wide b) { return {_mm_add_epi32(a.lo, b.lo), _mm_add_epi32(a.hi, b.hi)}; }
inline Wide operator-(Wide a, Wide b) { return {_mm_sub_epi32(a.lo, b.lo), _mm_sub_epi32(a.hi, b.hi)}; }
inline Wide operator+(Wide a, int32_t k) {
  const __m128i v = _mm_set1_epi32(k);
  return {_mm_add_epi32(a.lo, v), _mm_add_epi32(a.hi, v)};
}
// Arithmetic right shift by S, narrowed to 16 bits: exact where the shifted value fits.
template <int S>
inline V16 narrowShift(Wide a) {
  // The shift rounds down, so callers add half the divisor first, such as 1024 for S = 11. The
  // pack saturates where the NEON form truncates: a shifted value of 40000 gives 32767 here and
  // -25536 there, so the two agree only for values that fit.
  return _mm_packs_epi32(_mm_srai_epi32(a.lo, S), _mm_srai_epi32(a.hi, S));
}
// Bits S to S + 9 of every lane, sign-extended: the range-limit table index as a signed offset.
template <int S>
inline V16 indexBits(Wide a) {
  // From S = 16 on, the shifted value fits 16 bits and the pack cannot saturate; up to S = 22, the
  // top index bit S + 9 still lies within the 32-bit lane.
  static_assert(S >= 16 && S <= 22);
  const V16 t = narrowShift<S>(a);  // exact: at most 16 bits are left
  // Moves index bit 9 to the sign bit and back, dropping the bits above it: 1023 becomes -1 and
  // 512 becomes -512, the same wrap as the scalar index & 0x3FF into kClampTable.
  return _mm_srai_epi16(_mm_slli_epi16(t, 6), 6);
}
// Lanes + 128 saturated to 0 .. 255, a into out0[0..7] and b into out1[0..7].
inline void storeBiased(uint8_t* out0, uint8_t* out1, V16 a, V16 b) {
  const __m128i bias = _mm_set1_epi16(128);
  // Lanes from indexBits lie in -512 .. 511, so adding 128 cannot overflow; the pack then clamps,
  // taking -200 to 0, 10 to 138 and 200 to 255.
  const __m128i p = _mm_packus_epi16(_mm_add_epi16(a, bias), _mm_add_epi16(b, bias));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out0), p);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out1), _mm_srli_si128(p, 8));
}
// The same for four columns c[0..3] of four samples (lanes 0 to 3), into rows[0..3] + col.
inline void storeBiased4x4(uint8_t* const* rows, uint32_t col, const V16 c[4]) {
  const __m128i bias = _mm_set1_epi16(128);
  // a pairs columns 0 and 1 row by row, b columns 2 and 3; the 32-bit unpacks below join them into
  // whole rows, 0 and 1 in the low result, 2 and 3 in the high one. Lanes 4 to 7 of c are ignored,
  // so they may hold other outputs.
  const __m128i a = _mm_unpacklo_epi16(c[0], c[1]), b = _mm_unpacklo_epi16(c[2], c[3]);
  const __m128i p = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi32(a, b), bias),
                                     _mm_add_epi16(_mm_unpackhi_epi32(a, b), bias));
  const int32_t r0 = _mm_cvtsi128_si32(p), r1 = _mm_cvtsi128_si32(_mm_srli_si128(p, 4));
  const int32_t r2 = _mm_cvtsi128_si32(_mm_srli_si128(p, 8)), r3 = _mm_cvtsi128_si32(_mm_srli_si128(p, 12));
  // memcpy writes exactly four bytes at an address that need not be aligned, leaving the samples
  // to the right alone.
  std::memcpy(rows[0] + col, &r0, 4);
  std::memcpy(rows[1] + col, &r1, 4);
  std::memcpy(rows[2] + col, &r2, 4);
  std::memcpy(rows[3] + col, &r3, 4);
}
// Columns 0 to 3 of eight rows given four to a vector, q[j] = rows 2j and 2j + 1: col[c] = the
// column's eight values.
inline void transposeRowPairs(const V16 q[4], V16 col[4]) {
  // a interleaves rows 0 and 2, b rows 1 and 3, so unpacking a with b puts rows 0 to 3 of a column
  // in order; c and d do the same for rows 4 to 7.
  const __m128i a = _mm_unpacklo_epi16(q[0], q[1]), b = _mm_unpackhi_epi16(q[0], q[1]);
  const __m128i c = _mm_unpacklo_epi16(q[2], q[3]), d = _mm_unpackhi_epi16(q[2], q[3]);
  const __m128i x01 = _mm_unpacklo_epi16(a, b), x23 = _mm_unpackhi_epi16(a, b);  // rows 0-3
  const __m128i y01 = _mm_unpacklo_epi16(c, d), y23 = _mm_unpackhi_epi16(c, d);  // rows 4-7
  col[0] = _mm_unpacklo_epi64(x01, y01);
  col[1] = _mm_unpackhi_epi64(x01, y01);
  col[2] = _mm_unpacklo_epi64(x23, y23);
  col[3] = _mm_unpackhi_epi64(x23, y23);
}
// Works in place: every row is read into a temporary before the first one is written. Runs of 1, 2
// and then 4 values are joined, so r[k] ends as the old column k.
inline void transpose(V16 r[8]) {
  const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
  const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
  const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
  const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
  const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
  r[0] = _mm_unpacklo_epi64(b0, b4);
  r[1] = _mm_unpackhi_epi64(b0, b4);
  r[2] = _mm_unpacklo_epi64(b1, b5);
  r[3] = _mm_unpackhi_epi64(b1, b5);
  r[4] = _mm_unpacklo_epi64(b2, b6);
  r[5] = _mm_unpackhi_epi64(b2, b6);
  r[6] = _mm_unpacklo_epi64(b3, b7);
  r[7] = _mm_unpackhi_epi64(b3, b7);
}

#else  // NEON

using V16 = int16x8_t;
struct Wide { int32x4_t lo, hi; };
// Left uninterleaved, since the widening multiplies in dot take a and b separately.
struct Pair { int16x8_t a, b; };

inline V16 load(const int16_t* p) { return vld1q_s16(p); }
inline V16 load(const uint16_t* p) { return vreinterpretq_s16_u16(vld1q_u16(p)); }
inline void store(int16_t* p, V16 v) { vst1q_s16(p, v); }
inline V16 zero() { return vdupq_n_s16(0); }
inline V16 splat(int16_t v) { return vdupq_n_s16(v); }
inline V16 add(V16 a, V16 b) { return vaddq_s16(a, b); }
inline V16 mulLow(V16 a, V16 b) { return vmulq_s16(a, b); }
inline V16 bitAnd(V16 a, V16 b) { return vandq_s16(a, b); }
inline V16 bitOr(V16 a, V16 b) { return vorrq_s16(a, b); }
// The casts make the subtraction unsigned. Signed, an accepted 50 against a span of 200 would
// leave -150 instead of 0, and the range check would refuse the block.
inline V16 subSatUnsigned(V16 a, V16 b) {
  return vreinterpretq_s16_u16(vqsubq_u16(vreinterpretq_u16_s16(a), vreinterpretq_u16_s16(b)));
}
inline bool anyNonZero(V16 v) {
  // Folds both halves into 64 bits by OR, so two 32-bit lane reads cover all eight lanes.
  const uint32x2_t h = vreinterpret_u32_s16(vorr_s16(vget_low_s16(v), vget_high_s16(v)));
  return (vget_lane_u32(h, 0) | vget_lane_u32(h, 1)) != 0;
}

inline Pair pair(V16 a, V16 b) { return {a, b}; }
inline Wide dot(Pair p, int16_t ka, int16_t kb) {
  // Widens a * ka to 32 bits, then adds b * kb, the same per-lane sum as _mm_madd_epi16 on the
  // interleaved form.
  return {vmlal_n_s16(vmull_n_s16(vget_low_s16(p.a), ka), vget_low_s16(p.b), kb),
          vmlal_n_s16(vmull_n_s16(vget_high_s16(p.a), ka), vget_high_s16(p.b), kb)};
}
inline Wide dot(Pair p, int16_t ka, int16_t kb, int16_t kc, int16_t kd) {
  return {vmlal_n_s16(vmull_n_s16(vget_low_s16(p.a), ka), vget_low_s16(p.b), kb),
          vmlal_n_s16(vmull_n_s16(vget_high_s16(p.a), kc), vget_high_s16(p.b), kd)};
}
inline V16 lowTwice(V16 v) { return vcombine_s16(vget_low_s16(v), vget_low_s16(v)); }
inline V16 swapHalves(V16 v) { return vcombine_s16(vget_high_s16(v), vget_low_s16(v)); }
inline Wide operator+(Wide a, Wide b) { return {vaddq_s32(a.lo, b.lo), vaddq_s32(a.hi, b.hi)}; }
inline Wide operator-(Wide a, Wide b) { return {vsubq_s32(a.lo, b.lo), vsubq_s32(a.hi, b.hi)}; }
inline Wide operator+(Wide a, int32_t k) {
  const int32x4_t v = vdupq_n_s32(k);
  return {vaddq_s32(a.lo, v), vaddq_s32(a.hi, v)};
}
template <int S>
inline V16 narrowShift(Wide a) {
  // Keeps the low 16 bits of the shifted value without saturating; S must be 1 to 16 for this
  // instruction.
  return vcombine_s16(vshrn_n_s32(a.lo, S), vshrn_n_s32(a.hi, S));
}
template <int S>
inline V16 indexBits(Wide a) {
  static_assert(S >= 16 && S <= 22);
  // The narrowing shift stops at 16, so the rest of S is made up below: shifting left by 22 - S
  // brings bit S + 9 to the sign bit. For S = 18 that is bit 27, bit 11 of t, moved up by 4 to bit
  // 15.
  const V16 t = narrowShift<16>(a);  // bits 16 to 31
  return vshrq_n_s16(vshlq_n_s16(t, 22 - S), 6);
}
inline void storeBiased(uint8_t* out0, uint8_t* out1, V16 a, V16 b) {
  const int16x8_t bias = vdupq_n_s16(128);
  // vqmovun_s16 narrows signed lanes to unsigned bytes with clamping, the counterpart of the SSE2
  // pack.
  vst1_u8(out0, vqmovun_s16(vaddq_s16(a, bias)));
  vst1_u8(out1, vqmovun_s16(vaddq_s16(b, bias)));
}
inline void storeBiased4x4(uint8_t* const* rows, uint32_t col, const V16 c[4]) {
  // vtrn keeps rows 0 and 2 in val[0] and rows 1 and 3 in val[1], hence the names r02 and r13 and
  // the regrouping into p01 and p23.
  const int16x4x2_t t01 = vtrn_s16(vget_low_s16(c[0]), vget_low_s16(c[1]));
  const int16x4x2_t t23 = vtrn_s16(vget_low_s16(c[2]), vget_low_s16(c[3]));
  const int32x2x2_t r02 = vtrn_s32(vreinterpret_s32_s16(t01.val[0]), vreinterpret_s32_s16(t23.val[0]));
  const int32x2x2_t r13 = vtrn_s32(vreinterpret_s32_s16(t01.val[1]), vreinterpret_s32_s16(t23.val[1]));
  const int16x8_t bias = vdupq_n_s16(128);
  const uint8x8_t p01 = vqmovun_s16(vaddq_s16(
      vcombine_s16(vreinterpret_s16_s32(r02.val[0]), vreinterpret_s16_s32(r13.val[0])), bias));
  const uint8x8_t p23 = vqmovun_s16(vaddq_s16(
      vcombine_s16(vreinterpret_s16_s32(r02.val[1]), vreinterpret_s16_s32(r13.val[1])), bias));
  const uint32_t v[4] = {vget_lane_u32(vreinterpret_u32_u8(p01), 0), vget_lane_u32(vreinterpret_u32_u8(p01), 1),
                         vget_lane_u32(vreinterpret_u32_u8(p23), 0), vget_lane_u32(vreinterpret_u32_u8(p23), 1)};
  for (int r = 0; r < 4; ++r) std::memcpy(rows[r] + col, &v[r], 4);
}
inline void transposeRowPairs(const V16 q[4], V16 col[4]) {
  const int16x8x2_t ab = vzipq_s16(q[0], q[1]), cd = vzipq_s16(q[2], q[3]);
  // x.val[0] holds rows 0-3 of columns 0 and 1, x.val[1] those of columns 2 and 3; y has rows 4-7
  // likewise.
  const int16x8x2_t x = vzipq_s16(ab.val[0], ab.val[1]), y = vzipq_s16(cd.val[0], cd.val[1]);
  col[0] = vcombine_s16(vget_low_s16(x.val[0]), vget_low_s16(y.val[0]));
  col[1] = vcombine_s16(vget_high_s16(x.val[0]), vget_high_s16(y.val[0]));
  col[2] = vcombine_s16(vget_low_s16(x.val[1]), vget_low_s16(y.val[1]));
  col[3] = vcombine_s16(vget_high_s16(x.val[1]), vget_high_s16(y.val[1]));
}
inline void transpose(V16 r[8]) {
  // vtrnq splits even columns into val[0] and odd ones into val[1].
  const int16x8x2_t t01 = vtrnq_s16(r[0], r[1]), t23 = vtrnq_s16(r[2], r[3]);
  const int16x8x2_t t45 = vtrnq_s16(r[4], r[5]), t67 = vtrnq_s16(r[6], r[7]);
  const auto w = [](int16x8_t v) { return vreinterpretq_s32_s16(v); };
  // Each result now holds two columns four apart: u02.val[0] has rows 0-3 of column 0 in its low
  // half and of column 4 in its high half. That is why lows and highs of the same pair fill r[k]
  // and r[k + 4].
  const int32x4x2_t u02 = vtrnq_s32(w(t01.val[0]), w(t23.val[0])), u13 = vtrnq_s32(w(t01.val[1]), w(t23.val[1]));
  const int32x4x2_t u46 = vtrnq_s32(w(t45.val[0]), w(t67.val[0])), u57 = vtrnq_s32(w(t45.val[1]), w(t67.val[1]));
  const auto lows = [](int32x4_t a, int32x4_t b) {
    return vreinterpretq_s16_s32(vcombine_s32(vget_low_s32(a), vget_low_s32(b)));
  };
  const auto highs = [](int32x4_t a, int32x4_t b) {
    return vreinterpretq_s16_s32(vcombine_s32(vget_high_s32(a), vget_high_s32(b)));
  };
  r[0] = lows(u02.val[0], u46.val[0]);
  r[4] = highs(u02.val[0], u46.val[0]);
  r[1] = lows(u13.val[0], u57.val[0]);
  r[5] = highs(u13.val[0], u57.val[0]);
  r[2] = lows(u02.val[1], u46.val[1]);
  r[6] = highs(u02.val[1], u46.val[1]);
  r[3] = lows(u13.val[1], u57.val[1]);
  r[7] = highs(u13.val[1], u57.val[1]);
}

#endif

}  // namespace zirkj::lanes
#endif
