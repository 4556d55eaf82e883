// Colour converters of 1:1 output: every upsampled row goes straight to the full-size writer of
// its colour space, from the first column of the crop window on, over the unrotated output width.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// The converter for the state's colour space, or null when there is none.
ZirkjColorConvertFunc oneToOneConverter(uint32_t colorSpace);

}  // namespace zirkj
