// Frame composition onto the canvas and the pixel writers of every output format.
#include <bit>
#include <cstddef>
#include <cstring>

#include "gif/gif_internal.h"

namespace {

using dorvagif::elementBytes;
using dorvagif::elementsPerPixel;

constexpr uint32_t kEmpty = ZIRKI_EMPTY_PIXEL;

inline uint32_t red(uint32_t c) { return (c >> 20) & 0xFF; }
inline uint32_t green(uint32_t c) { return (c >> 10) & 0xFF; }
inline uint32_t blue(uint32_t c) { return c & 0xFF; }

// The four bytes of a packed colour in a 32-bit format, as a word to store in memory order.
template <int F>
inline uint32_t word32(uint32_t c) {
  const uint32_t r = red(c), g = green(c), b = blue(c);
  uint32_t bytes;  // byte 0 in the low bits
  if constexpr (F == ZIRK_FMT_ARGB)
    bytes = c == kEmpty ? 0xFFFFFFFFu : 0xFFu | r << 8 | g << 16 | b << 24;
  else if constexpr (F == ZIRK_FMT_RGBA)
    bytes = c == kEmpty ? 0u : r | g << 8 | b << 16 | 0xFF000000u;
  else
    bytes = c == kEmpty ? 0xFFFFFFFFu : b | g << 8 | r << 16 | 0xFF000000u;
  if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap32(bytes);
  return bytes;
}

// Stores one packed colour as a pixel of format F.
template <int F>
inline void storePixel(uint8_t* p, uint32_t c) {
  if constexpr (F == ZIRK_FMT_RGB565) {
    const uint16_t v = c == kEmpty ? 0xFFFF
                                   : static_cast<uint16_t>((red(c) >> 3) << 11 | (green(c) >> 2) << 5 | blue(c) >> 3);
    std::memcpy(p, &v, 2);
  } else if constexpr (F == ZIRK_FMT_RGB888) {
    const bool empty = c == kEmpty;
    p[0] = empty ? 0xFF : static_cast<uint8_t>(red(c));
    p[1] = empty ? 0xFF : static_cast<uint8_t>(green(c));
    p[2] = empty ? 0xFF : static_cast<uint8_t>(blue(c));
  } else {
    const uint32_t w = word32<F>(c);
    std::memcpy(p, &w, 4);
  }
}

// Not under ThreadSanitizer: the clones' resolver runs at load time, before its run-time exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DZ_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define DZ_WIDE_VECTORS
#endif

// Unturned rows of 32-bit pixels are contiguous: a loop the compiler vectorises.
DZ_WIDE_VECTORS void putWords(uint8_t* dst, const uint32_t* src, int32_t count, int32_t format) {
  switch (format) {
    case ZIRK_FMT_ARGB:
      for (int32_t j = 0; j < count; ++j) storePixel<ZIRK_FMT_ARGB>(dst + 4 * j, src[j]);
      break;
    case ZIRK_FMT_RGBA:
      for (int32_t j = 0; j < count; ++j) storePixel<ZIRK_FMT_RGBA>(dst + 4 * j, src[j]);
      break;
    default:
      for (int32_t j = 0; j < count; ++j) storePixel<ZIRK_FMT_BGRA>(dst + 4 * j, src[j]);
      break;
  }
}

constexpr ptrdiff_t pixelSize(int F) {
  return F == ZIRK_FMT_RGB565 ? 2 : F == ZIRK_FMT_RGB888 ? 3 : 4;
}

// One output row: count source pixels in order, or W source columns sampled to count columns.
template <int F, bool Resample>
void putRow(uint8_t* dst, ptrdiff_t step, const uint32_t* src, int32_t W, int32_t count) {
  if constexpr (!Resample) {
    if constexpr (pixelSize(F) == 4) {
      if (step == 4) return putWords(dst, src, count, F);
    }
    if (step == pixelSize(F)) {
      for (int32_t j = 0; j < count; ++j) storePixel<F>(dst + j * pixelSize(F), src[j]);
      return;
    }
    for (int32_t j = 0; j < count; ++j, dst += step) storePixel<F>(dst, src[j]);
  } else {
    // Column j takes source column floor((j * W + W / 2) / count), stepped without a division.
    int64_t num = W / 2, limit = count;
    int32_t x = 0;
    for (int32_t j = 0; j < count; ++j, dst += step, num += W) {
      while (num >= limit) ++x, limit += count;
      storePixel<F>(dst, src[x]);
    }
  }
}

using RowFn = void (*)(uint8_t*, ptrdiff_t, const uint32_t*, int32_t, int32_t);

template <bool Resample>
RowFn rowWriter(int32_t format) {
  switch (format) {
    case ZIRK_FMT_RGB565: return putRow<ZIRK_FMT_RGB565, Resample>;
    case ZIRK_FMT_RGB888: return putRow<ZIRK_FMT_RGB888, Resample>;
    case ZIRK_FMT_ARGB: return putRow<ZIRK_FMT_ARGB, Resample>;
    case ZIRK_FMT_RGBA: return putRow<ZIRK_FMT_RGBA, Resample>;
    case ZIRK_FMT_BGRA: return putRow<ZIRK_FMT_BGRA, Resample>;
    default: return nullptr;
  }
}

inline uint8_t* outputRow(const ZirkiGifDecoderInfo* g, uint8_t* pixels, int64_t y) {
  return pixels + y * g->rowStep * elementBytes(g->outputFormat);
}
inline ptrdiff_t pixelBytes(const ZirkiGifDecoderInfo* g) {
  return static_cast<ptrdiff_t>(g->pixelStep) * elementBytes(g->outputFormat);
}

// Screen row currentRow of rowSource, unscaled, as far as writeWidth and writeHeight reach.
void writeUnscaled(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  const RowFn put = rowWriter<false>(g->outputFormat);
  const int32_t r = g->currentRow;
  if (!put || r < 0 || r >= g->writeHeight || r >= g->screenHeight) return;
  const int32_t count = g->writeWidth < g->screenWidth ? g->writeWidth : g->screenWidth;
  put(outputRow(g, pixels, r), pixelBytes(g), g->rowSource, g->screenWidth, count);
}

// Screen row currentRow of rowSource into every fitted row that samples it.
void writeResampled(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  const RowFn put = rowWriter<true>(g->outputFormat);
  const int64_t r = g->currentRow, H = g->screenHeight, oh = g->outputHeight;
  if (!put || r < 0 || r >= g->writeHeight || r >= H || g->outputWidth <= 0) return;
  // Row y takes screen row floor((y * H + H / 2) / oh): e tracks y * H + H / 2 - r * oh.
  int64_t y = r * oh / H, e = H / 2 - (r * oh) % H;
  if (e < 0) ++y, e += H;
  for (; e >= 0 && e < oh; ++y, e += H)
    put(outputRow(g, pixels, y), pixelBytes(g), g->rowSource, g->screenWidth, g->outputWidth);
}

// Visible columns of the frame in screen row coordinates.
inline int32_t visibleWidth(const ZirkiGifDecoderInfo* g) {
  const int64_t left = g->frameLeft, room = g->screenWidth - left;
  if (left < 0 || room <= 0) return 0;
  return g->frameWidth < room ? g->frameWidth : static_cast<int32_t>(room);
}

}  // namespace

