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

// Every MCU row of the baseline index holds a snapshot at each step of its columns.
bool indexComplete(const ZirkjJpegInfo* info);

// The baseline index of a decode that has output its rows, completed over the rows the decode
// did not reach by the indexing driver: 200 when it covers the image, 201 (the progress check
// said stop, the data ended, or an entry is missing) or 6 (the cancel word).
int32_t completeBaselineIndex(ZirkDecInfo* context, ZirkjJpegInfo* info);
// Makes a decoded state with a complete baseline index the context's kept region state, with the
// region-map word set: false (error word 4) when the word cannot be allocated.
bool keepIndexedState(ZirkDecInfo* context, ZirkjJpegInfo* info);

}  // namespace zirkj
