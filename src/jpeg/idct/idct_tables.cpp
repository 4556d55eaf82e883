// Constant IDCT dispatch tables, indexed by a block's last zig-zag index (capped to the last slot).
// Every slot of a table holds the one kernel of its scale.
#include "dorvazirkj_idct.h"

#define DZ_IDCT_X7(f) f, f, f, f, f, f, f
#define DZ_IDCT_X29(f) DZ_IDCT_X7(f), DZ_IDCT_X7(f), DZ_IDCT_X7(f), DZ_IDCT_X7(f), f

const ZirkjIdctFunc pIDctFunc[ZIRKJ_IDCT_FULL_SLOTS] = {DZ_IDCT_X29(ZIRKJ_DoIdct_islow)};
const ZirkjIdctFunc pIDctFuncIslow[ZIRKJ_IDCT_FULL_SLOTS] = {DZ_IDCT_X29(ZIRKJ_DoIdct_islow)};
const ZirkjIdctFunc pIDctResizeFunc[ZIRKJ_IDCT_RESIZE_SLOTS] = {DZ_IDCT_X7(ZIRKJ_DoIdct_4x4)};
const ZirkjIdctFunc pIDctResizeFunc2to1[ZIRKJ_IDCT_RESIZE_SLOTS] = {DZ_IDCT_X7(ZIRKJ_DoIdct_4x4)};
const ZirkjIdctFunc pIDctResizeFunc4to1[ZIRKJ_IDCT_RESIZE_SLOTS] = {DZ_IDCT_X7(ZIRKJ_DoIdct_2x2)};
const ZirkjIdctFunc pIDctResizeFunc8to1[ZIRKJ_IDCT_RESIZE_SLOTS] = {DZ_IDCT_X7(ZIRKJ_DoIdct_1x1)};
const ZirkjIdctFunc pIDctResizeFunc8to3[ZIRKJ_IDCT_RESIZE_SLOTS] = {DZ_IDCT_X7(ZIRKJ_DoIdct_8to3)};
const ZirkjIdctFunc pIDctProgScaleFunc[4] = {ZIRKJ_DoIdct_islow, ZIRKJ_DoIdct_4x4, ZIRKJ_DoIdct_2x2,
                                             ZIRKJ_DoIdct_1x1};
