// The fast inverse DCTs on the 8-bit AAN butterfly: one body per family of exported variants.
//
// Every variant takes the AAN-scaled multipliers of the 3/8 kernel (entry k = q[k] * A[k] >> 2, 12
// fraction bits), so a dequantized coefficient d = coefficient * multiplier >> 10 carries two
// fraction bits and a finished value v gives the sample R[v >> 5]. Arithmetic wraps in 32 bits as
// in idct_islow.h, so damaged blocks give garbage samples, never undefined behaviour.
#pragma once

#include <stdint.h>

#include <cstddef>

#include "jpeg/idct/idct_islow.h"

namespace zirkj::fast {

using islow::deq;
using islow::limit;
using islow::sar;
using islow::u32;

// Products with the butterfly constants round(x * 256), shifted right by 8.
inline u32 mul8(u32 v, int32_t k) { return sar(v * static_cast<u32>(k), 8); }

inline u32 dequant(const int16_t* block, const int32_t* mult, int k) { return sar(deq(block, mult, k), 10); }

// The one sample of a block without AC energy: multiplier 0 x coefficient 0 >> 15.
inline uint8_t dcOnly(const uint8_t* R, const int32_t* mult, const int16_t* block) {
  return limit(R, deq(block, mult, 0), 15);
}

// The 8-point AAN butterfly (inputs in natural order, outputs unscaled): 1.414213562 (362),
// 1.847759065 (473), 1.082392200 (277) and 2.613125930 (669).
inline void aan8(const u32 in[8], u32 out[8]) {
  const u32 t10 = in[0] + in[4], t11 = in[0] - in[4];
  const u32 t13 = in[2] + in[6];
  const u32 t12 = mul8(in[2] - in[6], 362) - t13;
  const u32 e0 = t10 + t13, e3 = t10 - t13, e1 = t11 + t12, e2 = t11 - t12;

  const u32 z13 = in[5] + in[3], z10 = in[5] - in[3];
  const u32 z11 = in[1] + in[7], z12 = in[1] - in[7];
  const u32 o7 = z11 + z13;
  const u32 z5 = mul8(z10 + z12, 473);
  const u32 o6 = mul8(z10, -669) + z5 - o7;
  const u32 o5 = mul8(z11 - z13, 362) - o6;
  const u32 o4 = mul8(z12, 277) - z5 + o5;

  out[0] = e0 + o7; out[7] = e0 - o7;
  out[1] = e1 + o6; out[6] = e1 - o6;
  out[2] = e2 + o5; out[5] = e2 - o5;
  out[4] = e3 + o4; out[3] = e3 - o4;
}

// Values 1..n-1 of a column or row of n all zero: the butterfly would give v[0] everywhere.
template <int N, class T>
inline bool tailZero(const T* v, ptrdiff_t step) {
  T any = 0;
  for (int k = 1; k < N; ++k) any |= v[k * step];
  return any == 0;
}

struct NoDither {
  u32 operator()(int, int) const { return 0; }
};

// 8 x 8 samples from the top-left N x N coefficients (the rest taken as zero). Shortcuts: a
// column whose rows 1..N-1 are zero is d0 throughout, a row whose entries 1..N-1 are zero gives
// one value; both are what the butterfly gives, so they change no sample. dither(row, x) is added
// to every value before the final shift.
template <int N, bool Shortcuts, class Dither = NoDither>
void aanBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col,
              Dither dither = {}) {
  static_assert(N >= 1 && N <= 8);
  u32 W[64];
  for (int c = 0; c < N; ++c) {
    u32 in[8] = {}, y[8];
    if (Shortcuts && tailZero<N>(block + c, 8)) {
      const u32 d0 = dequant(block, mult, c);
      for (int r = 0; r < 8; ++r) W[8 * r + c] = d0;
      continue;
    }
    for (int r = 0; r < N; ++r) in[r] = dequant(block, mult, 8 * r + c);
    aan8(in, y);
    for (int r = 0; r < 8; ++r) W[8 * r + c] = y[r];
  }
  for (int r = 0; r < 8; ++r) {
    const u32* w = W + 8 * r;
    uint8_t* out = rows[r] + col;
    u32 in[8] = {}, y[8];
    if (Shortcuts && tailZero<N>(w, 1)) {
      for (int x = 0; x < 8; ++x) y[x] = w[0];
    } else {
      for (int k = 0; k < N; ++k) in[k] = w[k];
      aan8(in, y);
    }
    for (int x = 0; x < 8; ++x) out[x] = limit(R, y[x] + dither(r, x), 5);
  }
}

