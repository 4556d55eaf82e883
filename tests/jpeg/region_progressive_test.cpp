// Region decoding of progressive images: the indexing pass decodes every scan once and keeps a
// snapshot index per scan; each rectangle is then decoded by a child that resumes every scan of
// every row it needs from those snapshots, equal to the same window of the library's own whole
// decode at the same scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/alloc_failure.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"

namespace dztest {
namespace {

constexpr int kWidth = 301, kHeight = 203;

std::vector<uint8_t> progressivePhoto(const Sampling& s, int restartMcus, int width = kWidth, int height = kHeight) {
  JpegMakeOptions o;
  o.components = s.components;
  o.hSamp = s.h;
  o.vSamp = s.v;
  o.restartMcus = restartMcus;
  o.progressive = true;
  return makeJpeg(makePattern(width, height, s.components, 11), width, height, o);
}

uint32_t scaled(int side, int sample) { return static_cast<uint32_t>((side + sample - 1) / sample); }

// Every rectangle of the table against the whole decode at the same scale; the number of
// rectangles that differ (each reported with its first differing byte).
int mismatches(RegionMap& map, const Decoded& whole, uint32_t format, uint32_t W, uint32_t H, int sample) {
  int bad = 0;
  for (const Rect& r : rectangles(static_cast<int>(W), static_cast<int>(H))) {
    if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > static_cast<int>(W) ||
        r.y + r.h > static_cast<int>(H))
      continue;
    const std::vector<uint8_t> got = map.region(W, H, r.x, r.y, r.w, r.h, sample);
    const std::vector<uint8_t> want = cut(whole.bytes, W, pixelBytes(format), r.x, r.y, r.w, r.h);
    if (got == want) continue;
    ++bad;
    size_t first = 0;
    while (first < got.size() && first < want.size() && got[first] == want[first]) ++first;
    ADD_FAILURE() << r.x << "," << r.y << " " << r.w << "x" << r.h << ": "
                  << (got.empty() ? "refused, error " + std::to_string(gDORVAZIRK_Error.load())
                                  : "first difference at byte " + std::to_string(first) + " of " +
                                        std::to_string(got.size()));
  }
  return bad;
}

// A map of the file against its whole decode at 1/sample, over the table of rectangles.
void expectWindowsMatch(const std::vector<uint8_t>& jpeg, uint32_t format, int sample, bool byPath = false) {
  const uint32_t W = scaled(kWidth, sample), H = scaled(kHeight, sample);
  const Decoded whole = decodeJpegAs(jpeg, format, W, H, kMainOnly);
  ASSERT_EQ(whole.ok, 1);
  RegionMap map(jpeg, format, byPath);
  ASSERT_TRUE(map.index()) << gDORVAZIRK_Error.load();
  EXPECT_EQ(mismatches(map, whole, format, W, H, sample), 0);
}

// Every sampling, with and without restart intervals, at every scale a progressive region serves;
// every pixel format at full size.
TEST(ProgressiveRegion, RegionsEqualTheWholeDecodeAtEveryScale) {
  for (const Sampling& s : kSamplings)
    for (int restart : {0, 5})
      for (int sample : {1, 2, 4, 8}) {
        // A whole decode at 1/8 takes the first scan alone, which a gray image cannot serve.
        if (sample == 8 && s.components == 1) continue;
        const std::vector<uint8_t> jpeg = progressivePhoto(s, restart);
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_BGRA, ZIRK_FMT_ARGB, ZIRK_FMT_GRAY}) {
          if (sample != 1 && format != ZIRK_FMT_RGBA && format != ZIRK_FMT_RGB565) continue;
          SCOPED_TRACE(testing::Message() << s.name << " restart " << restart << " 1/" << sample << " format " << format);
          expectWindowsMatch(jpeg, format, sample);
        }
      }
}

