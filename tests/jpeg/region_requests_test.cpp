// Region decodes at the DC-only scales, turned and cut out of a covering image: each equals the
// window of the library's own decode of the whole request (the turned window for the packed
// formats); the DC-only scales, which no whole decode of a request reaches, equal the model of
// libjpeg's DC coefficients. What the region decoders cannot serve fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/coef_stuffing.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/oracle_jpeg_dc.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"

namespace dztest {
namespace {

std::vector<uint8_t> photo(const Sampling& s, int restartMcus, int width, int height, int quality = 90) {
  JpegMakeOptions o;
  o.quality = quality;
  o.components = s.components;
  o.hSamp = s.h;
  o.vSamp = s.v;
  o.restartMcus = restartMcus;
  return makeJpeg(makePattern(width, height, s.components, 11), width, height, o);
}

// The file's first n bytes and an EOI marker.
std::vector<uint8_t> cutShort(const std::vector<uint8_t>& jpeg, size_t n) {
  std::vector<uint8_t> out(n + 2, 0xD9);
  std::copy_n(jpeg.begin(), std::min(n, jpeg.size()), out.begin());
  out[n] = 0xFF;
  return out;
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Every rectangle of the table out of one map equals the same window of `whole`, an image of
// W x H pixels of the map's format.
void expectWindows(RegionMap& map, const std::vector<uint8_t>& whole, uint32_t format, uint32_t W, uint32_t H,
                   int sample) {
  for (const Rect& r : rectangles(static_cast<int>(W), static_cast<int>(H))) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    const std::vector<uint8_t> got = map.region(W, H, r.x, r.y, r.w, r.h, sample);
    ASSERT_FALSE(got.empty()) << "error " << gDORVAZIRK_Error.load();
    const std::vector<uint8_t> want = cut(whole, W, pixelBytes(format), r.x, r.y, r.w, r.h);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(firstDifference(got, want), got.size()) << "first difference of " << got.size() << " bytes";
  }
}

// Every rectangle of a map in `format` at the sample size against the library's whole decode of
// the request of a sample size's share of the image (W x H).
void expectWholeDecodeWindows(const std::vector<uint8_t>& jpeg, uint32_t format, uint32_t W, uint32_t H, int sample) {
  const Decoded whole = decodeJpegAs(jpeg, format, W, H, ZIRK_THUMB_NEVER);
  ASSERT_EQ(whole.ok, 1);
  RegionMap map(jpeg, format);
  ASSERT_TRUE(map.index());
  expectWindows(map, whole.bytes, format, W, H, sample);
}

// The DC-only planes of a gray or 4:4:4 image as the writers take them: one sample per block
// for every component, nothing to upsample.
ComponentPlanes dcPlanes(const std::vector<uint8_t>& jpeg, int scale) {
  JpegDcs dcs;
  EXPECT_TRUE(readJpegDcs(jpeg, &dcs));
  const PlaneImage model = dcOnlyModel(dcs, scale, false);
  ComponentPlanes p;
  p.width = model.width;
  p.height = model.height;
  p.space = model.planes.size() == 1 ? SampleSpace::Gray : SampleSpace::Ycbcr;
  for (const ComponentPlane& plane : model.planes) {
    std::vector<uint8_t> samples;
    for (int y = 0; y < p.height; ++y)
      samples.insert(samples.end(), plane.samples.begin() + static_cast<ptrdiff_t>(y) * plane.stride,
                     plane.samples.begin() + static_cast<ptrdiff_t>(y) * plane.stride + p.width);
    p.planes.push_back(std::move(samples));
  }
  return p;
}

// Sample sizes 16 to 64 decode a region at the DC-only scale of the size: the whole image as a
// region is the model of libjpeg's DC coefficients, and every rectangle is its window, for
// images whose components all have one sample per block (the others are checked against the
// whole image's region in the next test).
TEST(RegionRequests, DcOnlyScalesEqualTheDcModel) {
  const int width = 517, height = 389;
  for (const Sampling& s : {kSamplings[2], kSamplings[3]})
    for (int scale : {4, 5, 6})
      for (int restart : {0, 3}) {
        const std::vector<uint8_t> jpeg = photo(s, restart, width, height);
        const uint32_t sample = 1u << scale;
        const uint32_t W = ceilDiv(width, sample), H = ceilDiv(height, sample);
        const ComponentPlanes planes = dcPlanes(jpeg, scale);
        ASSERT_EQ(planes.width, static_cast<int>(W));
        ASSERT_EQ(planes.height, static_cast<int>(H));
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY, ZIRK_FMT_ARGB}) {
          SCOPED_TRACE(testing::Message() << s.name << " 1/" << sample << " restart " << restart << " format " << format);
          RegionMap map(jpeg, format);
          ASSERT_TRUE(map.index());
          expectWindows(map, expectedOutput(planes, format), format, W, H, static_cast<int>(sample));
        }
      }
}

