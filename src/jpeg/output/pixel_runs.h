// Runs of sixteen pixels in vector lanes: the YCbCr colour conversion and the packed stores.
// Each lane computes the same integer expressions as the scalar writers, so the bytes are the same.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "jpeg/output/lanes.h"

#if DZ_LANES
namespace zirkj {

inline constexpr int32_t kRunPixels = 16;

// The R, G and B bytes of sixteen pixels.
struct Rgb16 {
  lanes::U8 r, g, b;
};

// The chroma terms of sixteen pixels, as two halves of eight lanes.
struct Terms16 {
  lanes::I16 r[2], g[2], b[2];
};

// The scalar terms (91881 cr) >> 16, (-22554 cb - 46802 cr) >> 16 and (116130 cb) >> 16 with the
// factors split into a multiple of 2^16 and a 16-bit rest: the multiple adds whole units that
// the shift cannot round, so the results are exact.
inline void chromaTerms8(lanes::I16 cb, lanes::I16 cr, lanes::I16& r, lanes::I16& g, lanes::I16& b) {
  using namespace lanes;
  const I16 u = cb - splat(128), v = cr - splat(128);
  r = v + mulHigh<26345>(v);                      // 91881 = 2^16 + 26345
  g = mulAddHigh<-22554, 18734>(u, v) - v;        // -46802 = 18734 - 2^16
  b = u + u + mulHigh<-14942>(u);                 // 116130 = 2^17 - 14942
}

// Terms of the pixels over sixteen chroma samples (Shift 0) or eight, each covering two (Shift 1).
template <int Shift>
inline Terms16 terms16(const uint8_t* cb, const uint8_t* cr) {
  using namespace lanes;
  Terms16 t;
  if constexpr (Shift == 1) {
    I16 r, g, b;
    chromaTerms8(load8(cb), load8(cr), r, g, b);
    t.r[0] = doubleLow(r), t.r[1] = doubleHigh(r);
    t.g[0] = doubleLow(g), t.g[1] = doubleHigh(g);
    t.b[0] = doubleLow(b), t.b[1] = doubleHigh(b);
  } else {
    const U8 u = load16(cb), v = load16(cr);
    chromaTerms8(widenLow(u), widenLow(v), t.r[0], t.g[0], t.b[0]);
    chromaTerms8(widenHigh(u), widenHigh(v), t.r[1], t.g[1], t.b[1]);
  }
  return t;
}

// Luma plus terms, clamped to 0..255: over the whole range of the sums (-227..480) the luma range-limit
// table is exactly that clamp.
inline Rgb16 yccRgb16(const uint8_t* y, const Terms16& t) {
  using namespace lanes;
  const U8 l = load16(y);
  const I16 lo = widenLow(l), hi = widenHigh(l);
  return {narrowClamped(lo + t.r[0], hi + t.r[1]), narrowClamped(lo + t.g[0], hi + t.g[1]),
          narrowClamped(lo + t.b[0], hi + t.b[1])};
}

// Sixteen RGB565 pixels, little-endian.
inline void store565(uint8_t* p, const Rgb16& c) {
  using namespace lanes;
  const auto pack = [](I16 r, I16 g, I16 b) {
    return shiftLeft<8>(r & splat(0xF8)) | shiftLeft<3>(g & splat(0xFC)) | shiftRightLogical<3>(b);
  };
  store16(p, pack(widenLow(c.r), widenLow(c.g), widenLow(c.b)));
  store16(p + 16, pack(widenHigh(c.r), widenHigh(c.g), widenHigh(c.b)));
}

}  // namespace zirkj
#endif