// Planar YUV output: the rectangle's planes, each as large as the rectangle's own, hold the
// window of the whole decode's planes (an even corner, so that the chroma windows align), for
// the progressive file and its baseline twin.
TEST(ProgressiveRegion, PlanarFormatsHoldTheWindowOfEachPlane) {
  JpegMakeOptions baseline;
  baseline.restartMcus = 0;
  const int x = 38, y = 22, w = 64, h = 46;
  for (const std::vector<uint8_t>& jpeg :
       {progressivePhoto(kSamplings[0], 0), makeJpeg(makePattern(kWidth, kHeight, 3, 11), kWidth, kHeight, baseline)})
  for (uint32_t format : {ZIRK_FMT_YUV420, ZIRK_FMT_NV21, ZIRK_FMT_YUV444})
    for (int sample : {1, 2}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " 1/" << sample << " " << jpeg.size() << " bytes");
      const uint32_t W = scaled(kWidth, sample), H = scaled(kHeight, sample);
      const Decoded whole = decodeJpegAs(jpeg, format, W, H, kMainOnly);
      ASSERT_EQ(whole.ok, 1);
      RegionMap map(jpeg, format);
      ASSERT_TRUE(map.index());
      GuardedBuffer out(static_cast<size_t>(outputBytes(format, w, h)), 0xA5);
      ASSERT_EQ(DORVAZIRK_DecodeRegion(map.context(), out.data(), W, H, x, y, w, h, sample), 1);
      const std::vector<uint8_t> got(out.data(), out.data() + out.size());
      EXPECT_EQ(cut(got, w, 1, 0, 0, w, h), cut(whole.bytes, W, 1, x, y, w, h)) << "luma";
      if (format != ZIRK_FMT_YUV420) continue;
      const uint32_t cw = (W + 1) / 2, ch = (H + 1) / 2;
      for (int plane = 0; plane < 2; ++plane) {
        const std::vector<uint8_t> wholePlane(whole.bytes.begin() + W * H + plane * cw * ch,
                                              whole.bytes.begin() + W * H + (plane + 1) * cw * ch);
        const std::vector<uint8_t> gotPlane(got.begin() + w * h + plane * (w / 2) * (h / 2),
                                            got.begin() + w * h + (plane + 1) * (w / 2) * (h / 2));
        EXPECT_EQ(gotPlane, cut(wholePlane, cw, 1, x / 2, y / 2, w / 2, h / 2)) << "chroma plane " << plane;
      }
    }
}

// Scan scripts of other shapes: a first scan of one component (so the frame's own records
// describe its MCUs), DC scans of one component each, and refinement of every band bit by bit.
TEST(ProgressiveRegion, ScanScriptsOfOtherShapes) {
  const std::vector<JpegScan> oneByOne = {{{0}, 0, 0, 0, 1}, {{1}, 0, 0, 0, 0}, {{2}, 0, 0, 0, 0},
                                          {{0}, 1, 9, 0, 0}, {{2}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0},
                                          {{0}, 10, 63, 0, 1}, {{0}, 0, 0, 1, 0}, {{0}, 10, 63, 1, 0}};
  const std::vector<JpegScan> refined = {{{0, 1, 2}, 0, 0, 0, 2}, {{0}, 1, 5, 0, 2},  {{1}, 1, 63, 0, 1},
                                         {{2}, 1, 63, 0, 1},       {{0}, 6, 63, 0, 2}, {{0}, 1, 63, 2, 1},
                                         {{0, 1, 2}, 0, 0, 2, 1},  {{1}, 1, 63, 1, 0}, {{2}, 1, 63, 1, 0},
                                         {{0, 1, 2}, 0, 0, 1, 0},  {{0}, 1, 63, 1, 0}};
  struct Case {
    const char* name;
    const std::vector<JpegScan>* scans;
    int h, v, restart;
    std::vector<int> samples;  // a first scan of one component serves no 1/8 decode
  } cases[] = {{"one by one 4:2:0", &oneByOne, 2, 2, 0, {1, 2, 4}},
               {"one by one 4:2:2 restarts", &oneByOne, 2, 1, 3, {1, 2}},
               {"refined 4:2:0 restarts", &refined, 2, 2, 7, {1, 2, 4, 8}},
               {"refined 4:4:4", &refined, 1, 1, 0, {1, 4, 8}}};
  for (const Case& c : cases) {
    JpegMakeOptions o;
    o.hSamp = c.h;
    o.vSamp = c.v;
    o.restartMcus = c.restart;
    o.scans = *c.scans;
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(kWidth, kHeight, 3, 5), kWidth, kHeight, o);
    for (int sample : c.samples) {
      SCOPED_TRACE(testing::Message() << c.name << " 1/" << sample);
      expectWindowsMatch(jpeg, ZIRK_FMT_RGBA, sample);
    }
  }
}

