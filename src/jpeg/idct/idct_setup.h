// The frame's choice of inverse DCT, made once per set-up: the scaled block size of every
// component and the kernels the iMCU decoders call through the state's idctFuncs slots.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// Each component's DCT output size (dctHSize x dctVSize) and the smallest sizes of the frame
// (compDctSize[2], [3]): 8 throughout without per-component IDCT scaling; with it, grown from the
// block output size by the component's share of the largest sampling factors, at most a factor of
// two apart. The upsampler sizes its row groups by them.
void chooseComponentDctSizes(ZirkjJpegInfo* info);

// The dispatch table of the chosen scale copied into idctFuncs; under per-component scaling one
// kernel per component instead, by its DCT sizes. The DC-only scales install nothing.
void installIdctTable(ZirkjJpegInfo* info);

}  // namespace zirkj
