// Inverse DCT kernels: dequantize, transform and range-limit one coefficient block into samples.
// The arithmetic rules are those of idct_islow.h.
#include "dorvazirkj_idct.h"

#include <cstring>

#include "jpeg/idct/idct_islow.h"
#include "jpeg/idct/idct_islow_lanes.h"
#include "jpeg/idct/idct_select.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_jpeg.h"

namespace {

using namespace zirkj::islow;

constexpr uint32_t kTinyLast = 2;       // zig-zag 0..2: the DC and its two neighbours
constexpr uint32_t kLowCornerLast = 9;  // zig-zag 0..9 lie in the top-left 4 x 4
// Zig-zag 0..14 lie in the top-left 5 x 5, whose row and column 4 the reduced 4 x 4 transform never
// reads: its corner form takes them all.
constexpr uint32_t kReduced4CornerLast = 14;
// Zig-zag 0..5: of these the reduced 2 x 2 transform reads (0, 0), (0, 1), (1, 0) and (1, 1).
constexpr uint32_t kReduced2CornerLast = 5;

// The four-point transform shared by the non-square kernels: returns y0..y3 in natural order
// from the even sums e0 = i0 + i2, e1 = i0 - i2 (already scaled) and the odd pair.
struct Four {
  u32 p, m;
};
inline Four odd4(u32 i1, u32 i3) {
  const u32 z1 = (i1 + i3) * 4433u;
  return {z1 + i1 * 6270u, z1 - i3 * 15137u};
}
// Four samples of a four-point row from its even sums t10, t12 and odd pair, descaled by shift.
inline void fourPointRow(const uint8_t* R, u32 t10, u32 t12, Four o, int shift, uint8_t* out) {
  out[0] = limit(R, t10 + o.p, shift);
  out[3] = limit(R, t10 - o.p, shift);
  out[1] = limit(R, t12 + o.m, shift);
  out[2] = limit(R, t12 - o.m, shift);
}
// A four-point row pass over workspace values w[0..3]; round is the final descale's rounding.
inline void fourPointRowOf(const uint8_t* R, const u32* w, u32 round, int shift, uint8_t* out) {
  fourPointRow(R, (w[0] + round + w[2]) << 13, (w[0] + round - w[2]) << 13, odd4(w[1], w[3]),
               shift, out);
}

// A block of DC alone: every sample of the accurate and the reduced transforms alike is
// (dc x q x 4 + 16) >> 5 through the range limit.
inline uint8_t flatSample(const ZirkjIdctPlan& p, const int16_t* block) {
  return limit(p.range, (deq(block, p.multipliers, 0) << 2) + 16u, 5);
}

}  // namespace

void zirkjIdctPlanFor(const uint8_t* rangeTable, const int32_t* multipliers, ZirkjIdctPlan* plan) {
  plan->range = rangeTable ? rangeTable + 128 : nullptr;
  plan->multipliers = multipliers;
  plan->clamp = rangeTable && isClampRange(plan->range);
  plan->quant.usable = false;
  if (multipliers && plan->range) prepareQuant(multipliers, &plan->quant);
  plan->prepared = true;
}

const ZirkjIdctPlan* zirkjKeptIdctPlan(const ZirkjJpegInfo* info, uint32_t pos, const uint8_t* rangeTable,
                                       const int32_t* multipliers) {
  const ZirkjIdctPlanCache* kept = info->idctPlans;
  if (!kept || pos >= 4 || !(kept->valid >> pos & 1) || !rangeTable) return nullptr;
  const ZirkjIdctPlan& plan = kept->plans[pos];
  return plan.range == rangeTable + 128 && plan.multipliers == multipliers ? &plan : nullptr;
}

void zirkjKeepIdctPlan(ZirkjJpegInfo* info, uint32_t pos, const ZirkjIdctPlan& plan) {
  if (pos >= 4 || !plan.prepared || !plan.range || zirkjKeptIdctPlan(info, pos, plan.range - 128, plan.multipliers)) return;
  if (!info->idctPlans) {
    info->idctPlans = static_cast<ZirkjIdctPlanCache*>(DORVAZIRK_OsMalloc(sizeof(ZirkjIdctPlanCache)));
    if (!info->idctPlans) return;
    info->idctPlans->valid = 0;
  }
  info->idctPlans->plans[pos] = plan;
  info->idctPlans->valid |= 1u << pos;
}

void zirkjForgetIdctPlans(ZirkjJpegInfo* info) {
  if (info->idctPlans) info->idctPlans->valid = 0;
}

