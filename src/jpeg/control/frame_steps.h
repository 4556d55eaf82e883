// Steps of the per-frame loop that the iterative decoder takes one at a time: the thumbnail and
// orientation choice around a frame, the opening of a frame, the rows above the crop window, and a
// progressive frame's coefficient row and scan index.
#pragma once

#include <stdint.h>

#include "dorvazirk_context.h"
#include "dorvazirk_error.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_setup.h"

namespace zirkj {

// A driver that produces no row step after step has lost its way: bad data, never a hang.
inline constexpr int kMaxIdleSteps = 8;
// indexScans stopped where its caller asked, more scans may follow.
inline constexpr int32_t kIndexPaused = 4;

// Decodes, or prepares, the frame the thumbnail policy chose: 1 or 0.
typedef int32_t (*FrameFunc)(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels, uint32_t width,
                             uint32_t height);

// Seeks to the JPEG, applies the EXIF orientation to a copy of the options for this call, and
// runs frame on the main image or on the EXIF thumbnail as the policy says: frame's result.
int decodeByPolicy(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels, uint32_t width, uint32_t height,
                   FrameFunc frame);

// How a frame opened over the state just made for it.
enum class FrameStart {
  Open,     // rows to decode
  Empty,    // nothing to write: the state is released
  NoState,  // no state could be made: the error word is set
};

// The request takes the buffer's size as the writers fill it, rows packed (the request, or the
// fitted size of ZIRK_FIT_EXACT_BUFFER); a state with nothing to write goes to release.
template <class Release>
FrameStart startFrame(ZirkjJpegInfo* info, ZirkjFrameRequest* request, Release release) {
  if (!info) {
    zirkSetError(ZIRK_ERR_DECODE);
    return FrameStart::NoState;
  }
  request->requestedWidth = static_cast<uint32_t>(info->requestedWidth);
  request->requestedHeight = static_cast<uint32_t>(info->requestedHeight);
  if (info->outputWidth != 0 && info->outputHeight != 0) return FrameStart::Open;
  release(info);
  return FrameStart::Empty;
}

// The rows above the crop window: 0, 6 (cancelled) or 201.
int32_t skipRows(ZirkDecInfo* context, ZirkjJpegInfo* info, ZirkjProcessDataFunc driver);

// The row loop of the scaled sequential frames and of progressive ones, from outputRowsDone to
// end: the last driver status, or 6 when pollCancel is set and the cancel word ends the frame.
int32_t rowLoop(ZirkDecInfo* context, ZirkjJpegInfo* info, ZirkjProcessDataFunc driver, uint64_t end,
                bool pollCancel = true);

// A reduced progressive decode stops reading scans once every component had one that reaches
// past the bands its kernel reads; done collects the components so far. True at that scan.
bool previewComplete(ZirkjJpegInfo* info, uint32_t* done);

// The frame loop over a state whose output is chosen and whose decompression is started: the
// state is released at the end; 200, 201 or 6.
int32_t decodeInitialised(ZirkDecInfo* context, ZirkjFrameRequest* request, ZirkjJpegInfo* info);

// The one-iMCU-row coefficient buffer of a progressive frame, zeroed: false without memory.
bool prepareCoefficientRow(ZirkjJpegInfo* info);

// Records the scans' resume points: 200 when indexing is complete, 201 (error word set), or
// kIndexPaused when pauseAt returned true after a scan was recorded.
int32_t indexScans(ZirkjJpegInfo* info, bool (*pauseAt)(const ZirkjJpegInfo*) = nullptr);

// Counters after a finished iMCU row: 101 on the last, else the cursor is reset and 100.
int32_t advanceImcuRow(ZirkjJpegInfo* info);

}  // namespace zirkj
