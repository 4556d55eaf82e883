// Public GIF entry points: frame-by-frame animation, single image, abort and the frame getters.
#include <algorithm>
#include <cstring>

#include "dorvazirk_os.h"
#include "gif/gif_internal.h"

using namespace dorvagif;

namespace {

constexpr uint32_t kColorTableBytes = 1024;

ZirkiGifDecoderInfo* gifState(ZirkDecInfo* d) {
  return d->activeKind == ZIRK_ACTIVE_GIF ? static_cast<ZirkiGifDecoderInfo*>(d->activeDecoder) : nullptr;
}

void attach(ZirkDecInfo* d, ZirkiGifDecoderInfo* g) {
  d->activeDecoder = g;
  d->activeKind = g ? ZIRK_ACTIVE_GIF : ZIRK_ACTIVE_NONE;
}

int release(ZirkDecInfo* d, ZirkiGifDecoderInfo* g, int result) {
  ZIRKI_DelGIFDecoderInfo(g);
  if (gifState(d) == g) attach(d, nullptr);
  return result;
}

// Writes screen rows [from, to) of the canvas, which the current frame does not cover.
void writeCanvasRows(ZirkiGifDecoderInfo* g, int64_t from, int64_t to) {
  const int64_t H = g->screenHeight;
  for (int64_t r = from < 0 ? 0 : from; r < to && r < H; ++r) {
    g->currentRow = static_cast<int32_t>(r);
    g->rowSource = g->canvas + static_cast<size_t>(r) * static_cast<size_t>(g->screenWidth);
    writeRow(g, g->outputStart);
  }
  g->rowSource = g->rowBuffer;
}

// Screen rows [from, to) without a frame pixel in the single-image decode: shown empty.
void writeEmptyRows(ZirkiGifDecoderInfo* g, int64_t from, int64_t to) {
  for (int32_t x = 0; x < g->screenWidth; ++x) g->rowBuffer[x] = ZIRKI_EMPTY_PIXEL;
  g->rowSource = g->rowBuffer;
  for (int64_t r = from < 0 ? 0 : from; r < to && r < g->screenHeight; ++r) {
    g->currentRow = static_cast<int32_t>(r);
    writeRow(g, g->outputStart);
  }
}

// Place in the decode order of frame row i: sequential, or the four interlace passes.
int64_t decodeOrder(const ZirkiGifDecoderInfo* g, int64_t i) {
  if (!g->interlaced) return i;
  const int64_t h = g->frameHeight, n1 = (h + 7) / 8, n2 = (h + 3) / 8, n3 = (h + 1) / 4;
  if (i % 8 == 0) return i / 8;
  if (i % 8 == 4) return n1 + i / 8;
  if (i % 4 == 2) return n1 + n2 + i / 4;
  return n1 + n2 + n3 + i / 2;
}

// A frame cut short: its rows the data never reached become zero bytes in the output.
void clearMissingRows(ZirkiGifDecoderInfo* g) {
  const int64_t H = g->screenHeight, oh = g->outputHeight, top = g->frameTop;
  for (int64_t y = 0; y < oh; ++y) {
    const int64_t r = g->oneToOne ? y : (y * H + H / 2) / oh;
    const int64_t i = r - top;
    if (i >= 0 && i < g->frameHeight && decodeOrder(g, i) >= g->rowsDone) clearOutputRow(g, static_cast<int32_t>(y));
  }
}

void reportControl(ZirkDecInfo* d, const ZirkiGifDecoderInfo* g) {
  d->gifTransparent = g->transparentFlag == 1 ? 1 : 0;
  d->gifTransIndex = g->transparentIndex;
  d->gifDispose = g->dispose;
}

// Raw-frame mode: the frame alone, packed from the output start, its rectangle reported.
void setRawFrame(ZirkDecInfo* d, ZirkiGifDecoderInfo* g) {
  const int64_t W = g->screenWidth, H = g->screenHeight, left = g->frameLeft, top = g->frameTop;
  // Clipped at the screen's right and bottom edges; a frame wholly outside is 0 wide or high.
  const int64_t cw = std::clamp<int64_t>(W - left, 0, g->frameWidth);
  const int64_t ch = std::clamp<int64_t>(H - top, 0, g->frameHeight);
  const int64_t e = elementsPerPixel(g->outputFormat), ow = g->outputWidth, oh = g->outputHeight;
  if (g->oneToOne) {
    d->gifFrameX = static_cast<int32_t>(left);
    d->gifFrameY = static_cast<int32_t>(top);
    d->gifFrameWidth = static_cast<int32_t>(cw);
    d->gifFrameHeight = static_cast<int32_t>(ch);
  } else {
    d->gifFrameWidth = static_cast<int32_t>(ow * cw / W);
    d->gifFrameHeight = static_cast<int32_t>(ch * oh / H);
    d->gifFrameX = static_cast<int32_t>(ow * left / W);
    d->gifFrameY = static_cast<int32_t>(oh * top / H);
  }
  d->gifFrameSet = 1;
  if (e) g->rowStep = static_cast<int32_t>(d->gifFrameWidth * e);
  g->writeWidth = static_cast<int32_t>(cw);
  // Nothing of a frame wholly outside the screen is written, resampled rows included.
  g->writeHeight = static_cast<int32_t>(cw > 0 ? ch : 0);
  g->frameLeft = 0;
  g->frameTop = 0;
}

// A hidden frame's data was passed over by the block scan: it has no rows to decode.
int decodeFrameData(ZirkDecInfo* d, ZirkiGifDecoderInfo* g) {
  if (g->hiddenFrame) {
    g->rowsDone = 0;
    return 1;
  }
  return ZIRKI_DecodeGIFImage(d->stream, g, g->outputStart);
}

// The first frame of a round: state, canvas and the first descriptor.
ZirkiGifDecoderInfo* startRound(ZirkDecInfo* d, uint8_t* pixels, int32_t width, int32_t height) {
  if (!d->gifColorTable) {
    d->gifColorTable = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(kColorTableBytes));
    if (!d->gifColorTable) return nullptr;
  }
  DORVAZIRK_OsMemset(d->gifColorTable, 0, kColorTableBytes);
  ZirkiGifDecoderInfo* g = ZIRKI_InitializeGIF(d, width, height, 1, pixels);
  if (!g) return nullptr;
  d->gifScreenWidth = g->outputWidth;
  d->gifScreenHeight = g->outputHeight;
  // The first frame is written over the whole screen, so no earlier rectangle applies.
  d->gifFrameX = d->gifFrameY = d->gifFrameWidth = d->gifFrameHeight = d->gifFrameSet = 0;
  if (!ZIRKI_SeekImageData(d->stream, g)) {
    ZIRKI_DelGIFDecoderInfo(g);
    return nullptr;
  }
  d->gifRepeat = g->loopCount;
  d->gifRepeatSet = g->loopCountSet;
  g->writeWidth = g->screenWidth;
  g->writeHeight = g->screenHeight;
  reportControl(d, g);
  attach(d, g);
  return g;
}

}  // namespace

