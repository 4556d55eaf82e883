// The encoder handle: defaults, settings and the canvas they allocate.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "dorva_agif_encoder.h"
#include "encoder/canvas.h"
#include "encoder/encoder_log.h"

namespace dorva {
namespace {

// Sets a handle's defaults, checks and stores the caller's settings, and keeps the canvas that
// keying compares frames with. initDorvaHandle comes first; the setters then return 1 when they
// accept a value and 0 when they refuse it. The two size setters also go through ensureCanvas,
// which measures the screen from the handle, so they store the new size before calling it.
constexpr int32_t kDefaultWidth = 320;
constexpr int32_t kDefaultHeight = 240;
// learn() divides by 3 x sampleFactor, which must stay within 32 bits.
constexpr int32_t kMaxSampleFactor = INT32_MAX / 3;

int32_t clampDelay(double hundredths) {
  // Written as a negated test so that NaN also ends as 0, along with zero and negative delays.
  if (!(hundredths > 0.0)) return 0;
  if (hundredths >= DORVA_MAX_FIELD) return DORVA_MAX_FIELD;
  return static_cast<int32_t>(hundredths);  // truncates toward zero
}

}  // namespace

// Makes the canvas at least as large as the logical screen. It never shrinks: a larger one is
// reused, so its rows stay canvasWidth pixels long, which may exceed the screen width.
bool ensureCanvas(DorvaAGIFEncoderHandle* h, bool clear) {
  const int32_t w = screenWidth(h), ht = screenHeight(h);
  if (w < 1 || ht < 1) return false;
  if (h->onScreenPixels && h->canvasWidth >= w && h->canvasHeight >= ht) {
    if (clear) std::memset(h->onScreenPixels, 0, size_t(h->canvasWidth) * size_t(h->canvasHeight) * 4u);
    return true;
  }
  // Computed in 64 bits: 40000 x 40000 x 4 is 6,400,000,000 bytes, which would wrap in a 32-bit
  // size_t.
  const uint64_t wanted = uint64_t(w) * uint64_t(ht) * 4u;
  if (wanted > SIZE_MAX) return false;
  // The old canvas is freed only once the new one exists, so a failure leaves it usable. Old
  // contents are not carried over; zeroed alpha marks every pixel as never painted.
  auto* canvas = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(wanted), 1));
  if (!canvas) return false;
  std::free(h->onScreenPixels);
  h->onScreenPixels = canvas;
  h->canvasWidth = w;
  h->canvasHeight = ht;
  return true;
}

}  // namespace dorva

// Overwrites the handle without freeing anything, so it suits raw memory, as in makeTaskHandle.
DZ_EXPORT void initDorvaHandle(DorvaAGIFEncoderHandle* h) {
  *h = DorvaAGIFEncoderHandle{};
  // With -1 here, writeGraphicCtrlExt sets no transparency flag; a repeat of -1 omits the loop
  // extension, and a dispose of -1 lets the writer choose the disposal.
  h->transparent = -1;
  h->repeat = -1;
  h->paletteSizeCode = 7;
  h->dispose = -1;
  h->firstFrame = 1;
  h->sampleFactor = 10;
  h->maxTask = 1;
}

DZ_EXPORT int setDelay(DorvaAGIFEncoderHandle* h, int32_t ms) {
  // Integer division drops the remainder: 45 ms is stored as 4 hundredths, and anything under 10
  // ms as 0.
  h->delay = dorva::clampDelay(ms / 10);
  return 1;
}

DZ_EXPORT int setFrameRate(DorvaAGIFEncoderHandle* h, float fps) {
  if (std::isnan(fps)) return 0;
  // Zero is accepted but leaves the delay as it was, avoiding the division below.
  if (fps == 0.0f) return 1;
  h->delay = dorva::clampDelay(100.0 / static_cast<double>(fps));
  return 1;
}

