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

}  // namespace zirkj
