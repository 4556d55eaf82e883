// Entropy data cut short, through the public decoder at every scale and over every stream kind:
// where the data ends within the last 15 output rows the missing blocks are flat and the image
// completes, with the rows above the cut as libjpeg decodes them; higher up the decode fails
// (0, error 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "jpeg/decode_helpers.h"
#include "support/fixtures.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::decodeThroughEveryKind;
using dztest::expectOneResult;
using dztest::KindResult;

Bytes prefix(const Bytes& jpeg, size_t n) { return Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n)); }

// n bytes of the file's entropy data kept, the rest and the EOI gone.
Bytes cutAtFraction(const Bytes& jpeg, double fraction) {
  const size_t start = dztest::scanDataStart(jpeg);
  return prefix(jpeg, start + static_cast<size_t>(fraction * static_cast<double>(jpeg.size() - 2 - start)));
}

Bytes image(int width, int height, int components, int h, int v, int restartRows = 0) {
  dztest::JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  o.restartRows = restartRows;
  return dztest::makeJpeg(dztest::makePattern(width, height, components, 5), width, height, o);
}

uint32_t reduced(int size, int k) { return static_cast<uint32_t>((size + k - 1) / k); }

void useDecodeMode3(ZirkDecInfo* context) { DORVAZIRK_SetDecMode(context, 3); }

// 4:2:0, 203 x 100: its last iMCU row holds rows 96 to 99, behind the last restart marker.
TEST(TruncatedDecode, CutInsideTheLastImcuRowCompletesWithTheRowsAboveAsLibjpeg) {
  constexpr int kWidth = 203, kHeight = 100, kLastRow = 96;
  const Bytes jpeg = image(kWidth, kHeight, 3, 2, 2, 1);
  const std::vector<size_t> rst = dztest::restartMarkerOffsets(jpeg);
  ASSERT_EQ(rst.size(), 6u);
  const size_t lastData = rst.back() + 2, eoi = jpeg.size() - 2;
  ASSERT_GT(eoi, lastData + 4);
  struct Cut {
    const char* what;
    size_t keep;
  } cuts[] = {{"at the last restart marker", rst.back()},
              {"inside the last row", (lastData + eoi) / 2},
              {"one byte short", eoi - 1},
              {"without EOI", eoi}};
  for (int k : {1, 2, 4, 8}) {
    const uint32_t w = reduced(kWidth, k), h = reduced(kHeight, k), whole = kLastRow / k * w;
    const std::vector<KindResult> full = decodeThroughEveryKind(jpeg, w, h);
    ASSERT_FALSE(full.empty());
    ASSERT_EQ(full[0].ok, 1);
    for (const Cut& c : cuts) {
      SCOPED_TRACE(testing::Message() << "1/" << k << ", cut " << c.what);
      const Bytes cut = prefix(jpeg, c.keep);
      const std::vector<KindResult> results = decodeThroughEveryKind(cut, w, h);
      expectOneResult(results);
      ASSERT_FALSE(results.empty());
      ASSERT_EQ(results[0].ok, 1) << results[0].error;
      const Bytes& got = results[0].pixels;
      dztest::ComponentPlanes planes;
      ASSERT_TRUE(dztest::decodeJpegPlanesAt(cut, 8 / k, &planes));
      const Bytes want = dztest::expectedOutput(planes, ZIRK_FMT_GRAY);
      ASSERT_EQ(want.size(), got.size());
      EXPECT_TRUE(std::equal(got.begin(), got.begin() + whole, want.begin())) << "rows above the last iMCU row";
      if (c.keep == eoi) {
        EXPECT_EQ(got, full[0].pixels);
      } else if (c.keep == rst.back()) {
        EXPECT_TRUE(std::all_of(got.begin() + whole, got.end(), [](uint8_t v) { return v == 128; }))
            << "the missing row is flat";
      }
    }
  }
}

// Cut at 40 % of the entropy data: far more than 15 rows are still wanted, so the decode fails,
// at every scale, in every layout, with and without restart intervals.
TEST(TruncatedDecode, CutFarAboveTheLastRowsFails) {
  struct Case {
    const char* name;
    int components, h, v, restartRows;
  } cases[] = {{"gray", 1, 1, 1, 0}, {"h1v1", 3, 1, 1, 0}, {"h2v2", 3, 2, 2, 0}, {"h2v2 restarts", 3, 2, 2, 1}};
  for (const Case& c : cases) {
    const Bytes cut = cutAtFraction(image(203, 400, c.components, c.h, c.v, c.restartRows), 0.4);
    for (int k : {1, 2, 4, 8}) {
      SCOPED_TRACE(testing::Message() << c.name << " 1/" << k);
      const std::vector<KindResult> results = decodeThroughEveryKind(cut, reduced(203, k), reduced(400, k));
      expectOneResult(results);
      ASSERT_FALSE(results.empty());
      EXPECT_EQ(results[0].ok, 0);
      EXPECT_EQ(results[0].error, ZIRK_ERR_DECODE);
    }
  }
}

