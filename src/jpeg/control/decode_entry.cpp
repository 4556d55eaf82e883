// The front door of the JPEG decoder: EXIF orientation, thumbnail policy, the JPEG inside a TIFF
// file, and the per-frame loop that drives the row drivers over a new decoder state.
#include <algorithm>
#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_exif.h"
#include "dorvazirkj_output.h"
#include "dorvazirk_jpeg_header.h"
#include "jpeg/control/delivered_size.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/region_frame.h"
#include "jpeg/setup/pixel_layout.h"
#include "jpeg/output/rotate.h"
#include "platform/jpeg_internal.h"
#include "parse/cursor_moves.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

// A state is released once, its borrowed snapshot indexes forgotten first.
void releaseState(ZirkjJpegInfo*& info, bool borrowsIndex) {
  if (!info) return;
  if (borrowsIndex) {
    info->entropyIndex = nullptr;
    for (auto& index : info->scanEntropyIndex) index = nullptr;
  }
  ZIRKJ_DeleteDecoderInfo(info);
  DORVAZIRK_OsFree(info);
  info = nullptr;
}

bool cancelled(const ZirkDecInfo* context) { return zirkCancelSeen(context); }

// The decode modes other than the default serve only images at least this large on both sides.
constexpr uint32_t kLargeSide = 1024;

}  // namespace

namespace zirkj {

// Rows above the crop window: decoded and converted over the first output row, not kept. They
// are no output rows either: the row count restarts, so that formats with chroma on every other
// row take it from the window's own even rows.
int32_t skipRows(ZirkDecInfo* context, ZirkjJpegInfo* info, ZirkjProcessDataFunc driver) {
  const uint32_t wanted = info->cropY > 0 ? static_cast<uint32_t>(info->cropY) : 0u;
  const int32_t savedStep = info->rowStep;
  const int32_t savedRow = info->outputRow;
  info->rowStep = 0;
  uint32_t produced = 0;
  int idle = 0;
  int32_t status = 0;
  while (produced < wanted) {
    if (cancelled(context)) {
      status = ZIRKJ_CANCELLED;
      break;
    }
    uint32_t rows = 0;
    const int32_t r = driver(info, nullptr, &rows, 1);
    produced += rows;
    idle = rows ? 0 : idle + 1;
    if (r == kFail || r == ZIRKJ_LAST_ROW || idle > zirkj::kMaxIdleSteps) {
      status = kFail;
      break;
    }
  }
  info->rowStep = savedStep;
  info->outputRow = savedRow;
  return status;
}

}  // namespace zirkj

namespace zirkj {

int32_t rowLoop(ZirkDecInfo* context, ZirkjJpegInfo* info, ZirkjProcessDataFunc driver, uint64_t end,
                bool pollCancel) {
  int32_t status = 0;
  int idle = 0;
  while (info->outputRowsDone < info->decodedRows) {
    if (pollCancel && cancelled(context)) return ZIRKJ_CANCELLED;
    uint32_t rows = 0;
    status = driver(info, nullptr, &rows, 1);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + rows);
    idle = rows ? 0 : idle + 1;
    if (idle > zirkj::kMaxIdleSteps) return kFail;
    if (status == kFail || status == ZIRKJ_LAST_ROW || info->outputRowsDone >= end) break;
  }
  return status;
}

}  // namespace zirkj

namespace {

using zirkj::rowLoop;
using zirkj::skipRows;

}  // namespace

// ---- Progressive frames ------------------------------------------------------------------------

