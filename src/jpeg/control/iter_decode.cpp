// Iterative decoding: the frame loop of a decode cut into calls. The state, its cursor and the
// cursor's window stay on the context as the active decoder between the calls, tagged as such so
// that no other kind of state is ever taken for it.
#include "dorvazirkj_iter.h"

#include <algorithm>
#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/kept_cursor.h"
#include "jpeg/control/region_frame.h"
#include "jpeg/control/iter_state.h"
#include "jpeg/setup/pixel_layout.h"
#include "jpeg/setup/place_output.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

// Marks of preScanStop beyond the preview marks: the scan index is complete.
constexpr uint32_t kIndexComplete = 0x80000000u;

using zirkj::iterState;
using zirkj::rowsOutput;

// Another kind of state is at work on the context: an iterative call must not touch it.
bool otherStateActive(const ZirkDecInfo* context) {
  return context->activeDecoder && context->activeKind != ZIRK_ACTIVE_JPEG_ITER;
}

void freeState(ZirkjJpegInfo* info) {
  ZIRKJ_DeleteDecoderInfo(info);
  DORVAZIRK_OsFree(info);
}

// The state with its band rows, window and cursor; the context forgets it.
void releaseAll(ZirkDecInfo* context) {
  ZirkjJpegInfo* info = iterState(context);
  if (!info) return;
  ZirkStreamCursor* cursor = info->cursor;
  info->cursor = nullptr;
  info->window = nullptr;
  freeState(info);
  zirkj::freeKeptCursor(cursor);
  if (context->jpegInfo == info) context->jpegInfo = nullptr;
  context->activeDecoder = nullptr;
  context->activeKind = ZIRK_ACTIVE_NONE;
}

bool progressive(const ZirkjJpegInfo* info) {
  return info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
}

// At 1/8 the interleaved DC scan covering every component is all a progressive frame needs.
bool dcOnlyPath(const ZirkDecInfo* context, const ZirkjJpegInfo* info) {
  return info->scaleMode == ZIRKJ_SCALE_EIGHTH && info->regionRole == ZIRKJ_ROLE_PLAIN && !context->isChild &&
         info->scanCompCount == info->numComponents;
}

// Preview points: scan counts after which the preparation pauses, more of them for larger files.
bool atPreviewPoint(const ZirkjJpegInfo* info) {
  static constexpr uint32_t kSmall[] = {1, 4}, kMedium[] = {1, 2, 3, 10}, kLarge[] = {1, 2, 3, 5, 7, 10};
  const uint64_t size = info->stream ? info->stream->size : 0;
  auto hit = [&](const auto& points) {
    return std::find(std::begin(points), std::end(points), info->scansStarted) != std::end(points);
  };
  if (size < 0x400001) return hit(kSmall);
  if (size < 0xA00001) return hit(kMedium);
  return hit(kLarge);
}

// The coefficient row (once) and the scan index up to a pause or its end: 200, 4 or 201 (the
// error word set).
int32_t prepareScans(ZirkjJpegInfo* info, bool (*pauseAt)(const ZirkjJpegInfo*)) {
  if (!info->progCoefBuf) {
    if (!zirkj::prepareCoefficientRow(info)) {
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return kFail;
    }
    if (info->previewState1 == 0) info->previewState1 = 1;
  }
  if (info->preScanStop & kIndexComplete) return kOk;
  const int32_t status = zirkj::indexScans(info, pauseAt);
  if (status == kOk) info->preScanStop |= kIndexComplete;
  return status;
}

// The rows of a packed image go on at pixels; planar formats start their planes there.
bool setPlanes(ZirkDecInfo* context, ZirkjJpegInfo* info, uint8_t* pixels, uint32_t width, uint32_t height) {
  if (!rowsOutput(info)) {
    zirkj::placeOutput(context, info, pixels);
    return true;
  }
  // Later buffers hold the next rows as they come, unturned and of the state's row size.
  if (info->rotation != ZIRK_ROTATE_0 || width != static_cast<uint32_t>(info->requestedWidth)) return false;
  info->plane0 = pixels;
  const uint32_t format = info->outputFormat;
  if (zirkj::formatKind(format) == zirkj::FormatKind::Packed) return true;
  const zirkj::PlaneLayout l = zirkj::planeLayout(format, width, height, width);
  const bool yuyv = zirkj::formatKind(format) == zirkj::FormatKind::Yuyv;
  info->planeU = pixels + (yuyv ? 1 : l.uOffset);
  info->planeV = pixels + (yuyv ? 2 : l.vOffset);
  return true;
}

}  // namespace

