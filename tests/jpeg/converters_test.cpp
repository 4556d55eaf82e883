// The resampling converters driven directly over sample rows made here, one input row per call as
// the row drivers hand them over, into exactly sized guarded buffers of every output format and
// rotation, against the sample-position model of the test support.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorvazirkj_output.h"
#include "jpeg/setup/pixel_layout.h"
#include "support/guarded_buffer.h"
#include "support/range_limit.h"
#include "support/resample_model.h"

namespace {

using dztest::ComponentPlanes;
using dztest::SampleSpace;

// Each state built here points its rangeLimitLuma at this one table, so it has to outlive the
// runs. The const_cast at those places is there because the field is a non-const pointer.
const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

constexpr uint32_t kAllFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_YUV420, ZIRK_FMT_YUV422, ZIRK_FMT_GRAY,
                                    ZIRK_FMT_ARGB,   ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,   ZIRK_FMT_RGB565_GRAY_RGB,
                                    ZIRK_FMT_YUV440, ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,   ZIRK_FMT_NV21,
                                    ZIRK_FMT_NV12};

// Gray has one plane, CMYK and YCCK have four, and whatever else is passed counts as three.
// ConvertRun copies the resulting plane count into numComponents.
int componentsOf(SampleSpace s) {
  return s == SampleSpace::Gray ? 1 : s == SampleSpace::Cmyk || s == SampleSpace::Ycck ? 4 : 3;
}

// Planes of noise over gradients, so every misplaced sample shows.
ComponentPlanes makePlanes(SampleSpace space, int w, int h, uint32_t seed) {
  ComponentPlanes p;
  p.width = w;
  p.height = h;
  p.space = space;
  p.planes.assign(static_cast<size_t>(componentsOf(space)), std::vector<uint8_t>(static_cast<size_t>(w) * h));
  // Unsigned arithmetic wraps modulo 2^32 by definition, so equal seeds give equal planes on any
  // platform.
  uint32_t n = seed * 2654435761u + 7;
  for (auto& plane : p.planes)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The shift by 27 below keeps the top five bits, noise of 0 to 31. At x = 10, y = 4 the
        // gradient is (30 + 20) / 2 = 25, so the sample lies between 25 and 56. Larger sums wrap
        // at 256 in the cast.
        n = n * 1664525u + 1013904223u;
        plane[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>((x * 3 + y * 5) / 2 + (n >> 27));
      }
  return p;
}

// A state whose upsampler rows are the planes' rows, writing into a guarded buffer.
struct ConvertRun {
  // Value initialisation zeroes all three structures, so a field that no method here sets reaches
  // the converter as 0 or null.
  ZirkjJpegInfo st{};
  ZirkjUpsampler up{};
  ZirkDecInfo ctx{};
  // Row pointers into the caller's planes, not copies. The planes must outlive the run and must
  // not be resized while it is in use.
  std::vector<uint8_t*> rows[4];
  std::vector<uint32_t> acc0, acc1;

  // The state receives pointers to this object's own members (up, the row tables, the
  // accumulators). A copied run would still point into the one it was copied from, which is why
  // the helpers take it by reference.
  ConvertRun(ComponentPlanes& planes, int ow, int oh) {
    st.numComponents = static_cast<uint8_t>(planes.planes.size());
    st.upsampler = &up;
    for (size_t c = 0; c < planes.planes.size(); ++c) {
      for (int y = 0; y < planes.height; ++y)
        rows[c].push_back(planes.planes[c].data() + static_cast<size_t>(y) * planes.width);
      // Taken once all rows of the component are pushed, because a growing vector moves its
      // storage and would leave colorBuf dangling.
      up.colorBuf[c] = rows[c].data();
    }
    // These fields hold 16 bits. The widest row used here, 50000 samples, still fits below 65535.
    st.scaledWidth = static_cast<uint16_t>(planes.width);
    st.scaledHeight = static_cast<uint16_t>(planes.height);
    // The source window starts as the whole plane, and the crop test narrows it after
    // construction.
    st.decodedCols = planes.width;
    st.decodedRows = planes.height;
    st.outputWidth = st.outWidthUnrotated = ow;
    st.outputHeight = st.outHeightUnrotated = oh;
    // One 32-bit sum per output pixel, starting at zero. Sums and row counters carry over between
    // calls, so each conversion needs a new run.
    acc0.assign(static_cast<size_t>(ow), 0);
    acc1.assign(static_cast<size_t>(ow), 0);
    st.accumRow0 = acc0.data();
    st.accumRow1 = acc1.data();
    st.rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
  }

