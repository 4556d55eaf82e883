// YCbCr full-size writers: the 1:1 writer over upsampled rows, and the merged writers that take
// raw chroma rows and replicate each chroma sample over the luma samples it covers.
#include "dorvazirkj_output.h"
#include "jpeg/output/sample_rows.h"

namespace zirkj {
namespace {

// A luma row with chroma at half (Shift 1) or full (Shift 0) horizontal resolution; luma sample
// s0 + j is output pixel j and takes chroma sample (s0 + j) >> Shift.
template <int Shift>
struct MergedRow {
  const uint8_t *y, *cb, *cr;
  uint32_t s0;
  const uint8_t* T;
  Rgb rgb(int32_t j) const {
    const uint32_t s = s0 + static_cast<uint32_t>(j), c = s >> Shift;
    return yccToRgb(T, y[s], chromaTerms(cb[c], cr[c]));
  }
  Ycc ycc(int32_t j) const {
    const uint32_t s = s0 + static_cast<uint32_t>(j), c = s >> Shift;
    return {y[s], cb[c], cr[c]};
  }
};

// The packed formats: each chroma sample's terms are computed once and reused for the one or two
// luma columns and the one or two rows it covers; rows[1] is null for a single row.
template <class Store, int Shift>
void mergedPacked(ZirkjJpegInfo* info, const uint8_t* const rows[2], const uint8_t* cb,
                  const uint8_t* cr, uint32_t s0, int32_t width) {
  const ptrdiff_t step = static_cast<ptrdiff_t>(info->pixelStep) * Store::kUnit;
  const ptrdiff_t rowStep = info->rowStep;
  const uint8_t* T = info->rangeLimitLuma;
  const uint8_t* y0 = rows[0] + s0;
  const uint8_t* y1 = rows[1] ? rows[1] + s0 : nullptr;
  uint8_t* p = info->plane0;
  const auto put = [&](int32_t j, ChromaTerms t) {
    Store::put(p + j * step, yccToRgb(T, y0[j], t));
    if (y1) Store::put(p + j * step + rowStep, yccToRgb(T, y1[j], t));
  };
  const auto terms = [&](int32_t j) {
    const uint32_t c = (s0 + static_cast<uint32_t>(j)) >> Shift;
    return chromaTerms(cb[c], cr[c]);
  };
  int32_t j = 0;
  if constexpr (Shift == 1)
    if ((s0 & 1u) && width > 0) put(j++, terms(0));  // an odd start shares no chroma on its left
#if DZ_LANES
  // Runs of sixteen pixels; with 4:2:x chroma s0 + j is even here, so their pixels pair up.
  if constexpr (requires { Store::put16(p, Rgb16{}); }) {
    for (; j + kRunPixels <= width; j += kRunPixels) {
      const uint32_t c = (s0 + static_cast<uint32_t>(j)) >> Shift;
      const Terms16 t = terms16<Shift>(cb + c, cr + c);
      putRun<Store>(p + j * step, step, yccRgb16(y0 + j, t));
      if (y1) putRun<Store>(p + j * step + rowStep, step, yccRgb16(y1 + j, t));
    }
  }
#endif
  if constexpr (Shift == 1) {
    for (; j + 1 < width; j += 2) {
      const ChromaTerms t = terms(j);
      put(j, t);
      put(j + 1, t);
    }
  }
  for (; j < width; ++j) put(j, terms(j));
  const int n = y1 ? 2 : 1;
  info->plane0 += n * rowStep;
  info->outputRow += n;
}

// Writes the one or two rows of a merged call in the format Fixed (or the state's).
template <int Shift, uint32_t Fixed>
void mergedRows(ZirkjJpegInfo* info, const uint8_t* const rows[2], const uint8_t* cb,
                const uint8_t* cr, uint32_t s0, int32_t width) {
  const uint32_t format = Fixed == kAnyFormat ? info->outputFormat : Fixed;
  if (width < 0 || !info->plane0) width = 0;
  switch (format) {
    case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB:
      return mergedPacked<Store565, Shift>(info, rows, cb, cr, s0, width);
    case ZIRK_FMT_ARGB: return mergedPacked<StoreArgb, Shift>(info, rows, cb, cr, s0, width);
    case ZIRK_FMT_RGBA: return mergedPacked<StoreRgba, Shift>(info, rows, cb, cr, s0, width);
    case ZIRK_FMT_BGRA: return mergedPacked<StoreBgra, Shift>(info, rows, cb, cr, s0, width);
    default:
      for (int r = 0; r < 2 && rows[r]; ++r)
        writeRow<Fixed>(info, MergedRow<Shift>{rows[r], cb, cr, s0, info->rangeLimitLuma}, width);
  }
}

// Rows: 1 or 2 luma rows per call; Shift: chroma subsampling across; Fixed: the format of a
// specialised member; BySampleSize: the column start is masked by the sample size, not the class.
template <int Rows, int Shift, uint32_t Fixed, bool BySampleSize>
void mergedWrite(ZirkjJpegInfo* info, const uint8_t* luma0, const uint8_t* luma1,
                 const uint8_t* cb, const uint8_t* cr, int32_t width) {
  const uint32_t rx = regionX(info);
  const uint32_t s0 =
      (rx & regionMask(BySampleSize ? sampleSize(info) : info->regionAlignClass)) + (rx & 1u);
  const uint8_t* rows[2] = {luma0, nullptr};
  if constexpr (Rows == 2) {
    // A pair that starts above an odd region top gives only its second row; one whose second
    // row lies below the region (or the image) gives only its first.
    const ZirkDecInfo* ctx = info->decInfo;
    const int64_t r = info->outputRowsDone;
    const int64_t top = ctx ? ctx->regionY : 0;
    const int64_t bottom = ctx && ctx->regionHeight > 0 ? top + ctx->regionHeight : INT64_MAX;
    if (r < top) rows[0] = luma1;
    else if (r + 1 < bottom) rows[1] = luma1;
  }
  if constexpr (Shift == 0 && Fixed == kAnyFormat) {
    // A layout that halves chroma across takes a pair's chroma from its even pixel, as the whole
    // decode does: from an odd edge that is the sample to its left.
    if ((rx & 1u) && halvesChromaAcross(info->outputFormat)) {
      --cb;
      --cr;
    }
  }
  mergedRows<Shift, Fixed>(info, rows, cb, cr, s0, width);
}

}  // namespace
}  // namespace zirkj

