// Region decoding over a kept state: each rectangle is decoded by a child context whose state
// borrows the kept state's tables and index and resumes every MCU row of the rectangle from the
// snapshot at or left of its first column.
#include <algorithm>
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/region_frame.h"
#include "jpeg/setup/pixel_layout.h"
#include "parse/cursor_moves.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

// A region state is released with its borrowed index forgotten: the kept state owns it.
void releaseBorrowing(ZirkjJpegInfo* info) {
  info->entropyIndex = nullptr;
  for (auto& index : info->scanEntropyIndex) index = nullptr;
  ZIRKJ_DeleteDecoderInfo(info);
  DORVAZIRK_OsFree(info);
}

bool cancelled(const ZirkDecInfo* context) { return context->cancel.load(std::memory_order_relaxed) != 0; }

struct Rect {
  int64_t x, y, w, h;
};

// The caller's rectangle lies in the output as the whole decode delivers it: turned for the
// packed formats (the others are written unturned), and cut out of a covering image. The decoders
// work in the unturned image at the state's scale, so the rectangle is taken back there.
Rect unturned(const Rect& r, uint32_t rotation, int64_t width, int64_t height) {
  switch (rotation) {
    case ZIRK_ROTATE_90: return {r.y, height - r.x - r.w, r.h, r.w};
    case ZIRK_ROTATE_180: return {width - r.x - r.w, height - r.y - r.h, r.w, r.h};
    case ZIRK_ROTATE_270: return {width - r.y - r.h, r.x, r.h, r.w};
    default: return r;
  }
}

uint32_t turnOf(const ZirkjJpegInfo* info) {
  return zirkj::formatKind(info->outputFormat) == zirkj::FormatKind::Packed ? info->rotation & ZIRK_OPT_ROTATE_MASK
                                                                            : 0u;
}

// Moves the context's rectangle into the scaled image and the state's writing onto the caller's
// buffer, which holds the rectangle alone (turned as the whole decode turns); false for what the
// region decoders cannot serve: a resampled output (its rows mix neighbours the window does not
// decode), 3/8, or a rectangle outside the output.
bool placeRegion(ZirkDecInfo* context, ZirkjJpegInfo* info, const Rect& asked, uint8_t* buffer) {
  if (!info->isOneToOne || info->threeEighthsNum == 3 || info->scaleMode > 6) return false;
  if (asked.x < 0 || asked.y < 0 || asked.w <= 0 || asked.h <= 0) return false;
  const uint32_t turn = turnOf(info);
  const int64_t outW = info->outWidthUnrotated, outH = info->outHeightUnrotated;
  const bool quarter = zirkj::quarterTurn(turn);
  if (asked.x + asked.w > (quarter ? outH : outW) || asked.y + asked.h > (quarter ? outW : outH)) return false;
  Rect r = unturned(asked, turn, outW, outH);
  // A covering output is the centre of the scaled image. Its chroma pairs start at the crop's
  // edge; the region writers pair columns from the image's, so an odd crop across is refused in
  // the layouts that halve chroma across.
  if ((info->cropX & 1) && zirkj::halvesChromaAcross(info->outputFormat)) return false;
  if ((asked.y & 1) && zirkj::halvesChromaDown(info->outputFormat)) return false;  // as DORVAZIRK_DecodeRegion
  r.x += std::max(info->cropX, 0);
  r.y += std::max(info->cropY, 0);
  if (r.x + r.w > info->scaledWidth || r.y + r.h > info->scaledHeight) return false;
  context->regionX = static_cast<int32_t>(r.x);
  context->regionY = static_cast<int32_t>(r.y);
  context->regionWidth = static_cast<int32_t>(r.w);
  context->regionHeight = static_cast<int32_t>(r.h);
  info->cropX = info->cropY = 0;
  info->decodedCols = info->outWidthUnrotated = info->scaledWidth;
  info->decodedRows = info->outHeightUnrotated = info->scaledHeight;
  const uint32_t stride = static_cast<uint32_t>(quarter ? r.h : r.w), rows = static_cast<uint32_t>(quarter ? r.w : r.h);
  const zirkj::Placement p = zirkj::placement(info->outputFormat, turn, stride, rows, static_cast<uint32_t>(r.w),
                                              static_cast<uint32_t>(r.h));
  info->pixelStep = p.pixelStep;
  info->rowStep = p.rowStep;
  if (buffer) {
    info->plane0 = buffer + p.plane0;
    info->planeU = buffer + p.planeU;
    info->planeV = buffer + p.planeV;
  }
  return true;
}

bool progressive(const ZirkjJpegInfo* info) {
  return info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
}

