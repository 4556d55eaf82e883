// Kernel lookup for per-component IDCT scaling, and the internal forms of the accurate transform.
#pragma once

#include "dorvazirkj_idct.h"
#include "jpeg/entropy/idct_islow_lanes.h"

// The kernel for a scaled block of width x height samples (1, 2, 4 or 8 each, at most a factor of
// two apart), or null for any other pair.
ZirkjIdctFunc zirkjIdctForBlockSize(uint32_t width, uint32_t height);

// The scalar accurate transform, the reference of every other form. low: the block's
// coefficients all lie in its top-left 4 x 4 corner (last zig-zag index at most 9), so half of
// each pass is left out.
void zirkjIdctIslowScalar(const uint8_t* rangeLimit, const int32_t* multipliers, const int16_t* block,
                          uint8_t** outputRows, uint32_t outputCol, bool low);

// Prepares a component's multipliers for zirkjIdctIslowVector.
void zirkjIdctPrepareQuant(const int32_t* multipliers, ZirkjIdctQuant* quant);

// Whether a range-limit table (the kernels' pointer) is the plain clamp of the luma table, which
// the vector transform then applies with saturating packs instead of lookups.
bool zirkjIsClampRange(const uint8_t* rangeLimit);

// The accurate transform on vector lanes: the samples of zirkjIdctIslowScalar, or false, with
// nothing written, for a block outside the range it reproduces exactly (and always where the
// build has no vector unit). clamp: rangeLimit is the plain clamp (zirkjIsClampRange).
bool zirkjIdctIslowVector(const uint8_t* rangeLimit, bool clamp, const ZirkjIdctQuant& quant, const int16_t* block,
                          uint8_t** outputRows, uint32_t outputCol, bool low);