void zirkjIdctIslowPlanned(const ZirkjIdctPlan& p, const int16_t* block, uint8_t** rows, uint32_t col, uint32_t last) {
  if (last == 0) {
    const uint8_t v = flatSample(p, block);
    for (int r = 0; r < 8; ++r) std::memset(rows[r] + col, v, 8);
  } else if (last <= kTinyLast && lanesTiny(p.clamp, p.quant, block, rows, col)) {
    return;
  } else if (last <= kLowCornerLast) {
    if (!lanesBlock<true>(p.range, p.clamp, p.quant, block, rows, col)) islowBlock<true>(p.range, p.multipliers, block, rows, col);
  } else if (!lanesBlock<false>(p.range, p.clamp, p.quant, block, rows, col)) {
    islowBlock<false>(p.range, p.multipliers, block, rows, col);
  }
}

void zirkjIdct4x4Planned(const ZirkjIdctPlan& p, const int16_t* block, uint8_t** rows, uint32_t col, uint32_t last) {
  if (last == 0) {
    const uint8_t v = flatSample(p, block);
    for (int r = 0; r < 4; ++r) std::memset(rows[r] + col, v, 4);
  } else if (last <= kReduced4CornerLast) {
    // The vector corner form outruns the scalar short form even on the DC and its neighbours.
    if (lanes4x4<true>(p.range, p.clamp, p.quant, block, rows, col)) return;
    if (last <= kTinyLast) reduced4x4TinyBlock(p.range, p.multipliers, block, rows, col);
    else reduced4x4Block(p.range, p.multipliers, block, rows, col);
  } else if (!lanes4x4(p.range, p.clamp, p.quant, block, rows, col)) {
    reduced4x4Block(p.range, p.multipliers, block, rows, col);
  }
}

void zirkjIdct2x2Planned(const ZirkjIdctPlan& p, const int16_t* block, uint8_t** rows, uint32_t col, uint32_t last) {
  if (last == 0) {
    const uint8_t v = flatSample(p, block);
    rows[0][col] = rows[0][col + 1] = rows[1][col] = rows[1][col + 1] = v;
  } else if (last <= kReduced2CornerLast) {
    reduced2x2CornerBlock(p.range, p.multipliers, block, rows, col);
  } else if (!lanes2x2(p.range, p.quant, block, rows, col)) {
    reduced2x2Block(p.range, p.multipliers, block, rows, col);
  }
}

void ZIRKJ_DoIdct_islow(const uint8_t* R, const int32_t* mult, const int16_t* block,
                        uint8_t** rows, uint32_t col) {
  // Callers of the exported kernel bring any table: prepared here, looked up byte by byte.
  ZirkjIdctQuant quant;
  prepareQuant(mult, &quant);
  if (!lanesBlock<false>(R, false, quant, block, rows, col)) islowBlock<false>(R, mult, block, rows, col);
}

void ZIRKJ_DoIdct_4x4(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  reduced4x4Block(R, mult, block, rows, col);
}

void ZIRKJ_DoIdct_2x2(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  reduced2x2Block(R, mult, block, rows, col);
}

void ZIRKJ_DoIdct_1x1(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  rows[0][col] = dcSample(R, mult, block);
}

void ZIRKJ_DoIdct_8to3(const uint8_t* R, const int32_t* mult, const int16_t* block,
                       uint8_t** rows, uint32_t col) {
  // AAN butterfly on the 4x3 corner: workspace rows are AAN outputs 0, 4 and 6 of each column,
  // output columns the averages of outputs (0, 1), the middle pair (3, 4) and (6, 7).
  u32 W[3 * 3];
  for (int c = 0; c < 3; ++c) {
    const u32 d0 = sar(deq(block, mult, c), 10);
    if ((block[8 + c] | block[16 + c]) == 0) {
      W[c] = W[3 + c] = W[6 + c] = d0;
      continue;
    }
    const u32 d1 = sar(deq(block, mult, 8 + c), 10);
    const u32 d2 = sar(deq(block, mult, 16 + c), 10);
    const u32 d3 = sar(deq(block, mult, 24 + c), 10);
    const u32 k473 = sar((d1 - d3) * 473u, 8);
    const u32 t = k473 + sar(d3 * 669u, 8) - (d1 + d3);
    W[c] = d0 + d1 + d2 + d3;
    W[3 + c] = (d0 - d2) + sar(d1 * 277u, 8) - k473 + sar((d1 - d3) * 362u, 8) - t;
    W[6 + c] = d0 + sar(d2 * 362u, 8) - d2 - t;
  }
  for (int r = 0; r < 3; ++r) {
    const u32 w0 = W[3 * r], w1 = W[3 * r + 1], w2 = W[3 * r + 2];
    uint8_t* out = rows[r] + col;
    if ((w1 | w2) == 0) {
      out[0] = out[1] = out[2] = limit(R, w0, 5);
      continue;
    }
    const u32 u = sar(w1 * 473u, 8) - w1;
    const u32 v = sar(w2 * 362u, 8) - w2;
    out[0] = static_cast<uint8_t>((limit(R, w0 + w1 + w2, 5) + limit(R, w0 + v + u, 5)) >> 1);
    out[1] = limit(R, w0 - w2, 5);
    out[2] = static_cast<uint8_t>((limit(R, w0 + v - u, 5) + limit(R, w0 + w2 - w1, 5)) >> 1);
  }
}

