// Inter-frame keying: pixels that did not change since what the viewer shows become the key
// colour, and the canvas remembers what the viewer shows after each frame.
#include <algorithm>
#include <cstdlib>

#include "dorva_agif_encoder.h"
#include "encoder/canvas.h"
#include "encoder/encoder_log.h"

namespace dorva {
namespace {

constexpr int kTolerance = 7;   // a change this small does not show
constexpr uint8_t kKey = 255;   // the key colour (255, 255, 255) falls in the key cell
constexpr uint8_t kBelowKey = 247;

// The part of the frame that lies on the logical screen (and the canvas), in frame pixels.
struct Overlap {
  int32_t columns = 0, rows = 0;
};

Overlap overlapOf(const DorvaAGIFEncoderHandle* h) {
  if (!h->onScreenPixels || h->left < 0 || h->top < 0) return {};
  const int32_t screenW = std::min(screenWidth(h), h->canvasWidth);
  const int32_t screenH = std::min(screenHeight(h), h->canvasHeight);
  const int32_t columns = std::min(h->width, screenW - h->left);
  const int32_t rows = std::min(h->height, screenH - h->top);
  if (columns < 1 || rows < 1) return {};
  return {columns, rows};
}

// Canvas pixel under frame pixel (x, y); the canvas rows are canvasWidth long.
uint8_t* canvasAt(const DorvaAGIFEncoderHandle* h, int32_t x, int32_t y) {
  return h->onScreenPixels + (size_t(h->top + y) * size_t(h->canvasWidth) + size_t(h->left + x)) * 4u;
}

bool near(uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= kTolerance; }

}  // namespace
}  // namespace dorva

// Over the Wu input (R, G, B, A per pixel). A canvas pixel never painted (A = 0) is never keyed,
// wherever the frame lies: the viewer shows nothing there to keep.
DZ_EXPORT void makePixelsTransparent(DorvaAGIFEncoderHandle* h, int32_t) {
  if (!h->convertedPixels || h->useNeuQuant) return;
  const dorva::Overlap area = dorva::overlapOf(h);
  for (int32_t y = 0; y < area.rows; ++y) {
    uint8_t* p = h->convertedPixels + size_t(y) * size_t(h->width) * 4u;
    for (int32_t x = 0; x < area.columns; ++x, p += 4) {
      const uint8_t* c = dorva::canvasAt(h, x, y);
      if (c[3] != 0 && dorva::near(c[0], p[0]) && dorva::near(c[1], p[1]) && dorva::near(c[2], p[2])) {
        p[0] = p[1] = p[2] = dorva::kKey;
      } else if (p[0] >= 248 && p[1] >= 248 && p[2] >= 248) {
        // A changed near-white pixel must not fall into the key cell.
        p[1] = p[2] = dorva::kBelowKey;
      }
    }
  }
}

// Paints the frame's palette colours into the canvas: the key frame whole, later frames except
// their transparent pixels.
DZ_EXPORT int updateOnScreenPixels(DorvaAGIFEncoderHandle* h, int32_t full) {
  if (full) {
    if (!dorva::ensureCanvas(h, false)) {
      dorva::logFailure("updateOnScreenPixels", 2110);
      return 0;
    }
  } else if (!h->onScreenPixels) {
    return 0;
  }
  if (!h->indexedPixels || !h->colorTable) return 0;
  const dorva::Overlap area = dorva::overlapOf(h);
  for (int32_t y = 0; y < area.rows; ++y) {
    const uint8_t* index = h->indexedPixels + size_t(y) * size_t(h->width);
    for (int32_t x = 0; x < area.columns; ++x) {
      const int32_t i = index[x];
      if (!full && i == h->transparentIndex) continue;
      uint8_t* c = dorva::canvasAt(h, x, y);
      const bool known = 3 * i + 2 < h->colorTableBytes;
      c[0] = known ? h->colorTable[3 * i] : 0;
      c[1] = known ? h->colorTable[3 * i + 1] : 0;
      c[2] = known ? h->colorTable[3 * i + 2] : 0;
      c[3] = 255;
    }
  }
  return 1;
}
