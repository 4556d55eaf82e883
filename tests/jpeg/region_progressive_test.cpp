// Region decoding of progressive images: the indexing pass decodes every scan once and keeps a
// snapshot index per scan; each rectangle is then decoded by a child that resumes every scan of
// every row it needs from those snapshots, equal to the same window of the library's own whole
// decode at the same scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"

namespace dztest {
namespace {

constexpr int kWidth = 301, kHeight = 203;

struct Sampling {
  const char* name;
  int components, h, v;
};
constexpr Sampling kSamplings[] = {{"420", 3, 2, 2}, {"422", 3, 2, 1}, {"444", 3, 1, 1}, {"gray", 1, 1, 1}};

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

TEST(ProgressiveRegion, RegionsEqualTheWholeDecodeAtEveryScale) {
  for (const Sampling& s : kSamplings)
    for (int restart : {0, 5})
      for (int sample : {1, 2, 4, 8}) {
        // A whole decode at 1/8 takes the first scan alone, which a gray image cannot serve.
        if (sample == 8 && s.components == 1) continue;
        const std::vector<uint8_t> jpeg = progressivePhoto(s, restart);
        const uint32_t W = scaled(kWidth, sample), H = scaled(kHeight, sample);
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY}) {
          if (sample != 1 && format == ZIRK_FMT_GRAY) continue;
          SCOPED_TRACE(testing::Message() << s.name << " restart " << restart << " 1/" << sample << " format " << format);
          const Decoded whole = decodeJpegAs(jpeg, format, W, H, kMainOnly);
          ASSERT_EQ(whole.ok, 1);
          RegionMap map(jpeg, format);
          ASSERT_TRUE(map.index()) << gDORVAZIRK_Error.load();
          EXPECT_EQ(mismatches(map, whole, format, W, H, sample), 0);
        }
      }
}

}  // namespace
}  // namespace dztest