DZ_EXPORT int DORVAZIRKI_DecodeAGIF(ZirkDecInfo* d, uint8_t* pixels, int32_t width, int32_t height) {
  if (!d) return 0;
  // Another decoder's state is not ours to use or release.
  if (d->activeDecoder && d->activeKind != ZIRK_ACTIVE_GIF) return 0;
  ZirkiGifDecoderInfo* g = gifState(d);
  if (!pixels || width <= 0 || height <= 0) return g ? release(d, g, 0) : 0;
  if (!g) {
    g = startRound(d, pixels, width, height);
    if (!g) return 0;
  } else {
    // Each call may bring another buffer (a bitmap locked per call), but never another size.
    if (width != g->requestWidth || height != g->requestHeight) return release(d, g, 0);
    g->outputStart = pixels + g->startOffset;
    g->rowStep = g->baseRowStep;
    if (zirkGifRawFrames(d->options)) {
      if (g->rotation != 0) return release(d, g, 0);
      setRawFrame(d, g);
    } else {
      g->writeWidth = g->screenWidth;
      g->writeHeight = g->screenHeight;
    }
    reportControl(d, g);
  }
  writeCanvasRows(g, 0, g->frameTop);
  g->currentRow = g->frameTop;
  g->frameOptions = d->options;
  g->rowSource = g->rowBuffer;
  if (!decodeFrameData(d, g)) return release(d, g, 0);
  d->gifLocalTable = g->currentTable == g->localTable ? 1 : 0;
  d->gifDelay = g->delayMs;
  d->gifColorCount = g->colorCount;
  std::memcpy(d->gifColorTable, g->rawColors, 3 * static_cast<size_t>(g->colorCount));
  writeCanvasRows(g, static_cast<int64_t>(g->frameTop) + g->frameHeight, g->screenHeight);
  if (!ZIRKI_SeekImageData(d->stream, g)) return release(d, g, 3);
  return 1;
}

