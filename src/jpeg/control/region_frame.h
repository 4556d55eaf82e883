// The region paths of the decode entry and the frame loop.
#pragma once

#include <stdint.h>

#include "dorvazirkj_setup.h"

namespace zirkj {

// DORVAZIRK_DecodeJPEG on a context with region decoding over a kept state: the map is built
// when there is none; a child decodes its region, the map's own context the whole request.
int decodeKeptRegion(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height);
// The frame loop over a state derived from the context's kept one: 200, 201 or 6.
int32_t decodeRegionFrame(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request);

}  // namespace zirkj
