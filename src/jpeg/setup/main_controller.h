// The main controller's record and row lists: made with the upsampler, cycled by the row drivers.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// Row pointers into one zeroed block of rows x (width rounded up to 32) bytes; both blocks come
// from the decoder allocator, rows[0] being the start of the sample block. Null on failure.
ZirkjSampleArray allocSampleRows(uint64_t width, uint32_t rows);

// Samples each row of a component's sample array holds: the component's blocks, or for a region
// or row-range decode the blocks of the region's columns (0 when the decode has no sample size).
uint64_t sampleRowWidth(const ZirkjJpegInfo* info, const ZirkjComponentInfo* comp);

// The record and its two list arrays, made once; a later scan only clears the lists and the
// counters. False when an allocation fails.
bool startMainController(ZirkjJpegInfo* info);

// Per component, the sample array of one iMCU row with its context rows and the two row-pointer
// lists over it; the merged path (mergedMode set) takes row groups of the block output size. False
// when an allocation fails or the geometry leaves the lists no room.
bool layMainControllerRows(ZirkjJpegInfo* info);

}  // namespace zirkj