TEST(ProgressiveRegion, PathSourcesDecodeTheSameRegions) {
  for (int sample : {1, 4}) {
    SCOPED_TRACE(sample);
    expectWindowsMatch(progressivePhoto(kSamplings[0], 4), ZIRK_FMT_RGBA, sample, true);
  }
}

// One map serves any number of rectangles: the kept state's scan records, tables and index are
// only read, so the third decode of a rectangle gives the first's bytes and nothing of the map
// changes (and the sanitizers see no release of what the region states borrowed).
TEST(ProgressiveRegion, ManyRectanglesFromOneMap) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 6);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, kWidth, kHeight, kMainOnly);
  ASSERT_EQ(whole.ok, 1);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  const uint32_t optionsBefore = map.context()->options;
  const ZirkjJpegInfo* kept = map.context()->jpegInfo;
  ASSERT_EQ(kept->regionRole, ZIRKJ_ROLE_KEPT);
  const auto mapBytes = [kept] {
    std::vector<uint8_t> bytes;
    for (uint32_t t = 0; t < ZIRKJ_MAX_SCANS; ++t) {
      if (!kept->scanEntropyIndex[t]) continue;
      for (uint32_t r = 0; r < kept->scanIndexRows[t]; ++r) {
        const auto* row = reinterpret_cast<const uint8_t*>(kept->scanEntropyIndex[t][r]);
        // Rows are as long as their scan made them; the first entry is in every one.
        bytes.insert(bytes.end(), row, row + sizeof(ZirkjEntropySnapshot));
      }
    }
    for (uint32_t n = 0; n < kept->scansStarted; ++n) {
      const auto* record = reinterpret_cast<const uint8_t*>(kept->scanInfos[n]);
      bytes.insert(bytes.end(), record, record + sizeof(ZirkjScanInfo));
    }
    return bytes;
  };
  const std::vector<uint8_t> before = mapBytes();
  ASSERT_FALSE(before.empty());
  for (int round = 0; round < 3; ++round)
    for (int y = 0; y + 23 <= kHeight; y += 45)
      for (int x = 0; x + 31 <= kWidth; x += 67) {
        SCOPED_TRACE(testing::Message() << round << ": " << x << "," << y);
        EXPECT_EQ(map.region(kWidth, kHeight, x, y, 31, 23, 1), cut(whole.bytes, kWidth, 4, x, y, 31, 23));
      }
  EXPECT_TRUE(mapBytes() == before);
  EXPECT_EQ(map.context()->options, optionsBefore);
  EXPECT_EQ(map.context()->isChild, 0);
  for (ZirkDecInfo* child : map.context()->children) EXPECT_EQ(child, nullptr);
}

// Threads share one map: each region decode reads the kept state through a child of its own.
TEST(ProgressiveRegion, OneMapOnFourThreads) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[1], 0);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, kWidth, kHeight, kMainOnly);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  std::atomic<int> bad{0};
  const auto work = [&](int seed) {
    for (int i = 0; i < 20; ++i) {
      const int x = (i * 41 + seed * 13) % 250, y = (i * 29 + seed * 7) % 160;
      if (map.region(kWidth, kHeight, x, y, 43, 31, 1) != cut(whole.bytes, kWidth, 4, x, y, 43, 31)) ++bad;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// The map built by a first whole decode of the context, which decodes as the plain decode does.
TEST(ProgressiveRegion, FirstDecodeBuildsTheMap) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 0);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, kWidth, kHeight, kMainOnly);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  GuardedBuffer out(static_cast<size_t>(kWidth) * kHeight * 4, 0xA5);
  ASSERT_EQ(DORVAZIRK_DecodeJPEG(map.context(), out.data(), kWidth, kHeight), 1) << gDORVAZIRK_Error.load();
  EXPECT_TRUE(std::equal(out.data(), out.data() + out.size(), whole.bytes.begin()));
  ASSERT_NE(map.context()->regionMap, nullptr);
  EXPECT_EQ(*map.context()->regionMap, 1);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(map.context()), 0) << "the map exists already";
  EXPECT_EQ(map.region(kWidth, kHeight, 40, 50, 60, 70, 1), cut(whole.bytes, kWidth, 4, 40, 50, 60, 70));
  EXPECT_EQ(ZIRKJ_GetMcuHeight(map.context()), 16);
}