namespace zirkj {

ZirkjJpegInfo* iterState(const ZirkDecInfo* context) {
  return context && context->activeKind == ZIRK_ACTIVE_JPEG_ITER ? static_cast<ZirkjJpegInfo*>(context->activeDecoder)
                                                                  : nullptr;
}

void releaseIter(ZirkDecInfo* context) { releaseAll(context); }

bool indexable(const ZirkjJpegInfo* info) {
  return info->decodeMode != ZIRK_DECODE_THUMBNAIL && !progressive(info) && info->numComponents <= 3 &&
         info->maxHSamp <= 3 && info->maxVSamp <= 3;
}

int32_t beginIndex(ZirkjJpegInfo* info) {
  if (info->entropyIndex || !indexable(info)) return ZIRK_ERR_NONE;
  // The decoders leave their snapshots as the rows are decoded: an index begun after the first
  // row would have holes that no region decode could resume from.
  if (rowsOutput(info)) return ZIRK_ERR_DECODE;
  info->entropyIndex = _createEntropyState(info);
  return info->entropyIndex ? ZIRK_ERR_NONE : ZIRK_ERR_NO_MEMORY;
}

int keepForRegions(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  const int32_t status = completeBaselineIndex(context, info);
  if (status != kOk || !keepIndexedState(context, info)) {
    releaseAll(context);
    if (status == ZIRKJ_CANCELLED) return ZIRK_ITER_CANCELLED;
    if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  ZirkStreamCursor* cursor = info->cursor;
  info->cursor = nullptr;
  info->window = nullptr;
  freeKeptCursor(cursor);
  context->activeDecoder = nullptr;
  context->activeKind = ZIRK_ACTIVE_NONE;
  return 1;
}

ZirkjProcessDataFunc iterDriver(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  if (!progressive(info)) return info->scaleMode == ZIRKJ_SCALE_FULL ? ZIRKJ_ProcessData : ZIRKJ_ProcessData_resize;
  if (info->scaleMode == ZIRKJ_SCALE_EIGHTH && info->scanCompCount == 1) {
    zirkSetError(ZIRK_ERR_DECODE);
    return nullptr;
  }
  if (dcOnlyPath(context, info)) return ZIRKJ_ProcessData_resize;
  // Initialised without the preparation: prepare it all now, as a whole decode does.
  if ((!info->progCoefBuf || info->scansStarted == 0) && prepareScans(info, nullptr) != kOk) return nullptr;
  return info->scaleMode == ZIRKJ_SCALE_FULL ? ZIRKJ_ProgProcessData : ZIRKJ_ProgProcessData_resize;
}

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_DecodeImageIterInit(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                            ZirkjFrameRequest* request) {
  if (!context || !cursor || !request || context->activeDecoder) return 0;
  ZirkjJpegInfo* info = ZIRKJ_Initialize(context, cursor, request);
  const zirkj::FrameStart start = zirkj::startFrame(info, request, freeState);
  if (start != zirkj::FrameStart::Open) return start == zirkj::FrameStart::Empty ? kOk : 0;
  if (!info->markerFlags || info->markerFlags->sofKind == ZIRKJ_SOF_NONE) {
    freeState(info);
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  if (info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL) info->scansStarted = 0;
  context->activeDecoder = info;
  context->activeKind = ZIRK_ACTIVE_JPEG_ITER;
  return kOk;
}

DZ_EXPORT int32_t ZIRKJ_JPEGDecIterInit(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels,
                                        uint32_t width, uint32_t height) {
  if (!context) return 0;
  ZirkjFrameRequest request;
  std::memset(&request, 0, sizeof request);
  request.output = pixels;
  request.requestedWidth = width;
  request.requestedHeight = height;
  // The main image's Huffman tables get skip tables; the options are the caller's again after.
  const uint32_t options = context->options;
  if (context->decodeMode != ZIRK_DECODE_THUMBNAIL) context->options |= ZIRK_OPT_SKIP_TABLES;
  const int32_t status = ZIRKJ_DecodeImageIterInit(context, cursor, &request);
  context->options = options;
  return status == kOk ? 1 : 0;
}

DZ_EXPORT int DORVAZIRK_InitJPEGIter(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !context->stream || width == 0 || height == 0) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  // One decode at a time, and never over another kind of state or a kept one; region decoding
  // keeps its own.
  if (context->activeDecoder || context->jpegInfo || (context->options & ZIRK_OPT_KEPT_REGION)) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  ZirkStreamCursor* cursor = zirkj::newKeptCursor(context->stream);
  if (!cursor) return 0;
  const int result = zirkj::decodeByPolicy(context, cursor, pixels, width, height, ZIRKJ_JPEGDecIterInit);
  ZirkjJpegInfo* info = iterState(context);
  if (result && info && info->cursor == cursor) return 1;  // the cursor stays with the state
  if (info) releaseAll(context);                          // never kept without success
  zirkj::freeKeptCursor(cursor);
  if (!result && gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
  return result ? 1 : 0;
}

DZ_EXPORT int DORVAZIRK_PrepareJPEGIter(ZirkDecInfo* context, uint32_t width, uint32_t height) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  if (otherStateActive(context)) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  ZirkjJpegInfo* info = iterState(context);
  if (!info) {
    // The main image unless the thumbnail was asked for, for this call only.
    const uint32_t options = context->options;
    context->options = options | ZIRK_THUMB_NEVER;
    const int r = DORVAZIRK_InitJPEGIter(context, nullptr, width, height);
    context->options = options;
    if (r != 1) return 0;
    info = iterState(context);
    if (!info) return 1;  // an empty output: nothing to prepare
    info->previewState1 = 0;
    // The first mid point belongs to the decode now beginning. An entry the context would free
    // goes with it; one outside the count stays the caller's.
    if (context->midPointCount > 0) DORVAZIRK_OsFree(context->midPoints[0]);
    context->midPoints[0] = nullptr;
  }
  info->firstBand = 1;
  if (std::max(info->maxHSamp, info->maxVSamp) > 3) return 0;
  if (!progressive(info)) return 1;
  if (info->scaleMode == ZIRKJ_SCALE_EIGHTH) {
    if (info->scanCompCount == 1) {
      releaseAll(context);
      return 0;
    }
    if (dcOnlyPath(context, info)) return 1;
  }
  // The scans of a decode under way are fixed: rows already output were decoded with them.
  if (rowsOutput(info)) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  if (info->previewState1 == 0) {
    if (!zirkj::prepareCoefficientRow(info)) {
      releaseAll(context);
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return 0;
    }
    info->previewState1 = 1;
    return ZIRK_ITER_MORE;
  }
  if (info->preScanStop & kIndexComplete) return 1;
  const int32_t status = prepareScans(info, atPreviewPoint);
  if (status == kFail) {
    releaseAll(context);
    return 0;
  }
  ++info->previewState1;
  return status == kOk ? 1 : ZIRK_ITER_MORE;
}

DZ_EXPORT int32_t ZIRKJ_JPEGDecIterInitProg(ZirkjJpegInfo* info) {
  if (!info) return kFail;
  if (prepareScans(info, nullptr) == kOk) return kOk;
  ZirkDecInfo* context = info->decInfo;
  if (context && iterState(context) == info) {
    releaseAll(context);
  } else {
    freeState(info);
  }
  return kFail;
}

DZ_EXPORT int DORVAZIRK_DecodeJPEGIter(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height,
                                       uint32_t flags, uint32_t rows) {
  zirkSetError(ZIRK_ERR_NONE);
  ZirkjJpegInfo* info = iterState(context);
  if (!info) {
    zirkSetError(context && !otherStateActive(context) ? ZIRK_ERR_NULL : ZIRK_ERR_DECODE);
    return 0;
  }
  if (rows & ZIRK_ITER_STOP) {
    releaseAll(context);
    return 0;
  }
  if (flags & ZIRK_ITER_INDEX) {
    if (const int32_t error = zirkj::beginIndex(info)) {
      releaseAll(context);
      zirkSetError(error);
      return 0;
    }
  }
  // A band decode under way points the writers into its carried rows, sized for its own steps.
  if (info->bandCarry0) {
    releaseAll(context);
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  if ((flags & ZIRK_ITER_SET_PLANES) || !rowsOutput(info)) {
    if (!pixels || !setPlanes(context, info, pixels, width, height)) {
      zirkSetError(ZIRK_ERR_NULL);
      return 0;
    }
  }

  const ZirkjProcessDataFunc driver = zirkj::iterDriver(context, info);
  if (!driver) {
    releaseAll(context);
    return 0;
  }

  if (!rowsOutput(info) && info->cropY > 0) {
    const int32_t skipped = zirkj::skipRows(context, info, driver);
    if (skipped != 0) {
      releaseAll(context);
      return skipped == ZIRKJ_CANCELLED ? ZIRK_ITER_CANCELLED : 0;
    }
  }

  // Odd counts are stop requests, so a budget of 0 asks for the smallest step: each call still
  // advances by at least one row, so that a caller's loop always ends.
  const int64_t budget = std::max<uint32_t>(rows, 1);
  const int64_t start = info->outputRow;
  int idle = 0;
  while (info->outputRowsDone < info->decodedRows) {
    if (context->cancel.load(std::memory_order_relaxed) != 0) {
      releaseAll(context);
      return ZIRK_ITER_CANCELLED;
    }
    uint32_t produced = 0;
    const int32_t status = driver(info, nullptr, &produced, 1);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + produced);
    idle = produced ? 0 : idle + 1;
    if (status == kFail || idle > zirkj::kMaxIdleSteps) {
      releaseAll(context);
      if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
      return 0;
    }
    if (status == ZIRKJ_LAST_ROW) break;
    if (info->outputRowsDone < info->decodedRows && info->outputRow - start >= budget) return ZIRK_ITER_MORE;
  }
  if (!info->entropyIndex) {
    releaseAll(context);
    return 1;
  }
  return zirkj::keepForRegions(context, info);
}

DZ_EXPORT int DORVAZIRK_AbortJPEGIter(ZirkDecInfo* context) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context) return ZIRK_ITER_NOTHING;
  ZirkjJpegInfo* info = iterState(context);
  const bool active = info != nullptr;
  // A kept state under another kind's tag (the image-decoder host's) is not an iterative one.
  if (!active && !otherStateActive(context)) info = context->jpegInfo;
  if (!info) return ZIRK_ITER_NOTHING;
  const bool complete = info->outputRowsDone >= info->decodedRows && info->entropyIndex;
  if (active) {
    releaseAll(context);
  } else {
    ZIRKJ_DestroyJpegInfo(context);
  }
  DORVAZIRK_OsFree(context->regionMap);
  context->regionMap = nullptr;
  return complete ? 1 : ZIRK_ITER_MORE;
}