// The DC-only scale (1/16 through decode mode 3, large images only) by thinning (gray) and by
// averaging (4:2:0): cut high up it fails, cut before the last MCU row it completes.
TEST(TruncatedDecode, DcOnlyScaleFailsHighUpAndCompletesNearTheBottom) {
  constexpr int kWidth = 1030, kHeight = 1090;
  const uint32_t w = reduced(kWidth, 16), h = reduced(kHeight, 16);
  for (int components : {1, 3}) {
    SCOPED_TRACE(components == 1 ? "gray" : "4:2:0");
    const Bytes jpeg = image(kWidth, kHeight, components, 2, 2, 1);
    const int32_t format = components == 1 ? ZIRK_FMT_GRAY : ZIRK_FMT_YUV444;
    const std::vector<KindResult> full = decodeThroughEveryKind(jpeg, w, h, format, 1, useDecodeMode3);
    ASSERT_FALSE(full.empty());
    ASSERT_EQ(full[0].ok, 1);

    const std::vector<KindResult> high = decodeThroughEveryKind(cutAtFraction(jpeg, 0.4), w, h, format, 1, useDecodeMode3);
    expectOneResult(high);
    ASSERT_FALSE(high.empty());
    EXPECT_EQ(high[0].ok, 0);
    EXPECT_EQ(high[0].error, ZIRK_ERR_DECODE);

    // Without the last MCU row (rows 1088 and 1089 at full size, output row 68).
    const std::vector<size_t> rst = dztest::restartMarkerOffsets(jpeg);
    ASSERT_FALSE(rst.empty());
    const std::vector<KindResult> low = decodeThroughEveryKind(prefix(jpeg, rst.back()), w, h, format, 1, useDecodeMode3);
    expectOneResult(low);
    ASSERT_FALSE(low.empty());
    ASSERT_EQ(low[0].ok, 1);
    const size_t above = size_t{w} * (h - 1);  // luma rows above output row 68
    EXPECT_TRUE(std::equal(low[0].pixels.begin(), low[0].pixels.begin() + static_cast<ptrdiff_t>(above),
                           full[0].pixels.begin()));
  }
}

// Every prefix of a small 4:2:0 file (two iMCU rows, a restart marker between them) gives one
// result over every stream kind; it decodes exactly when the first iMCU row's data is all there.
TEST(TruncatedDecode, EveryPrefixOfASmallFileGivesOneResultOverEveryKind) {
  const Bytes jpeg = image(33, 20, 3, 2, 2, 1);
  const std::vector<size_t> rst = dztest::restartMarkerOffsets(jpeg);
  ASSERT_EQ(rst.size(), 1u);
  for (size_t n = 1; n <= jpeg.size(); ++n) {
    SCOPED_TRACE(testing::Message() << n << " of " << jpeg.size() << " bytes");
    const std::vector<KindResult> results = decodeThroughEveryKind(prefix(jpeg, n), 33, 20, ZIRK_FMT_RGB565);
    expectOneResult(results);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].ok, n >= rst[0] ? 1 : 0);
  }
}

// A camera-sized photo of the shared fixtures, cut at 40 % of its entropy data.
TEST(TruncatedDecode, APhotoCutShortFails) {
  DZ_REQUIRE_FIXTURES();
  const Bytes jpeg = dztest::readFile(dztest::fixturePath("jpeg/testorig.jpg"));
  ASSERT_FALSE(jpeg.empty());
  dztest::DecodedImage info;
  ASSERT_TRUE(dztest::decodeJpeg(jpeg, &info));
  const auto w = static_cast<uint32_t>(info.width), h = static_cast<uint32_t>(info.height);
  const std::vector<KindResult> whole = decodeThroughEveryKind(jpeg, w, h, ZIRK_FMT_RGBA);
  ASSERT_FALSE(whole.empty());
  EXPECT_EQ(whole[0].ok, 1);
  const std::vector<KindResult> cut = decodeThroughEveryKind(cutAtFraction(jpeg, 0.4), w, h, ZIRK_FMT_RGBA);
  expectOneResult(cut);
  ASSERT_FALSE(cut.empty());
  EXPECT_EQ(cut[0].ok, 0);
  EXPECT_EQ(cut[0].error, ZIRK_ERR_DECODE);
}

}  // namespace
