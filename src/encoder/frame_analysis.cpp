// Frame analysis: palette and indices by NeuQuant or Wu, and the transparency rules of each mode.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dorva_agif_encoder.h"
#include "dorva_quantizers.h"
#include "encoder/encoder_log.h"
#include "encoder/frame_task.h"
#include "encoder/threadpool.h"
#include "encoder/wu_scratch.h"

namespace dorva {
namespace {

// Turns one frame's converted pixels into a colour table, one palette index per pixel and a record
// of which entries are used. analyzePixels checks the handle, sizes the index buffer and applies
// the keying step, then passes the frame to neuQuantFrame or wuFrame. Both leave their results in
// the handle and give up convertedPixels, so getImagePixels must run again before the next frame.
// findClosest relies on the table and the used entries, so it follows the quantizer.
constexpr int32_t kLastIndex = 255;

// The transparent field selects the mode: 0 is keying, -1 turns transparency off, and other values
// are colour mode.
bool keying(const DorvaAGIFEncoderHandle* h) { return h->transparent == 0; }
bool colourMode(const DorvaAGIFEncoderHandle* h) { return h->transparent != 0 && h->transparent != -1; }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

bool neuQuantFrame(DorvaAGIFEncoderHandle* h, int32_t format, size_t count) {
  std::unique_ptr<DorvaNeuQuant, FreeDeleter> net(static_cast<DorvaNeuQuant*>(std::malloc(sizeof(DorvaNeuQuant))));
  if (!net) {
    logFailure("analyzePixels", 982);
    releaseConverted(h);
    return false;
  }
  // The network owns the converted pixels from here on and releases them when finished.
  uint8_t* picture = h->convertedPixels;
  // Cleared at once, so that a later releaseConverted cannot free the buffer a second time.
  h->convertedPixels = nullptr;
  const int32_t bytes = static_cast<int32_t>(count * 3);
  bool ok;
  if (h->userTable) {
    // The table's entry count sets the network size: 384 bytes give 128 colours.
    ok = initNeuQuant(net.get(), picture, bytes, h->sampleFactor, h->userTableBytes / 3) == 1;
    h->colorTable = ok ? getUserPalette(h, net.get()) : nullptr;
    if (!h->colorTable) logFailure("analyzePixels", 993);
    ok = h->colorTable != nullptr;
    h->colorTableBytes = ok ? h->userTableBytes : 0;
  } else {
    ok = initNeuQuant(net.get(), picture, bytes, h->sampleFactor, DORVA_NQ_MAX_NET) == 1;
    h->colorTable = ok ? process(net.get()) : nullptr;
    ok = h->colorTable != nullptr;
    h->colorTableBytes = ok ? net->netSize * 3 : 0;
  }
  if (ok) {
    if (colourMode(h) && format == DORVA_FORMAT_RGBA_8888 && h->transparentIndexSet == 0)
      h->transparentIndex = kLastIndex;
    const uint8_t* bgr = picture;
    const int32_t clear = h->transparentIndexSet == 1 ? h->transparentIndex : kLastIndex;
    for (size_t i = 0; i < count; ++i, bgr += 3) {
      int32_t index;
      if (h->transparent == -1)
        index = map(net.get(), bgr[0], bgr[1], bgr[2]);
      else if (format == DORVA_FORMAT_RGB_565 || h->pixels[4 * i + 3] != 0)
        index = map_tr(net.get(), bgr[0], bgr[1], bgr[2], h->transparentIndex);
      else
        index = clear;
      // Keeps the index inside entryUsed and one byte; -1 would become 255.
      index &= 0xFF;
      h->entryUsed[index] = 1;
      h->indexedPixels[i] = static_cast<uint8_t>(index);
    }
  }
  finishNeuQuant(net.get());
  return ok;
}

// The quantizer record of the calling thread, kept for its next frame: its 1.3 MB of histograms,
// allocated afresh, would fault in their pages again for every frame, on every worker at once.
// A pool worker keeps the per-pixel arrays as well (the largest frame's), until the pool ends.
struct WuWorkspace {
  std::unique_ptr<DorvaWuQuant, FreeDeleter> record;
  std::unique_ptr<uint16_t, FreeDeleter> cells;
  std::unique_ptr<uint8_t, FreeDeleter> indices;
  int64_t capacity = 0;  // pixels the arrays hold
};
thread_local WuWorkspace workspace;

// Null when the record cannot be allocated.
DorvaWuQuant* threadWuRecord() {
  // The memory is uninitialised at first and holds the previous frame's values later, so startWu
  // has to run before any field is read.
  if (!workspace.record) workspace.record.reset(static_cast<DorvaWuQuant*>(std::malloc(sizeof(DorvaWuQuant))));
  return workspace.record.get();
}

// initWuQuant's work; on a pool worker with the kept arrays, which need no clearing: the
// quantizer writes every entry before it reads it.
bool startWu(DorvaWuQuant* wu, const DorvaAGIFEncoderHandle* h) {
  if (!onPoolWorker()) return initWuQuant(wu, h->width, h->height, h->convertedPixels) == 1;
  if (!clearWuQuant(wu, h->width, h->height, h->convertedPixels)) return false;
  WuWorkspace& w = workspace;
  const int64_t count = wu->pixelCount;
  if (count > w.capacity) {
    // Both arrays go before the larger ones are allocated, which keeps the peak low; their
    // contents are not needed. Capacity drops to 0 first, so a failed allocation makes the
    // thread's next frame try again.
    w.cells.reset();
    w.indices.reset();
    w.capacity = 0;
    w.cells.reset(static_cast<uint16_t*>(std::malloc(size_t(count) * sizeof(uint16_t))));
    w.indices.reset(static_cast<uint8_t*>(std::malloc(size_t(count))));
    if (!w.cells || !w.indices) {
      logFailure("initWuQuant", 84);
      w.cells.reset();
      w.indices.reset();
      return false;
    }
    w.capacity = count;
  }
  wu->cellOfPixel = w.cells.get();
  wu->indexOut = w.indices.get();
  return true;
}

// destroyWuQuant, leaving the kept arrays to the workspace.
void endWu(DorvaWuQuant* wu) {
  // Comparing pointers settles ownership for each array: one made by initWuQuant differs from the
  // workspace's and stays in the record for destroyWuQuant.
  if (wu->cellOfPixel == workspace.cells.get()) wu->cellOfPixel = nullptr;
  if (wu->indexOut == workspace.indices.get()) wu->indexOut = nullptr;
  destroyWuQuant(wu);
}

bool wuFrame(DorvaAGIFEncoderHandle* h, int32_t format, size_t count) {
  DorvaWuQuant* const wu = threadWuRecord();
  if (!wu) {
    logFailure("analyzePixels", 864);
    releaseConverted(h);
    return false;
  }
  bool ok = startWu(wu, h);
  const uint8_t* indices = nullptr;
  if (ok) {
    // The first frame has no earlier picture to be keyed against.
    wu->keyed = keying(h) && h->firstFrame == 0;
    wu->dither = h->dither;
    wu->transparent = h->transparent;
    indices = WuQuantizer(wu);
    ok = indices != nullptr;
  }
  if (ok) {
    h->colorTable = static_cast<uint8_t*>(std::malloc(DORVA_COLOR_TABLE_BYTES));
    if (!h->colorTable) {
      logFailure("analyzePixels", 901);
      ok = false;
    }
  }
  if (ok) {
    for (int k = 0; k < 256; ++k) {
      h->colorTable[3 * k] = wu->lutR[k];
      h->colorTable[3 * k + 1] = wu->lutG[k];
      h->colorTable[3 * k + 2] = wu->lutB[k];
    }
    h->colorTableBytes = DORVA_COLOR_TABLE_BYTES;
    // Copied before endWu, after which the quantizer's arrays may be freed or reused by this
    // thread's next frame.
    std::memcpy(h->indexedPixels, indices, count);
    if (keying(h) || colourMode(h)) h->transparentIndex = wu->transparentIndexOut;
    if (colourMode(h) && format == DORVA_FORMAT_RGBA_8888) {
      // Clear pixels take the transparent index, and no opaque pixel may.
      const int32_t clear = h->transparentIndex;
      // An opaque pixel that landed on the transparent index moves to a neighbouring entry: with
      // index 255 it becomes 254, with index 0 it becomes 1.
      for (size_t i = 0; i < count; ++i) {
        uint8_t& index = h->indexedPixels[i];
        if (h->framePixels[4 * i + 3] == 0)
          index = static_cast<uint8_t>(clear);
        else if (index == clear)
          index = static_cast<uint8_t>(index == 0 ? 1 : index - 1);
      }
    }
    // Marked only after the remapping above, so the flags match the final indices.
    for (size_t i = 0; i < count; ++i) h->entryUsed[h->indexedPixels[i]] = 1;
    if (keying(h)) updateOnScreenPixels(h, h->firstFrame);
  }
  endWu(wu);
  // For RGBA_8888 the converted pixels are the frame's own pixels, so this only forgets them; an
  // RGB_565 conversion is freed.
  releaseConverted(h);
  return ok;
}

}  // namespace
}  // namespace dorva