// Subsampled chroma at the DC-only scales, with and without restarts, through memory and path
// sources: every rectangle equals the window of the whole image decoded as one region.
TEST(RegionRequests, DcOnlyRectanglesEqualTheWholeRegion) {
  const int width = 517, height = 389;
  for (const Sampling& s : kSamplings)
    for (int sample : {16, 32, 64})
      for (int restart : {0, 5}) {
        const std::vector<uint8_t> jpeg = photo(s, restart, width, height);
        const uint32_t W = ceilDiv(width, static_cast<uint32_t>(sample)), H = ceilDiv(height, static_cast<uint32_t>(sample));
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_BGRA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY}) {
          SCOPED_TRACE(testing::Message() << s.name << " 1/" << sample << " restart " << restart << " format " << format);
          RegionMap map(jpeg, format, restart == 5);
          ASSERT_TRUE(map.index());
          const std::vector<uint8_t> whole = map.region(W, H, 0, 0, static_cast<int>(W), static_cast<int>(H), sample);
          ASSERT_FALSE(whole.empty());
          expectWindows(map, whole, format, W, H, sample);
        }
      }
}

// A turned request: the whole decode writes the turned image, and a rectangle of it (in the
// turned output's coordinates) is that window, turned the same way. Gray and the YUV layouts
// are written unturned by both. The rotation stays on the caller's context as it was.
TEST(RegionRequests, TurnedRegionsEqualTheTurnedWholeDecode) {
  const int width = 301, height = 203;
  for (const Sampling& s : kSamplings)
    for (uint32_t rotation : {ZIRK_ROTATE_0, ZIRK_ROTATE_90, ZIRK_ROTATE_180, ZIRK_ROTATE_270})
      for (int sample : {1, 2, 4, 8, 16})
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY}) {
          SCOPED_TRACE(testing::Message() << s.name << " turn " << rotation << " 1/" << sample << " format " << format);
          const std::vector<uint8_t> jpeg = photo(s, sample == 2 ? 4 : 0, width, height);
          const uint32_t w = ceilDiv(width, static_cast<uint32_t>(sample)), h = ceilDiv(height, static_cast<uint32_t>(sample));
          const bool swaps = format != ZIRK_FMT_GRAY && (rotation == ZIRK_ROTATE_90 || rotation == ZIRK_ROTATE_270);
          const uint32_t W = swaps ? h : w, H = swaps ? w : h;
          RegionMap map(jpeg, format, false, rotation);
          ASSERT_TRUE(map.index());
          std::vector<uint8_t> whole;
          if (sample < 16) {
            const Decoded d = decodeJpegAs(jpeg, format, W, H, uint32_t{ZIRK_THUMB_NEVER} | rotation);
            ASSERT_EQ(d.ok, 1);
            whole = d.bytes;
          } else {
            // No whole decode reaches the DC-only scales: the unturned whole region, turned here.
            RegionMap plain(jpeg, format);
            ASSERT_TRUE(plain.index());
            const std::vector<uint8_t> flat = plain.region(w, h, 0, 0, static_cast<int>(w), static_cast<int>(h), sample);
            ASSERT_FALSE(flat.empty());
            const uint32_t bpp = pixelBytes(format);
            whole.assign(flat.size(), 0);
            for (uint32_t y = 0; y < h; ++y)
              for (uint32_t x = 0; x < w; ++x) {
                uint32_t tx = x, ty = y;
                if (format != ZIRK_FMT_GRAY) {
                  if (rotation == ZIRK_ROTATE_90) tx = h - 1 - y, ty = x;
                  if (rotation == ZIRK_ROTATE_180) tx = w - 1 - x, ty = h - 1 - y;
                  if (rotation == ZIRK_ROTATE_270) tx = y, ty = w - 1 - x;
                }
                std::copy_n(flat.begin() + (static_cast<size_t>(y) * w + x) * bpp, bpp,
                            whole.begin() + (static_cast<size_t>(ty) * W + tx) * bpp);
              }
          }
          const uint32_t optionsBefore = map.context()->options;
          expectWindows(map, whole, format, W, H, sample);
          EXPECT_EQ(map.context()->options, optionsBefore);
          EXPECT_EQ(map.context()->isChild, 0);
        }
}

