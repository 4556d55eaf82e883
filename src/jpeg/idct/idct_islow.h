// The scalar accurate 8 x 8 and reduced 4 x 4 and 2 x 2 inverse DCTs, the references of their
// vector forms, and the helpers the other scalar kernels share with them.
//
// All arithmetic wraps in 32 bits (unsigned), so damaged coefficients give garbage samples rather
// than undefined behaviour; on valid data the results are those of signed arithmetic. Right shifts
// of intermediate values are arithmetic; the final descale only feeds the 10-bit table index, whose
// bits a logical shift gives as well.
#pragma once

#include <stdint.h>

namespace zirkj::islow {

using u32 = uint32_t;

inline u32 sar(u32 v, int s) { return static_cast<u32>(static_cast<int32_t>(v) >> s); }
inline uint8_t limit(const uint8_t* R, u32 v, int s) { return R[(v >> s) & 0x3FF]; }
inline u32 deq(const int16_t* block, const int32_t* mult, int k) {
  return static_cast<u32>(static_cast<int32_t>(block[k])) * static_cast<u32>(mult[k]);
}
// The one sample of a block reduced to 1 x 1: its DC.
inline uint8_t dcSample(const uint8_t* R, const int32_t* mult, const int16_t* block) {
  return limit(R, deq(block, mult, 0) + 4u, 3);
}

// The accurate 8-point transform (Loeffler-Ligtenberg-Moschytz), 13-bit constants; outputs are
// scaled by 2^13 and not descaled.
inline void idct8(u32 i0, u32 i1, u32 i2, u32 i3, u32 i4, u32 i5, u32 i6, u32 i7, u32 y[8]) {
  u32 z1 = (i2 + i6) * 4433u;
  const u32 t2 = z1 - i6 * 15137u;
  const u32 t3 = z1 + i2 * 6270u;
  const u32 t0 = (i0 + i4) << 13;
  const u32 t1 = (i0 - i4) << 13;
  const u32 e10 = t0 + t3, e13 = t0 - t3, e11 = t1 + t2, e12 = t1 - t2;

  const u32 a = i7, b = i5, c = i3, d = i1;
  const u32 z5 = (a + c + b + d) * 9633u;
  const u32 z3 = z5 - (a + c) * 16069u;
  const u32 z4 = z5 - (b + d) * 3196u;
  z1 = 0u - (a + d) * 7373u;
  const u32 z2 = 0u - (b + c) * 20995u;
  const u32 o0 = a * 2446u + z1 + z3;
  const u32 o1 = b * 16819u + z2 + z4;
  const u32 o2 = c * 25172u + z2 + z3;
  const u32 o3 = d * 12299u + z1 + z4;

  y[0] = e10 + o3; y[7] = e10 - o3;
  y[1] = e11 + o2; y[6] = e11 - o2;
  y[2] = e12 + o1; y[5] = e12 - o1;
  y[3] = e13 + o0; y[4] = e13 - o0;
}

// Pass 1 of the accurate transform for column c into W (8 columns wide), with the DC-only
// shortcut; the result carries two extra fraction bits. Low: rows 4 to 7 hold no coefficient.
template <bool Low = false>
inline void islowColumn(const int32_t* mult, const int16_t* block, int c, u32* W) {
  const int16_t* in = block + c;
  if ((in[8] | in[16] | in[24] | (Low ? 0 : in[32] | in[40] | in[48] | in[56])) == 0) {
    const u32 dc = deq(block, mult, c) << 2;
    for (int r = 0; r < 8; ++r) W[8 * r + c] = dc;
    return;
  }
  u32 y[8];
  if constexpr (Low) {
    idct8(deq(block, mult, c), deq(block, mult, c + 8), deq(block, mult, c + 16), deq(block, mult, c + 24), 0u,
          0u, 0u, 0u, y);
  } else {
    idct8(deq(block, mult, c), deq(block, mult, c + 8), deq(block, mult, c + 16), deq(block, mult, c + 24),
          deq(block, mult, c + 32), deq(block, mult, c + 40), deq(block, mult, c + 48), deq(block, mult, c + 56), y);
  }
  for (int r = 0; r < 8; ++r) W[8 * r + c] = sar(y[r] + 1024u, 11);
}

// Pass 2 of the accurate transform on one workspace row of eight values (Low: four).
template <bool Low = false>
inline void islowRow(const uint8_t* R, const u32* w, uint8_t* out) {
  u32 y[8];
  if constexpr (Low) {
    idct8(w[0] + 16u, w[1], w[2], w[3], 0u, 0u, 0u, 0u, y);
  } else {
    idct8(w[0] + 16u, w[1], w[2], w[3], w[4], w[5], w[6], w[7], y);
  }
  for (int c = 0; c < 8; ++c) out[c] = limit(R, y[c], 18);
}

// The accurate transform; Low: only the top-left 4 x 4 coefficients may be non-zero (a last
// zig-zag index up to 9), so half of every pass multiplies zeros and is left out.
template <bool Low>
void islowBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  u32 W[64];
  constexpr int kColumns = Low ? 4 : 8;
  for (int c = 0; c < kColumns; ++c) islowColumn<Low>(mult, block, c, W);
  for (int c = kColumns; c < 8; ++c)
    for (int r = 0; r < 8; ++r) W[8 * r + c] = 0;
  for (int r = 0; r < 8; ++r) {
    const u32* w = W + 8 * r;
    uint8_t* out = rows[r] + col;
    if ((w[1] | w[2] | w[3] | (Low ? 0u : w[4] | w[5] | w[6] | w[7])) == 0) {
      const uint8_t v = limit(R, w[0] + 16u, 5);
      for (int c = 0; c < 8; ++c) out[c] = v;
      continue;
    }
    islowRow<Low>(R, w, out);
  }
}

