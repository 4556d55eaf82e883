// Where the writers of a prepared state start in a caller's buffer, for callers that hand the
// buffer over after the set-up.
#pragma once

#include <stdint.h>

#include "dorvazirk_context.h"
#include "dorvazirkj_jpeg.h"

namespace zirkj {

// The planes and steps of the set-up's placement (fit, rotation, offsets) over buffer.
void placeOutput(ZirkDecInfo* context, ZirkjJpegInfo* s, uint8_t* buffer);

}  // namespace zirkj
