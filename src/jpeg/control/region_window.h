// The rectangle of output pixels a decode covers, as the owning context holds it; set-up makes it
// the whole output when no region was asked for.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dorvazirkj_jpeg.h"

namespace zirkj {

struct RegionWindow {
  int64_t x = 0, y = 0, w = INT32_MAX, h = INT32_MAX;
};

inline RegionWindow regionWindow(const ZirkjJpegInfo* info) {
  RegionWindow r;
  if (const ZirkDecInfo* c = info->decInfo) {
    r.x = std::max(c->regionX, 0);
    r.y = std::max(c->regionY, 0);
    r.w = std::max(c->regionWidth, 0);
    r.h = std::max(c->regionHeight, 0);
  }
  return r;
}

// The 1/8 region form restores the reader without the plain form's DC range check: a region
// row's first MCU must fail where the whole row's does, so that both leave it flat.
inline bool edgeDcInRange(const ZirkjJpegInfo* info) {
  for (uint32_t b = 0; b < info->blocksInMcu && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) {
    const int16_t dc = (*info->coefController->blocks[b])[0];
    if (dc < -2047 || dc > 2047) return false;
  }
  return true;
}

}  // namespace zirkj