// Coefficients of the reduced 4-point transform (jidctred factorisation).
struct Reduced4 {
  u32 t10, t12, a, b;
};
inline Reduced4 reduced4(u32 d0, u32 d2, u32 d6, u32 z1, u32 z2, u32 z3, u32 z4) {
  const u32 t0 = d0 << 14;
  const u32 t2 = d2 * 15137u - d6 * 6270u;
  const u32 a = z2 * 11893u + z4 * 8697u - z1 * 1730u - z3 * 17799u;
  const u32 b = z3 * 7373u + z4 * 20995u - z1 * 4176u - z2 * 4926u;
  return {t0 + t2, t0 - t2, a, b};
}

// The reduced transform to 4 x 4 samples.
inline void reduced4x4Block(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                            uint32_t col) {
  // Column and row 4 do not reach a 4x4 output: never computed, never read.
  u32 W[4 * 8] = {};
  for (int c = 0; c < 8; ++c) {
    if (c == 4) continue;
    const int16_t* in = block + c;
    if ((in[8] | in[16] | in[24] | in[40] | in[48] | in[56]) == 0) {
      const u32 dc = deq(block, mult, c) << 2;
      W[c] = W[8 + c] = W[16 + c] = W[24 + c] = dc;
      continue;
    }
    const Reduced4 t = reduced4(deq(block, mult, c), deq(block, mult, c + 16),
                                deq(block, mult, c + 48), deq(block, mult, c + 56),
                                deq(block, mult, c + 40), deq(block, mult, c + 24),
                                deq(block, mult, c + 8));
    W[c] = sar(t.t10 + t.b + 2048u, 12);
    W[24 + c] = sar(t.t10 - t.b + 2048u, 12);
    W[8 + c] = sar(t.t12 + t.a + 2048u, 12);
    W[16 + c] = sar(t.t12 - t.a + 2048u, 12);
  }
  for (int r = 0; r < 4; ++r) {
    const u32* w = W + 8 * r;
    uint8_t* out = rows[r] + col;
    if ((w[1] | w[2] | w[3] | w[5] | w[6] | w[7]) == 0) {
      const uint8_t v = limit(R, w[0] + 16u, 5);
      out[0] = out[1] = out[2] = out[3] = v;
      continue;
    }
    const Reduced4 t = reduced4(w[0], w[2], w[6], w[7], w[5], w[3], w[1]);
    out[0] = limit(R, t.t10 + t.b + (1u << 18), 19);
    out[3] = limit(R, t.t10 - t.b + (1u << 18), 19);
    out[1] = limit(R, t.t12 + t.a + (1u << 18), 19);
    out[2] = limit(R, t.t12 - t.a + (1u << 18), 19);
  }
}


// The reduced 4 x 4 transform of a block whose coefficients lie in zig-zag positions 0 to 2, the
// DC and its two neighbours (0, 1) and (1, 0): reduced4x4Block with the zero inputs left out, the
// same sums and shortcuts, chosen by selects. Pass 1 leaves column 0 with the odd term of (1, 0)
// and column 1 flat; pass 2 then sees w[0] and w[1] alone in every row.
inline void reduced4x4TinyBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                                uint32_t col) {
  const u32 d0 = deq(block, mult, 0), d8 = deq(block, mult, 8);
  const bool flat = block[8] == 0;
  const u32 t0 = d0 << 14, a = d8 * 8697u, b = d8 * 20995u;
  // Column 0 by workspace row (t10 + b, t12 + a, t12 - a, t10 - b), column 1 flat in all four.
  const u32 w0[4] = {flat ? d0 << 2 : sar(t0 + b + 2048u, 12), flat ? d0 << 2 : sar(t0 + a + 2048u, 12),
                     flat ? d0 << 2 : sar(t0 - a + 2048u, 12), flat ? d0 << 2 : sar(t0 - b + 2048u, 12)};
  const u32 w1 = deq(block, mult, 1) << 2;
  const u32 a2 = w1 * 8697u, b2 = w1 * 20995u;
  const bool flatRow = w1 == 0;
  for (int r = 0; r < 4; ++r) {
    const u32 t = (w0[r] << 14) + (1u << 18), f = (w0[r] + 16u) >> 5 & 0x3FF;
    uint8_t* out = rows[r] + col;
    out[0] = R[flatRow ? f : (t + b2) >> 19 & 0x3FF];
    out[1] = R[flatRow ? f : (t + a2) >> 19 & 0x3FF];
    out[2] = R[flatRow ? f : (t - a2) >> 19 & 0x3FF];
    out[3] = R[flatRow ? f : (t - b2) >> 19 & 0x3FF];
  }
}


