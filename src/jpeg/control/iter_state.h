// The iterative decoder's state on a context, shared with the band decoders built on it.
#pragma once

#include <stdint.h>

#include "dorvazirk_context.h"
#include "dorvazirkj_jpeg.h"

namespace zirkj {

// The context's active decoder when it is an iterative JPEG state, else null.
ZirkjJpegInfo* iterState(const ZirkDecInfo* context);

// Releases the active iterative state with its band rows, window and cursor; the context forgets it.
void releaseIter(ZirkDecInfo* context);

// Rows were already written by this state.
inline bool rowsOutput(const ZirkjJpegInfo* info) { return info->outputRow != 0 || info->outputRowsDone != 0; }

// The row driver of the state's frame, preparing a progressive frame's coefficient row and scans
// when the preparation calls did not: null (error word set) when the frame cannot be decoded.
ZirkjProcessDataFunc iterDriver(ZirkDecInfo* context, ZirkjJpegInfo* info);

// Frames whose baseline index region decoding can serve: the main image (regions are cut from
// it, never from the EXIF thumbnail), sequential, at most three components sampled at most 3 x 3.
bool indexable(const ZirkjJpegInfo* info);

// Gives a frame that can be indexed the baseline index a call asked for, unless it has one: 0, or
// the error word to fail with (rows were output already, or no memory). Other frames decode as
// without it.
int32_t beginIndex(ZirkjJpegInfo* info);

// The end of a decode that built the baseline index: the index completed over the rows the
// decode did not reach, then the state kept as the context's region state, without the cursor
// and window (region decodes read through their own) and no longer the active decoder. 1, or
// 0 / 6 with everything released.
int keepForRegions(ZirkDecInfo* context, ZirkjJpegInfo* info);

}  // namespace zirkj