namespace dorvagif {

void composeRow(ZirkiGifDecoderInfo* g, const uint8_t* indices) {
  const int32_t W = g->screenWidth, r = g->currentRow;
  if (r < 0 || r >= g->screenHeight) return;
  uint32_t* canvas = g->canvas + static_cast<size_t>(r) * static_cast<size_t>(W);
  uint32_t* row = g->rowSource;
  const int32_t cw = visibleWidth(g), left = cw ? g->frameLeft : 0;
  std::memcpy(row, canvas, sizeof(uint32_t) * static_cast<size_t>(W));
  const uint32_t* table = g->currentTable;
  const bool transparency = g->transparentFlag == 1, raw = isRawFrameMode(g->frameOptions);
  const uint32_t key = static_cast<uint32_t>(g->transparentIndex);
  uint32_t* out = row + left;
  uint32_t* keep = canvas + left;
  if (!transparency) {
    if (g->dispose == 2) {
      const uint32_t background = g->globalTable[g->backgroundIndex & 0xFF];
      for (int32_t x = 0; x < cw; ++x) out[x] = table[indices[x]], keep[x] = background;
    } else if (g->dispose == 3) {
      for (int32_t x = 0; x < cw; ++x) out[x] = table[indices[x]];
    } else {
      for (int32_t x = 0; x < cw; ++x) out[x] = keep[x] = table[indices[x]];
    }
    return;
  }
  // With transparency: a transparent pixel shows the canvas (nothing in raw-frame mode unless
  // the frame restores the previous canvas); the canvas keeps what the disposal asks for.
  const bool showCanvas = !raw || g->dispose == 3;
  for (int32_t x = 0; x < cw; ++x) {
    const uint32_t i = indices[x];
    const bool clear = i == key;
    const uint32_t colour = table[i];
    out[x] = clear ? (showCanvas ? keep[x] : kEmpty) : colour;
    if (g->dispose == 2)
      keep[x] = kEmpty;
    else if (g->dispose != 3 && !clear && !raw)
      keep[x] = colour;
  }
}

void expandRow(ZirkiGifDecoderInfo* g, const uint8_t* indices) {
  uint32_t* row = g->rowBuffer;
  const int32_t W = g->screenWidth, cw = visibleWidth(g), left = cw ? g->frameLeft : 0;
  for (int32_t x = 0; x < W; ++x) row[x] = kEmpty;
  for (int32_t x = 0; x < cw; ++x) row[left + x] = g->currentTable[indices[x]];
  g->rowSource = row;
}

bool writeRow(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (g->interlacePass < 0 || g->interlacePass > 4) return false;
  if (g->currentRow >= g->screenHeight) return true;
  if (g->oneToOne)
    writeUnscaled(g, pixels);
  else
    writeResampled(g, pixels);
  return true;
}

void advanceRow(ZirkiGifDecoderInfo* g) {
  if (g->interlacePass == 0) {
    ++g->currentRow;
    return;
  }
  static constexpr int32_t kStep[5] = {0, 8, 8, 4, 2};
  static constexpr int32_t kStart[5] = {0, 0, 4, 2, 1};
  const int64_t top = g->frameTop, end = top + g->frameHeight;
  int64_t row = static_cast<int64_t>(g->currentRow) + kStep[g->interlacePass];
  // A finished pass hands over to the next one that has a row in this frame.
  while (row >= end && g->interlacePass != 0) {
    g->interlacePass = g->interlacePass == 4 ? 0 : g->interlacePass + 1;
    if (g->interlacePass != 0) row = top + kStart[g->interlacePass];
  }
  g->currentRow = row > INT32_MAX ? INT32_MAX : static_cast<int32_t>(row);
}

void clearOutputRow(ZirkiGifDecoderInfo* g, int32_t y) {
  const int32_t bytes = bytesPerPixel(g->outputFormat);
  if (bytes == 0 || y < 0 || y >= g->outputHeight) return;
  uint8_t* p = outputRow(g, g->outputStart, y);
  for (int32_t j = 0; j < g->outputWidth; ++j, p += pixelBytes(g)) std::memset(p, 0, static_cast<size_t>(bytes));
}

}  // namespace dorvagif

using namespace dorvagif;

DZ_EXPORT int ZIRKI_MakeFrameLineBuffer(ZirkiGifDecoderInfo* g) {
  if (g && g->canvas) composeRow(g, g->lineBuffer);
  return 1;
}

DZ_EXPORT int ZIRKI_WriteTheLine(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (!g || !writeRow(g, pixels)) return 0;
  advanceRow(g);
  return 1;
}

DZ_EXPORT int ZIRKI_WriteAGIFOneToOneRow(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (g) writeUnscaled(g, pixels);
  return 1;
}

DZ_EXPORT int ZIRKI_DownsizeAGIFRow(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (g) writeResampled(g, pixels);
  return 1;
}

DZ_EXPORT int ZIRKI_WriteGIFOneToOneRow(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (!g) return 1;
  expandRow(g, g->lineBuffer);
  writeUnscaled(g, pixels);
  return 1;
}

DZ_EXPORT int ZIRKI_DownsizeGIFRow(ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (!g) return 1;
  expandRow(g, g->lineBuffer);
  writeResampled(g, pixels);
  return 1;
}
