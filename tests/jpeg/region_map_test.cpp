// Region decoding over a kept state: the indexing pass once, then any rectangle decoded by a
// child from the snapshots, equal to the same window of the library's own whole decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_region.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"

namespace dztest {
namespace {

std::vector<uint8_t> photo(const Sampling& s, int restartMcus, int width = 301, int height = 203) {
  JpegMakeOptions o;
  o.components = s.components;
  o.hSamp = s.h;
  o.vSamp = s.v;
  o.restartMcus = restartMcus;
  return makeJpeg(makePattern(width, height, s.components, 7), width, height, o);
}

void expectRegionsMatch(const std::vector<uint8_t>& jpeg, uint32_t format, int sample, bool byPath) {
  const int width = 301, height = 203;
  const uint32_t W = static_cast<uint32_t>((width + sample - 1) / sample);
  const uint32_t H = static_cast<uint32_t>((height + sample - 1) / sample);
  const Decoded whole = decodeJpegAs(jpeg, format, W, H, kMainOnly);
  ASSERT_EQ(whole.ok, 1);
  RegionMap map(jpeg, format, byPath);
  ASSERT_TRUE(map.index()) << gDORVAZIRK_Error.load();
  for (const Rect& r : rectangles(static_cast<int>(W), static_cast<int>(H))) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
    const std::vector<uint8_t> got = map.region(W, H, r.x, r.y, r.w, r.h, sample);
    EXPECT_FALSE(got.empty()) << gDORVAZIRK_Error.load();
    if (got.empty()) continue;
    const std::vector<uint8_t> want = cut(whole.bytes, W, pixelBytes(format), r.x, r.y, r.w, r.h);
    ASSERT_EQ(got.size(), want.size());
    const size_t first = firstDifference(got, want);
    EXPECT_EQ(first, got.size()) << "first difference at byte " << first << " of " << got.size();
  }
}

TEST(RegionMap, RegionsEqualTheWholeDecodeAtFullSize) {
  for (const Sampling& s : kSamplings)
    for (int restart : {0, 5})
      for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_BGRA, ZIRK_FMT_ARGB, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY}) {
        SCOPED_TRACE(testing::Message() << s.name << " restart " << restart << " format " << format);
        expectRegionsMatch(photo(s, restart), format, 1, false);
      }
}

TEST(RegionMap, RegionsEqualTheScaledWholeDecode) {
  for (const Sampling& s : kSamplings)
    for (int sample : {2, 4, 8})
      for (int restart : {0, 7}) {
        SCOPED_TRACE(testing::Message() << s.name << " 1/" << sample << " restart " << restart);
        expectRegionsMatch(photo(s, restart), ZIRK_FMT_RGBA, sample, false);
        expectRegionsMatch(photo(s, restart), ZIRK_FMT_RGB565, sample, false);
      }
}

TEST(RegionMap, PathSourcesDecodeTheSameRegions) {
  for (const Sampling& s : {kSamplings[0], kSamplings[3]})
    for (int sample : {1, 2}) {
      SCOPED_TRACE(testing::Message() << s.name << " 1/" << sample);
      expectRegionsMatch(photo(s, 4), ZIRK_FMT_RGBA, sample, true);
    }
}

// Real photographs: restart intervals, EXIF segments and odd sizes of their own. Whatever a file
// cannot be indexed for (progressive, four components, damage) is refused cleanly.
TEST(RegionMap, PhotographsDecodeTheirWindows) {
  DZ_REQUIRE_FIXTURES();
  int indexed = 0;
  for (const std::string& path : fixtureFiles("jpeg", ".jpg")) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> jpeg = readFile(path);
    ZirkImageInfo parsed{};
    GuardedBuffer probe(jpeg.data(), jpeg.size());
    ZirkDecInfo* p = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, probe.data(), static_cast<uint32_t>(jpeg.size()),
                                             ZIRK_FMT_RGBA, kMainOnly);
    const bool jpegFile = p && DORVAZIRK_Parser(p, &parsed) == ZIRK_IMAGE_JPEG;
    const int W = p ? p->imageWidth : 0, H = p ? p->imageHeight : 0;
    DORVAZIRK_DestroyDecInfo(p);
    if (!jpegFile || W < 8 || H < 8 || W > 4000 || H > 4000) continue;
    RegionMap map(jpeg, ZIRK_FMT_RGBA);
    if (!map.index()) continue;
    const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, static_cast<uint32_t>(W), static_cast<uint32_t>(H), kMainOnly);
    ASSERT_EQ(whole.ok, 1);
    ++indexed;
    expectPhotoWindows(map, whole.bytes, W, H);
  }
  EXPECT_GT(indexed, 5);
}

