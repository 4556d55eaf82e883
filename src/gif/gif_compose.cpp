// Frame composition onto the canvas and the pixel writers of every output format.
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "gif/gif_internal.h"
#include "jpeg/output/row_writer.h"

namespace {

using dorvagif::elementBytes;
using zirkj::Rgb;

constexpr uint32_t kEmpty = ZIRKI_EMPTY_PIXEL;

inline Rgb rgbOf(uint32_t c) {
  return {static_cast<uint8_t>(c >> 20), static_cast<uint8_t>(c >> 10), static_cast<uint8_t>(c)};
}

// The shared store of each format the GIF decoder writes.
template <int F>
using StoreOf = std::conditional_t<
    F == ZIRK_FMT_RGB565, zirkj::Store565,
    std::conditional_t<F == ZIRK_FMT_RGB888, zirkj::StoreRgb888,
                       std::conditional_t<F == ZIRK_FMT_ARGB, zirkj::StoreArgb,
                                          std::conditional_t<F == ZIRK_FMT_RGBA, zirkj::StoreRgba, zirkj::StoreBgra>>>>;

// RGBA is the one format whose alpha the Java side reads: an empty pixel is transparent there.
// Elsewhere the empty word, every component bit set, shows white.
template <class Store>
inline constexpr bool kEmptyTransparent = std::is_same_v<Store, zirkj::StoreRgba>;

// How a store of two or four bytes lays out a pixel, read off the store itself, with the pixel
// taken as a little-endian number: the bits it sets whatever the colour (an opaque alpha), and
// for R, G and B how many of the component's top bits it keeps and where the lowest of them lands.
struct WordLayout {
  uint32_t fixed;
  int bits[3], low[3];
};

template <class Store>
constexpr uint32_t storedWord(Rgb c) {
  std::array<uint8_t, Store::kBytes> px{};
  Store::put(px.data(), c);
  uint32_t w = 0;
  for (size_t k = 0; k < px.size(); ++k) w |= static_cast<uint32_t>(px[k]) << (8 * k);
  return w;
}

template <class Store>
constexpr WordLayout wordLayout() {
  WordLayout l{storedWord<Store>(Rgb{0, 0, 0}), {}, {}};
  const Rgb full[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < 3; ++i) {
    const uint32_t m = storedWord<Store>(full[i]) & ~l.fixed;
    l.bits[i] = std::popcount(m);
    l.low[i] = m ? std::countr_zero(m) : 0;
  }
  return l;
}

// Shifts and masks only, so that rows of pixels vectorise.
constexpr uint32_t wordOf(const WordLayout& l, uint32_t r, uint32_t g, uint32_t b) {
  return l.fixed | (r >> (8 - l.bits[0]) << l.low[0]) | (g >> (8 - l.bits[1]) << l.low[1]) |
         (b >> (8 - l.bits[2]) << l.low[2]);
}

// The layout read off a store gives back what the store writes.
template <class Store>
constexpr bool layoutHolds() {
  constexpr WordLayout l = wordLayout<Store>();
  for (const Rgb c : {Rgb{255, 128, 7}, Rgb{1, 2, 3}, Rgb{200, 100, 50}, Rgb{255, 255, 255}})
    if (wordOf(l, c.r, c.g, c.b) != storedWord<Store>(c)) return false;
  return true;
}
static_assert(layoutHolds<zirkj::Store565>() && layoutHolds<zirkj::StoreArgb>() &&
              layoutHolds<zirkj::StoreRgba>() && layoutHolds<zirkj::StoreBgra>());

// Stores one packed colour through the shared store of its format.
template <class Store>
inline void storePixel(uint8_t* p, uint32_t c) {
  if constexpr (Store::kBytes == 2 || Store::kBytes == 4) {
    constexpr WordLayout l = wordLayout<Store>();
    uint32_t w = wordOf(l, (c >> 20) & 0xFF, (c >> 10) & 0xFF, c & 0xFF);
    if constexpr (kEmptyTransparent<Store>) w = c == kEmpty ? 0u : w;
    if constexpr (Store::kBytes == 2) {
      const uint16_t v = static_cast<uint16_t>(w);
      if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 2);
      } else {
        p[0] = static_cast<uint8_t>(v);
        p[1] = static_cast<uint8_t>(v >> 8);
      }
    } else {
      if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap32(w);
      std::memcpy(p, &w, 4);
    }
  } else {
    Store::put(p, rgbOf(c));
  }
}

// Not under ThreadSanitizer: the clones' resolver runs at load time, before its run-time exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define DZ_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define DZ_WIDE_VECTORS
#endif

// Unturned rows of 32-bit pixels lie side by side: a loop the compiler vectorises.
DZ_WIDE_VECTORS void putWords(uint8_t* dst, const uint32_t* src, int32_t count, int32_t format) {
  switch (format) {
    case ZIRK_FMT_ARGB:
      for (int32_t j = 0; j < count; ++j) storePixel<zirkj::StoreArgb>(dst + 4 * j, src[j]);
      break;
    case ZIRK_FMT_RGBA:
      for (int32_t j = 0; j < count; ++j) storePixel<zirkj::StoreRgba>(dst + 4 * j, src[j]);
      break;
    default:
      for (int32_t j = 0; j < count; ++j) storePixel<zirkj::StoreBgra>(dst + 4 * j, src[j]);
      break;
  }
}

// One output row: count source pixels in order, or W source columns sampled to count columns.
template <int F, bool Resample>
void putRow(uint8_t* dst, ptrdiff_t step, const uint32_t* src, int32_t W, int32_t count) {
  using Store = StoreOf<F>;
  constexpr ptrdiff_t kBytes = Store::kBytes;
  if constexpr (!Resample) {
    if constexpr (kBytes == 4) {
      if (step == kBytes) return putWords(dst, src, count, F);
    }
    if (step == kBytes) {
      for (int32_t j = 0; j < count; ++j) storePixel<Store>(dst + j * kBytes, src[j]);
      return;
    }
    for (int32_t j = 0; j < count; ++j, dst += step) storePixel<Store>(dst, src[j]);
  } else {
    // Column j takes source column floor((j * W + W / 2) / count), stepped without a division.
    int64_t num = W / 2, limit = count;
    int32_t x = 0;
    for (int32_t j = 0; j < count; ++j, dst += step, num += W) {
      while (num >= limit) ++x, limit += count;
      storePixel<Store>(dst, src[x]);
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
    default: return nullptr;  // formats the GIF decoder does not write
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
  const bool transparency = g->transparentFlag == 1, raw = zirkGifRawFrames(g->frameOptions);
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