// Returns 1 with table, indices and used entries filled, or 0 with no colour table. The index
// buffer survives a failure and is reused.
DZ_EXPORT int analyzePixels(DorvaAGIFEncoderHandle* h, int32_t format) {
  std::free(h->colorTable);
  h->colorTable = nullptr;
  h->colorTableBytes = 0;
  const size_t count = dorva::frameFits(h) ? size_t(h->width) * size_t(h->height) : 0;
  // convertedBytes counts three bytes per pixel even for Wu's four-byte input, so a 10 x 10 frame
  // must show 300. A size changed since getImagePixels is refused here.
  if (!h->convertedPixels || !h->pixels || dorva::bytesPerPixel(format) == 0 || count == 0 ||
      h->convertedBytes != int64_t(count) * 3) {
    dorva::releaseConverted(h);
    return 0;
  }
  // The buffer only grows. When realloc fails, the old one stays valid in the handle with its
  // capacity unchanged.
  if (!h->indexedPixels || int64_t(count) > h->indexedCapacity) {
    auto* grown = static_cast<uint8_t*>(std::realloc(h->indexedPixels, count));
    if (!grown) {
      dorva::logFailure("analyzePixels", h->indexedPixels ? 836 : 823);
      dorva::releaseConverted(h);
      return 0;
    }
    h->indexedPixels = grown;
    h->indexedCapacity = int64_t(count);
  }

  if (dorva::keying(h)) {
    if (h->firstFrame == 1) {
      if (h->globalWidth == 0) h->globalWidth = h->width;
      if (h->globalHeight == 0) h->globalHeight = h->height;
    } else {
      // Must precede quantizing, because it changes the pixels the palette is built from.
      makePixelsTransparent(h, static_cast<int32_t>(count));
    }
  }
  // The quantizers only set flags, so those of the previous frame have to go first.
  std::memset(h->entryUsed, 0, sizeof h->entryUsed);

  const bool ok = h->useNeuQuant ? dorva::neuQuantFrame(h, format, count) : dorva::wuFrame(h, format, count);
  h->convertedPixels = nullptr;
  if (!ok) {
    std::free(h->colorTable);
    h->colorTable = nullptr;
    h->colorTableBytes = 0;
    return 0;
  }
  h->colorDepth = 8;
  // In a GIF size field, 7 means 2^(7+1) = 256 entries.
  h->paletteSizeCode = 7;
  // Without alpha, the transparent entry is the used one nearest to the requested colour.
  if (dorva::colourMode(h) && format == DORVA_FORMAT_RGB_565) h->transparentIndex = findClosest(h, h->transparent);
  return 1;
}

