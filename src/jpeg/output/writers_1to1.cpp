// Full-size writers of the gray, RGB, CMYK and YCCK colour spaces.
#include "dorvazirkj_output.h"
#include "jpeg/output/row_writer.h"

namespace zirkj {
namespace {

struct GrayRow {
  const uint8_t* g;
  Rgb rgb(int32_t j) const { return {g[j], g[j], g[j]}; }
  Ycc ycc(int32_t j) const { return {g[j], 128, 128}; }
};

// Sources whose pixels are RGB first; their YUV comes from the 12-bit conversion.
template <class Derived>
struct RgbFirst {
  Ycc ycc(int32_t j) const { return rgbToYcc(static_cast<const Derived*>(this)->rgb(j)); }
};

struct RgbRows : RgbFirst<RgbRows> {
  const uint8_t *r, *g, *b;
  RgbRows(const uint8_t* r_, const uint8_t* g_, const uint8_t* b_) : r(r_), g(g_), b(b_) {}
  Rgb rgb(int32_t j) const { return {r[j], g[j], b[j]}; }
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

uint32_t colourOffset(const ZirkjJpegInfo* info) {
  return regionX(info) & regionMask(info->regionAlignClass);
}

}  // namespace
}  // namespace zirkj

using zirkj::kAnyFormat;

void ZIRKJ_GrayWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* gray, int32_t width) {
  // A region child skips to the region's edge; a state with a region role masks by sample size.
  uint32_t offset = 0;
  if (info->decInfo && info->decInfo->isChild) {
    const uint32_t rx = zirkj::regionX(info);
    offset = rx & zirkj::regionMask(info->regionRole ? zirkj::sampleSize(info)
                                                     : info->regionAlignClass);
    if (info->outputFormat == ZIRK_FMT_GRAY) offset += rx & 1u;
  }
  zirkj::writeRow<kAnyFormat>(info, zirkj::GrayRow{gray + offset}, width);
}

void ZIRKJ_RGBWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* r, const uint8_t* g,
                              const uint8_t* b, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(info, zirkj::RgbRows{r + o, g + o, b + o}, width);
}

void ZIRKJ_CMYKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* c, const uint8_t* m,
                               const uint8_t* y, const uint8_t* k, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(info, zirkj::CmykRows{c + o, m + o, y + o, k + o}, width);
}

void ZIRKJ_YCCKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, const uint8_t* k, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(
      info, zirkj::YcckRows{y + o, cb + o, cr + o, k + o, info->rangeLimitLuma}, width);
}
