// The one body behind every full-size row writer: a pixel source (what a decoded row holds, as RGB
// and as Y, Cb, Cr per output pixel) written into the state's planes in the output format, then
// the planes advanced to the next output row.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <cstring>

#include "dorvazirkj_jpeg.h"
#include "jpeg/setup/pixel_layout.h"
#include "jpeg/output/pixel_runs.h"

namespace zirkj {

struct Rgb {
  uint8_t r, g, b;
};
struct Ycc {
  uint8_t y, cb, cr;
};

// The RGB-type colour conversion of YCbCr samples through the luma range-limit table T
// (indexable from -256): fixed point, arithmetic shifts, no rounding term.
struct ChromaTerms {
  int32_t r, g, b;
};
inline ChromaTerms chromaTerms(int cb, int cr) {
  cb -= 128;
  cr -= 128;
  return {(91881 * cr) >> 16, (-22554 * cb - 46802 * cr) >> 16, (116130 * cb) >> 16};
}
inline Rgb yccToRgb(const uint8_t* T, int y, ChromaTerms t) {
  return {T[y + t.r], T[y + t.g], T[y + t.b]};
}

// RGB to YUV for the YUV formats of RGB-type sources: 12-bit fixed point, no rounding.
inline Ycc rgbToYcc(Rgb p) {
  const int r = p.r, g = p.g, b = p.b;
  return {static_cast<uint8_t>((1225 * r + 2404 * g + 467 * b) >> 12),
          static_cast<uint8_t>(((-691 * r - 1357 * g + 2048 * b) >> 12) + 128),
          static_cast<uint8_t>(((2048 * r - 1715 * g - 333 * b) >> 12) + 128)};
}

// Stores of the packed formats; Unit is what one pixel step counts in bytes, Bytes the size of a
// pixel. Where lanes exist, put16 stores sixteen pixels at once.
struct Store565 {
  static constexpr ptrdiff_t kUnit = 2, kBytes = 2;
  static constexpr void put(uint8_t* p, Rgb c) {
    const unsigned v = ((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
  }
#if DZ_LANES && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  static void put16(uint8_t* p, const Rgb16& c) { store565(p, c); }
#endif
};
struct StoreRgb888 {
  static constexpr ptrdiff_t kUnit = 1, kBytes = 3;
  static constexpr void put(uint8_t* p, Rgb c) { p[0] = c.r; p[1] = c.g; p[2] = c.b; }
};
// Four bytes a pixel, opaque: red, green, blue and alpha at the byte offsets given.
template <int R, int G, int B, int A>
struct StoreOpaque4 {
  static constexpr ptrdiff_t kUnit = 1, kBytes = 4;
  static constexpr void put(uint8_t* p, Rgb c) {
    p[R] = c.r;
    p[G] = c.g;
    p[B] = c.b;
    p[A] = 255;
  }
#if DZ_LANES
  static void put16(uint8_t* p, const Rgb16& c) {
    lanes::U8 at[4];
    at[R] = c.r;
    at[G] = c.g;
    at[B] = c.b;
    at[A] = lanes::splat8(255);
    lanes::store4(p, at[0], at[1], at[2], at[3]);
  }
#endif
};
using StoreArgb = StoreOpaque4<1, 2, 3, 0>;
using StoreRgba = StoreOpaque4<0, 1, 2, 3>;
using StoreBgra = StoreOpaque4<2, 1, 0, 3>;

#if DZ_LANES
// Sixteen pixels from p on, pixel k at p + k * step: stored directly where they lie side by side,
// else built in place and copied out one by one.
template <class Store>
inline void putRun(uint8_t* p, ptrdiff_t step, const Rgb16& c) {
  constexpr ptrdiff_t n = Store::kBytes;
  if (step == n) return Store::put16(p, c);
  alignas(16) uint8_t px[kRunPixels * n];
  Store::put16(px, c);
  for (int k = 0; k < kRunPixels; ++k) std::memcpy(p + k * step, px + k * n, n);
}
#endif

// Pixel j of a row goes pixelStep units after pixel j - 1, so rotation needs nothing here.
// Sources that give sixteen pixels in lanes (rgb16) are written in runs, the rest one by one.
template <class Store, class Src>
inline void packedRow(ZirkjJpegInfo* info, const Src& src, int32_t width) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(info->pixelStep) * Store::kUnit;
  uint8_t* p = info->plane0;
  int32_t j = 0;
#if DZ_LANES
  if constexpr (requires { Store::put16(p, src.rgb16(0)); })
    for (; j + kRunPixels <= width; j += kRunPixels) putRun<Store>(p + j * step, step, src.rgb16(j));
#endif
  for (p += j * step; j < width; ++j, p += step) Store::put(p, src.rgb(j));
}

template <class Src>
inline void lumaRow(uint8_t* out, const Src& src, int32_t width) {
  for (int32_t j = 0; j < width; ++j) out[j] = src.ycc(j).y;
}

// Chroma of a pixel pair is that of its even pixel; an odd last pixel keeps its own.
template <class Src>
inline void decimatedChroma(uint8_t* u, uint8_t* v, const Src& src, int32_t width) {
  for (int32_t k = 0; 2 * k < width; ++k) {
    const Ycc c = src.ycc(2 * k);
    u[k] = c.cb;
    v[k] = c.cr;
  }
}

inline constexpr uint32_t kAnyFormat = ~0u;

// Writes one output row of `width` pixels and advances the planes and outputRow. Fixed names the
// format at compile time, or kAnyFormat to read the state's.
template <uint32_t Fixed, class Src>
inline void writeRow(ZirkjJpegInfo* info, const Src& src, int32_t width) {
  const uint32_t format = Fixed == kAnyFormat ? info->outputFormat : Fixed;
  const ptrdiff_t rowStep = info->rowStep;
  const bool evenRow = (info->outputRow & 1) == 0;
  uint8_t* y = info->plane0;
  if (width < 0 || y == nullptr) width = 0;
  switch (formatKind(format)) {
    case FormatKind::Packed:
      switch (format) {
        case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB:
          packedRow<Store565>(info, src, width); break;
        case ZIRK_FMT_RGB888: packedRow<StoreRgb888>(info, src, width); break;
        case ZIRK_FMT_ARGB: packedRow<StoreArgb>(info, src, width); break;
        case ZIRK_FMT_RGBA: packedRow<StoreRgba>(info, src, width); break;
        default: packedRow<StoreBgra>(info, src, width); break;
      }
      info->plane0 = y + rowStep;
      break;
    case FormatKind::Gray:
      lumaRow(y, src, width);
      info->plane0 = y + rowStep;
      break;
    case FormatKind::I420:
      lumaRow(y, src, width);
      info->plane0 = y + rowStep;
      if (evenRow) {
        decimatedChroma(info->planeU, info->planeV, src, width);
        info->planeU += (rowStep + 1) >> 1;
        info->planeV += (rowStep + 1) >> 1;
      }
      break;
    case FormatKind::Planar422:
      lumaRow(y, src, width);
      decimatedChroma(info->planeU, info->planeV, src, width);
      info->plane0 = y + rowStep;
      info->planeU += (rowStep + 1) >> 1;
      info->planeV += (rowStep + 1) >> 1;
      break;
    case FormatKind::Planar440:
    case FormatKind::Planar444: {
      const bool chroma = evenRow || formatKind(format) == FormatKind::Planar444;
      for (int32_t j = 0; j < width; ++j) {
        const Ycc c = src.ycc(j);
        y[j] = c.y;
        if (chroma) {
          info->planeU[j] = c.cb;
          info->planeV[j] = c.cr;
        }
      }
      info->plane0 = y + rowStep;
      if (chroma) {
        info->planeU += rowStep;
        info->planeV += rowStep;
      }
      break;
    }
    case FormatKind::Yuyv:
      for (int32_t j = 0; j < width; j += 2) {
        const Ycc c0 = src.ycc(j);
        const uint8_t y1 = j + 1 < width ? src.ycc(j + 1).y : c0.y;
        y[2 * j] = c0.y;
        y[2 * j + 1] = c0.cb;
        y[2 * j + 2] = y1;
        y[2 * j + 3] = c0.cr;
      }
      info->plane0 = y + rowStep;
      info->planeU = info->plane0 + 1;
      info->planeV = info->plane0 + 2;
      break;
    case FormatKind::NV: {
      lumaRow(y, src, width);
      info->plane0 = y + rowStep;
      if (evenRow) {
        const bool vFirst = format == ZIRK_FMT_NV21;
        uint8_t* c = info->planeU;
        for (int32_t k = 0; 2 * k < width; ++k) {
          const Ycc p = src.ycc(2 * k);
          c[2 * k] = vFirst ? p.cr : p.cb;
          c[2 * k + 1] = vFirst ? p.cb : p.cr;
        }
        info->planeU += (rowStep + 1) & ~ptrdiff_t{1};
      }
      break;
    }
    case FormatKind::None:
      // Refused at set-up; a direct caller only gets the row counted.
      info->plane0 = y + rowStep;
      break;
  }
  info->outputRow += 1;
}

// The region's left edge inside the first decoded MCU column (0 on a full decode).
inline uint32_t regionX(const ZirkjJpegInfo* info) {
  return info->decInfo ? static_cast<uint32_t>(info->decInfo->regionX) : 0u;
}
// The sample size whose mask finds the region's edge in the rows. A baseline region state's rows
// start where its scale aligns them, whatever sample size asked for it; the DC-only scales start
// them at the even edge, as 1/8 does.
inline uint32_t sampleSize(const ZirkjJpegInfo* info) {
  if (info->regionRole == ZIRKJ_ROLE_BORROWS || info->scaleMode > ZIRKJ_SCALE_EIGHTH)
    return 1u << (info->scaleMode < ZIRKJ_SCALE_EIGHTH ? info->scaleMode : ZIRKJ_SCALE_EIGHTH);
  return info->decInfo ? static_cast<uint32_t>(info->decInfo->sampleSize) : 0u;
}

}  // namespace zirkj