// A covering request crops the scaled image to its centre: a rectangle of the crop is the
// window of the whole decode, turned or not, at every scale whose size covers the request
// exactly.
TEST(RegionRequests, CoverCropsEqualTheWholeDecode) {
  const int width = 320, height = 240;
  struct Case {
    int sample;
    uint32_t w, h;  // the request, unturned
  };
  // 1/s of 320 x 240 cropped across (taller request) or down (wider request).
  const Case cases[] = {{1, 200, 240}, {1, 320, 100}, {2, 90, 120}, {2, 160, 61},
                        {4, 50, 60},   {8, 40, 17},   {8, 23, 30}};
  for (const Sampling& s : kSamplings)
    for (const Case& c : cases)
      for (uint32_t rotation : {ZIRK_ROTATE_0, ZIRK_ROTATE_90, ZIRK_ROTATE_180}) {
        SCOPED_TRACE(testing::Message() << s.name << " 1/" << c.sample << " " << c.w << "x" << c.h << " turn " << rotation);
        const std::vector<uint8_t> jpeg = photo(s, 2, width, height);
        const bool swaps = rotation == ZIRK_ROTATE_90;
        const uint32_t W = swaps ? c.h : c.w, H = swaps ? c.w : c.h;
        const uint32_t options = uint32_t{ZIRK_FIT_COVER} | rotation;
        const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, W, H, uint32_t{ZIRK_THUMB_NEVER} | options);
        ASSERT_EQ(whole.ok, 1);
        RegionMap map(jpeg, ZIRK_FMT_RGBA, false, options);
        ASSERT_TRUE(map.index());
        expectWindows(map, whole.bytes, ZIRK_FMT_RGBA, W, H, c.sample);
      }
}

// Files stored as RGB (and gray ones, the same writers' family) at every scale: odd columns
// included, each rectangle is the whole decode's window.
TEST(RegionRequests, RgbFilesGiveTheirWindows) {
  const int width = 203, height = 141;
  JpegMakeOptions o;
  o.rgb = true;
  o.hSamp = o.vSamp = 1;
  o.restartMcus = 3;
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(width, height, 3, 5), width, height, o);
  for (int sample : {1, 2, 4, 8})
    for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY}) {
      SCOPED_TRACE(testing::Message() << "1/" << sample << " format " << format);
      const uint32_t W = ceilDiv(width, static_cast<uint32_t>(sample)), H = ceilDiv(height, static_cast<uint32_t>(sample));
      expectWholeDecodeWindows(jpeg, format, W, H, sample);
    }
}

// The request, not the sample size, chooses the scale: a sample size of 1 or 2 with a request of
// an eighth of a wide image decodes at 1/8, its rows as wide as the region's source columns.
TEST(RegionRequests, ARequestDeeperThanTheSampleSize) {
  const int width = 1601, height = 67;
  const std::vector<uint8_t> jpeg = photo(kSamplings[1], 0, width, height);
  for (int sample : {1, 2, 4}) {
    SCOPED_TRACE(sample);
    expectWholeDecodeWindows(jpeg, ZIRK_FMT_RGBA, ceilDiv(width, 8), ceilDiv(height, 8), sample);
  }
}

