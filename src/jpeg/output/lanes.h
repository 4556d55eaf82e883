// The few vector operations the row writers need, on SSE2 (every x86-64) or NEON: eight signed
// 16-bit lanes and sixteen bytes. One body of writer code runs on either; without them
// DZ_LANES is 0 and the writers keep their scalar loops.
#pragma once

#include <stdint.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#define DZ_LANES 1
#elif defined(__ARM_NEON)
#include <arm_neon.h>
#define DZ_LANES 1
#else
#define DZ_LANES 0
#endif

#if DZ_LANES
namespace zirkj::lanes {

#if defined(__SSE2__)
struct I16 { __m128i v; };
struct U8 { __m128i v; };

inline U8 load16(const uint8_t* p) { return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))}; }
inline U8 splat8(uint8_t x) { return {_mm_set1_epi8(static_cast<char>(x))}; }
inline I16 splat(int16_t x) { return {_mm_set1_epi16(x)}; }
inline I16 widenLow(U8 a) { return {_mm_unpacklo_epi8(a.v, _mm_setzero_si128())}; }
inline I16 widenHigh(U8 a) { return {_mm_unpackhi_epi8(a.v, _mm_setzero_si128())}; }
// Eight bytes, zero-extended.
inline I16 load8(const uint8_t* p) {
  return {_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128())};
}
inline I16 operator+(I16 a, I16 b) { return {_mm_add_epi16(a.v, b.v)}; }
inline I16 operator-(I16 a, I16 b) { return {_mm_sub_epi16(a.v, b.v)}; }
inline I16 operator|(I16 a, I16 b) { return {_mm_or_si128(a.v, b.v)}; }
inline I16 operator&(I16 a, I16 b) { return {_mm_and_si128(a.v, b.v)}; }
template <int N> I16 shiftLeft(I16 a) { return {_mm_slli_epi16(a.v, N)}; }
template <int N> I16 shiftRightLogical(I16 a) { return {_mm_srli_epi16(a.v, N)}; }
// (a * K) >> 16 with the product in 32 bits.
template <int16_t K> I16 mulHigh(I16 a) { return {_mm_mulhi_epi16(a.v, _mm_set1_epi16(K))}; }
// (a * Ka + b * Kb) >> 16 with the sum in 32 bits.
template <int16_t Ka, int16_t Kb> I16 mulAddHigh(I16 a, I16 b) {
  const __m128i k = _mm_set1_epi32(static_cast<int32_t>(static_cast<uint16_t>(Ka) | static_cast<uint32_t>(static_cast<uint16_t>(Kb)) << 16));
  const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a.v, b.v), k), 16);
  const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a.v, b.v), k), 16);
  return {_mm_packs_epi32(lo, hi)};
}
// Lanes 0..3 (Low) or 4..7 (High), each twice.
inline I16 doubleLow(I16 a) { return {_mm_unpacklo_epi16(a.v, a.v)}; }
inline I16 doubleHigh(I16 a) { return {_mm_unpackhi_epi16(a.v, a.v)}; }
// Sixteen bytes of lo then hi, clamped to 0..255.
inline U8 narrowClamped(I16 lo, I16 hi) { return {_mm_packus_epi16(lo.v, hi.v)}; }
// p[4i + k] = c_k[i] for sixteen pixels.
inline void store4(uint8_t* p, U8 c0, U8 c1, U8 c2, U8 c3) {
  const __m128i a = _mm_unpacklo_epi8(c0.v, c1.v), b = _mm_unpackhi_epi8(c0.v, c1.v);
  const __m128i c = _mm_unpacklo_epi8(c2.v, c3.v), d = _mm_unpackhi_epi8(c2.v, c3.v);
  __m128i* q = reinterpret_cast<__m128i*>(p);
  _mm_storeu_si128(q, _mm_unpacklo_epi16(a, c));
  _mm_storeu_si128(q + 1, _mm_unpackhi_epi16(a, c));
  _mm_storeu_si128(q + 2, _mm_unpacklo_epi16(b, d));
  _mm_storeu_si128(q + 3, _mm_unpackhi_epi16(b, d));
}
// Eight 16-bit values, little-endian.
inline void store16(uint8_t* p, I16 a) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), a.v); }

#else  // NEON
struct I16 { int16x8_t v; };
struct U8 { uint8x16_t v; };

inline U8 load16(const uint8_t* p) { return {vld1q_u8(p)}; }
inline U8 splat8(uint8_t x) { return {vdupq_n_u8(x)}; }
inline I16 splat(int16_t x) { return {vdupq_n_s16(x)}; }
inline I16 widenLow(U8 a) { return {vreinterpretq_s16_u16(vmovl_u8(vget_low_u8(a.v)))}; }
inline I16 widenHigh(U8 a) { return {vreinterpretq_s16_u16(vmovl_u8(vget_high_u8(a.v)))}; }
inline I16 load8(const uint8_t* p) { return {vreinterpretq_s16_u16(vmovl_u8(vld1_u8(p)))}; }
inline I16 operator+(I16 a, I16 b) { return {vaddq_s16(a.v, b.v)}; }
inline I16 operator-(I16 a, I16 b) { return {vsubq_s16(a.v, b.v)}; }
inline I16 operator|(I16 a, I16 b) { return {vorrq_s16(a.v, b.v)}; }
inline I16 operator&(I16 a, I16 b) { return {vandq_s16(a.v, b.v)}; }
template <int N> I16 shiftLeft(I16 a) { return {vshlq_n_s16(a.v, N)}; }
template <int N> I16 shiftRightLogical(I16 a) {
  return {vreinterpretq_s16_u16(vshrq_n_u16(vreinterpretq_u16_s16(a.v), N))};
}
// vqdmulh gives floor(2aK / 2^16); halving that again is floor(aK / 2^16).
template <int16_t K> I16 mulHigh(I16 a) { return {vshrq_n_s16(vqdmulhq_n_s16(a.v, K), 1)}; }
template <int16_t Ka, int16_t Kb> I16 mulAddHigh(I16 a, I16 b) {
  const int32x4_t lo = vmlal_n_s16(vmull_n_s16(vget_low_s16(a.v), Ka), vget_low_s16(b.v), Kb);
  const int32x4_t hi = vmlal_n_s16(vmull_n_s16(vget_high_s16(a.v), Ka), vget_high_s16(b.v), Kb);
  return {vcombine_s16(vshrn_n_s32(lo, 16), vshrn_n_s32(hi, 16))};
}
inline I16 doubleLow(I16 a) { return {vzipq_s16(a.v, a.v).val[0]}; }
inline I16 doubleHigh(I16 a) { return {vzipq_s16(a.v, a.v).val[1]}; }
inline U8 narrowClamped(I16 lo, I16 hi) { return {vcombine_u8(vqmovun_s16(lo.v), vqmovun_s16(hi.v))}; }
inline void store4(uint8_t* p, U8 c0, U8 c1, U8 c2, U8 c3) {
  vst4q_u8(p, (uint8x16x4_t{{c0.v, c1.v, c2.v, c3.v}}));
}
inline void store16(uint8_t* p, I16 a) { vst1q_u8(p, vreinterpretq_u8_s16(a.v)); }
#endif

}  // namespace zirkj::lanes
#endif