namespace zirkj {

// Coefficients of one iMCU row per component: as many block rows as the largest V, each as many
// blocks as the interleaved MCUs of a row hold for the largest H, so that every scan's blocks fit.
bool prepareCoefficientRow(ZirkjJpegInfo* info) {
  if (info->mcuWidthPx == 0 || info->mcuHeightPx == 0) return false;
  const uint64_t mcus = (uint64_t{info->imageWidth} + info->mcuWidthPx - 1) / info->mcuWidthPx;
  const uint64_t perComponent = mcus * info->mcuWidthPx * info->mcuHeightPx;
  const uint64_t bytes = perComponent * info->numComponents * sizeof(int16_t);
  if (bytes == 0 || bytes > (uint64_t{1} << 30)) return false;
  info->progMcusPerRow = static_cast<uint32_t>(mcus);
  info->coefRowStride = static_cast<uint32_t>(mcus * info->maxHSamp * 64);
  info->coefsPerCompImcuRow = static_cast<uint32_t>(perComponent);
  info->progCoefBuf = static_cast<int16_t*>(ZIRK_FakeMalloc(info, static_cast<size_t>(bytes)));
  if (!info->progCoefBuf) return false;
  std::memset(info->progCoefBuf, 0, static_cast<size_t>(bytes));
  info->progCoefBufSize = static_cast<uint32_t>(bytes);
  for (uint32_t c = 0; c < info->numComponents && c < ZIRKJ_MAX_COMPONENTS; ++c)
    info->progCompStart[c] = info->progCoefBuf + uint64_t{c} * perComponent;
  return true;
}

// A reduced decode needs no more than the bands its kernel reads: once every component had a
// scan reaching past them, the scans after are left out.
bool previewComplete(ZirkjJpegInfo* info, uint32_t* done) {
  const uint32_t band = info->scaleMode == ZIRKJ_SCALE_HALF ? 18 : info->scaleMode == ZIRKJ_SCALE_QUARTER ? 4 : 63;
  if (info->scanSe <= band || info->singleScanComp >= ZIRKJ_MAX_COMPONENTS) return false;
  *done |= 1u << info->singleScanComp;
  const uint32_t all = (1u << std::min<uint32_t>(info->numComponents, ZIRKJ_MAX_COMPONENTS)) - 1;
  return (*done & all) == all;
}

// Every scan's resume point at the start of its data, at most 30, walking the markers between
// them. 200, 201 with the error word set, or 4 when pauseAt asked to stop after a scan was
// recorded; a call after a pause goes on with the scan after it. The preview marks persist in
// preScanStop.
int32_t indexScans(ZirkjJpegInfo* info, bool (*pauseAt)(const ZirkjJpegInfo*)) {
  uint32_t done = info->preScanStop;
  // After a pause the current scan is recorded already: the markers of the next come first.
  bool advance = info->scansStarted > 0;
  for (;;) {
    if (advance) {
      if (info->scansStarted >= ZIRKJ_MAX_SCANS) return kOk;
      // Nothing was decoded: the cursor stands at the scan's first byte, read on by the parser
      // (which passes over entropy data, stuffed bytes and restart markers to the next segment).
      int32_t parsed = kOk;
      bool noMemory = false;
      const int32_t code = zirkj::watchMemory(&noMemory, [&] { return ZIRKJ_ParseNextMarker(info, &parsed); });
      // No more scans, unless the tables between them found no memory: then the scans
      // after are not simply absent, and the frame fails.
      if (parsed != kOk && noMemory) return kFail;
      if (parsed != kOk || code != 0xDA) return kOk;
      if (ZIRKJ_InitUpsampler(info) != kOk || ZIRKJ_InitDecBeforeScan(info) != kOk) {
        zirkSetError(ZIRK_ERR_DECODE);
        return kFail;
      }
    }
    advance = true;
    if (!ZIRKJ_SetupScanInfo(info, &info->scanInfos[info->scansStarted])) {
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return kFail;
    }
    ++info->scansStarted;
    const bool complete = previewComplete(info, &done);
    info->preScanStop = done;
    if (complete || info->scansStarted == ZIRKJ_MAX_SCANS) return kOk;
    if (pauseAt && pauseAt(info)) return kIndexPaused;
  }
}

}  // namespace zirkj

namespace {

using zirkj::indexScans;
using zirkj::prepareCoefficientRow;

// A progressive frame. At 1/8 the interleaved DC scan that covers every component is all the
// output needs; otherwise every scan is indexed and each output iMCU row replays them all.
int32_t decodeProgressive(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  const bool child = context->isChild != 0;
  if (info->scaleMode == ZIRKJ_SCALE_EIGHTH) {
    if (info->scanCompCount == 1) return kFail;
    if (info->regionRole == ZIRKJ_ROLE_PLAIN && !child && info->scanCompCount == info->numComponents) {
      int32_t status = skipRows(context, info, ZIRKJ_ProcessData_resize);
      if (status == 0) status = rowLoop(context, info, ZIRKJ_ProcessData_resize, info->imageHeight);
      if (status == ZIRKJ_CANCELLED) zirkSetError(ZIRK_ERR_NO_MEMORY);
      return status == kFail || status == ZIRKJ_CANCELLED ? status : kOk;
    }
  }
  if (!prepareCoefficientRow(info)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return kFail;
  }
  if (indexScans(info) != kOk) return kFail;
  const ZirkjProcessDataFunc driver =
      info->scaleMode == ZIRKJ_SCALE_FULL ? ZIRKJ_ProgProcessData : ZIRKJ_ProgProcessData_resize;
  int32_t status = skipRows(context, info, driver);
  if (status == ZIRKJ_CANCELLED) return status;
  if (status != 0) return kFail;
  const uint64_t end = child ? uint64_t(std::max(context->regionY, 0)) + uint64_t(std::max(context->regionHeight, 0))
                             : info->imageHeight;
  status = rowLoop(context, info, driver, end, false);
  return status == kFail ? kFail : kOk;
}

}  // namespace

