// What one decoded row of each colour space holds, per column: its RGB, its Y, Cb, Cr, and the
// packed word the resampling converters accumulate (three 10-bit fields, high to low). The
// full-size writers and the resampling converters read decoded rows through these alone.
#pragma once

#include <stdint.h>

#include "jpeg/output/row_writer.h"

namespace zirkj {

inline constexpr uint32_t packWord(uint32_t hi, uint32_t mid, uint32_t lo) {
  return hi << 20 | mid << 10 | lo;
}

// Y, Cb and Cr rows of equal resolution, each already at its first sample.
struct YccRows {
  const uint8_t *y, *cb, *cr;
  const uint8_t* T;
  Rgb rgb(int32_t j) const { return yccToRgb(T, y[j], chromaTerms(cb[j], cr[j])); }
  Ycc ycc(int32_t j) const { return {y[j], cb[j], cr[j]}; }
  uint32_t word(uint32_t x) const { return packWord(y[x], cb[x], cr[x]); }
#if DZ_LANES
  Rgb16 rgb16(int32_t j) const { return yccRgb16(y + j, terms16<0>(cb + j, cr + j)); }
#endif
};

struct GrayRow {
  const uint8_t* g;
  Rgb rgb(int32_t j) const { return {g[j], g[j], g[j]}; }
  Ycc ycc(int32_t j) const { return {g[j], 128, 128}; }
  uint32_t word(uint32_t x) const { return g[x] * 0x100401u; }
#if DZ_LANES
  Rgb16 rgb16(int32_t j) const {
    const lanes::U8 v = lanes::load16(g + j);
    return {v, v, v};
  }
#endif
};

// Sources whose pixels are RGB first; their YUV comes from the 12-bit conversion and their packed
// word holds R, G, B.
template <class Derived>
struct RgbFirst {
  Ycc ycc(int32_t j) const { return rgbToYcc(static_cast<const Derived*>(this)->rgb(j)); }
  uint32_t word(uint32_t x) const {
    const Rgb c = static_cast<const Derived*>(this)->rgb(static_cast<int32_t>(x));
    return packWord(c.r, c.g, c.b);
  }
};

struct RgbRows : RgbFirst<RgbRows> {
  const uint8_t *r, *g, *b;
  RgbRows(const uint8_t* r_, const uint8_t* g_, const uint8_t* b_) : r(r_), g(g_), b(b_) {}
  Rgb rgb(int32_t j) const { return {r[j], g[j], b[j]}; }
#if DZ_LANES
  Rgb16 rgb16(int32_t j) const { return {lanes::load16(r + j), lanes::load16(g + j), lanes::load16(b + j)}; }
#endif
};

// Adobe CMYK is stored inverted: each channel times k over 255, truncated.
struct CmykRows : RgbFirst<CmykRows> {
  const uint8_t *c, *m, *y, *k;
  CmykRows(const uint8_t* c_, const uint8_t* m_, const uint8_t* y_, const uint8_t* k_)
      : c(c_), m(m_), y(y_), k(k_) {}
  Rgb rgb(int32_t j) const {
    const unsigned kk = k[j];
    return {static_cast<uint8_t>(c[j] * kk / 255u), static_cast<uint8_t>(m[j] * kk / 255u),
            static_cast<uint8_t>(y[j] * kk / 255u)};
  }
};

// YCCK: inverted YCbCr to CMY through the range table, then times k over 256.
struct YcckRows : RgbFirst<YcckRows> {
  const uint8_t *y, *cb, *cr, *k;
  const uint8_t* T;
  YcckRows(const uint8_t* y_, const uint8_t* cb_, const uint8_t* cr_, const uint8_t* k_,
           const uint8_t* T_)
      : y(y_), cb(cb_), cr(cr_), k(k_), T(T_) {}
  Rgb rgb(int32_t j) const {
    const int Y = y[j], Cb = cb[j], Cr = cr[j], K = k[j];
    const int r = T[433 - (Y + ((91881 * Cr) >> 16))];
    const int g = T[120 - (Y + ((-46802 * Cr - 22554 * Cb) >> 16))];
    const int b = T[481 - (Y + ((116130 * Cb) >> 16))];
    return {static_cast<uint8_t>((r * K) >> 8), static_cast<uint8_t>((g * K) >> 8),
            static_cast<uint8_t>((b * K) >> 8)};
  }
};

}  // namespace zirkj
