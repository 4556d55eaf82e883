// The indexing pass of region decoding: the entropy decoder runs over the whole image once,
// storing nothing but a snapshot of its state every few MCUs, and the state stays on the context.
#include <algorithm>
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/region_frame.h"
#include "parse/cursor_moves.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

void releaseState(ZirkjJpegInfo* info) {
  ZIRKJ_DeleteDecoderInfo(info);
  DORVAZIRK_OsFree(info);
}

void detachAndRelease(ZirkDecInfo* context) {
  ZirkjJpegInfo* info = context->jpegInfo;
  context->jpegInfo = nullptr;
  if (info) releaseState(info);
}

bool sequential(const ZirkjJpegInfo* info) {
  return info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
}

}  // namespace

namespace zirkj {

// Index rows the MCU grid writes: one per MCU row of an interleaved scan (the first of its V
// block rows), every block row of a single-component one.
bool indexComplete(const ZirkjJpegInfo* info) {
  const ZirkjEntropySnapshot* const* index = info->entropyIndex;
  const uint32_t step = info->snapshotStep;
  if (!index || step == 0 || !info->scanComps[0]) return false;
  const uint64_t v = info->scanComps[0]->vSamp;
  const bool interleaved = info->scanCompCount > 1;
  for (uint64_t m = 0; m < info->mcuRows; ++m) {
    const uint64_t row = interleaved ? m * v : m;
    if (row >= info->indexRows || !index[row]) return false;
    for (uint64_t col = 0; col < info->mcusPerRow; col += step) {
      const uint64_t e = col / step;
      if (e >= info->snapshotsPerRow || !(index[row][e].flags & ZIRKJ_SNAP_COMPLETE)) return false;
    }
  }
  return true;
}

}  // namespace zirkj

using zirkj::indexComplete;

namespace {

// A progressive frame: every scan recorded, then each decoded once over the whole image by its
// indexing form, which writes the scan's snapshots. 200 with the state kept, 201 or 0 released.
int32_t indexProgressive(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  if (!zirkj::prepareCoefficientRow(info)) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return kFail;
  }
  if (zirkj::indexScans(info) != kOk || !info->mainController) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  int32_t status = kFail;
  // One step per iMCU row; the last ends the pass with 101.
  for (uint64_t steps = 0; steps <= info->imcuRows; ++steps) {
    status = ZIRKJ_ProgProcessDataScan(info, nullptr, nullptr);
    if (status != ZIRKJ_ROW_DONE) break;
  }
  if (status != ZIRKJ_LAST_ROW) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  info->imcuRowIn = info->imcuRowOut = 0;
  info->mainController->imcuRowCounter = 0;
  // Region decodes transform rows of their own: the kept state needs no coefficients.
  ZIRK_FakeFree(info->progCoefBuf);
  info->progCoefBuf = nullptr;
  info->progCoefBufSize = 0;
  for (int16_t*& start : info->progCompStart) start = nullptr;
  info->outputRowsDone = info->imageHeight;
  return kOk;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuScan(ZirkjJpegInfo* info, uint8_t***, int32_t argument, int32_t mode) {
  ZirkjCoefController* cc = info ? info->coefController : nullptr;
  if (!cc || !cc->blocks[0] || !info->entropy) return kFail;
  // Mode 1 is the run-ahead pass of the two-decoder scheme, which records into the caller's
  // arrays instead of the snapshot index.
  if (mode != 0 && (mode != 1 || argument == 0)) return kFail;
  for (uint32_t row = cc->resumeMcuRow; row < cc->mcuRowsInImcu; ++row) {
    for (uint32_t col = cc->resumeMcuCol; col < info->mcusPerRow; ++col) {
      info->mcuCol = col;
      info->mcuRowInImcu = row;
      if (info->mcuRow >= info->mcuRows) return ZIRKJ_LAST_ROW;
      const int32_t ok = mode == 0 ? ZIRKJ_DecodeMcuScan(info, cc->blocks, 0)
                                   : ZIRKJ_DecodeMcuDualDecodeDC(info, cc->blocks, argument, info->mcuRow);
      if (!ok) {
        cc->resumeMcuRow = row;
        cc->resumeMcuCol = col;
        return ZIRKJ_DATA_END;
      }
    }
    cc->resumeMcuCol = 0;
  }
  return zirkj::advanceImcuRow(info);
}

DZ_EXPORT int32_t ZIRKJ_ProcessDataScan(ZirkjJpegInfo* info, uint32_t* count, int32_t argument, int32_t mode) {
  ZirkjMainController* main = info ? info->mainController : nullptr;
  if (!main || !count) return kFail;
  int32_t result = 0;
  if (!main->bufferFull) {
    if (info->checkFn && info->checkFn(info->decInfo, info->outputRow) == 0) return kFail;
    result = ZIRKJ_RegionDecodeSingleiMcuScan(info, main->lists[main->listSelector & 1], argument, mode);
    if (result == ZIRKJ_DATA_END || result == kFail) return kFail;
    if (result == ZIRKJ_LAST_ROW) return ZIRKJ_LAST_ROW;
    ++main->imcuRowCounter;
  }
  // No sample rows are written: the controller is left as after a postponed row group.
  ++info->outputRow;
  info->converterRowsPending = 0;
  *count = 1;
  main->bufferFull = 0;
  main->rowGroupCounter = 9;
  main->rowGroupsAvailable = 10;
  main->listSelector ^= 1;
  main->contextState = 2;
  return result;
}

DZ_EXPORT int32_t ZIRKJ_ScanImage(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request) {
  if (!context || !cursor || !request) return kFail;
  ZirkjJpegInfo* info = ZIRKJ_Initialize(context, cursor, request);
  if (!info) {
    zirkSetError(ZIRK_ERR_DECODE);
    return kFail;
  }
  context->jpegInfo = info;
  if (info->numComponents > 3 || info->maxHSamp > 3 || info->maxVSamp > 3) {
    detachAndRelease(context);
    return kFail;
  }
  // The region decoders read a sequential frame's one scan of every component; a frame sent in
  // scans of some components each would leave the others out of every region. A one-component
  // frame whose factors are not 1 x 1 has MCUs of one block that the region columns (counted in
  // MCUs of the largest factors) do not address.
  const bool oneBlockMcus = info->scanCompCount == 1 && (info->maxHSamp != 1 || info->maxVSamp != 1);
  // The region columns and the index rows are counted in the first component's blocks: it must
  // carry the largest factors (a chroma component sampled above luma does not fit them).
  const ZirkjComponentInfo* first = info->scanComps[0];
  const bool firstNotLargest = !first || first->hSamp != info->maxHSamp || first->vSamp != info->maxVSamp;
  // MCUs of three blocks a side (24 pixels) do not fall on the 16-pixel edges the region rows
  // are aligned to.
  const bool thirds = info->maxHSamp == 3 || info->maxVSamp == 3;
  if (sequential(info) && (info->scanCompCount != info->numComponents || oneBlockMcus || thirds ||
                           (info->scanCompCount > 1 && firstNotLargest))) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_DECODE);
    return kFail;
  }
  if (!sequential(info)) return indexProgressive(context, info);
  if (!info->entropyIndex && !(info->entropyIndex = _createEntropyState(info))) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return kFail;
  }
  int32_t status = kOk;
  // One step per iMCU row; the decoder ends the pass with 101 after the last.
  for (uint64_t steps = 0; steps <= uint64_t{info->imcuRows} + 1; ++steps) {
    if (context->cancel.load(std::memory_order_relaxed) != 0) return ZIRKJ_CANCELLED;
    uint32_t rows = 0;
    status = ZIRKJ_ProcessDataScan(info, &rows, 0, 0);
    if (status == ZIRKJ_LAST_ROW || status == kFail) break;
  }
  if (status != ZIRKJ_LAST_ROW || !indexComplete(info)) status = kFail;
  if (status == kFail) {
    detachAndRelease(context);
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  info->outputRowsDone = info->imageHeight;
  return kOk;
}