  // Must run before feed, since it supplies the format, plane pointers and steps the converter
  // writes with. It reads the unrotated size, which the constructor has set.
  void place(dztest::GuardedBuffer& buffer, uint32_t format, uint32_t rotation) {
    // Rotations 4 and 12 swap the sides: a 40 x 30 image then goes into a buffer 30 wide and 40
    // high, and requestedWidth becomes 30.
    const bool quarter = rotation == 4 || rotation == 12;
    const uint32_t ow = static_cast<uint32_t>(st.outWidthUnrotated), oh = static_cast<uint32_t>(st.outHeightUnrotated);
    const zirkj::Placement p = zirkj::placement(format, rotation, quarter ? oh : ow, quarter ? ow : oh, ow, oh);
    st.outputFormat = format;
    st.rotation = rotation;
    st.requestedWidth = static_cast<int32_t>(quarter ? oh : ow);
    st.plane0 = buffer.data() + p.plane0;
    st.planeU = buffer.data() + p.planeU;
    st.planeV = buffer.data() + p.planeV;
    st.pixelStep = p.pixelStep;
    st.rowStep = p.rowStep;
  }

  // Makes the state a region child's.
  void region(int top, int height, int width) {
    ctx.isChild = 1;
    ctx.regionY = top;
    ctx.regionHeight = height;
    ctx.regionWidth = width;
    // The link to the context is made nowhere else, so in runs without a region decInfo stays
    // null.
    st.decInfo = &ctx;
  }

  // Plays the row driver: for input row r it sets the row index and the rows done to r, announces
  // one pending row, and requires the converter to have taken it on return. ASSERT_EQ needs a void
  // function, and a failure leaves feed but not its caller.
  void feed(ZirkjColorConvertFunc convert, int rows) {
    for (int r = 0; r < rows; ++r) {
      up.nextRowOut = r;
      st.outputRowsDone = static_cast<uint16_t>(r);
      st.converterRowsPending = 1;
      convert(&st, nullptr, 1);
      ASSERT_EQ(st.converterRowsPending, 0u);
    }
  }
};

// centre picks the row rule of the model: true for one row at the middle of each output row's
// span, false for the average.
struct Converter {
  const char* name;
  ZirkjColorConvertFunc fn;
  SampleSpace space;
  bool centre;
};
// Other tests pick entries 0, 2 and 3 by index (ycc, fast, fast_upscale), so a new converter
// belongs at the end.
const Converter kConverters[] = {
    {"ycc", ZIRKJ_DoYcbcrToRgb, SampleSpace::Ycbcr, false},
    {"ycc_upscale", ZIRKJ_DoYcbcrToUpscaleRgb, SampleSpace::Ycbcr, false},
    {"fast", ZIRKJ_DoFastYcbcrToRgb, SampleSpace::Ycbcr, true},
    {"fast_upscale", ZIRKJ_DoFastYcbcrToUpscaleRgb, SampleSpace::Ycbcr, true},
    {"gray", ZIRKJ_DoGrayConvert, SampleSpace::Gray, false},
    {"gray_upscale", ZIRKJ_DoGrayUpscaleConvert, SampleSpace::Gray, false},
    {"rgb", ZIRKJ_DoRgbConvert, SampleSpace::Rgb, false},
    {"rgb_upscale", ZIRKJ_DoRgbUpscaleConvert, SampleSpace::Rgb, false},
    {"cmyk", ZIRKJ_DoCMYKToRgb, SampleSpace::Cmyk, false},
    {"ycck", ZIRKJ_DoYCCKToRgb, SampleSpace::Ycck, false},
};

