// The resampling converters of every colour space, from one engine (resample.h): reduced,
// enlarged and region output, with averaged (accurate) or centre (fast) samples. 1:1 rows go to
// the full-size writers; finished accumulator rows to the three sum writers below.
#include <algorithm>

#include "dorvazirkj_output.h"
#include "jpeg/output/resample.h"
#include "jpeg/setup/setup_slots.h"

namespace zirkj {
namespace {

// Per colour space: its decoded rows, the writer of its sums and its full-size writer.
template <ZirkjColorSpace Cs>
struct Space;

// The averages are taken over Y, Cb and Cr words, so the colour conversion is left to the sum
// writer. That is why at() and ZIRKJ_YcbcrWriteOutput both need the luma range-limit table.
template <>
struct Space<ZIRKJ_CS_YCBCR> {
  static YccRows at(const uint8_t* const* p, uint32_t x, const uint8_t* T) {
    return {p[0] + x, p[1] + x, p[2] + x, T};
  }
  static void write(ZirkjJpegInfo* i, const uint32_t* acc, int32_t n) { ZIRKJ_YcbcrWriteOutput(i, acc, n); }
  static void full(ZirkjJpegInfo* i, const uint8_t* const* p, int32_t n) {
    ZIRKJ_YcbcrWriteOutput1to1(i, p[0], p[1], p[2], n);
  }
};
// One plane is enough: convert leaves p[1] to p[3] null for gray, so nothing here may touch them.
// The word GrayRow accumulates repeats the sample in all three fields.
template <>
struct Space<ZIRKJ_CS_GRAY> {
  static GrayRow at(const uint8_t* const* p, uint32_t x, const uint8_t*) { return {p[0] + x}; }
  static void write(ZirkjJpegInfo* i, const uint32_t* acc, int32_t n) { ZIRKJ_GrayWriteOutput(i, acc, n); }
  static void full(ZirkjJpegInfo* i, const uint8_t* const* p, int32_t n) { ZIRKJ_GrayWriteOutput1to1(i, p[0], n); }
};
template <>
struct Space<ZIRKJ_CS_RGB> {
  static RgbRows at(const uint8_t* const* p, uint32_t x, const uint8_t*) { return {p[0] + x, p[1] + x, p[2] + x}; }
  static void write(ZirkjJpegInfo* i, const uint32_t* acc, int32_t n) { ZIRKJ_RGBWriteOutput(i, acc, n); }
  static void full(ZirkjJpegInfo* i, const uint8_t* const* p, int32_t n) {
    ZIRKJ_RGBWriteOutput1to1(i, p[0], p[1], p[2], n);
  }
};
// CmykRows multiplies by k and packs R, G, B before anything is summed, so the accumulated row is
// plain RGB and the RGB sum writer serves it. The 1:1 writer still gets the four raw planes.
template <>
struct Space<ZIRKJ_CS_CMYK> {
  static CmykRows at(const uint8_t* const* p, uint32_t x, const uint8_t*) {
    return {p[0] + x, p[1] + x, p[2] + x, p[3] + x};
  }
  static void write(ZirkjJpegInfo* i, const uint32_t* acc, int32_t n) { ZIRKJ_RGBWriteOutput(i, acc, n); }
  static void full(ZirkjJpegInfo* i, const uint8_t* const* p, int32_t n) {
    ZIRKJ_CMYKWriteOutput1to1(i, p[0], p[1], p[2], p[3], n);
  }
};
// Like CMYK, the sums are RGB by the time they are written. T is needed already in at(), because
// YcckRows goes through the range table for each sample it reads.
template <>
struct Space<ZIRKJ_CS_YCCK> {
  static YcckRows at(const uint8_t* const* p, uint32_t x, const uint8_t* T) {
    return {p[0] + x, p[1] + x, p[2] + x, p[3] + x, T};
  }
  static void write(ZirkjJpegInfo* i, const uint32_t* acc, int32_t n) { ZIRKJ_RGBWriteOutput(i, acc, n); }
  static void full(ZirkjJpegInfo* i, const uint8_t* const* p, int32_t n) {
    ZIRKJ_YCCKWriteOutput1to1(i, p[0], p[1], p[2], p[3], n);
  }
};

// Clamps before the cast, since a negative size or offset would otherwise wrap to a huge unsigned
// value: -3 gives 0, 7 gives 7.
uint64_t positive(int64_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0; }

// The decoded window (the crop of a covering fit) onto the unrotated output; a region decode
// starts its columns at the region's edge inside the first MCU column. The window never reaches
// past the decoded width.
Geometry geometryOf(const ZirkjJpegInfo* info, bool region) {
  Geometry g;
  g.col0 = static_cast<uint32_t>(positive(info->cropX));
  // Must be added before srcW is cut below, because the cut measures what is left to the right of
  // the final col0.
  if (region) g.col0 += regionX(info) & regionMask(info->regionAlignClass);
  g.row0 = positive(info->cropY);
  g.srcW = positive(info->decodedCols);
  g.srcH = positive(info->decodedRows);
  g.dstW = positive(info->outWidthUnrotated);
  g.dstH = positive(info->outHeightUnrotated);
  const uint64_t decoded = info->scaledWidth;
  // With 100 decoded columns, col0 90 and a window of 20, srcW becomes 10. A col0 at or past the
  // decoded width gives 0 rather than an unsigned wrap.
  g.srcW = g.col0 < decoded ? std::min<uint64_t>(g.srcW, decoded - g.col0) : 0;
  // The accumulator rows hold outputWidth words.
  g.dstW = std::min<uint64_t>(g.dstW, positive(info->outputWidth));
  return g;
}

const ZirkDecInfo* ctx(const ZirkjJpegInfo* info) { return info->decInfo; }

// Half-open range: regionY 100 with height 50 accepts rows 100 to 149. The sum is taken in 64 bits
// so that it cannot overflow, and without a decode context every row counts as inside.
bool insideRegionRows(const ZirkjJpegInfo* info) {
  const ZirkDecInfo* c = ctx(info);
  if (!c) return true;
  const int64_t r = info->outputRowsDone;
  return r >= c->regionY && r < int64_t{c->regionY} + c->regionHeight;
}

// A region decode writes an accumulated row only once the image row reaches the region's top,
// and at most the region's height of rows; the accumulators move on either way.
bool regionRowWanted(const ZirkjJpegInfo* info, const Geometry& g) {
  const ZirkDecInfo* c = ctx(info);
  if (!c) return true;
  // Maps the decoded row to the output row it falls on: with 600 source rows and 300 output rows,
  // decoded row 200 gives 100. The division needs a nonzero srcH, so this runs only after
  // convertRow has tested g.usable().
  const uint64_t p = uint64_t{info->outputRowsDone} * g.dstH / g.srcH;
  // The top is tested by position but the end by rows written, because p can jump when enlarging:
  // from 100 to 200 rows, decoded rows 10 and 11 give 20 and 22.
  return static_cast<int64_t>(p) >= c->regionY && int64_t{info->regionRowsWritten} < c->regionHeight;
}

// The region's width caps the count but never raises it above dstW, the length of the accumulated
// row. A width of zero or less means no cap.
int32_t regionCount(const ZirkjJpegInfo* info, const Geometry& g) {
  const ZirkDecInfo* c = ctx(info);
  const uint64_t n = c && c->regionWidth > 0 ? std::min<uint64_t>(g.dstW, uint64_t(c->regionWidth)) : g.dstW;
  return static_cast<int32_t>(n);
}

// Region decoding over a kept state's region map: one nearest sample per pixel, in 16.16 steps
// taken in 64 bits, pre-scaled by four for the sum writer.
void regionMapRow(ZirkjJpegInfo* info, const uint8_t* const* p) {
  const ZirkDecInfo* c = ctx(info);
  const uint64_t sw = info->scaledWidth, sh = info->scaledHeight;
  const uint64_t ow = positive(info->outputWidth), oh = positive(info->outputHeight);
  if (!c || !sw || !sh || !ow || !oh || !info->accumRow0) return;
  // The steps round down, so k * sx stays below sw << 16. For 300 columns onto 200, sx is 98304
  // (1.5 in 16.16) and the columns read are 0, 1, 3, 4 and so on.
  const uint64_t sx = (sw << 16) / ow, sy = (sh << 16) / oh;
  const uint64_t top = positive(c->regionY), bottom = top + positive(c->regionHeight);
  const uint64_t o = positive(info->outputRow);
  const uint64_t s = (sy * (top + o)) >> 16;
  // outputRow moves only when a row is written, so the target row s stands until its decoded row
  // arrives. Going from 200 rows to 100 with top 10, the first output row waits for decoded row 20
  // and the next for row 22.
  if (s != info->outputRowsDone) return;
  const uint64_t last = (sy * bottom) >> 16;
  const bool wanted = c->sampleSize < 9 ? s >= ((top * sy) >> 16) && s < last : o < bottom && o < last;
  if (!wanted) return;
  // Bounded by the output width in either case, because accumRow0 holds no more words than that.
  const uint64_t n = std::min<uint64_t>(c->sampleSize < 9 ? ow : positive(c->regionWidth), ow);
  const YccRows rows = Space<ZIRKJ_CS_YCBCR>::at(p, 0, info->rangeLimitLuma);
  // Words are assigned, not added, so the row needs no clearing first. The shift keeps the fields
  // apart: 255 << 2 is 1020, which still fits in 10 bits and carries nothing into its neighbour.
  for (uint64_t k = 0; k < n; ++k)
    info->accumRow0[k] = rows.word(static_cast<uint32_t>(std::min((k * sx) >> 16, sw - 1))) << 2;
  ZIRKJ_YcbcrWriteOutput(info, info->accumRow0, static_cast<int32_t>(n));
}

// Handles one decoded row by the first path that applies: 1:1 copy, nearest sampling over a region
// map, or resampling. Centre selects the centre sample instead of the average, and Region turns on
// the column offset and the row and width limits of a region decode.
template <ZirkjColorSpace Cs, bool Centre, bool Region>
void convertRow(ZirkjJpegInfo* info, const uint8_t* const* p) {
  using S = Space<Cs>;
  if (info->isOneToOne) {  // region rows only: a plain 1:1 decode never gets here
    if (insideRegionRows(info)) S::full(info, p, ctx(info) ? ctx(info)->regionWidth : info->outWidthUnrotated);
    return;
  }
  // Only YCbCr has this path; the other colour spaces resample their regions even when a map is
  // present.
  if constexpr (Region && Cs == ZIRKJ_CS_YCBCR) {
    if (ctx(info) && ctx(info)->regionMap) return regionMapRow(info, p);
  }
  const Geometry g = geometryOf(info, Region);
  if (!g.usable()) return;
  const auto rows = S::at(p, g.col0, info->rangeLimitLuma);
  // The callback gets a finished accumulator row. Returning without a write leaves the planes and
  // outputRow where they are, so rows above the region take no room in the output.
  resampleRow<Centre>(info, g, rows, [&](const uint32_t* acc) {
    if constexpr (Region) {
      if (!regionRowWanted(info, g)) return;
      // Counted only for rows that are written, since regionRowWanted compares it with the
      // region's height: at height 2 the counts 0 and 1 pass and 2 stops.
      ++info->regionRowsWritten;
      S::write(info, acc, regionCount(info, g));
    } else {
      S::write(info, acc, static_cast<int32_t>(g.dstW));
    }
  });
}

// The number of planes convert fetches and the least numComponents it accepts; YCbCr and RGB fall
// to the final 3.
constexpr int componentsOf(ZirkjColorSpace cs) {
  return cs == ZIRKJ_CS_GRAY ? 1 : cs == ZIRKJ_CS_CMYK || cs == ZIRKJ_CS_YCCK ? 4 : 3;
}

// Feeds the upsampled rows of the current row group to convertRow one at a time. The output
// argument reaches only a 1:1 converter; other rows are written through the planes kept in info.
template <ZirkjColorSpace Cs, bool Centre, bool Region>
void convert(ZirkjJpegInfo* info, uint8_t** output, int32_t rows) {
  // Region decodes skip this shortcut so that insideRegionRows can judge each row. If the lookup
  // gives null, the rows go through the loop below.
  if (!Region && info->isOneToOne) {
    if (ZirkjColorConvertFunc oneToOne = oneToOneConverter(Cs)) return oneToOne(info, output, rows);
  }
  const ZirkjUpsampler* up = info->upsampler;
  constexpr int kComponents = componentsOf(Cs);
  // A missing upsampler or too few components yields no rows, but the pending flag below is still
  // cleared.
  for (int32_t r = 0; up && r < rows && info->numComponents >= kComponents; ++r) {
    const uint32_t row = static_cast<uint32_t>(up->nextRowOut + r);
    const uint8_t* p[4] = {};
    for (int c = 0; c < kComponents; ++c) p[c] = up->colorBuf[c] ? up->colorBuf[c][row] : nullptr;
    if (p[kComponents - 1]) convertRow<Cs, Centre, Region>(info, p);
    // Advances even when the last plane had no row to convert, so the counter follows rows
    // consumed, not rows written.
    ++info->inputRowCounter;
  }
  // ZIRKJ_SetupUpsample sets this to 1 and calls the converter again while it stays nonzero and
  // outputRow moves. Left set, the same rows would be converted twice.
  info->converterRowsPending = 0;
}

// One row from decoded samples, each pixel the centre sample of its span; the accumulator row
// serves as the scratch row of sums.
void fastWrite(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, int32_t n) {
  Geometry g;
  g.srcW = positive(n);
  // A single source row onto a single output row, so only the horizontal mapping from n samples to
  // dstW pixels does any work.
  g.srcH = 1;
  g.dstW = std::min(positive(info->outWidthUnrotated), positive(info->outputWidth));
  g.dstH = 1;
  // With nothing usable, the null row writes no pixels but still advances the planes and
  // outputRow, so later rows keep their places.
  if (!g.usable() || !info->accumRow0 || !y || !cb || !cr) return ZIRKJ_YcbcrWriteOutput(info, nullptr, 0);
  // accumulateRow adds to what is there, so the row must start at zero; it is cleared again after
  // the write so that no sums leak into a later row.
  memset(info->accumRow0, 0, static_cast<size_t>(g.dstW) * sizeof(uint32_t));
  accumulateRow<true>(info->accumRow0, YccRows{y, cb, cr, info->rangeLimitLuma}, g, 1);
  ZIRKJ_YcbcrWriteOutput(info, info->accumRow0, static_cast<int32_t>(g.dstW));
  memset(info->accumRow0, 0, static_cast<size_t>(g.dstW) * sizeof(uint32_t));
}

}  // namespace
}  // namespace zirkj

