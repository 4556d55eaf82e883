// The image-decoder host's two calls. The first parses the header and reports the output size
// at a sample size; the state it made stays on the context, with the cursor that owns the read
// window, until the second decodes into the host's buffer (or the state is destroyed).
#include "dorvazirkj_host.h"

#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/host_state.h"
#include "jpeg/control/kept_cursor.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;

// The images the decode modes other than the default serve are at least this large on both sides.
constexpr uint32_t kLargeSide = 1024;

// The state the host's initialisation left: only the context's tag says what activeDecoder holds.
ZirkjJpegInfo* hostState(const ZirkDecInfo* context) {
  return context && context->activeKind == ZIRK_ACTIVE_HOST_WINDOW ? context->jpegInfo : nullptr;
}

// One side of the output at sample size s, at least 1.
uint32_t sampled(uint32_t side, uint32_t s) {
  const uint64_t n = (uint64_t{side} + s - 1) / s;
  return n == 0 ? 1 : static_cast<uint32_t>(n);
}

// The context forgets the host's state; the caller gets its cursor, which still holds the window.
ZirkStreamCursor* detach(ZirkDecInfo* context) {
  auto* cursor = static_cast<ZirkStreamCursor*>(context->activeDecoder);
  context->jpegInfo = nullptr;
  context->activeDecoder = nullptr;
  context->activeKind = ZIRK_ACTIVE_NONE;
  return cursor;
}

bool cancelled(const ZirkDecInfo* context) { return context->cancel.load(std::memory_order_relaxed) != 0; }

}  // namespace

namespace zirkj {

bool releaseHostState(ZirkDecInfo* context) {
  if (!context || context->activeKind != ZIRK_ACTIVE_HOST_WINDOW) return false;
  ZirkjJpegInfo* info = context->jpegInfo;
  ZirkStreamCursor* cursor = detach(context);
  if (info) {
    info->cursor = nullptr;
    info->window = nullptr;
    ZIRKJ_DeleteDecoderInfo(info);
    DORVAZIRK_OsFree(info);
  }
  zirkj::freeKeptCursor(cursor);
  return true;
}

}  // namespace zirkj

DZ_EXPORT int DORVAZIRK_SkiaInitializeJPEG(ZirkDecInfo* context, int32_t sampleSize) {
  if (!context) return 0;
  zirkSetError(ZIRK_ERR_NONE);
  if (sampleSize < 1 || !context->stream) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  // A state already on the context (another decode at work, or one kept for regions) is not
  // replaced: it would be lost.
  if (context->activeDecoder || context->jpegInfo) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  ZirkStreamCursor* cursor = zirkj::newKeptCursor(context->stream);
  if (!cursor) return 0;
  // The JPEG starts where the last parse found it (inside a TIFF file, past its header).
  ZirkjJpegInfo* info = nullptr;
  if (DORVAZIRK_Seek_IO(context->stream, static_cast<int32_t>(context->tiffJpegOffset), 0) >= 0) {
    cursor->loaded = context->tiffJpegOffset;
    info = ZIRKJ_PreInitialize(context, cursor);
  }
  if (!info) {
    zirkj::freeKeptCursor(cursor);
    if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  // The host decodes whole images: the region option has no part in it.
  info->regionOption = 0;
  const uint32_t s = static_cast<uint32_t>(sampleSize);
  const uint32_t w = sampled(info->imageWidth, s), h = sampled(info->imageHeight, s);
  context->imageWidth = static_cast<int32_t>(info->imageWidth);
  context->imageHeight = static_cast<int32_t>(info->imageHeight);
  info->requestedWidth = static_cast<int32_t>(w);
  info->requestedHeight = static_cast<int32_t>(h);
  context->outputWidth = static_cast<int32_t>(w);
  context->outputHeight = static_cast<int32_t>(h);
  context->sampleSize = sampleSize;
  context->jpegInfo = info;
  // The cursor owns the window; the tag tells every other entry point the context is the host's.
  context->activeDecoder = cursor;
  context->activeKind = ZIRK_ACTIVE_HOST_WINDOW;
  return 1;
}

DZ_EXPORT int DORVAZIRK_SkiaDecodeJPEG(ZirkDecInfo* context, uint8_t* pixels, int32_t sampleSize) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !pixels) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  ZirkjJpegInfo* info = hostState(context);
  if (!info) {
    zirkSetError(ZIRK_ERR_DECODE);
    return 0;
  }
  // The host sized its buffer from the initialisation's report: any other sample size would
  // decode another size into it.
  if (sampleSize < 1 || sampleSize != context->sampleSize) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  const uint32_t s = static_cast<uint32_t>(sampleSize);
  ZirkjFrameRequest request;
  std::memset(&request, 0, sizeof request);
  request.output = pixels;
  request.requestedWidth = sampled(info->imageWidth, s);
  request.requestedHeight = sampled(info->imageHeight, s);
  if (info->imageWidth < kLargeSide || info->imageHeight < kLargeSide) {
    context->decodeMode = ZIRK_DECODE_DEFAULT;
    info->decodeMode = ZIRK_DECODE_DEFAULT;
  }
  // From here on the state is this call's: released at its end whatever the result.
  ZirkStreamCursor* cursor = detach(context);
  int32_t status = ZIRKJ_FAIL;
  if (!ZIRKJ_PostInitialize(context, &request, info) || info->outputWidth == 0 || info->outputHeight == 0) {
    info->cursor = nullptr;
    info->window = nullptr;
    ZIRKJ_DeleteDecoderInfo(info);
    DORVAZIRK_OsFree(info);
  } else {
    status = zirkj::decodeInitialised(context, &request, info);  // releases the state
  }
  zirkj::freeKeptCursor(cursor);
  // The full-size row loop ends at a cancel as if the frame were done: the word tells.
  if (status == ZIRKJ_CANCELLED || cancelled(context)) return ZIRKJ_CANCELLED;
  if (status == kOk) return 1;
  if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(ZIRK_ERR_DECODE);
  return 0;
}