// Source width and height, then output width and height.
struct Size {
  int sw, sh, ow, oh;
};
// Reductions to arbitrary sizes, one pixel, enlargements by 2 and 3, and a stretch that enlarges
// one way and reduces the other.
constexpr Size kSizes[] = {{250, 160, 123, 77}, {37, 23, 1, 1}, {20, 15, 40, 30}, {20, 15, 60, 45}, {50, 20, 30, 61}};

// Allocates exactly the bytes the format needs at the turned size, places the run there, feeds it
// and returns a copy, because the guarded buffer dies with this call.
std::vector<uint8_t> convertInto(ConvertRun& run, const Converter& c, uint32_t format, uint32_t rotation) {
  const bool quarter = rotation == 4 || rotation == 12;
  const uint32_t ow = static_cast<uint32_t>(run.st.outWidthUnrotated), oh = static_cast<uint32_t>(run.st.outHeightUnrotated);
  dztest::GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(format, quarter ? oh : ow, quarter ? ow : oh)), 0x5A);
  run.place(out, format, rotation);
  // The crop rows are added back. For the 90 x 70 source cropped at row 9, scaledHeight is 61 and
  // 61 + 9 feeds all 70 rows. Without a crop the sum is just the source height.
  run.feed(c.fn, run.st.scaledHeight + run.st.cropY);
  EXPECT_EQ(run.st.outputRow, static_cast<int32_t>(oh)) << c.name;
  return {out.data(), out.data() + out.size()};
}

// Returns the index of the first differing byte, or the shorter length if there is none. {1, 2, 3}
// against {1, 9, 3} gives 1. Comparing the result with the size makes a failure print where the
// output first went wrong.
size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

TEST(Converters, EveryConverterSizeFormatAndRotationFollowsTheSampleRules) {
  for (const Converter& c : kConverters) {
    for (const Size& s : kSizes) {
      // The seed depends on the size, for example 250 * 31 + 123 = 7873, so a failing case can be
      // repeated with the same samples.
      ComponentPlanes planes = makePlanes(c.space, s.sw, s.sh, static_cast<uint32_t>(s.sw * 31 + s.ow));
      const ComponentPlanes model = dztest::resamplePlanes(planes, {0, 0, s.sw, s.sh}, s.ow, s.oh, c.centre);
      for (uint32_t format : kAllFormats) {
        const std::vector<uint8_t> want = dztest::expectedOutput(model, format);
        const bool packed = zirkj::formatKind(format) == zirkj::FormatKind::Packed;
        for (uint32_t rotation : {0u, 4u, 8u, 12u}) {
          // Turned output is checked for packed formats alone, as turnPacked builds the
          // expectation by rotating the unrotated bytes.
          if (rotation && !packed) continue;
          ConvertRun run(planes, s.ow, s.oh);
          const std::vector<uint8_t> got = convertInto(run, c, format, rotation);
          const std::vector<uint8_t> turned =
              rotation ? dztest::turnPacked(want, format, static_cast<uint32_t>(s.ow), static_cast<uint32_t>(s.oh), rotation)
                       : want;
          // Checked first, because firstDifference stops at the shorter vector and would not
          // reveal extra bytes.
          ASSERT_EQ(got.size(), turned.size());
          EXPECT_EQ(firstDifference(got, turned), turned.size())
              << c.name << " " << s.sw << "x" << s.sh << " to " << s.ow << "x" << s.oh << " format " << format
              << " rotation " << rotation;
        }
      }
    }
  }
}