// Coefficient of the reduced 2-point transform (jidctred factorisation).
inline u32 reduced2(u32 v7, u32 v5, u32 v3, u32 v1) {
  return v5 * 6967u + v1 * 29692u - v7 * 5906u - v3 * 10426u;
}

// Only columns and rows 0, 1, 3, 5 and 7 reach a 2x2 output.
inline constexpr int kReduced2Columns[] = {0, 1, 3, 5, 7};

// Pass 2 of the reduced transform to 2 x 2 samples, over the two workspace rows of eight values
// (columns 2, 4 and 6 unused).
template <class T>
inline void reduced2x2Rows(const uint8_t* R, const T* W, uint8_t** rows, uint32_t col) {
  for (int r = 0; r < 2; ++r) {
    u32 w[8];
    for (int c : kReduced2Columns) w[c] = static_cast<u32>(static_cast<int32_t>(W[8 * r + c]));
    uint8_t* out = rows[r] + col;
    if ((w[1] | w[3] | w[5] | w[7]) == 0) {
      out[0] = out[1] = limit(R, w[0] + 16u, 5);
      continue;
    }
    const u32 t10 = w[0] << 15;
    const u32 t0 = reduced2(w[7], w[5], w[3], w[1]);
    out[0] = limit(R, t10 + t0 + (1u << 19), 20);
    out[1] = limit(R, t10 - t0 + (1u << 19), 20);
  }
}

// The reduced transform to 2 x 2 samples.
inline void reduced2x2Block(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                            uint32_t col) {
  u32 W[2 * 8];
  for (int c : kReduced2Columns) {
    const int16_t* in = block + c;
    if ((in[8] | in[24] | in[40] | in[56]) == 0) {
      W[c] = W[8 + c] = deq(block, mult, c) << 2;
      continue;
    }
    const u32 t10 = deq(block, mult, c) << 15;
    const u32 t0 = reduced2(deq(block, mult, c + 56), deq(block, mult, c + 40),
                            deq(block, mult, c + 24), deq(block, mult, c + 8));
    W[c] = sar(t10 + t0 + 4096u, 13);
    W[8 + c] = sar(t10 - t0 + 4096u, 13);
  }
  reduced2x2Rows(R, W, rows, col);
}

// The reduced 2 x 2 transform of a block whose coefficients lie in zig-zag positions 0 to 5, of
// which it reads (0, 0), (0, 1), (1, 0) and (1, 1) alone (the others are in row or column 2):
// reduced2x2Block with the zero inputs left out, the same sums and shortcuts, chosen by selects,
// since whether a small block's odd terms are zero is not predictable.
inline void reduced2x2CornerBlock(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                                  uint32_t col) {
  u32 W[2][2];  // workspace rows 0 and 1, columns 0 and 1; every other entry is 0
  for (int c = 0; c < 2; ++c) {
    const u32 t10 = deq(block, mult, c) << 15, t0 = reduced2(0, 0, 0, deq(block, mult, 8 + c));
    const bool flat = block[8 + c] == 0;
    W[0][c] = flat ? deq(block, mult, c) << 2 : sar(t10 + t0 + 4096u, 13);
    W[1][c] = flat ? deq(block, mult, c) << 2 : sar(t10 - t0 + 4096u, 13);
  }
  for (int r = 0; r < 2; ++r) {
    const u32 t10 = W[r][0] << 15, t0 = reduced2(0, 0, 0, W[r][1]);
    const bool flat = W[r][1] == 0;
    uint8_t* out = rows[r] + col;
    out[0] = R[flat ? (W[r][0] + 16u) >> 5 & 0x3FF : (t10 + t0 + (1u << 19)) >> 20 & 0x3FF];
    out[1] = R[flat ? (W[r][0] + 16u) >> 5 & 0x3FF : (t10 - t0 + (1u << 19)) >> 20 & 0x3FF];
  }
}

}  // namespace zirkj::islow
