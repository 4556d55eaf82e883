// How the region writers align a region's left edge, decided with the upsampler.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// The sampling class of a merged 1:1 writer; mergedMode holds one while the upsampler decides.
enum MergedClass : uint32_t { kSeparate = 0, k420 = 1, kH2V1 = 2, kH1V2 = 3, k444 = 4 };

// regionAlignClass for the frame: the sample size under a region map or for a child's reduced
// sequential decode, the class of the last sampling the upsampler found (lastFound, kSeparate for
// none leaves the class as it was) otherwise; per-component IDCT scaling aligns by its scale.
void chooseRegionAlignClass(ZirkjJpegInfo* info, MergedClass lastFound);

}  // namespace zirkj