// The reduction the issue names, 1001 x 750 to 300 x 200, and a crop window placed by cropX and
// cropY (the covering fit): every converter in two formats.
TEST(Converters, LargeReductionAndCropWindow) {
  struct Window {
    int sw, sh, ow, oh, x0, y0, cols, rows;
  };
  // The second window covers columns 13 to 72 and rows 9 to 58 of a 90 x 70 source. Rows 59 to 69
  // are still fed and must not affect the output.
  const Window windows[] = {{1001, 750, 300, 200, 0, 0, 1001, 750}, {90, 70, 40, 30, 13, 9, 60, 50}};
  for (const Converter& c : kConverters)
    for (const Window& w : windows) {
      ComponentPlanes planes = makePlanes(c.space, w.sw, w.sh, 5);
      const ComponentPlanes model = dztest::resamplePlanes(planes, {w.x0, w.y0, w.cols, w.rows}, w.ow, w.oh, c.centre);
      for (uint32_t format : {ZIRK_FMT_BGRA, ZIRK_FMT_NV12}) {
        ConvertRun run(planes, w.ow, w.oh);
        // The window must be set before convertInto, which uses cropY for the number of rows to
        // feed.
        run.st.cropX = w.x0;
        run.st.cropY = w.y0;
        run.st.decodedCols = w.cols;
        run.st.decodedRows = w.rows;
        run.st.scaledHeight = static_cast<uint16_t>(w.sh - w.y0);  // rows fed: the whole decoded height
        const std::vector<uint8_t> want = dztest::expectedOutput(model, format);
        const std::vector<uint8_t> got = convertInto(run, c, format, 0);
        EXPECT_EQ(firstDifference(got, want), want.size()) << c.name << " " << w.sw << " format " << format;
      }
    }
}

// Positions past 32 bits: a 50000-sample row to 40001 pixels (j x sw reaches 2^31 and beyond).
TEST(Converters, WideRowsPositionInSixtyFourBits) {
  ComponentPlanes planes = makePlanes(SampleSpace::Ycbcr, 50000, 3, 9);
  const ComponentPlanes model = dztest::resamplePlanes(planes, {0, 0, 50000, 3}, 40001, 2, false);
  ConvertRun run(planes, 40001, 2);
  const std::vector<uint8_t> got = convertInto(run, kConverters[0], ZIRK_FMT_GRAY, 0);
  EXPECT_EQ(firstDifference(got, dztest::expectedOutput(model, ZIRK_FMT_GRAY)), got.size());
}

// Row choices the rules name: 8 rows to 2 average rows 1 and 3, then 5 and 7; the centre rule
// takes rows 2 and 6; 2 rows enlarged to 5 give rows 0, 0, 1, 1, 1; 100 columns to 30 take
// columns 1, 5, 8, 11, 15 first.
TEST(Converters, RowAndColumnChoicesOfTheRules) {
  // A single column whose row y holds 30y, so the output bytes show which rows were used.
  ComponentPlanes rows8 = makePlanes(SampleSpace::Gray, 1, 8, 1);
  for (int y = 0; y < 8; ++y) rows8.planes[0][y] = static_cast<uint8_t>(30 * y);
  const auto grayColumn = [](ComponentPlanes& p, ZirkjColorConvertFunc f, int oh) {
    ConvertRun run(p, 1, oh);
    const std::vector<uint8_t> out = convertInto(run, {"", f, SampleSpace::Gray, false}, ZIRK_FMT_GRAY, 0);
    return out;
  };
  // Rows 1 and 3 hold 30 and 90, average 60. Rows 5 and 7 hold 150 and 210, average 180.
  EXPECT_EQ(grayColumn(rows8, ZIRKJ_DoGrayConvert, 2), (std::vector<uint8_t>{60, 180}));
  ComponentPlanes ycc8 = makePlanes(SampleSpace::Ycbcr, 1, 8, 1);
  for (int y = 0; y < 8; ++y) ycc8.planes[0][y] = static_cast<uint8_t>(30 * y);
  {
    ConvertRun run(ycc8, 1, 2);
    // Rows 2 and 6 hold 60 and 180, the same bytes as the averages above. The chroma planes keep
    // their noise, so gray output has to come from luma alone.
    EXPECT_EQ(convertInto(run, kConverters[2], ZIRK_FMT_GRAY, 0), (std::vector<uint8_t>{60, 180}));
  }
  {
    ComponentPlanes two = makePlanes(SampleSpace::Ycbcr, 1, 2, 1);
    two.planes[0] = {10, 20};
    // Built after the luma plane is replaced, since the constructor stores pointers into the
    // plane's current storage.
    ConvertRun run(two, 1, 5);
    // The centre position (2o + 1) * 2 / 10, rounded down, is 0, 0, 1, 1, 1 for o = 0 to 4.
    EXPECT_EQ(convertInto(run, kConverters[3], ZIRK_FMT_GRAY, 0), (std::vector<uint8_t>{10, 10, 20, 20, 20}));
  }
  {
    std::vector<uint8_t> y(100), cb(100, 128), cr(100, 128);
    // Each sample holds its own column number, so an output byte names the column it was taken
    // from.
    for (int x = 0; x < 100; ++x) y[x] = static_cast<uint8_t>(x);
    // The row writer is called directly here, so the state is filled by hand and has no upsampler
    // or row tables.
    ZirkjJpegInfo st{};
    std::vector<uint32_t> acc(30);
    dztest::GuardedBuffer out(30);
    st.accumRow0 = acc.data();
    st.outputWidth = st.outWidthUnrotated = 30;
    st.outputFormat = ZIRK_FMT_GRAY;
    st.plane0 = out.data();
    st.rowStep = 30;
    st.rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
    ZIRKJ_FastYcbcrWriteOutput(&st, y.data(), cb.data(), cr.data(), 100);
    // Column (2j + 1) * 100 / 60, rounded down: j = 0 gives 1, j = 1 gives 5, j = 2 gives 8, j = 3
    // gives 11 and j = 4 gives 15.
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + 5), (std::vector<uint8_t>{1, 5, 8, 11, 15}));
    EXPECT_EQ(st.outputRow, 1);
  }
}