DZ_EXPORT int DORVAZIRKI_DecodeGIF(ZirkDecInfo* d, uint8_t* pixels, int32_t width, int32_t height) {
  if (!d || !pixels || width <= 0 || height <= 0) return 0;
  ZirkiGifDecoderInfo* g = ZIRKI_InitializeGIF(d, width, height, 0, pixels);
  if (!g) return 0;
  if (!ZIRKI_SeekImageData(d->stream, g)) {
    ZIRKI_DelGIFDecoderInfo(g);
    return 0;
  }
  d->gifTransparent = g->transparentFlag == 1 ? 1 : 0;
  g->writeWidth = g->screenWidth;
  g->writeHeight = g->screenHeight;
  const int64_t top = g->frameTop, bottom = top + g->frameHeight;
  writeEmptyRows(g, 0, top);
  g->currentRow = g->frameTop;
  const int result = decodeFrameData(d, g);
  writeEmptyRows(g, bottom, g->screenHeight);
  if (result == 1) clearMissingRows(g);
  ZIRKI_DelGIFDecoderInfo(g);
  return result;
}

DZ_EXPORT int DORVAZIRKI_AborAGIF(ZirkDecInfo* d) {
  if (!d) return 0;
  if (ZirkiGifDecoderInfo* g = gifState(d)) release(d, g, 1);
  return 1;
}

DZ_EXPORT int32_t DORVAZIRKI_GetAGIFDelayTime(ZirkDecInfo* d) { return d ? d->gifDelay : 0; }
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFColorTableSize(ZirkDecInfo* d) { return d ? 3 * d->gifColorCount : 0; }
DZ_EXPORT uint8_t* DORVAZIRKI_GetAGIFColorTable(ZirkDecInfo* d) { return d ? d->gifColorTable : nullptr; }
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFColorTableState(ZirkDecInfo* d) { return d ? d->gifLocalTable : 0; }
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFRepeat(ZirkDecInfo* d) { return d ? d->gifRepeat : 0; }

DZ_EXPORT void DORVAZIRKI_GetCoordinate(ZirkDecInfo* d, int32_t* x, int32_t* y) {
  if (!d) return;
  if (x) *x = d->gifFrameX;
  if (y) *y = d->gifFrameY;
}

DZ_EXPORT void DORVAZIRKI_GetImageSize(ZirkDecInfo* d, int32_t* width, int32_t* height) {
  if (!d) return;
  const bool frame = d->gifFrameSet != 0 || d->gifFrameWidth != 0;
  if (width) *width = frame ? d->gifFrameWidth : d->gifScreenWidth;
  if (height) *height = frame ? d->gifFrameHeight : d->gifScreenHeight;
}

DZ_EXPORT void DORVAZIRKI_GetGlobalSize(ZirkDecInfo* d, int32_t* width, int32_t* height) {
  if (!d) return;
  if (width) *width = d->gifScreenWidth;
  if (height) *height = d->gifScreenHeight;
}

DZ_EXPORT int32_t DORVAZIRKI_GetTransparent(ZirkDecInfo* d) { return d ? d->gifTransparent : 0; }
DZ_EXPORT int32_t DORVAZIRKI_GetTransparentIndex(ZirkDecInfo* d) { return d ? d->gifTransIndex : 0; }
DZ_EXPORT int32_t DORVAZIRKI_GetDispose(ZirkDecInfo* d) { return d ? d->gifDispose : 0; }

DZ_EXPORT int DORVAZIRKI_DecodeAGIFIter(ZirkDecInfo*, uint8_t*, int32_t, int32_t) { return 0; }
DZ_EXPORT int DORVAZIRKI_AbortGIFIter(ZirkDecInfo*) { return 0; }
DZ_EXPORT int DORVAZIRKI_DecodeGIFIter(ZirkDecInfo*, uint8_t*, int32_t, int32_t) { return 0; }
DZ_EXPORT int DORVAZIRKI_DecodeGIFLine(ZirkDecInfo*, uint8_t*, int32_t, int32_t) { return 0; }
DZ_EXPORT int ZIRKI_DecodeGIFImageIter(ZirkIoStream*, ZirkiGifDecoderInfo*, uint8_t*) { return 0; }
DZ_EXPORT int ZIRKI_DecodeGIFImageLine(ZirkIoStream*, ZirkiGifDecoderInfo*, uint8_t*) { return 0; }
