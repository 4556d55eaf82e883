// The rectangle and sample size a context decodes, read and set as one: children get theirs when
// they are made, and the parallel decoders lend the parent a whole-image one for a call.
#pragma once

#include <cstdint>

#include "dorvazirk_context.h"

namespace zirk {

struct Region {
  int32_t x, y, width, height, sampleSize;
};

inline Region regionOf(const ZirkDecInfo* c) {
  return {c->regionX, c->regionY, c->regionWidth, c->regionHeight, c->sampleSize};
}

inline void setRegion(ZirkDecInfo* c, const Region& r) {
  c->regionX = r.x;
  c->regionY = r.y;
  c->regionWidth = r.width;
  c->regionHeight = r.height;
  c->sampleSize = r.sampleSize;
}

}  // namespace zirk