// One map serves any number of rectangles: each decode's state borrows the kept tables and index
// and releases none of them, so the second and third decode of a rectangle give the first's
// bytes (and run clean under the sanitizers).
TEST(RegionMap, ManyRectanglesFromOneMap) {
  const std::vector<uint8_t> jpeg = photo(kSamplings[0], 3);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 301, 203, kMainOnly);
  ASSERT_EQ(whole.ok, 1);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  const uint32_t optionsBefore = map.context()->options;
  // The index as the indexing pass left it: region decodes only read it.
  const ZirkjJpegInfo* kept = map.context()->jpegInfo;
  const auto indexBytes = [kept] {
    std::vector<uint8_t> bytes;
    for (uint32_t r = 0; r < kept->indexRows; ++r) {
      const auto* row = reinterpret_cast<const uint8_t*>(kept->entropyIndex[r]);
      bytes.insert(bytes.end(), row, row + kept->snapshotsPerRow * sizeof(ZirkjEntropySnapshot));
    }
    return bytes;
  };
  const std::vector<uint8_t> indexBefore = indexBytes();
  for (int round = 0; round < 3; ++round)
    for (int y = 0; y + 23 <= 203; y += 45)
      for (int x = 0; x + 31 <= 301; x += 67) {
        SCOPED_TRACE(testing::Message() << round << ": " << x << "," << y);
        EXPECT_EQ(map.region(301, 203, x, y, 31, 23, 1), cut(whole.bytes, 301, 4, x, y, 31, 23));
      }
  EXPECT_TRUE(indexBytes() == indexBefore);
  // Nothing of a region decode stays on the caller's context.
  EXPECT_EQ(map.context()->options, optionsBefore);
  EXPECT_EQ(map.context()->isChild, 0);
  EXPECT_EQ(map.context()->childrenAttached, 3 * 5 * 5);
  for (ZirkDecInfo* child : map.context()->children) EXPECT_EQ(child, nullptr);
}

// Two maps of two images on two contexts, decoded on two threads at once.
TEST(RegionMap, TwoMapsOnTwoContextsAtOnce) {
  const std::vector<uint8_t> a = photo(kSamplings[0], 0), b = photo(kSamplings[2], 6);
  const Decoded wholeA = decodeJpegAs(a, ZIRK_FMT_RGBA, 301, 203, kMainOnly);
  const Decoded wholeB = decodeJpegAs(b, ZIRK_FMT_RGBA, 301, 203, kMainOnly);
  RegionMap mapA(a, ZIRK_FMT_RGBA), mapB(b, ZIRK_FMT_RGBA);
  ASSERT_TRUE(mapA.index() && mapB.index());
  const auto work = [](RegionMap* map, const std::vector<uint8_t>* whole, int* mismatches) {
    for (int i = 0; i < 40; ++i) {
      const int x = (i * 37) % 250, y = (i * 23) % 160;
      if (map->region(301, 203, x, y, 41, 29, 1) != cut(*whole, 301, 4, x, y, 41, 29)) ++*mismatches;
    }
  };
  int badA = 0, badB = 0;
  std::thread ta(work, &mapA, &wholeA.bytes, &badA), tb(work, &mapB, &wholeB.bytes, &badB);
  ta.join();
  tb.join();
  EXPECT_EQ(badA, 0);
  EXPECT_EQ(badB, 0);
}

// Threads share one map: each region decode reads the kept state through a child of its own.
TEST(RegionMap, OneMapOnFourThreads) {
  const std::vector<uint8_t> jpeg = photo(kSamplings[0], 5);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 301, 203, kMainOnly);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  std::atomic<int> mismatches{0};
  const auto work = [&](int seed) {
    for (int i = 0; i < 25; ++i) {
      const int x = (i * 41 + seed * 13) % 250, y = (i * 29 + seed * 7) % 160;
      if (map.region(301, 203, x, y, 43, 31, 1) != cut(whole.bytes, 301, 4, x, y, 43, 31)) ++mismatches;
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work, t);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

// The map built by a first whole decode of the context, which decodes as the plain decode does;
// later regions come from it.
TEST(RegionMap, FirstDecodeBuildsTheMap) {
  const std::vector<uint8_t> jpeg = photo(kSamplings[1], 0);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 301, 203, kMainOnly);
  RegionMap map(jpeg, ZIRK_FMT_RGBA);
  GuardedBuffer out(301 * 203 * 4, 0xA5);
  ASSERT_EQ(DORVAZIRK_DecodeJPEG(map.context(), out.data(), 301, 203), 1);
  EXPECT_TRUE(std::equal(out.data(), out.data() + out.size(), whole.bytes.begin()));
  ASSERT_NE(map.context()->regionMap, nullptr);
  EXPECT_EQ(*map.context()->regionMap, 1);
  EXPECT_EQ(map.context()->isChild, 0);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(map.context()), 0) << "the map exists already";
  EXPECT_EQ(map.region(301, 203, 40, 50, 60, 70, 1), cut(whole.bytes, 301, 4, 40, 50, 60, 70));
  EXPECT_EQ(ZIRKJ_GetMcuHeight(map.context()), 8);
}

}  // namespace
}  // namespace dztest