void ZIRKJ_DoIdct_8x4(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  u32 W[4 * 8];
  for (int c = 0; c < 8; ++c) {
    const u32 d0 = deq(block, mult, c), d1 = deq(block, mult, 8 + c);
    const u32 d2 = deq(block, mult, 16 + c), d3 = deq(block, mult, 24 + c);
    const u32 e0 = (d0 + d2) << 2, e1 = (d0 - d2) << 2;
    const Four o = odd4(d1, d3);
    const u32 p = sar(o.p + 1024u, 11), m = sar(o.m + 1024u, 11);
    W[c] = e0 + p;
    W[24 + c] = e0 - p;
    W[8 + c] = e1 + m;
    W[16 + c] = e1 - m;
  }
  for (int r = 0; r < 4; ++r) islowRow(R, W + 8 * r, rows[r] + col);
}

void ZIRKJ_DoIdct_4x8(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  u32 W[64];
  for (int c = 0; c < 4; ++c) islowColumn(mult, block, c, W);
  for (int r = 0; r < 8; ++r) fourPointRowOf(R, W + 8 * r, 16u, 18, rows[r] + col);
}

void ZIRKJ_DoIdct_4x2(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  u32 W[2 * 4];
  for (int c = 0; c < 4; ++c) {
    const u32 d0 = deq(block, mult, c), d1 = deq(block, mult, 8 + c);
    W[c] = d0 + d1;
    W[4 + c] = d0 - d1;
  }
  for (int r = 0; r < 2; ++r) fourPointRowOf(R, W + 4 * r, 4u, 16, rows[r] + col);
}

void ZIRKJ_DoIdct_2x4(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  u32 W[4 * 2];
  for (int c = 0; c < 2; ++c) {
    const u32 d0 = deq(block, mult, c), d1 = deq(block, mult, 8 + c);
    const u32 d2 = deq(block, mult, 16 + c), d3 = deq(block, mult, 24 + c);
    const u32 t10 = (d0 + d2) << 13, t12 = (d0 - d2) << 13;
    const Four o = odd4(d1, d3);
    W[c] = t10 + o.p;
    W[6 + c] = t10 - o.p;
    W[2 + c] = t12 + o.m;
    W[4 + c] = t12 - o.m;
  }
  for (int r = 0; r < 4; ++r) {
    const u32* w = W + 2 * r;
    uint8_t* out = rows[r] + col;
    out[0] = limit(R, w[0] + 32768u + w[1], 16);
    out[1] = limit(R, w[0] + 32768u - w[1], 16);
  }
}

void ZIRKJ_DoIdct_2x1(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  const u32 d0 = deq(block, mult, 0) + 4u, d1 = deq(block, mult, 1);
  rows[0][col] = limit(R, d0 + d1, 3);
  rows[0][col + 1] = limit(R, d0 - d1, 3);
}

void ZIRKJ_DoIdct_1x2(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                      uint32_t col) {
  const u32 d0 = deq(block, mult, 0) + 4u, d1 = deq(block, mult, 8);
  rows[0][col] = limit(R, d0 + d1, 3);
  rows[1][col] = limit(R, d0 - d1, 3);
}

ZirkjIdctFunc zirkjIdctForBlockSize(uint32_t width, uint32_t height) {
  switch ((width << 8) | height) {
    case 0x808: return ZIRKJ_DoIdct_islow;
    case 0x804: return ZIRKJ_DoIdct_8x4;
    case 0x408: return ZIRKJ_DoIdct_4x8;
    case 0x404: return ZIRKJ_DoIdct_4x4;
    case 0x402: return ZIRKJ_DoIdct_4x2;
    case 0x204: return ZIRKJ_DoIdct_2x4;
    case 0x202: return ZIRKJ_DoIdct_2x2;
    case 0x201: return ZIRKJ_DoIdct_2x1;
    case 0x102: return ZIRKJ_DoIdct_1x2;
    case 0x101: return ZIRKJ_DoIdct_1x1;
    default: return nullptr;
  }
}