// 4 x 4 samples from the top-left N x N coefficients: every output stands for a pair of 8-point
// butterfly outputs, averaged as values down the columns and as samples along the rows.
template <int N, bool Shortcuts>
void aanHalfBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  static_assert(N >= 1 && N <= 4);
  u32 W[4 * 4];
  for (int c = 0; c < N; ++c) {
    if (Shortcuts && tailZero<N>(block + c, 8)) {
      const u32 d0 = dequant(block, mult, c);
      for (int r = 0; r < 4; ++r) W[4 * r + c] = d0;
      continue;
    }
    u32 in[8] = {}, y[8];
    for (int r = 0; r < N; ++r) in[r] = dequant(block, mult, 8 * r + c);
    aan8(in, y);
    for (int r = 0; r < 4; ++r) W[4 * r + c] = sar(y[2 * r] + y[2 * r + 1], 1);
  }
  for (int r = 0; r < 4; ++r) {
    const u32* w = W + 4 * r;
    uint8_t* out = rows[r] + col;
    if (Shortcuts && tailZero<N>(w, 1)) {
      out[0] = out[1] = out[2] = out[3] = limit(R, w[0], 5);
      continue;
    }
    u32 in[8] = {}, y[8];
    for (int k = 0; k < N; ++k) in[k] = w[k];
    aan8(in, y);
    for (int x = 0; x < 4; ++x)
      out[x] = static_cast<uint8_t>((limit(R, y[2 * x], 5) + limit(R, y[2 * x + 1], 5)) >> 1);
  }
}

// A line of N values (8 or 4) carrying d0 and one AC term d1: the 8-point form is
// d0 + (f * d1 >> 8) for f = 256 cos((2x+1)pi/16) / cos(pi/16); the 4-point form d0 +- d1 outside
// and d0 +- g inside, g = (sqrt 2 - 1) d1 = 106 d1 >> 8.
inline constexpr int32_t kOneTerm8[8] = {256, 217, 145, 51, -51, -145, -217, -256};
inline constexpr int32_t kOneTerm4Inner = 106;

template <int N>
inline void oneTermLine(u32 d0, u32 d1, u32 v[N]) {
  static_assert(N == 8 || N == 4);
  if constexpr (N == 8) {
    for (int x = 0; x < 8; ++x) v[x] = d0 + mul8(d1, kOneTerm8[x]);
  } else {
    const u32 g = mul8(d1, kOneTerm4Inner);
    v[0] = d0 + d1; v[1] = d0 + g; v[2] = d0 - g; v[3] = d0 - d1;
  }
}

inline void fill(uint8_t* out, int n, uint8_t v) {
  for (int x = 0; x < n; ++x) out[x] = v;
}

// N x N samples of a block whose only coefficients are 0 and 8 (Vertical) or 0 and 1.
template <int N, bool Vertical>
void oneTermBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  u32 v[N];
  oneTermLine<N>(dequant(block, mult, 0), dequant(block, mult, Vertical ? 8 : 1), v);
  for (int r = 0; r < N; ++r) {
    uint8_t* out = rows[r] + col;
    if constexpr (Vertical) {
      fill(out, N, limit(R, v[r], 5));
    } else {
      for (int x = 0; x < N; ++x) out[x] = limit(R, v[x], 5);
    }
  }
}

// N x N samples from coefficients 0, 1, 8 and 9: the one-term line down columns 0 and 1, then
// along every row.
template <int N>
void twoByTwoBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  u32 c0[N], c1[N];
  oneTermLine<N>(dequant(block, mult, 0), dequant(block, mult, 8), c0);
  oneTermLine<N>(dequant(block, mult, 1), dequant(block, mult, 9), c1);
  for (int r = 0; r < N; ++r) {
    u32 v[N];
    oneTermLine<N>(c0[r], c1[r], v);
    uint8_t* out = rows[r] + col;
    for (int x = 0; x < N; ++x) out[x] = limit(R, v[x], 5);
  }
}

// The block's one sample repeated over N x N outputs.
template <int N>
void dcBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  const uint8_t s = dcOnly(R, mult, block);
  for (int r = 0; r < N; ++r) fill(rows[r] + col, N, s);
}

// Rows (2, or 1 for the first only) of two samples from coefficients 0, 1, 8, 9: the 4-point
// one-term line down each column and along each row, every output the average of the two
// butterfly outputs of its half (values down, samples along).
template <int Rows>
void quarterBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  static_assert(Rows == 1 || Rows == 2);
  u32 W[2][2];
  for (int c = 0; c < 2; ++c) {
    const u32 d0 = dequant(block, mult, c);
    if (block[8 + c] == 0) {
      W[0][c] = W[1][c] = d0;
      continue;
    }
    u32 v[4];
    oneTermLine<4>(d0, dequant(block, mult, 8 + c), v);
    W[0][c] = sar(v[0] + v[1], 1);
    W[1][c] = sar(v[2] + v[3], 1);
  }
  for (int r = 0; r < Rows; ++r) {
    uint8_t* out = rows[r] + col;
    if (W[r][1] == 0) {
      out[0] = out[1] = limit(R, W[r][0], 5);
      continue;
    }
    u32 v[4];
    oneTermLine<4>(W[r][0], W[r][1], v);
    out[0] = static_cast<uint8_t>((limit(R, v[0], 5) + limit(R, v[1], 5)) >> 1);
    out[1] = static_cast<uint8_t>((limit(R, v[2], 5) + limit(R, v[3], 5)) >> 1);
  }
}

}  // namespace zirkj::fast