DZ_EXPORT int findClosest(DorvaAGIFEncoderHandle* h, int32_t colour) {
  if (!h->colorTable) return -1;
  if (h->colorTableBytes < 1) return 0;
  const int r = (colour >> 16) & 255, g = (colour >> 8) & 255, b = colour & 255;
  // The start value exceeds the largest squared distance, 3 * 255 * 255 = 195075, so the first
  // used entry is always taken. The strict comparison keeps the earlier entry on a tie, and 0 is
  // returned when none is used.
  int best = 0, dmin = 0x1000000;
  const int entries = std::min(h->colorTableBytes / 3, 256);
  for (int i = 0; i < entries; ++i) {
    const int dr = r - h->colorTable[3 * i], dg = g - h->colorTable[3 * i + 1], db = b - h->colorTable[3 * i + 2];
    // Colour 0x102030 is (16, 32, 48); against entry (18, 32, 45) the distance is 4 + 0 + 9 = 13.
    const int d = dr * dr + dg * dg + db * db;
    if (h->entryUsed[i] && d < dmin) {
      best = i;
      dmin = d;
    }
  }
  return best;
}

// Nearest palette entry by the sum of component distances; the later entry wins a tie.
DZ_EXPORT int findColor(DorvaAGIFEncoderHandle* h, const uint8_t* rgb) {
  if (!h->colorTable || !rgb) return -1;
  const bool keyed = h->transparent != -1;
  if (keyed && rgb[0] == ((h->transparent >> 24) & 255) && rgb[1] == ((h->transparent >> 16) & 255) &&
      rgb[2] == ((h->transparent >> 8) & 255))
    return h->transparentIndex;
  int best = 0, dmin = 195075;
  const int entries = std::min(h->colorTableBytes / 3, 256);
  for (int i = 0; i < entries; ++i) {
    // Skipped so that an ordinary colour does not resolve to the transparent entry.
    if (keyed && i == h->transparentIndex) continue;
    const int d = std::abs(rgb[0] - h->colorTable[3 * i]) + std::abs(rgb[1] - h->colorTable[3 * i + 1]) +
                  std::abs(rgb[2] - h->colorTable[3 * i + 2]);
    if (d <= dmin) {
      best = i;
      dmin = d;
    }
  }
  return best;
}

