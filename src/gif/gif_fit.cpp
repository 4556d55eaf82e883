// Creation of the GIF decoder state and the fitting of the screen into the caller's buffer.
#include <cstdint>
#include <cstring>

#include "dorvazirk_os.h"
#include "gif/gif_internal.h"

using namespace dorvagif;

namespace {

struct Fit {
  int32_t width, height;
  bool oneToOne;
};

// The screen W x H fitted to a request rw x rh given in image orientation.
Fit fitScreen(int64_t W, int64_t H, int64_t rw, int64_t rh, uint32_t fitMode) {
  if (fitMode == ZIRK_FIT_STRETCH) return {static_cast<int32_t>(rw), static_cast<int32_t>(rh), rw == W && rh == H};
  if (rw >= W && rh >= H) return {static_cast<int32_t>(W), static_cast<int32_t>(H), true};
  const int64_t hAtW = H * rw / W, wAtH = W * rh / H;
  int64_t ow, oh;
  if ((hAtW == rh || wAtH == rw) && rw <= W && rh <= H) {
    ow = rw;
    oh = rh;
  } else if (rw < W) {
    ow = rw;
    oh = hAtW;
    if (rh < hAtW) {
      ow = wAtH;
      oh = rh;
    }
  } else {
    ow = wAtH;
    oh = rh;
  }
  return {static_cast<int32_t>(ow), static_cast<int32_t>(oh), false};
}

constexpr uint64_t kMaxCanvasPixels = uint64_t{5000} * 5000;

template <typename T>
T* allocBytes(uint64_t bytes) {
  if (bytes == 0 || bytes > SIZE_MAX) return nullptr;
  return static_cast<T*>(DORVAZIRK_OsMalloc(static_cast<size_t>(bytes)));
}

bool fitOutput(ZirkDecInfo* d, ZirkiGifDecoderInfo* g, int32_t width, int32_t height, uint8_t* pixels) {
  const uint32_t options = d->options;
  // Raw frames are written packed from the output start, which only an unturned layout keeps
  // inside the buffer.
  g->rotation = zirkGifRawFrames(options) ? 0 : static_cast<int32_t>(zirkQuarterTurns(options));
  const bool quarter = g->rotation & 1;
  const int64_t rw = quarter ? height : width, rh = quarter ? width : height;
  const Fit fit = fitScreen(g->screenWidth, g->screenHeight, rw, rh, zirkFitMode(options));
  g->outputWidth = fit.width;
  g->outputHeight = fit.height;
  g->oneToOne = fit.oneToOne ? 1 : 0;
  int64_t bw = width, bh = height;
  if (zirkFitMode(options) == ZIRK_FIT_EXACT_BUFFER) {
    bw = quarter ? fit.height : fit.width;
    bh = quarter ? fit.width : fit.height;
  }
  g->requestWidth = width;
  g->requestHeight = height;
  const int32_t format = g->outputFormat, pixelBytes = bytesPerPixel(format);
  if (pixelBytes == 0 || fit.width == 0 || fit.height == 0) {
    g->startOffset = 0;
    g->pixelStep = g->rowStep = 0;
  } else {
    // The steps between rows and between turned pixels are a buffer row in bytes.
    if (bw * pixelBytes > INT32_MAX) return false;
    // Centred in the buffer: the image takes ow x oh, or oh x ow turned a quarter.
    const int64_t placedW = quarter ? fit.height : fit.width, placedH = quarter ? fit.width : fit.height;
    const zirkj::Placement at =
        zirkj::placement(static_cast<uint32_t>(format), static_cast<uint32_t>(g->rotation) << ZIRK_OPT_ROTATE_SHIFT,
                         static_cast<uint32_t>(bw), static_cast<uint32_t>(bh), static_cast<uint32_t>(fit.width),
                         static_cast<uint32_t>(fit.height), static_cast<uint32_t>((bw - placedW) >> 1),
                         static_cast<uint32_t>((bh - placedH) >> 1));
    g->startOffset = at.plane0;
    g->pixelStep = at.pixelStep;
    g->rowStep = at.rowStep / elementBytes(format);
  }
  g->baseRowStep = g->rowStep;
  g->outputStart = pixels + g->startOffset;
  return true;
}

bool allocateRows(ZirkiGifDecoderInfo* g) {
  const uint64_t W = static_cast<uint64_t>(g->screenWidth), H = static_cast<uint64_t>(g->screenHeight);
  // Room for the widest frame a descriptor may declare plus the longest LZW string.
  g->lineCapacity = static_cast<uint32_t>((W > 10000 ? W : 10000) + ZIRKI_LZW_CODES);
  g->lineBuffer = allocBytes<uint8_t>(g->lineCapacity);
  g->rowBuffer = allocBytes<uint32_t>(W * 4);
  if (!g->lineBuffer || !g->rowBuffer) return false;
  DORVAZIRK_OsMemset(g->lineBuffer, 0, g->lineCapacity);
  DORVAZIRK_OsMemset(g->rowBuffer, 0xFF, W * 4);
  if (g->animated) {
    // The canvas covers the whole screen, however small the frames: a header alone could claim
    // 17 GB. Screens past the largest that type detection accepts (5000 x 5000) are refused.
    if (W * H > kMaxCanvasPixels) return false;
    g->canvas = allocBytes<uint32_t>(W * H * 4);
    if (!g->canvas) return false;
    DORVAZIRK_OsMemset(g->canvas, 0xFF, static_cast<size_t>(W * H * 4));
  }
  g->rowSource = g->rowBuffer;
  return true;
}

}  // namespace

DZ_EXPORT ZirkiGifDecoderInfo* ZIRKI_InitializeGIF(ZirkDecInfo* d, int32_t width, int32_t height,
                                                   int32_t animated, uint8_t* pixels) {
  if (!d || !d->stream || !pixels || width <= 0 || height <= 0) return nullptr;
  auto* g = static_cast<ZirkiGifDecoderInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkiGifDecoderInfo)));
  if (!g) return nullptr;
  DORVAZIRK_OsMemset(g, 0, sizeof(ZirkiGifDecoderInfo));
  g->outputFormat = d->outputFormat;
  g->animated = animated ? 1 : 0;
  g->transparentIndex = -1;
  if (!ZIRKI_CreateGIFDecoderInfo(g) || !ZIRKI_ParseGIFHeader(d->stream, g) ||
      !fitOutput(d, g, width, height, pixels) || !allocateRows(g)) {
    ZIRKI_DelGIFDecoderInfo(g);
    return nullptr;
  }
  g->currentTable = g->globalTable;
  d->outputWidth = g->outputWidth;
  d->outputHeight = g->outputHeight;
  return g;
}