// The output size of the request chooses the scale, as in a whole decode; a sample size that says
// otherwise gives way to it, and a first decode at a reduced size is served at that size.
TEST(ProgressiveRegion, TheRequestSizeChoosesTheScale) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 0);
  const uint32_t hw = scaled(kWidth, 2), hh = scaled(kHeight, 2);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, kWidth, kHeight, kMainOnly);
  const Decoded half = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, hw, hh, kMainOnly);
  ASSERT_TRUE(whole.ok && half.ok);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  EXPECT_EQ(map.region(kWidth, kHeight, 40, 50, 60, 70, 2), cut(whole.bytes, kWidth, 4, 40, 50, 60, 70));
  EXPECT_EQ(map.region(hw, hh, 40, 50, 60, 30, 1), cut(half.bytes, hw, 4, 40, 50, 60, 30));
  RegionMap first(jpeg, ZIRK_FMT_RGBA);
  GuardedBuffer out(static_cast<size_t>(hw) * hh * 4, 0xA5);
  ASSERT_EQ(DORVAZIRK_DecodeJPEG(first.context(), out.data(), hw, hh), 1) << gDORVAZIRK_Error.load();
  EXPECT_TRUE(std::equal(out.data(), out.data() + out.size(), half.bytes.begin()));
}

// Real photographs made progressive without loss (their own coefficients and tables).
TEST(ProgressiveRegion, PhotographsDecodeTheirWindows) {
  DZ_REQUIRE_FIXTURES();
  int indexed = 0;
  for (const std::string& path : fixtureFiles("jpeg", ".jpg")) {
    SCOPED_TRACE(path);
    JpegCoefficients coefs;
    if (!readJpegCoefficients(readFile(path), &coefs) || coefs.components.size() != 3) continue;
    const int W = coefs.width, H = coefs.height;
    if (W < 16 || H < 16 || W > 3000 || H > 3000) continue;
    CoefJpegOptions o;
    o.progressive = true;
    o.restartMcus = indexed % 2 ? 9 : 0;
    const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs, o);
    if (jpeg.empty()) continue;
    const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, static_cast<uint32_t>(W), static_cast<uint32_t>(H), kMainOnly);
    if (whole.ok != 1) continue;
    RegionMap map(jpeg, ZIRK_FMT_RGBA);
    ASSERT_TRUE(map.index()) << gDORVAZIRK_Error.load();
    ++indexed;
    expectPhotoWindows(map, whole.bytes, W, H);
  }
  EXPECT_GT(indexed, 3);
}

// What a progressive map cannot serve fails cleanly and leaves the map usable.
TEST(ProgressiveRegion, RequestsTheMapCannotServeFailCleanly) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 0);
  const std::vector<uint8_t> gray = progressivePhoto(kSamplings[3], 0);
  const std::vector<uint8_t> baseline = makeJpeg(makePattern(kWidth, kHeight, 3, 11), kWidth, kHeight);
  RegionMap map(jpeg, ZIRK_FMT_RGBA), grayMap(gray, ZIRK_FMT_RGBA), baselineMap(baseline, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index() && grayMap.index() && baselineMap.index());
  struct Case {
    const char* what;
    RegionMap* map;
    uint32_t outW, outH;
    int sample;
  } cases[] = {{"a scale the progressive region does not serve", &map, scaled(kWidth, 3), scaled(kHeight, 3), 3},
               // Resampled output of a scale: the region writers hold no such window (this used to
               // write past the buffer).
               {"a request between two scales", &map, 200, 150, 1},
               {"a baseline request between two scales", &baselineMap, 101, 68, 2},
               {"1/8 of a frame whose first scan is not every component", &grayMap, scaled(kWidth, 8),
                scaled(kHeight, 8), 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(c.map->region(c.outW, c.outH, 0, 0, 8, 8, c.sample).empty());
    EXPECT_NE(gDORVAZIRK_Error.load(), 0);
  }
  EXPECT_FALSE(map.region(kWidth, kHeight, 0, 0, 8, 8, 1).empty()) << "the map serves on";
  EXPECT_FALSE(baselineMap.region(kWidth, kHeight, 0, 0, 8, 8, 1).empty());
}