using zirkj::kAnyFormat;
using zirkj::mergedWrite;

void ZIRKJ_YcbcrWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t width) {
  // Every format finds the region's edge in the rows as the packed ones do: the region map's rows
  // at 1/4 start 8 samples before the edge, which the sample size's mask does not reach. The
  // layouts that halve chroma across take a pair's chroma from its even pixel, as the whole
  // decode does, so an odd edge reads chroma one sample to its left.
  const uint32_t rx = zirkj::regionX(info);
  const uint32_t luma = (rx & zirkj::regionMask(info->regionAlignClass)) + (rx & 1u);
  const uint32_t chroma = zirkj::halvesChromaAcross(info->outputFormat) ? luma - (rx & 1u) : luma;
  zirkj::writeRow<kAnyFormat>(
      info, zirkj::YccRows{y + luma, cb + chroma, cr + chroma, info->rangeLimitLuma}, width);
}

#define DZ_MERGED_FAMILY(prefix, rows, shift, genericBySampleSize)                              \
  void prefix(ZirkjJpegInfo* i, const uint8_t* l0, const uint8_t* l1, const uint8_t* cb,     \
              const uint8_t* cr, int32_t w) {                                                \
    mergedWrite<rows, shift, kAnyFormat, genericBySampleSize>(i, l0, l1, cb, cr, w);        \
  }                                                                                          \
  void prefix##_toRGB565(ZirkjJpegInfo* i, const uint8_t* l0, const uint8_t* l1,            \
                         const uint8_t* cb, const uint8_t* cr, int32_t w) {                 \
    mergedWrite<rows, shift, ZIRK_FMT_RGB565, true>(i, l0, l1, cb, cr, w);                  \
  }                                                                                          \
  void prefix##_toRGBA8888(ZirkjJpegInfo* i, const uint8_t* l0, const uint8_t* l1,          \
                           const uint8_t* cb, const uint8_t* cr, int32_t w) {               \
    mergedWrite<rows, shift, ZIRK_FMT_RGBA, false>(i, l0, l1, cb, cr, w);                   \
  }                                                                                          \
  void prefix##_toBGRA8888(ZirkjJpegInfo* i, const uint8_t* l0, const uint8_t* l1,          \
                           const uint8_t* cb, const uint8_t* cr, int32_t w) {               \
    mergedWrite<rows, shift, ZIRK_FMT_BGRA, false>(i, l0, l1, cb, cr, w);                   \
  }

DZ_MERGED_FAMILY(ZIRKJ_YcbcrWriteOutput1to1_YUV420, 2, 1, true)
DZ_MERGED_FAMILY(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1, 1, 1, false)
DZ_MERGED_FAMILY(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2, 2, 0, false)
DZ_MERGED_FAMILY(ZIRKJ_YcbcrWriteOutput1to1_YUV444, 1, 0, false)
#undef DZ_MERGED_FAMILY

void ycc_rgb_convert_internal(uint32_t width, const uint8_t* table, uint8_t*** input,
                              uint32_t firstRow, uint8_t** output, int32_t rowCount) {
  for (int32_t r = 0; r < rowCount; ++r) {
    const uint8_t* in = input[0][firstRow + static_cast<uint32_t>(r)];
    uint8_t* out = output[r];
    for (uint32_t j = 0; j < width; ++j) {
      const uint8_t t = table[in[j]];
      out[4 * j] = out[4 * j + 1] = out[4 * j + 2] = t;
      out[4 * j + 3] = 255;
    }
  }
}