// The region state takes the kept state's scan records, each a copy of its own: where every scan's
// tables and geometry are, without walking the file's markers again. The records' positions do
// not matter, every region row of a scan starts from its snapshot. A reduced decode takes the
// scans a whole decode at its scale takes. False without memory.
bool takeScans(ZirkjJpegInfo* info, const ZirkjJpegInfo* kept) {
  uint32_t done = 0;
  const uint32_t count = std::min<uint32_t>(kept->scansStarted, ZIRKJ_MAX_SCANS);
  for (uint32_t n = 0; n < count && kept->scanInfos[n]; ++n) {
    auto* record = static_cast<ZirkjScanInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjScanInfo)));
    if (!record) return false;
    *record = *kept->scanInfos[n];
    // The tables the records name stay the kept state's; none of them is this state's to free.
    for (int t = 0; t < 4; ++t) record->entropy.acSkip[t] = record->entropy.acSkipCopy[t] = nullptr;
    info->scanInfos[info->scansStarted++] = record;
    info->scanSe = record->Se;
    info->singleScanComp = record->singleComp;
    if (zirkj::previewComplete(info, &done)) break;
  }
  return info->scansStarted > 0 && ZIRKJ_LoadScanInfo(info, info->scanInfos[0]) == kOk;
}

// A progressive region: the iMCU rows that hold the rectangle, each scan of each row resumed from
// the snapshot at or left of the rectangle's first column. 200, 201.
int32_t decodeProgressiveRegion(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  const ZirkjJpegInfo* kept = context->jpegInfo;
  const uint32_t s = static_cast<uint32_t>(context->sampleSize);
  // The kernels follow the sample size and the rows the state's scale: they must agree. At 1/8 a
  // whole decode takes the first scan alone, which must then be interleaved and hold every
  // component (a gray image has no such scan).
  if (!kept || info->scaleMode > ZIRKJ_SCALE_EIGHTH || s != 1u << info->scaleMode) return kFail;
  if (info->scaleMode == ZIRKJ_SCALE_EIGHTH && (info->scanCompCount == 1 || info->scanCompCount != info->numComponents))
    return kFail;
  if (!zirkj::prepareCoefficientRow(info)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return kFail;
  }
  if (!takeScans(info, kept)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return kFail;
  }
  const uint32_t rowsPerImcu = info->mcuHeightPx / s;
  if (rowsPerImcu == 0) return kFail;
  const uint32_t top = static_cast<uint32_t>(context->regionY) / rowsPerImcu;
  info->mainController->imcuRowCounter = top;
  info->imcuRowIn = info->imcuRowOut = top;
  info->outputRowsDone = static_cast<uint16_t>(top * rowsPerImcu);
  const uint64_t bottom = uint64_t(context->regionY) + static_cast<uint64_t>(context->regionHeight);
  const ZirkjProcessDataFunc driver =
      info->scaleMode == ZIRKJ_SCALE_FULL ? ZIRKJ_ProgProcessData : ZIRKJ_ProgProcessData_resize;
  return zirkj::rowLoop(context, info, driver, bottom, false) == kFail ? kFail : kOk;
}

}  // namespace