DZ_EXPORT int ZIRKJ_ScanJPEG4Region(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !context->stream) return 0;
  ZirkStreamCursor cursor;
  if (!zirk::cursorBegin(&cursor, context->stream)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  int32_t status = kFail;
  if (DORVAZIRK_Seek_IO(context->stream, static_cast<int32_t>(context->tiffJpegOffset), 0) >= 0) {
    cursor.loaded = context->tiffJpegOffset;
    ZirkjFrameRequest request;
    std::memset(&request, 0, sizeof request);
    request.output = pixels;
    request.requestedWidth = width;
    request.requestedHeight = height;
    status = ZIRKJ_ScanImage(context, &cursor, &request);
  }
  // The kept state outlives this cursor and its window: region decodes read through their own.
  if (ZirkjJpegInfo* kept = context->jpegInfo) {
    kept->cursor = nullptr;
    kept->window = nullptr;
  }
  zirk::cursorEnd(&cursor);
  return status == kOk ? 1 : 0;
}

DZ_EXPORT int ZIRKJ_CreateRegionMap(ZirkDecInfo* context, uint8_t* pixels) {
  if (!context || context->regionMap) return 0;
  context->regionMap = static_cast<int32_t*>(DORVAZIRK_OsMalloc(sizeof(int32_t)));
  if (!context->regionMap) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  *context->regionMap = 0;
  if (!ZIRKJ_ScanJPEG4Region(context, pixels, static_cast<uint32_t>(std::max(context->imageWidth, 0)),
                             static_cast<uint32_t>(std::max(context->imageHeight, 0))))
    return 0;
  *context->regionMap = 1;
  context->jpegInfo->regionOption = 0;
  context->jpegInfo->regionRole = ZIRKJ_ROLE_KEPT;
  return 1;
}

DZ_EXPORT int DORVAZIRK_ScanHuffmanInfo(ZirkDecInfo* context) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !context->stream || !(context->options & ZIRK_OPT_KEPT_REGION) || context->regionMap) return 0;
  return ZIRKJ_CreateRegionMap(context, nullptr);
}

DZ_EXPORT int32_t ZIRKJ_GetMcuHeight(ZirkDecInfo* context) {
  if (!context || !context->jpegInfo) return -1;
  return context->jpegInfo->mcuHeightPx;
}