DZ_EXPORT int32_t DORVAZIRK_GetCurOutputRow(ZirkDecInfo* context) {
  const ZirkjJpegInfo* info = iterState(context);
  return info ? info->outputRow : 0;
}

DZ_EXPORT int32_t DORVAZIRK_GetJPEGMidPoint(ZirkDecInfo* context, int32_t divisor, int32_t k) {
  if (!context || divisor == 0) return 0;
  if (k == 0) k = 1;
  constexpr int32_t kEntries = static_cast<int32_t>(sizeof context->midPoints / sizeof context->midPoints[0]);
  if (k < 0 || k >= std::min(context->midPointCount, kEntries)) return 0;
  const auto* entry = static_cast<const int32_t*>(context->midPoints[k]);
  if (!entry) return 0;
  // Parts decode from their mid points by the baseline index: a sequential decode not yet begun
  // gets one (begun, its index would have holes above the current row).
  ZirkjJpegInfo* info = iterState(context);
  if (info && !rowsOutput(info)) zirkj::beginIndex(info);
  const auto* part = static_cast<const ZirkjJpegInfo*>(context->partDecoders[k]);
  if (!part) return 0;
  // Word 11 of a mid-point record is its MCU row.
  const int64_t row = int64_t{part->mcuHeightPx} * entry[11];
  return static_cast<int32_t>(row / divisor);
}