using zirkj::convert;

void ZIRKJ_DoYcbcrToRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, false, false>(i, o, n); }
// Enlarging and reducing share one instantiation; the sizes from geometryOf tell them apart.
void ZIRKJ_DoYcbcrToUpscaleRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, false, false>(i, o, n); }
void ZIRKJ_DoYcbcrToRgb_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, false, true>(i, o, n); }
// The two fast entries here are the only ones that ask for centre samples; every other entry
// averages.
void ZIRKJ_DoFastYcbcrToRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, true, false>(i, o, n); }
void ZIRKJ_DoFastYcbcrToUpscaleRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, true, false>(i, o, n); }
// Region decoding averages under either rule.
void ZIRKJ_DoFastYcbcrToRgb_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCBCR, false, true>(i, o, n); }

// Only this gray entry tests the option; the upscale and partial entries convert regardless.
// Clearing the pending flag reports the rows as consumed.
void ZIRKJ_DoGrayConvert(ZirkjJpegInfo* i, uint8_t** o, int32_t n) {
  if (i->regionOption) {  // the region option decodes without output
    i->converterRowsPending = 0;
    return;
  }
  convert<ZIRKJ_CS_GRAY, false, false>(i, o, n);
}
void ZIRKJ_DoGrayUpscaleConvert(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_GRAY, false, false>(i, o, n); }
void ZIRKJ_DoGrayConvert_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_GRAY, false, true>(i, o, n); }
void ZIRKJ_DoRgbConvert(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_RGB, false, false>(i, o, n); }
void ZIRKJ_DoRgbUpscaleConvert(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_RGB, false, false>(i, o, n); }
void ZIRKJ_DoRgbConvert_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_RGB, false, true>(i, o, n); }
void ZIRKJ_DoCMYKToRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_CMYK, false, false>(i, o, n); }
void ZIRKJ_DoCMYKToRgb_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_CMYK, false, true>(i, o, n); }
void ZIRKJ_DoYCCKToRgb(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCCK, false, false>(i, o, n); }
void ZIRKJ_DoYCCKToRgb_Partial(ZirkjJpegInfo* i, uint8_t** o, int32_t n) { convert<ZIRKJ_CS_YCCK, false, true>(i, o, n); }