// Outputs the region decoders cannot make fail with the decode error and write nothing, and the
// map serves the next rectangle: a resampled output (its rows mix neighbours outside the window),
// 3/8, and rectangles outside the turned output.
TEST(RegionRequests, WhatRegionsCannotServeFailsCleanly) {
  const int width = 301, height = 203;
  const std::vector<uint8_t> jpeg = photo(kSamplings[0], 0, width, height);
  struct Case {
    const char* name;
    uint32_t options;
    uint32_t outW, outH;
    Rect r;
    int sample;
  };
  const Case cases[] = {
      {"1/3 resampled from 1/2", 0, 101, 68, {0, 0, 20, 20}, 3},
      {"1/5", 0, 61, 41, {10, 10, 5, 5}, 5},
      {"1/128 below the smallest scale", 0, 3, 2, {0, 0, 3, 2}, 128},
      {"stretched", ZIRK_FIT_STRETCH, 200, 203, {0, 0, 8, 8}, 1},
      {"cover resampled", ZIRK_FIT_COVER, 101, 102, {0, 0, 8, 8}, 2},
      {"turned, rectangle past the turned width", ZIRK_ROTATE_90, 203, 301, {150, 0, 60, 8}, 1},
      {"turned, rectangle past the turned height", ZIRK_ROTATE_270, 203, 301, {0, 290, 8, 12}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegionMap map(jpeg, ZIRK_FMT_RGBA, false, c.options);
    ASSERT_TRUE(map.index());
    GuardedBuffer out(static_cast<size_t>(c.r.w) * c.r.h * 4, 0xA5);
    EXPECT_EQ(DORVAZIRK_DecodeRegion(map.context(), out.data(), c.outW, c.outH, c.r.x, c.r.y, c.r.w, c.r.h, c.sample), 0);
    EXPECT_NE(gDORVAZIRK_Error.load(), 0);
    EXPECT_TRUE(std::all_of(out.data(), out.data() + out.size(), [](uint8_t b) { return b == 0xA5; }));
    EXPECT_EQ(map.context()->options, c.options | ZIRK_OPT_KEPT_REGION | ZIRK_THUMB_NEVER);
    for (ZirkDecInfo* child : map.context()->children) EXPECT_EQ(child, nullptr);
  }
  // The map of a refused request still serves the next one.
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  EXPECT_TRUE(map.region(101, 68, 0, 0, 20, 20, 3).empty());
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 151, 102, ZIRK_THUMB_NEVER);
  EXPECT_EQ(map.region(151, 102, 30, 20, 40, 30, 2), cut(whole.bytes, 151, 4, 30, 20, 40, 30));
}

// Damaged and cut-short entropy data that still indexes: each rectangle resumes from what the
// indexing pass recorded while passing the MCUs over, and must be the window of the whole image
// decoded from the same map (runs past a block's end take their value bits in both; MCUs past the
// data's end are flat at 1/8, not the MCU decoded before them).
TEST(RegionRequests, DamagedDataGivesTheWholeRegionsWindows) {
  const int width = 301, height = 203;
  int indexed = 0;
  for (const Sampling& s : {kSamplings[0], kSamplings[3]})
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      // Dense blocks, where damage makes runs past a block's end.
      const std::vector<uint8_t> clean = photo(s, 0, width, height, 100);
      std::vector<uint8_t> jpeg = damagedEntropyData(clean, seed, 6);
      if (seed % 3 == 0) {
        // Cut short: the data ends with EOI a third of the way down.
        jpeg = cutShort(jpeg, jpeg.size() * 2 / 5);
      }
      for (int sample : {1, 2, 8}) {
        SCOPED_TRACE(testing::Message() << s.name << " seed " << seed << " 1/" << sample);
        const uint32_t W = ceilDiv(width, static_cast<uint32_t>(sample)), H = ceilDiv(height, static_cast<uint32_t>(sample));
        RegionMap map(jpeg, ZIRK_FMT_RGBA);
        if (!map.index()) continue;
        const std::vector<uint8_t> whole = map.region(W, H, 0, 0, static_cast<int>(W), static_cast<int>(H), sample);
        if (whole.empty()) continue;
        ++indexed;
        for (const Rect& r : rectangles(static_cast<int>(W), static_cast<int>(H))) {
          SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
          const std::vector<uint8_t> got = map.region(W, H, r.x, r.y, r.w, r.h, sample);
          if (got.empty()) continue;  // a row that fails fails its rectangles only
          EXPECT_EQ(firstDifference(got, cut(whole, W, 4, r.x, r.y, r.w, r.h)), got.size());
        }
      }
    }
  EXPECT_GT(indexed, 20);
}

