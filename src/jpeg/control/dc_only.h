// The DC-only decoder that serves a state at 1/16 to 1/64.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// The layout-specific 1/16 decoder of a three-component interleaved sequential scan, else the
// thinning decoder of any layout.
ZirkjImcuDecodeFunc dcOnlyDecoder(const ZirkjJpegInfo* info);

}  // namespace zirkj