// Colour conversions of single samples: CMYK (255, 128, 0, 255) is RGB (255, 128, 0) and with
// k = 128 (128, 64, 0); YCCK white with full k comes out near black; gray NV21 chroma is 128.
TEST(Converters, SampleConversions) {
  // Four equal samples per plane are reduced to one pixel, so resampling cannot change the value
  // and the result shows the colour conversion by itself.
  const auto one = [](SampleSpace space, std::vector<uint8_t> s, ZirkjColorConvertFunc f, uint32_t format) {
    ComponentPlanes p = makePlanes(space, 2, 2, 1);
    for (size_t c = 0; c < s.size(); ++c) p.planes[c].assign(4, s[c]);
    ConvertRun run(p, 1, 1);
    return convertInto(run, {"", f, space, false}, format, 0);
  };
  EXPECT_EQ(one(SampleSpace::Cmyk, {255, 128, 0, 255}, ZIRKJ_DoCMYKToRgb, ZIRK_FMT_RGBA),
            (std::vector<uint8_t>{255, 128, 0, 255}));
  // Each colour is scaled by k / 255: 255 * 128 / 255 = 128, and 128 * 128 / 255 is about 64.
  EXPECT_EQ(one(SampleSpace::Cmyk, {255, 128, 0, 128}, ZIRKJ_DoCMYKToRgb, ZIRK_FMT_RGBA),
            (std::vector<uint8_t>{128, 64, 0, 255}));
  const std::vector<uint8_t> ycck = one(SampleSpace::Ycck, {255, 128, 128, 255}, ZIRKJ_DoYCCKToRgb, ZIRK_FMT_RGBA);
  // Luma 255 with neutral chroma converts to white, which the YCCK inversion turns to 0. The
  // margin of 2 allows for rounding.
  for (int c = 0; c < 3; ++c) EXPECT_LE(ycck[c], 2);
  // One NV21 pixel takes three bytes, its luma and one chroma pair.
  EXPECT_EQ(one(SampleSpace::Gray, {77}, ZIRKJ_DoGrayConvert, ZIRK_FMT_NV21), (std::vector<uint8_t>{77, 128, 128}));
}

