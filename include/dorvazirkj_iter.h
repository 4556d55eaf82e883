// Iterative JPEG decoding: a few rows per call into the caller's buffer, with previews of
// progressive images after a chosen number of scans. The state lives on the context as its
// active decoder between the calls.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_setup.h"

// DORVAZIRK_DecodeJPEGIter flags.
enum ZirkIterFlags : uint32_t {
  ZIRK_ITER_SET_PLANES = 0x1,  // the rows from here on go to the given buffer
  ZIRK_ITER_INDEX = 0x2,       // build the baseline entropy index on the way
};
// A row argument with this bit stops the decode and releases it.
inline constexpr uint32_t ZIRK_ITER_STOP = 0x1;

// Results of the iterative calls besides 1 (done) and 0 (failure).
enum ZirkIterResult : int32_t {
  ZIRK_ITER_NOTHING = 3,    // DORVAZIRK_AbortJPEGIter: there was nothing to stop
  ZIRK_ITER_MORE = 4,       // call again (preview point, row budget used, or stopped early)
  ZIRK_ITER_CANCELLED = 6,  // the cancel word was set
};

// Makes the iterative state the context's active decoder: 1 (also when a turned thumbnail was
// decoded into pixels at once, or the output is empty), 0 on failure, and 0 on a context that
// holds a state already (active, or kept for regions: abort or destroy it first). pixels may be
// null; the first DORVAZIRK_DecodeJPEGIter then places the output.
DZ_EXPORT int DORVAZIRK_InitJPEGIter(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height);
// One preparation step of a progressive image (initialising first when there is no active
// decoder): 4 at a preview point or after the first step, 1 everything prepared, 0 failure.
DZ_EXPORT int DORVAZIRK_PrepareJPEGIter(ZirkDecInfo* context, uint32_t width, uint32_t height);
// Decodes until rows more rows are output: 4 (call again), 1 finished, 6 cancelled, 0 failure or
// stopped (rows & ZIRK_ITER_STOP). After 1, 0 and 6 the state is released, except that a
// sequential decode of the main image asked for ZIRK_ITER_INDEX before its first row ends (1)
// with its state kept as the context's jpegInfo, the kept state of region decoding (no longer
// the active decoder), and the region-map word set: with ZIRK_OPT_KEPT_REGION turned on,
// DORVAZIRK_DecodeRegion serves it, and DORVAZIRK_AbortJPEGIter or DORVAZIRK_DestroyJpegInfo
// releases it. The flag on a decode already under way stops it (0).
DZ_EXPORT int DORVAZIRK_DecodeJPEGIter(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t flags, uint32_t rows);
// Releases an iterative decode: 1 it was complete, 4 stopped early, 3 nothing to stop.
DZ_EXPORT int DORVAZIRK_AbortJPEGIter(ZirkDecInfo* context);
// Rows output so far by the active iterative decoder, 0 without one.
DZ_EXPORT int32_t DORVAZIRK_GetCurOutputRow(ZirkDecInfo* context);
// Output row of band mid point k (0 counts as 1) divided by divisor, or 0 for a bad divisor, a k
// outside the mid-point and part-decoder lists, or an empty entry.
DZ_EXPORT int32_t DORVAZIRK_GetJPEGMidPoint(ZirkDecInfo* context, int32_t divisor, int32_t k);

// The frame preparation of DORVAZIRK_InitJPEGIter: 1 when ZIRKJ_DecodeImageIterInit returned 200.
DZ_EXPORT int32_t ZIRKJ_JPEGDecIterInit(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels,
                                        uint32_t width, uint32_t height);
// A new state made the context's active decoder: 200 (also for an empty output), 0 on failure.
DZ_EXPORT int32_t ZIRKJ_DecodeImageIterInit(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                            ZirkjFrameRequest* request);
// The whole progressive preparation of a state at once: 200, or 201 after releasing the state.
DZ_EXPORT int32_t ZIRKJ_JPEGDecIterInitProg(ZirkjJpegInfo* info);