// A sequential frame sent in scans of some components each: the region decoders read one scan of
// every component, so the index refuses it cleanly. So is a gray frame whose one component carries
// factors other than 1 x 1: its MCUs are single blocks, which the region columns, counted in MCUs
// of the largest factors, do not address; nor does a frame whose chroma is sampled above luma, nor
// one of MCUs three blocks wide or high, whose edges miss the rows' 16-pixel alignment.
TEST(RegionRequests, FramesTheRegionColumnsCannotAddressAreRefused) {
  JpegMakeOptions scans;
  scans.scans = {{{0}, 0, 63, 0, 0}, {{1, 2}, 0, 63, 0, 0}};
  JpegMakeOptions gray;
  gray.components = 1;
  JpegMakeOptions chromaAboveLuma;  // Cb sampled 2 x 2 over luma's 1 x 1
  chromaAboveLuma.hSamp = chromaAboveLuma.vSamp = 1;
  chromaAboveLuma.cbH = chromaAboveLuma.cbV = 2;
  JpegMakeOptions thirds;  // luma 3 x 1: MCUs 24 pixels wide
  thirds.hSamp = 3;
  thirds.vSamp = 1;
  for (const JpegMakeOptions& o : {scans, gray, chromaAboveLuma, thirds}) {
    SCOPED_TRACE(o.components);
    std::vector<uint8_t> jpeg = makeJpeg(makePattern(64, 48, o.components, 2), 64, 48, o);
    if (o.components == 1) {
      // The one component's factors become 2 x 2 (libjpeg writes 1 x 1 for gray).
      for (size_t i = 0; i + 11 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
          jpeg[i + 11] = 0x22;
          break;
        }
    }
    RegionMap map(jpeg, ZIRK_FMT_RGBA);
    EXPECT_FALSE(map.index());
    EXPECT_EQ(map.context()->jpegInfo, nullptr);
    EXPECT_TRUE(map.region(64, 48, 0, 0, 8, 8, 1).empty());
    EXPECT_NE(gDORVAZIRK_Error.load(), 0);
  }
}

// At 1/8 a DC outside the coefficient range fails its MCU, which stays flat near the bottom; a
// region row that starts at a snapshot column inside such a run must fail there too, though the
// reader-restoring form it starts with checks no range.
TEST(RegionRequests, DcOutOfRangeAtASnapshotColumnStaysFlat) {
  JpegCoefficients coefs = grayCoefficients(48, 2);
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 48; ++col)
      coefs.components[0].block(row, col)[0] = static_cast<int16_t>(col >= 12 && col < 24 ? 2040 + 8 * (col - 12) : 100);
  const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs);
  RegionMap map(jpeg, ZIRK_FMT_GRAY);
  ASSERT_TRUE(map.index());
  ASSERT_EQ(map.context()->jpegInfo->snapshotStep, 16u);
  const std::vector<uint8_t> whole = map.region(48, 2, 0, 0, 48, 2, 8);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole[16], 128) << "the whole row leaves the out-of-range MCU flat";
  for (const Rect& r : std::vector<Rect>{{16, 0, 1, 1}, {16, 0, 8, 2}, {17, 1, 3, 1}, {15, 0, 10, 2}}) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    EXPECT_EQ(map.region(48, 2, r.x, r.y, r.w, r.h, 8), cut(whole, 48, 1, r.x, r.y, r.w, r.h));
  }
}

// 3/8 is reached only through the decode modes of images of 1024 pixels and more: a region
// there fails cleanly instead of writing the 1/8 rows the region decoders would make of it.
TEST(RegionRequests, ThreeEighthsFailsCleanly) {
  const int side = 1024;
  const std::vector<uint8_t> jpeg = photo(kSamplings[3], 0, side, side);
  RegionMap map(jpeg, ZIRK_FMT_GRAY);
  ASSERT_EQ(DORVAZIRK_SetDecMode(map.context(), ZIRK_DECODE_SMALLER_FULL_TO_3_8), 1);
  ASSERT_TRUE(map.index());
  GuardedBuffer out(64 * 64, 0xA5);
  EXPECT_EQ(DORVAZIRK_DecodeRegion(map.context(), out.data(), 384, 384, 100, 100, 64, 64, 1), 0);
  EXPECT_NE(gDORVAZIRK_Error.load(), 0);
  EXPECT_TRUE(std::all_of(out.data(), out.data() + out.size(), [](uint8_t b) { return b == 0xA5; }));
}

}  // namespace
}  // namespace dztest