DZ_EXPORT int setDispose(DorvaAGIFEncoderHandle* h, int32_t dispose) {
  if (dispose < 0) return 0;
  h->dispose = dispose;
  return 1;
}

// Once chosen, a loop extension stays: negative counts are ignored.
DZ_EXPORT int setRepeat(DorvaAGIFEncoderHandle* h, int32_t count) {
  if (!dorva::fitsField(count)) return 0;
  h->repeat = count;
  return 1;
}

DZ_EXPORT int setDither(DorvaAGIFEncoderHandle* h, int32_t on) {
  h->dither = on != 0;
  return 1;
}

DZ_EXPORT int setQuality(DorvaAGIFEncoderHandle* h, int32_t quality) {
  h->sampleFactor = quality < 1 ? 1 : (quality > dorva::kMaxSampleFactor ? dorva::kMaxSampleFactor : quality);
  // Choosing a quality also switches the handle to NeuQuant, and makePixelsTransparent then does
  // nothing.
  h->useNeuQuant = 1;
  return 1;
}

// Keying needs frames in order, which the thread-per-frame mode does not give.
DZ_EXPORT int setTransparent(DorvaAGIFEncoderHandle* h, int32_t colour) {
  if (colour == 0 && h->maxTask > 1) return 0;
  h->transparent = colour;
  return 1;
}

DZ_EXPORT int setTransparentIndex(DorvaAGIFEncoderHandle* h, int32_t index) {
  if (index < 0 || index > 255) return 0;
  h->transparentIndex = index;
  h->transparentIndexSet = 1;
  return 1;
}

DZ_EXPORT int setSize(DorvaAGIFEncoderHandle* h, int32_t width, int32_t height) {
  if (width > DORVA_MAX_FIELD || height > DORVA_MAX_FIELD) return 0;
  h->width = width < 1 ? dorva::kDefaultWidth : width;
  h->height = height < 1 ? dorva::kDefaultHeight : height;
  h->sizeSet = 1;
  if (!dorva::ensureCanvas(h, false)) {
    dorva::logFailure("setSize", 1857);
    return 0;
  }
  return 1;
}

DZ_EXPORT int setGlobalSize(DorvaAGIFEncoderHandle* h, int32_t width, int32_t height) {
  if (width > DORVA_MAX_FIELD || height > DORVA_MAX_FIELD) return 0;
  h->globalWidth = width < 1 ? dorva::kDefaultWidth : width;
  h->globalHeight = height < 1 ? dorva::kDefaultHeight : height;
  // Clearing makes keying treat every canvas pixel as unpainted, whereas setSize keeps what a
  // reused canvas holds.
  if (!dorva::ensureCanvas(h, true)) {
    dorva::logFailure("setGlobalSize", 1878);
    return 0;
  }
  return 1;
}

DZ_EXPORT int setPosition(DorvaAGIFEncoderHandle* h, int32_t x, int32_t y) {
  if (!dorva::fitsField(x) || !dorva::fitsField(y)) return 0;
  h->left = x;
  h->top = y;
  return 1;
}

// The table stays the caller's; the written colour tables hold at most 256 entries.
DZ_EXPORT int setUserTable(DorvaAGIFEncoderHandle* h, const uint8_t* table, int32_t bytes) {
  if (!table || bytes < 3 || bytes > DORVA_COLOR_TABLE_BYTES) return 0;
  // Only the pointer is kept, so the table must outlive its use by the handle.
  h->userTable = table;
  h->userTableBytes = bytes;
  return 1;
}

DZ_EXPORT int resetUserTable(DorvaAGIFEncoderHandle* h) {
  h->userTable = nullptr;
  h->userTableBytes = 0;
  return 1;
}

DZ_EXPORT int setMaxResolution(DorvaAGIFEncoderHandle* h, int32_t pixels) {
  h->maxResolution = pixels;
  return 1;
}

DZ_EXPORT int getDagifVersion(void) { return DORVA_AGIF_VERSION; }