// The index holds 30 tables; a script whose scans need more numbers is refused by the pass.
TEST(ProgressiveRegion, ScansPastTheThirtyTablesFailTheIndex) {
  std::vector<JpegScan> scans = {{{0, 1, 2}, 0, 0, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
  // Each luma band of a 4:2:0 image takes two numbers: sixteen bands take 32.
  for (int k = 1; k <= 61; k += 4) scans.push_back({{0}, k, std::min(k + 3, 63), 0, 0});
  JpegMakeOptions o;
  o.scans = scans;
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(96, 64, 3, 1), 96, 64, o);
  ASSERT_EQ(decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 96, 64, kMainOnly).ok, 1);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  EXPECT_FALSE(map.index());
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
  EXPECT_EQ(map.context()->jpegInfo, nullptr);
  EXPECT_TRUE(map.region(96, 64, 0, 0, 8, 8, 1).empty());
}

// A truncated file cannot be indexed to its end: the pass fails and keeps nothing.
TEST(ProgressiveRegion, TruncatedDataFailsTheIndex) {
  std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 0);
  jpeg.resize(jpeg.size() * 2 / 3);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  EXPECT_FALSE(map.index());
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
  EXPECT_EQ(map.context()->jpegInfo, nullptr);
}

// An entry the indexing pass never completed is no reader state: a row that resumes there
// fails, the others decode.
TEST(ProgressiveRegion, IncompleteEntriesFailTheirRows) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 0);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, kWidth, kHeight, kMainOnly);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  ZirkjJpegInfo* kept = map.context()->jpegInfo;
  // The last scan's table, iMCU row 5 (pixels 80..95), first entry.
  uint32_t last = ZIRKJ_MAX_SCANS;
  while (last > 0 && !kept->scanEntropyIndex[last - 1]) --last;
  ASSERT_GT(last, 0u);
  ZirkjEntropySnapshot& entry = kept->scanEntropyIndex[last - 1][5][0];
  entry.flags &= static_cast<uint8_t>(~ZIRKJ_SNAP_COMPLETE);
  EXPECT_TRUE(map.region(kWidth, kHeight, 10, 84, 20, 4, 1).empty());
  EXPECT_EQ(map.region(kWidth, kHeight, 10, 10, 20, 10, 1), cut(whole.bytes, kWidth, 4, 10, 10, 20, 10));
  entry.flags |= ZIRKJ_SNAP_COMPLETE;
  EXPECT_EQ(map.region(kWidth, kHeight, 10, 84, 20, 4, 1), cut(whole.bytes, kWidth, 4, 10, 84, 20, 4));
}

// Every allocation of the indexing pass, and then of a region decode, fails in turn: the call
// fails, keeps nothing it made, and the next region decode of the map still serves.
TEST(ProgressiveRegion, AllocationFailuresLeaveNothing) {
  const std::vector<uint8_t> jpeg = progressivePhoto(kSamplings[0], 5, 64, 48);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 64, 48, kMainOnly);
  int total = 0;
  {
    RegionMap ok(jpeg, ZIRK_FMT_RGBA);
    FailingAllocation count(1 << 30);
    ASSERT_TRUE(ok.index());
    total = count.calls();
  }
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    RegionMap f(jpeg, ZIRK_FMT_RGBA);
    bool indexed;
    {
      FailingAllocation fail(n);
      indexed = f.index();
    }
    EXPECT_FALSE(indexed);
    EXPECT_EQ(f.context()->jpegInfo, nullptr);
  }
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  {
    FailingAllocation count(1 << 30);
    ASSERT_FALSE(map.region(64, 48, 20, 10, 30, 20, 1).empty());
    total = count.calls();
  }
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> got;
    {
      FailingAllocation fail(n);
      got = map.region(64, 48, 20, 10, 30, 20, 1);
    }
    EXPECT_TRUE(got.empty() || got == cut(whole.bytes, 64, 4, 20, 10, 30, 20));
  }
  EXPECT_EQ(map.region(64, 48, 20, 10, 30, 20, 1), cut(whole.bytes, 64, 4, 20, 10, 30, 20));
}

}  // namespace
}  // namespace dztest