namespace zirkj {

int32_t decodeInitialised(ZirkDecInfo* context, ZirkjFrameRequest* request, ZirkjJpegInfo* info) {
  const FrameStart start = startFrame(info, request, [](ZirkjJpegInfo* s) { releaseState(s, false); });
  if (start != FrameStart::Open) return start == FrameStart::Empty ? kOk : kFail;
  if (!info->markerFlags || info->markerFlags->sofKind == ZIRKJ_SOF_NONE) {
    releaseState(info, false);
    zirkSetError(ZIRK_ERR_DECODE);
    return kFail;
  }
  if (info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE) {
    const int32_t status = decodeProgressive(context, info);
    releaseState(info, false);
    return status;
  }
  info->scansStarted = 0;
  int32_t status;
  if (info->scaleMode == ZIRKJ_SCALE_FULL) {
    // Full scale: the rows above the crop window, then the frame.
    status = skipRows(context, info, ZIRKJ_ProcessData);
    if (status == 0) {
      status = ZIRKJ_Decode_Dualcore_1to1(context, request, info, info->imageHeight);
    } else if (status == ZIRKJ_CANCELLED) {
      releaseState(info, false);
      return ZIRKJ_CANCELLED;
    }
  } else {
    // Scaled; the region option ends a reduced decode as cancelled.
    if (info->regionOption) {
      releaseState(info, false);
      return ZIRKJ_CANCELLED;
    }
    status = skipRows(context, info, ZIRKJ_ProcessData_resize);
    if (status == 0) status = rowLoop(context, info, ZIRKJ_ProcessData_resize, info->imageHeight);
    if (status == ZIRKJ_CANCELLED) {
      releaseState(info, false);
      return ZIRKJ_CANCELLED;
    }
  }
  // No state is kept without region decoding.
  releaseState(info, false);
  return status == kFail ? kFail : kOk;
}

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_DecodeImage(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request) {
  if (!context || !cursor || !request) return kFail;
  // A state derived from a kept one decodes a region.
  if (context->jpegInfo && (context->options & ZIRK_OPT_KEPT_REGION))
    return zirkj::decodeRegionFrame(context, cursor, request);
  // A state that cannot be made fails in the frame start.
  return zirkj::decodeInitialised(context, request, ZIRKJ_Initialize(context, cursor, request));
}

DZ_EXPORT int32_t ZIRKJ_DecodeFrame(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels, uint32_t width,
                                    uint32_t height) {
  ZirkjFrameRequest request;
  std::memset(&request, 0, sizeof request);
  request.output = pixels;
  request.requestedWidth = width;
  request.requestedHeight = height;
  return ZIRKJ_DecodeImage(context, cursor, &request) == kOk ? 1 : 0;
}

namespace {

struct Call {
  ZirkDecInfo* context;
  ZirkStreamCursor* cursor;
  uint8_t* pixels;
  uint32_t width, height;
  uint32_t start;       // the JPEG's offset in the stream
  uint64_t streamSize;
  zirkj::FrameFunc frame;  // decodes (or prepares) the frame the policy chose
};

// The cursor emptied at the JPEG's start.
bool rewind(const Call& c) {
  c.cursor->index = 0;
  c.cursor->available = 0;
  c.cursor->loaded = 0;
  if (DORVAZIRK_Seek_IO(c.context->stream, static_cast<int32_t>(c.start), 0) < 0) return false;
  c.cursor->loaded = c.start;
  return true;
}

int decodeMain(const Call& c, uint32_t sizeW, uint32_t sizeH) {
  if (!rewind(c)) return 0;
  c.context->imageWidth = static_cast<int32_t>(sizeW);
  c.context->imageHeight = static_cast<int32_t>(sizeH);
  if (sizeW < kLargeSide || sizeH < kLargeSide) c.context->decodeMode = ZIRK_DECODE_DEFAULT;
  return c.frame(c.context, c.cursor, c.pixels, c.width, c.height);
}

// The orientation's quarter turns composed with the rotation asked for, modulo a full turn.
uint32_t withOrientation(uint32_t options, uint32_t orientation) {
  uint32_t turns;
  switch (orientation) {
    case 6: turns = 1; break;
    case 3: turns = 2; break;
    case 8: turns = 3; break;
    default: return options;
  }
  const uint32_t asked = zirkQuarterTurns(options);
  return (options & ~uint32_t{ZIRK_OPT_ROTATE_MASK}) | (((asked + turns) & 3u) << ZIRK_OPT_ROTATE_SHIFT);
}

struct Thumbnail {
  uint32_t offset = 0;
  uint32_t width = 0, height = 0;  // the size it is decoded at
};

bool insideStream(const ZirkjThumbnailInfo& t, uint64_t streamSize) {
  return t.present && t.dataOffset != 0 && uint64_t{t.dataOffset} + t.dataLength < streamSize;
}

// With a sample size the thumbnail stands for the image divided by it, decoded at 1:1.
void takeSampleSize(ZirkDecInfo* context, Thumbnail* t) {
  const uint32_t s = static_cast<uint32_t>(context->sampleSize);
  t->width = static_cast<uint32_t>(context->imageWidth) / s;
  t->height = static_cast<uint32_t>(context->imageHeight) / s;
  context->sampleSize = 1;
}

// A thumbnail of the other orientation, decoded at the swapped request into a block of its own
// and turned into the caller's buffer: decoded there, a format whose size changes with the sides
// swapped would run past the buffer's end.
int decodeTurned(const Call& c) {
  if (!c.pixels) return 0;  // a preparation without a buffer cannot decode at once
  const uint64_t count = uint64_t{c.width} * c.height;
  if (count > SIZE_MAX / sizeof(uint16_t)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  auto* block = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(static_cast<size_t>(count * sizeof(uint16_t))));
  if (!block) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  // What the decode leaves unwritten keeps the caller's pixels, as in a decode straight into them.
  zirkj::turnQuarter(c.pixels, block, c.width, c.height, false);
  ZirkjFrameRequest request;
  std::memset(&request, 0, sizeof request);
  request.output = block;
  request.requestedWidth = c.height;
  request.requestedHeight = c.width;
  int result = ZIRKJ_DecodeImage(c.context, c.cursor, &request) == kOk ? 1 : 0;
  // The filled part turned lies inside the caller's buffer: never wider or taller than asked.
  const uint32_t filledW = request.requestedWidth, filledH = request.requestedHeight;
  if (result && (filledW > c.height || filledH > c.width)) result = 0;
  if (result) zirkj::turnQuarter(block, c.pixels, filledW, filledH, true);
  DORVAZIRK_OsFree(block);
  return result;
}

int decodeThumbnail(const Call& c, uint32_t policy, const Thumbnail& t, uint32_t mainW, uint32_t mainH) {
  ZirkDecInfo* context = c.context;
  if (context->isChild) return decodeMain(c, mainW, mainH);
  // Under ZIRK_THUMB_TURNED a thumbnail of the other orientation is turned once decoded; only the 16-bit
  // formats turn, so the others take the main image.
  const bool turned = policy == ZIRK_THUMB_TURNED && (mainH > mainW ? t.width > t.height : t.width < t.height);
  if (turned && !zirkj::turnable(static_cast<uint32_t>(context->outputFormat))) return decodeMain(c, mainW, mainH);
  if (!zirk::cursorMoveTo(c.cursor, t.offset)) return 0;
  context->imageWidth = static_cast<int32_t>(t.width);
  context->imageHeight = static_cast<int32_t>(t.height);
  context->decodeMode = ZIRK_DECODE_THUMBNAIL;
  if (policy == ZIRK_THUMB_TURNED) {
    const int r = turned ? decodeTurned(c) : c.frame(context, c.cursor, c.pixels, c.width, c.height);
    context->decodeMode = ZIRK_DECODE_DEFAULT;
    return r;
  }
  if (c.frame(context, c.cursor, c.pixels, c.width, c.height)) return 1;
  // Once more from the main image; the sizes stored keep the thumbnail's.
  if (!rewind(c)) return 0;
  context->decodeMode = ZIRK_DECODE_DEFAULT;
  return c.frame(context, c.cursor, c.pixels, c.width, c.height);
}

int decodeWithPolicy(const Call& c) {
  ZirkDecInfo* context = c.context;
  const uint32_t policy = context->options & ZIRK_OPT_THUMB_MASK;
  if (policy == ZIRK_THUMB_NEVER) return decodeMain(c, 0, 0);

  ZirkjHeaderInfo header;
  std::memset(&header, 0, sizeof header);
  if (ZIRKJ_ParseFileHeader(c.cursor, 8, &header) == kFail) return 0;
  const ZirkjThumbnailInfo& found = header.thumbnail;
  Thumbnail t;
  t.offset = found.dataOffset;

  if (policy == ZIRK_THUMB_ALWAYS) {
    if (!insideStream(found, c.streamSize) || (found.compression != 6 && found.compression != 7))
      return decodeMain(c, 0, 0);
    t.width = found.width;
    t.height = found.height;
    if (context->sampleSize != 0) takeSampleSize(context, &t);
    return decodeThumbnail(c, policy, t, header.width, header.height);
  }

  // ZIRK_THUMB_IF_LARGE_ENOUGH and ZIRK_THUMB_TURNED: the thumbnail when it is large enough for
  // the request.
  const uint32_t mainW = header.width, mainH = header.height;
  if (!insideStream(found, c.streamSize)) return decodeMain(c, mainW, mainH);
  bool use = false;
  if (found.compression == 6) {
    if (!zirk::cursorMoveTo(c.cursor, found.dataOffset)) return 0;
    ZirkjHeaderInfo own;
    std::memset(&own, 0, sizeof own);
    if (ZIRKJ_ParseFileHeader(c.cursor, 8, &own) == kFail) return decodeMain(c, mainW, mainH);
    t.width = own.width;
    t.height = own.height;
    const bool sized = t.width != 0 && t.height != 0;
    if (context->sampleSize == 0) {
      use = sized && c.width <= t.width && c.height <= t.height;
    } else {
      const uint32_t s = static_cast<uint32_t>(context->sampleSize);
      use = sized && t.width >= static_cast<uint32_t>(context->imageWidth) / s &&
            t.height >= static_cast<uint32_t>(context->imageHeight) / s;
      if (use) takeSampleSize(context, &t);
    }
  } else if (found.compression == 7) {
    t.width = found.width;
    t.height = found.height;
    use = t.width != 0 && t.height != 0 && c.width < t.width && c.height < t.height;
  }
  if (!use) return decodeMain(c, mainW, mainH);
  return decodeThumbnail(c, policy, t, mainW, mainH);
}

// The options a decode of this context runs with: the EXIF orientation's turns, when asked for,
// composed with the caller's rotation.
uint32_t decodeOptions(ZirkDecInfo* context) {
  const uint32_t options = context->options;
  if (!(options & ZIRK_OPT_EXIF_ORIENT)) return options;
  ZirkjExifInfo* exif = ZIRKJ_CreatExifInfo(context);
  if (!exif) return options;
  const uint32_t oriented = withOrientation(options, exif->orientation);
  ZIRKJ_DestroyExifInfo(exif);
  return oriented;
}

}  // namespace

namespace zirkj {

int decodeByPolicy(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels, uint32_t width, uint32_t height,
                   FrameFunc frame) {
  const Call call{context, cursor, pixels, width, height, context->tiffJpegOffset, context->stream->size, frame};
  if (DORVAZIRK_Seek_IO(context->stream, static_cast<int32_t>(call.start), 0) < 0) return 0;
  cursor->loaded = call.start;
  // The orientation turns the image for this call only: the caller's options stay as they are.
  const uint32_t options = context->options;
  if (options & ZIRK_OPT_EXIF_ORIENT) {
    context->options = decodeOptions(context);
    rewind(call);
  }
  const int result = decodeWithPolicy(call);
  context->options = options;
  return result;
}

bool decodeTurnsSides(ZirkDecInfo* context) {
  if (!context || !context->stream) return false;
  return turnsBuffer(static_cast<uint32_t>(context->outputFormat), decodeOptions(context) & ZIRK_OPT_ROTATE_MASK);
}

}  // namespace zirkj

DZ_EXPORT int DORVAZIRK_DecodeJPEG(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !context->stream || !pixels || width == 0 || height == 0) return 0;
  // Region decoding over a kept state and its region map.
  if (context->options & ZIRK_OPT_KEPT_REGION) return zirkj::decodeKeptRegion(context, pixels, width, height);
  ZirkStreamCursor cursor;
  if (!zirk::cursorBegin(&cursor, context->stream)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  const int result = zirkj::decodeByPolicy(context, &cursor, pixels, width, height, ZIRKJ_DecodeFrame);
  zirk::cursorEnd(&cursor);
  // Damaged data that failed a row, a seek or the file header leaves no cause of its own; a
  // cancel is the caller's doing, not a failure of the file.
  if (!result && gDORVAZIRK_Error.load() == ZIRK_ERR_NONE && !cancelled(context)) zirkSetError(ZIRK_ERR_DECODE);
  return result;
}
