// Kernel lookup for per-component IDCT scaling, and the internal forms of the accurate transform.
#pragma once

#include "dorvazirkj_idct.h"
#include "jpeg/idct/idct_islow_lanes.h"

// The kernel for a scaled block of width x height samples (1, 2, 4 or 8 each, at most a factor of
// two apart), or null for any other pair.
ZirkjIdctFunc zirkjIdctForBlockSize(uint32_t width, uint32_t height);

// What the accurate transform of one component needs, worked out once per iMCU row.
struct ZirkjIdctPlan {
  const uint8_t* range;  // the kernels' range-limit pointer
  const int32_t* multipliers;
  bool clamp;  // range is the plain clamp, applied with saturating packs
  ZirkjIdctQuant quant;
  bool prepared;  // clamp and quant filled
};
// rangeTable: the state's range-limit table (the kernels take it advanced by 128), or null.
void zirkjIdctPlanFor(const uint8_t* rangeTable, const int32_t* multipliers, ZirkjIdctPlan* plan);
// The range and multipliers alone, for rows whose kernels may need no plan (the reduced sizes):
// the rest is filled by zirkjIdctPlanReady before the first planned kernel.
inline void zirkjIdctPlanLazy(const uint8_t* rangeTable, const int32_t* multipliers, ZirkjIdctPlan* plan) {
  plan->range = rangeTable ? rangeTable + 128 : nullptr;
  plan->multipliers = multipliers;
  plan->prepared = false;
}
inline const ZirkjIdctPlan& zirkjIdctPlanReady(ZirkjIdctPlan& plan) {
  if (!plan.prepared) zirkjIdctPlanFor(plan.range ? plan.range - 128 : nullptr, plan.multipliers, &plan);
  return plan;
}

// The plans of the scan's components, kept on the state from one iMCU row to the next: preparing
// them costs as much as transforming a row of a small image. The scan set-up clears `valid`
// whenever it fills the multipliers again.
struct ZirkjIdctPlanCache {
  ZirkjIdctPlan plans[4];
  uint32_t valid;  // bit i: plans[i] holds the plan of scan position i
};
// The kept plan of scan position pos, when it was made from these tables; else null.
const ZirkjIdctPlan* zirkjKeptIdctPlan(const ZirkjJpegInfo* info, uint32_t pos, const uint8_t* rangeTable,
                                       const int32_t* multipliers);
// Keeps a prepared plan for the rest of the scan; without memory for it, nothing is kept.
void zirkjKeepIdctPlan(ZirkjJpegInfo* info, uint32_t pos, const ZirkjIdctPlan& plan);
// Forgets the kept plans (the multipliers or range tables are about to change).
void zirkjForgetIdctPlans(ZirkjJpegInfo* info);

// The accurate transform (the samples of ZIRKJ_DoIdct_islow) through a plan: on vector lanes where
// they are exact, else by the scalar kernel. last: the block's last non-zero zig-zag position (63
// when unknown); a block of DC alone is flat, one within the top-left 4 x 4 corner (last at most
// 9) leaves out half of each pass.
void zirkjIdctIslowPlanned(const ZirkjIdctPlan& plan, const int16_t* block, uint8_t** outputRows, uint32_t outputCol,
                           uint32_t last);

// The reduced 4 x 4 and 2 x 2 transforms (the samples of ZIRKJ_DoIdct_4x4 and _2x2) through a
// plan, likewise, with the same short forms for the same `last`.
void zirkjIdct4x4Planned(const ZirkjIdctPlan& plan, const int16_t* block, uint8_t** outputRows, uint32_t outputCol,
                         uint32_t last);
void zirkjIdct2x2Planned(const ZirkjIdctPlan& plan, const int16_t* block, uint8_t** outputRows, uint32_t outputCol,
                         uint32_t last);