// A null acc forces the count to 0, yet writeRow still steps the planes and outputRow; fastWrite
// relies on this for input it cannot use.
void ZIRKJ_YcbcrWriteOutput(ZirkjJpegInfo* info, const uint32_t* acc, int32_t count) {
  zirkj::writeRow<zirkj::kAnyFormat>(info, zirkj::YccMeans{acc, info->rangeLimitLuma}, acc ? count : 0);
}
void ZIRKJ_GrayWriteOutput(ZirkjJpegInfo* info, const uint32_t* acc, int32_t count) {
  zirkj::writeRow<zirkj::kAnyFormat>(info, zirkj::GrayMeans{acc}, acc ? count : 0);
}
// Also serves CMYK and YCCK, whose sums already hold R, G and B.
void ZIRKJ_RGBWriteOutput(ZirkjJpegInfo* info, const uint32_t* acc, int32_t count) {
  zirkj::writeRow<zirkj::kAnyFormat>(info, zirkj::RgbMeans{acc}, acc ? count : 0);
}

void ZIRKJ_FastYcbcrWriteOutput(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                int32_t n) {
  zirkj::fastWrite(info, y, cb, cr, n);
}
// Same body as the entry above, because picking the centre sample of each span works for enlarging
// as well as reducing.
void ZIRKJ_FastYcbcrUpscaleWriteOutput(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                                       const uint8_t* cr, int32_t n) {
  zirkj::fastWrite(info, y, cb, cr, n);
}
