// Kernel lookup for per-component IDCT scaling.
#pragma once

#include "dorvazirkj_idct.h"

// The kernel for a scaled block of width x height samples (1, 2, 4 or 8 each, at most a factor of
// two apart), or null for any other pair.
ZirkjIdctFunc zirkjIdctForBlockSize(uint32_t width, uint32_t height);

// The accurate 8 x 8 transform of a block whose coefficients all lie in its top-left 4 x 4
// corner (last zig-zag index at most 9): the same samples as ZIRKJ_DoIdct_islow, sooner.
void zirkjIdctIslowLow(const uint8_t* rangeLimit, const int32_t* multipliers, const int16_t* block,
                       uint8_t** outputRows, uint32_t outputCol);