// Running sums of (R << 16) + (G << 8) + B over three-byte pixels; the caller frees the array.
DZ_EXPORT int32_t* getImageData(void*, const uint8_t* rgb, int32_t maxPixels, int32_t width, int32_t height) {
  if (!rgb) return nullptr;
  // Negative sides count as 0, and the 64-bit product cannot overflow before it is capped at
  // maxPixels.
  int64_t count = int64_t(width < 0 ? 0 : width) * (height < 0 ? 0 : height);
  if (count > maxPixels) count = maxPixels < 0 ? 0 : maxPixels;
  // At least one entry is allocated, so an empty image still yields a pointer and null keeps
  // meaning failure.
  auto* out = static_cast<int32_t*>(std::malloc(size_t(count > 0 ? count : 1) * sizeof(int32_t)));
  if (!out) return nullptr;
  uint32_t sum = 0;  // wraps like the 32-bit entries it fills
  for (int64_t i = 0; i < count; ++i, rgb += 3) {
    // Pixels (1, 2, 3) and (0, 0, 5) give 66051 and then 66056; subtracting neighbouring entries
    // recovers a pixel.
    sum += (uint32_t(rgb[0]) << 16) + (uint32_t(rgb[1]) << 8) + rgb[2];
    out[i] = static_cast<int32_t>(sum);
  }
  return out;
}
