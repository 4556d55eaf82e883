// How each output format lies in the caller's buffer: the one description that the writers, the
// set-up and the tests share.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dorvazirk_context.h"

namespace zirkj {

enum class FormatKind : uint8_t {
  None,       // no layout: refused at set-up
  Packed,     // one plane, whole pixels, rotatable (0, 1, 5, 7, 8, 9)
  Gray,       // 4
  I420,       // 2
  Planar422,  // 3
  Planar440,  // 14
  Planar444,  // 15
  Yuyv,       // 17
  NV,         // 18 (V first), 19 (U first)
};

constexpr FormatKind formatKind(uint32_t format) {
  switch (format) {
    case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB888: case ZIRK_FMT_ARGB: case ZIRK_FMT_RGBA:
    case ZIRK_FMT_BGRA: case ZIRK_FMT_RGB565_GRAY_RGB: return FormatKind::Packed;
    case ZIRK_FMT_GRAY: return FormatKind::Gray;
    case ZIRK_FMT_YUV420: return FormatKind::I420;
    case ZIRK_FMT_YUV422: return FormatKind::Planar422;
    case ZIRK_FMT_YUV440: return FormatKind::Planar440;
    case ZIRK_FMT_YUV444: return FormatKind::Planar444;
    case ZIRK_FMT_YUYV: return FormatKind::Yuyv;
    case ZIRK_FMT_NV21: case ZIRK_FMT_NV12: return FormatKind::NV;
    default: return FormatKind::None;
  }
}

// A rotation (ZirkRotation) by a quarter turn either way: the image's sides exchange.
constexpr bool quarterTurn(uint32_t rotation) { return rotation == ZIRK_ROTATE_90 || rotation == ZIRK_ROTATE_270; }

// A quarter turn exchanges the buffer's sides only for the packed formats:
// the others are written unrotated from the top left, so their buffer holds the unturned image.
constexpr bool turnsBuffer(uint32_t format, uint32_t rotation) {
  return quarterTurn(rotation) && formatKind(format) == FormatKind::Packed;
}

// Bytes per pixel of the packed formats (0 for the others).
constexpr int packedBytes(uint32_t format) {
  switch (format) {
    case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB: return 2;
    case ZIRK_FMT_RGB888: return 3;
    case ZIRK_FMT_ARGB: case ZIRK_FMT_RGBA: case ZIRK_FMT_BGRA: return 4;
    default: return 0;
  }
}

// The YUV layouts whose chroma samples each serve a pair of columns (across) or of rows (down);
// a pair's chroma is that of its even pixel and its even row.
constexpr bool halvesChromaAcross(uint32_t format) {
  const FormatKind k = formatKind(format);
  return k == FormatKind::I420 || k == FormatKind::NV || k == FormatKind::Planar422 || k == FormatKind::Yuyv;
}
constexpr bool halvesChromaDown(uint32_t format) {
  const FormatKind k = formatKind(format);
  return k == FormatKind::I420 || k == FormatKind::NV || k == FormatKind::Planar440;
}

// Formats the JPEG writers produce from every source colour space. RGB888 belongs to the GIF
// path (no rotation steps are set up for it), and codes without a layout are refused.
constexpr bool jpegWritable(uint32_t format) {
  return formatKind(format) != FormatKind::None && format != ZIRK_FMT_RGB888;
}

// The buffer of an unrotated w x h image whose rows are `stride` pixels apart (stride >= w).
// rowStep is the state's row step the writers expect: bytes from one row of the first plane to
// the next. Chroma planes follow the first plane.
struct PlaneLayout {
  int64_t rowStep = 0;
  uint64_t planeBytes = 0;        // first plane (Y, or the packed pixels)
  uint64_t chromaRowBytes = 0;    // one row of U (or of the interleaved NV chroma)
  uint64_t chromaRows = 0;
  uint64_t uOffset = 0, vOffset = 0;  // from the buffer start; NV: uOffset is the chroma plane
  uint64_t totalBytes = 0;
};

constexpr PlaneLayout planeLayout(uint32_t format, uint32_t width, uint32_t height,
                                  uint32_t stride) {
  PlaneLayout l;
  const uint64_t h = height, s = stride < width ? width : stride;
  const uint64_t halfW = (s + 1) >> 1, halfH = (h + 1) >> 1;
  switch (formatKind(format)) {
    case FormatKind::None: return l;
    case FormatKind::Packed:
      l.rowStep = static_cast<int64_t>(s) * packedBytes(format);
      l.planeBytes = static_cast<uint64_t>(l.rowStep) * h;
      break;
    case FormatKind::Gray:
      l.rowStep = static_cast<int64_t>(s);
      l.planeBytes = s * h;
      break;
    case FormatKind::Yuyv:
      l.rowStep = static_cast<int64_t>((2 * s + 3) & ~uint64_t{3});
      l.planeBytes = static_cast<uint64_t>(l.rowStep) * h;
      break;
    case FormatKind::I420: l.chromaRowBytes = halfW; l.chromaRows = halfH; break;
    case FormatKind::Planar422: l.chromaRowBytes = halfW; l.chromaRows = h; break;
    case FormatKind::Planar440: l.chromaRowBytes = s; l.chromaRows = halfH; break;
    case FormatKind::Planar444: l.chromaRowBytes = s; l.chromaRows = h; break;
    case FormatKind::NV: l.chromaRowBytes = (s + 1) & ~uint64_t{1}; l.chromaRows = halfH; break;
  }
  if (l.rowStep == 0) {  // planar: Y plane of stride bytes per row, then the chroma planes
    l.rowStep = static_cast<int64_t>(s);
    l.planeBytes = s * h;
    l.uOffset = l.planeBytes;
    const uint64_t chroma = l.chromaRowBytes * l.chromaRows;
    l.vOffset = formatKind(format) == FormatKind::NV ? l.uOffset : l.uOffset + chroma;
    l.totalBytes = l.planeBytes + (formatKind(format) == FormatKind::NV ? chroma : 2 * chroma);
    return l;
  }
  l.totalBytes = l.planeBytes;
  return l;
}

// Where the writers start (byte offsets from the buffer) and how they step: an image of width x
// height pixels before rotation, at (colOffset, rowOffset) of a buffer of bufferHeight rows of
// stride pixels that holds it turned by rotation (a ZirkRotation, clockwise). Only the
// packed formats turn or take offsets; the others fill their planes from the top left.
struct Placement {
  int64_t plane0 = 0, planeU = 0, planeV = 0;
  int32_t pixelStep = 0;  // 16-bit units for the 2-byte formats, bytes otherwise
  int32_t rowStep = 0;    // bytes
};

constexpr Placement placement(uint32_t format, uint32_t rotation, uint32_t stride,
                              uint32_t bufferHeight, uint32_t width, uint32_t height,
                              uint32_t colOffset = 0, uint32_t rowOffset = 0) {
  Placement p;
  if (formatKind(format) != FormatKind::Packed) {
    const PlaneLayout l = planeLayout(format, stride, bufferHeight, stride);
    p.planeU = static_cast<int64_t>(l.uOffset);
    p.planeV = static_cast<int64_t>(l.vOffset);
    if (formatKind(format) == FormatKind::Yuyv) p.planeU = 1, p.planeV = 2;
    p.pixelStep = 1;
    p.rowStep = static_cast<int32_t>(l.rowStep);
    return p;
  }
  const int64_t b = packedBytes(format), unit = b == 2 ? 1 : b, S = stride;
  const int64_t W = width, H = height, x0 = colOffset, y0 = rowOffset;
  int64_t first = 0;
  switch (rotation & ZIRK_OPT_ROTATE_MASK) {
    case ZIRK_ROTATE_0: first = y0 * S + x0; p.pixelStep = static_cast<int32_t>(unit); p.rowStep = static_cast<int32_t>(b * S); break;
    case ZIRK_ROTATE_90:  // row r becomes column H - 1 - r
      first = y0 * S + x0 + H - 1; p.pixelStep = static_cast<int32_t>(S * unit); p.rowStep = static_cast<int32_t>(-b); break;
    case ZIRK_ROTATE_180:
      first = (y0 + H - 1) * S + x0 + W - 1; p.pixelStep = static_cast<int32_t>(-unit); p.rowStep = static_cast<int32_t>(-b * S); break;
    default:  // ZIRK_ROTATE_270: row r becomes column r, from the bottom up
      first = (y0 + W - 1) * S + x0; p.pixelStep = static_cast<int32_t>(-S * unit); p.rowStep = static_cast<int32_t>(b); break;
  }
  p.plane0 = first * b;
  return p;
}

// Region alignment classes, the state's regionAlignClass: which offset mask the region writers
// apply. Below 16 the index is a sample size (1, 2, 4, 8: the offset inside a 16-pixel MCU at
// that scale, even).
enum RegionAlignClass : uint32_t {
  kAlignHalvedChroma = 16,   // chroma halved across (4:2:0, 4:2:2): even offsets
  kAlignFullChroma = 17,     // chroma at full width (4:4:0, 4:4:4)
  kAlignFourHalved = 18,     // CMYK and YCCK, chroma halved across
  kAlignFourFull = 19,       // CMYK and YCCK at full width
  kAlignScaledHalf = 20,     // per-component IDCT scaling at 1/2; 21 at 1/4, 22 at 1/8
  kAlignScaledQuarter = 21,
  kAlignScaledEighth = 22,
};

// Offset of the region's left edge inside the first decoded MCU column, by sample size (1, 2, 4,
// 8) or by alignment class (16 to 22). Indexes outside the table give no offset.
inline constexpr int32_t kRegionMask[23] = {0, 14, 6, 0, 2, 0, 0, 0,  0,  0,  0, 0,
                                            0, 0,  0, 0, 62, 30, 63, 31, 6, 3, 1};
constexpr uint32_t regionMask(uint32_t index) {
  return index < sizeof(kRegionMask) / sizeof(kRegionMask[0])
             ? static_cast<uint32_t>(kRegionMask[index]) : 0u;
}

}  // namespace zirkj
