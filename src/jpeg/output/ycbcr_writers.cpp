// YCbCr full-size writers: the 1:1 writer over upsampled rows, and the merged writers that take
// raw chroma rows and replicate each chroma sample over the luma samples it covers.
#include "dorvazirkj_output.h"
#include "jpeg/output/row_writer.h"

namespace zirkj {
namespace {

// Y, Cb and Cr rows of equal resolution, each already at its first sample.
struct YccRows {
  const uint8_t *y, *cb, *cr;
  const uint8_t* T;
  Rgb rgb(int32_t j) const { return yccToRgb(T, y[j], chromaTerms(cb[j], cr[j])); }
  Ycc ycc(int32_t j) const { return {y[j], cb[j], cr[j]}; }
};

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

// Rows: 1 or 2 luma rows per call; Shift: chroma subsampling across; Fixed: the format of a
// specialised member; BySampleSize: the column start is masked by the sample size, not the class.
template <int Rows, int Shift, uint32_t Fixed, bool BySampleSize>
void mergedWrite(ZirkjJpegInfo* info, const uint8_t* luma0, const uint8_t* luma1,
                 const uint8_t* cb, const uint8_t* cr, int32_t width) {
  const uint32_t rx = regionX(info);
  const uint32_t s0 =
      (rx & regionMask(BySampleSize ? sampleSize(info) : info->regionAlignClass)) + (rx & 1u);
  const auto row = [&](const uint8_t* luma) {
    writeRow<Fixed>(info, MergedRow<Shift>{luma, cb, cr, s0, info->rangeLimitLuma}, width);
  };
  if constexpr (Rows == 1) {
    row(luma0);
  } else {
    // A pair that starts above an odd region top gives only its second row; one whose second
    // row lies below the region (or the image) gives only its first.
    const ZirkDecInfo* ctx = info->decInfo;
    const int64_t r = info->outputRowsDone;
    const int64_t top = ctx ? ctx->regionY : 0;
    const int64_t bottom = ctx && ctx->regionHeight > 0 ? top + ctx->regionHeight : INT64_MAX;
    if (r < top) {
      row(luma1);
    } else if (r + 1 >= bottom) {
      row(luma0);
    } else {
      row(luma0);
      row(luma1);
    }
  }
}

}  // namespace
}  // namespace zirkj

using zirkj::kAnyFormat;
using zirkj::mergedWrite;

void ZIRKJ_YcbcrWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                                const uint8_t* cr, int32_t width) {
  using zirkj::FormatKind;
  const uint32_t rx = zirkj::regionX(info);
  uint32_t luma = 0, chroma = 0;
  switch (zirkj::formatKind(info->outputFormat)) {
    case FormatKind::Packed:  // every channel from the same sample
      luma = chroma = (rx & zirkj::regionMask(info->regionAlignClass)) + (rx & 1u);
      break;
    case FormatKind::I420: case FormatKind::Planar440: case FormatKind::NV: case FormatKind::Gray:
      chroma = rx & zirkj::regionMask(zirkj::sampleSize(info));
      luma = chroma + (rx & 1u);
      break;
    default:  // 4:2:2, 4:4:4 and YUYV take the rows from their first sample
      break;
  }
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