// A region child writes the accumulated rows from the region's top on, at most its height of
// them, and 1:1 rows only inside the region.
TEST(Converters, RegionConvertersWriteOnlyTheRegionRows) {
  ComponentPlanes planes = makePlanes(SampleSpace::Ycbcr, 80, 64, 3);
  const int ow = 40, oh = 32, top = 10, height = 7;
  // Both region converters, the fast one included, are held to this averaging model. The expected
  // bytes are cut from the whole image's output.
  const ComponentPlanes model = dztest::resamplePlanes(planes, {0, 0, 80, 64}, ow, oh, false);
  const std::vector<uint8_t> all = dztest::expectedOutput(model, ZIRK_FMT_RGBA);
  for (ZirkjColorConvertFunc f : {ZIRKJ_DoYcbcrToRgb_Partial, ZIRKJ_DoFastYcbcrToRgb_Partial}) {
    ConvertRun run(planes, ow, oh);
    run.region(top, height, ow);
    dztest::GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, ow, height)));
    run.place(out, ZIRK_FMT_RGBA, 0);
    // All 64 rows go in although output rows 10 to 16 need just input rows 20 to 33. The buffer
    // holds seven rows, so the converter has to skip what comes before and stop after.
    run.feed(f, 64);
    EXPECT_EQ(run.st.regionRowsWritten, static_cast<uint32_t>(height));
    // Output row y completes at input row (2y + 1) and is wanted once (2y + 1) * 32 / 64 >= top.
    const std::vector<uint8_t> got(out.data(), out.data() + out.size());
    // The slice runs from byte 10 * 40 * 4 = 1600 to 17 * 40 * 4 = 2720, seven rows of 160 bytes.
    const std::vector<uint8_t> want(all.begin() + static_cast<ptrdiff_t>(top) * ow * 4,
                                    all.begin() + static_cast<ptrdiff_t>(top + height) * ow * 4);
    EXPECT_EQ(firstDifference(got, want), want.size());
  }
  ComponentPlanes same = makePlanes(SampleSpace::Gray, 16, 12, 4);
  ConvertRun run(same, 16, 12);
  // Marks the image as unscaled, so input row r is output row r. Region rows 3 to 6 of 16 samples
  // are then plane bytes 48 to 111.
  run.st.isOneToOne = 1;
  run.region(3, 4, 16);
  dztest::GuardedBuffer out(16 * 4);
  run.place(out, ZIRK_FMT_GRAY, 0);
  run.feed(ZIRKJ_DoGrayConvert_Partial, 12);
  EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + 64),
            std::vector<uint8_t>(same.planes[0].begin() + 48, same.planes[0].begin() + 112));
}

// Over a kept state's region map the region converters take one nearest sample per pixel: row
// (sy x o) >> 16 and column (k x sx) >> 16 in 16.16 steps.
TEST(Converters, RegionMapTakesNearestSamples) {
  ComponentPlanes planes = makePlanes(SampleSpace::Ycbcr, 40, 30, 8);
  int32_t marker = 1;
  for (ZirkjColorConvertFunc f : {ZIRKJ_DoYcbcrToRgb_Partial, ZIRKJ_DoFastYcbcrToRgb_Partial}) {
    ConvertRun run(planes, 16, 12);  // steps 2.5 across and down
    run.region(0, 12, 16);
    // The map has no content beyond one int. The samples expected below follow from the sizes: 40
    // / 16 and 30 / 12 are both 2.5, which 16.16 holds exactly as 163840.
    run.ctx.regionMap = &marker;
    run.ctx.sampleSize = 2;
    dztest::GuardedBuffer out(16 * 12);
    run.place(out, ZIRK_FMT_GRAY, 0);
    run.feed(f, 30);
    // Integer division gives the nearest sample below: output row 3, column 5 comes from row 15 /
    // 2 = 7, column 25 / 2 = 12. The last pixel, row 11, column 15, comes from row 27, column 37.
    for (int o = 0; o < 12; ++o)
      for (int k = 0; k < 16; ++k)
        ASSERT_EQ(out.data()[o * 16 + k], planes.planes[0][static_cast<size_t>(o * 5 / 2) * 40 + k * 5 / 2])
            << o << "," << k;
  }
}

}  // namespace
