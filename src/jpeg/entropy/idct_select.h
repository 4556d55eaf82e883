// Kernel lookup for per-component IDCT scaling.
#pragma once

#include "dorvazirkj_idct.h"

// The kernel for a scaled block of width x height samples (1, 2, 4 or 8 each, at most a factor of
// two apart), or null for any other pair.
ZirkjIdctFunc zirkjIdctForBlockSize(uint32_t width, uint32_t height);