namespace zirkj {

int32_t decodeRegionFrame(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request) {
  // The set-up sizes the rows by the region's unturned width; where it lies is known after it.
  const Rect asked{context->regionX, context->regionY, context->regionWidth, context->regionHeight};
  const uint32_t turn = context->options & ZIRK_OPT_ROTATE_MASK;
  if (zirkj::turnsBuffer(static_cast<uint32_t>(context->outputFormat), turn))
    std::swap(context->regionWidth, context->regionHeight);
  ZirkjJpegInfo* info = ZIRKJ_GetJpegRegionInfo(context, cursor, request);
  const FrameStart start = startFrame(info, request, releaseBorrowing);
  if (start != FrameStart::Open) return start == FrameStart::Empty ? kOk : kFail;
  // Progressive regions are written unturned and uncropped, at the scales to 1/8.
  const bool progressiveUnserved =
      progressive(info) && (turnOf(info) != 0 || info->cropX != 0 || info->cropY != 0);
  if (progressiveUnserved || !info->mainController || info->mcuHeightPx < 8 ||
      !placeRegion(context, info, asked, request->output)) {
    releaseBorrowing(info);
    zirkSetError(ZIRK_ERR_DECODE);
    return kFail;
  }
  if (progressive(info)) {
    const int32_t status = decodeProgressiveRegion(context, info);
    releaseBorrowing(info);
    if (status == kFail && gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
    return status;
  }
  info->scansStarted = 0;
  // Decoding starts at the iMCU row that holds the region's top: the rows above it are neither
  // read nor transformed, the index stands in for them. Below 1/8 a row group of output comes
  // from every 2^(scale - 3)th iMCU row.
  const uint32_t shift = std::min<uint32_t>(info->scaleMode, ZIRKJ_SCALE_EIGHTH);
  const uint32_t rowsPerGroup = info->mcuHeightPx >> shift;
  const uint32_t imcusPerGroup = 1u << (info->scaleMode - shift);
  const uint32_t group = static_cast<uint32_t>(context->regionY) / rowsPerGroup;
  const uint32_t top = std::min(group * imcusPerGroup, info->imcuRows);
  info->imcuRowIn = info->imcuRowOut = top;
  ZIRKJ_SetupiMcu(info);
  int32_t status;
  if (info->scaleMode == ZIRKJ_SCALE_FULL) {
    status = ZIRKJ_Decode_Dualcore_1to1(context, request, info, info->imageHeight);
  } else {
    info->mainController->imcuRowCounter = top;
    info->outputRowsDone = static_cast<uint16_t>(group * rowsPerGroup);
    const uint64_t bottom = uint64_t(context->regionY) + static_cast<uint64_t>(context->regionHeight);
    status = ZIRKJ_Decode_Dualcore_Nowait(context, nullptr, info, static_cast<uint32_t>(bottom), 1);
  }
  releaseBorrowing(info);
  if (status == ZIRKJ_CANCELLED) return ZIRKJ_CANCELLED;
  return status == kFail ? kFail : kOk;
}

int decodeKeptRegion(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height) {
  if (!context->regionMap && !ZIRKJ_CreateRegionMap(context, pixels)) {
    if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  if (*context->regionMap == 0 || !context->jpegInfo || context->jpegInfo->regionRole == ZIRKJ_ROLE_PLAIN) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  // The map's own context decodes the whole request through a child, so that nothing of a region
  // decode stays on it.
  if (!context->isChild) {
    const int32_t s = context->sampleSize > 0 ? context->sampleSize : 1;
    return DORVAZIRK_DecodeRegion(context, pixels, width, height, 0, 0, static_cast<int32_t>(width),
                                  static_cast<int32_t>(height), s);
  }
  ZirkStreamCursor cursor;
  if (!zirk::cursorBegin(&cursor, context->stream)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  int result = 0;
  if (DORVAZIRK_Seek_IO(context->stream, static_cast<int32_t>(context->tiffJpegOffset), 0) >= 0) {
    cursor.loaded = context->tiffJpegOffset;
    result = ZIRKJ_DecodeFrame(context, &cursor, pixels, width, height);
  }
  zirk::cursorEnd(&cursor);
  if (!result && gDORVAZIRK_Error.load() == ZIRK_ERR_NONE && !cancelled(context)) zirkSetError(ZIRK_ERR_DECODE);
  return result;
}

}  // namespace zirkj

DZ_EXPORT int DORVAZIRK_DecodeRegionBase(ZirkDecInfo* child, uint8_t* pixels, uint32_t outWidth, uint32_t outHeight) {
  if (!child || !pixels) return 0;
  const int result = DORVAZIRK_DecodeJPEG(child, pixels, outWidth, outHeight);
  child->jpegInfo = nullptr;  // the parent's kept state
  return result;
}

DZ_EXPORT int DORVAZIRK_DecodeRegion(ZirkDecInfo* context, uint8_t* pixels, uint32_t outWidth, uint32_t outHeight,
                                     int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !pixels || sampleSize <= 0 || outWidth == 0 || outHeight == 0 || x < 0 || y < 0 || width <= 0 ||
      height <= 0 || int64_t{x} + width > outWidth || int64_t{y} + height > outHeight) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  // A layout that halves chroma down takes a pair's chroma from its even row: a rectangle starting
  // on an odd row would need the chroma of the row above it, which its decode does not produce.
  if ((y & 1) && zirkj::halvesChromaDown(static_cast<uint32_t>(context->outputFormat))) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  // Regions are decoded over a complete map only; a child never builds one of its own.
  if (!(context->options & ZIRK_OPT_KEPT_REGION) || !context->regionMap || *context->regionMap != 1 ||
      !context->jpegInfo || context->jpegInfo->regionRole == ZIRKJ_ROLE_PLAIN) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(context, x, y, width, height, sampleSize);
  if (!child) {
    if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  const int result = DORVAZIRK_DecodeRegionBase(child, pixels, outWidth, outHeight);
  const int32_t error = gDORVAZIRK_Error.load();
  child->jpegInfo = nullptr;
  DORVAZIRK_DestroyDecInfo(child);
  zirkSetError(error);
  return result;
}
