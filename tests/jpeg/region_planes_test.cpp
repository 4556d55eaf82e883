// Region decoding into the YUV layouts: every plane of a rectangle's buffer is the window of the
// same plane of the library's own whole decode at the same scale. Luma is cut at the rectangle;
// a chroma plane halved along an axis is cut at the chroma position of the rectangle's corner
// (its pair's), so the region's chroma sample k is the whole decode's sample corner / 2 + k. The
// whole decode takes a pair's chroma from its even pixel and its even row: an odd left edge is
// served from the sample to its left, while an odd top in a layout that halves chroma down is
// refused, since the row above the rectangle is not decoded for it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"
#include "jpeg/setup/pixel_layout.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"

namespace dztest {
namespace {

constexpr int kWidth = 301, kHeight = 203;

constexpr uint32_t kYuvFormats[] = {ZIRK_FMT_YUV420, ZIRK_FMT_NV21, ZIRK_FMT_NV12, ZIRK_FMT_YUV422,
                                    ZIRK_FMT_YUV440, ZIRK_FMT_YUV444, ZIRK_FMT_YUYV};

std::vector<uint8_t> photo(const Sampling& s, bool progressive) {
  JpegMakeOptions o;
  o.components = s.components;
  o.hSamp = s.h;
  o.vSamp = s.v;
  o.restartMcus = progressive ? 0 : 5;
  o.progressive = progressive;
  return makeJpeg(makePattern(kWidth, kHeight, s.components, 11), kWidth, kHeight, o);
}

uint32_t scaled(int side, int sample) { return static_cast<uint32_t>((side + sample - 1) / sample); }

// The layouts whose chroma rows each serve two image rows: a rectangle of them starts on an even
// row (the whole decode's chroma rows come from the even row of each pair).
bool halvesChromaDown(uint32_t format) {
  return format == ZIRK_FMT_YUV420 || format == ZIRK_FMT_NV21 || format == ZIRK_FMT_NV12 || format == ZIRK_FMT_YUV440;
}

bool halvesChromaAcross(uint32_t format) {
  return format == ZIRK_FMT_YUV420 || format == ZIRK_FMT_NV21 || format == ZIRK_FMT_NV12 || format == ZIRK_FMT_YUV422 ||
         format == ZIRK_FMT_YUYV;
}

// One plane of a buffer in a YUV layout: where it starts, its row step, its size in samples,
// the bytes of a sample and how many pixels a sample spans across and down.
struct Plane {
  const char* name;
  uint64_t offset;
  uint64_t rowBytes;
  uint32_t cols, rows, bytes, across, down;
};

std::vector<Plane> planesOf(uint32_t format, uint32_t w, uint32_t h) {
  const zirkj::PlaneLayout l = zirkj::planeLayout(format, w, h, w);
  const uint32_t halfW = (w + 1) / 2, halfH = (h + 1) / 2;
  const uint64_t step = static_cast<uint64_t>(l.rowStep);
  switch (format) {
    case ZIRK_FMT_YUYV:  // a pixel pair is four bytes: Y0 U Y1 V
      return {{"yuyv", 0, step, halfW, h, 4, 2, 1}};
    case ZIRK_FMT_NV21: case ZIRK_FMT_NV12:
      return {{"y", 0, step, w, h, 1, 1, 1}, {"vu", l.uOffset, l.chromaRowBytes, halfW, halfH, 2, 2, 2}};
    default: {
      const bool halfAcross = format == ZIRK_FMT_YUV420 || format == ZIRK_FMT_YUV422;
      const bool halfDown = format == ZIRK_FMT_YUV420 || format == ZIRK_FMT_YUV440;
      const uint32_t across = halfAcross ? 2 : 1, down = halfDown ? 2 : 1;
      const uint32_t cols = across == 2 ? halfW : w, rows = down == 2 ? halfH : h;
      return {{"y", 0, step, w, h, 1, 1, 1},
              {"u", l.uOffset, l.chromaRowBytes, cols, rows, 1, across, down},
              {"v", l.vOffset, l.chromaRowBytes, cols, rows, 1, across, down}};
    }
  }
}

// The samples of one plane, row by row, from (col, row) on, cols x rows of them.
std::vector<uint8_t> planeWindow(const std::vector<uint8_t>& buffer, const Plane& p, uint32_t col, uint32_t row,
                                 uint32_t cols, uint32_t rows) {
  std::vector<uint8_t> out;
  for (uint32_t r = row; r < row + rows; ++r) {
    const size_t at = p.offset + r * p.rowBytes + static_cast<size_t>(col) * p.bytes;
    out.insert(out.end(), buffer.begin() + static_cast<ptrdiff_t>(at),
               buffer.begin() + static_cast<ptrdiff_t>(at + size_t{cols} * p.bytes));
  }
  return out;
}

// YUYV's luma of pixel x of row r, and its pair's chroma (U, V).
uint8_t yuyvLuma(const std::vector<uint8_t>& b, const Plane& p, uint32_t x, uint32_t r) {
  return b[p.offset + r * p.rowBytes + (x / 2) * 4 + (x % 2) * 2];
}

// The samples of both from the first difference on, for the failure message.
std::string fromDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, size_t f) {
  std::ostringstream s;
  s << " got";
  for (size_t i = f; i < a.size() && i < f + 12; ++i) s << ' ' << int(a[i]);
  s << " want";
  for (size_t i = f; i < b.size() && i < f + 12; ++i) s << ' ' << int(b[i]);
  return s.str();
}
// Every plane of the region buffer against the window of the whole buffer's planes; failures
// name the plane and the first differing sample.
void expectPlanesMatch(const std::vector<uint8_t>& got, const std::vector<uint8_t>& whole, uint32_t format,
                       uint32_t W, uint32_t H, const Rect& r) {
  const uint32_t w = static_cast<uint32_t>(r.w), h = static_cast<uint32_t>(r.h);
  const std::vector<Plane> mine = planesOf(format, w, h), theirs = planesOf(format, W, H);
  for (size_t n = 0; n < mine.size(); ++n) {
    const Plane &m = mine[n], &t = theirs[n];
    const uint32_t col = static_cast<uint32_t>(r.x) / m.across, row = static_cast<uint32_t>(r.y) / m.down;
    if (format == ZIRK_FMT_YUYV) {
      // Luma pixel by pixel (a pair may straddle the whole decode's pairs), chroma by pair.
      for (uint32_t i = 0; i < h; ++i) {
        for (uint32_t j = 0; j < w; ++j)
          ASSERT_EQ(yuyvLuma(got, m, j, i), yuyvLuma(whole, t, r.x + j, r.y + i)) << "luma " << j << "," << i;
        for (uint32_t k = 0; k < m.cols; ++k)
          for (int c : {1, 3})
            ASSERT_EQ(got[m.offset + i * m.rowBytes + 4 * k + c], whole[t.offset + (r.y + i) * t.rowBytes + 4 * (col + k) + c])
                << "chroma " << c << " of pair " << k << ", row " << i;
      }
      continue;
    }
    const std::vector<uint8_t> a = planeWindow(got, m, 0, 0, m.cols, m.rows);
    const std::vector<uint8_t> b = planeWindow(whole, t, col, row, m.cols, m.rows);
    const size_t first = firstDifference(a, b);
    EXPECT_EQ(first, a.size()) << "plane " << m.name << ": first difference at sample " << first / m.bytes
                               << " (column " << (first / m.bytes) % m.cols << ", row "
                               << (first / m.bytes) / m.cols << ")" << fromDifference(a, b, first);
  }
}

// Even and odd corners and sizes, the whole image, one pixel, the corners and edges.
std::vector<Rect> planeRectangles(int W, int H) {
  std::vector<Rect> all = rectangles(W, H);
  for (const Rect& r : std::vector<Rect>{{38, 22, 64, 46}, {38, 22, 33, 21}, {39, 23, 64, 46}, {39, 23, 33, 21},
                                         {1, 1, 1, 1},     {2, 3, 2, 2},     {7, 0, 18, 5},   {0, 5, 6, 18}})
    if (r.x + r.w <= W && r.y + r.h <= H) all.push_back(r);
  return all;
}

// Baseline (with restarts) and progressive files of every sampling, into every YUV layout the
// whole decode writes, at every scale a region of the file serves: each rectangle of the table
// holds the windows of the whole decode's planes. Below 1/8 no whole decode exists; the whole
// image decoded as a region stands for it.
TEST(RegionPlanes, EveryPlaneHoldsTheWindowOfTheWholeDecode) {
  for (bool progressive : {false, true})
    for (const Sampling& s : kSamplings) {
      const std::vector<uint8_t> jpeg = photo(s, progressive);
      for (int sample : {1, 2, 4, 8, 16}) {
        if (progressive && sample == 16) continue;
        // A progressive whole decode at 1/8 takes the first scan alone, which a gray image cannot serve.
        if (progressive && sample == 8 && s.components == 1) continue;
        const uint32_t W = scaled(kWidth, sample), H = scaled(kHeight, sample);
        for (uint32_t format : kYuvFormats) {
          SCOPED_TRACE(testing::Message() << (progressive ? "progressive " : "baseline ") << s.name << " 1/" << sample
                                          << " format " << format);
          RegionMap map(jpeg, format);
          ASSERT_TRUE(map.index()) << gDORVAZIRK_Error.load();
          std::vector<uint8_t> whole;
          if (sample < 16) {
            const Decoded d = decodeJpegAs(jpeg, format, W, H, kMainOnly);
            ASSERT_EQ(d.ok, 1) << d.error;
            whole = d.bytes;
          } else {
            whole = map.region(W, H, 0, 0, static_cast<int>(W), static_cast<int>(H), sample);
            ASSERT_FALSE(whole.empty()) << gDORVAZIRK_Error.load();
          }
          for (const Rect& r : planeRectangles(static_cast<int>(W), static_cast<int>(H))) {
            SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
            const std::vector<uint8_t> got = map.region(W, H, r.x, r.y, r.w, r.h, sample);
            if ((r.y & 1) && halvesChromaDown(format)) {
              // Its first chroma row would come from the row above the rectangle.
              EXPECT_TRUE(got.empty());
              EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
              continue;
            }
            ASSERT_FALSE(got.empty()) << "refused, error " << gDORVAZIRK_Error.load();
            expectPlanesMatch(got, whole, format, W, H, r);
          }
        }
      }
    }
}

// A child made directly over the map, as the parallel schemes make them, refuses an odd top in
// the layouts that halve chroma down as DORVAZIRK_DecodeRegion does, and serves the even one.
TEST(RegionPlanes, ChildrenRefuseOddTopsWhereChromaIsHalvedDown) {
  const std::vector<uint8_t> jpeg = photo(kSamplings[0], false);
  for (uint32_t format : kYuvFormats)
    for (int y : {22, 23}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " top " << y);
      RegionMap map(jpeg, format);
      ASSERT_TRUE(map.index());
      ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(map.context(), 38, y, 33, 21, 1);
      ASSERT_NE(child, nullptr);
      GuardedBuffer out(static_cast<size_t>(outputBytes(format, 33, 21)), 0xA5);
      const int result = DORVAZIRK_DecodeRegionBase(child, out.data(), kWidth, kHeight);
      child->jpegInfo = nullptr;
      DORVAZIRK_DestroyDecInfo(child);
      EXPECT_EQ(result, (y & 1) && halvesChromaDown(format) ? 0 : 1);
    }
}

// A covering request crops the scaled image to its centre, by an odd number of columns or rows
// in some of these cases: the rectangles of the crop hold the windows of the whole decode's planes,
// whose chroma pairs start at the crop's edge.
TEST(RegionPlanes, CoverCropsHoldTheWindowsOfTheirPlanes) {
  const int width = 320, height = 240;
  struct Case {
    int sample;
    uint32_t w, h;
  };
  const Case cases[] = {{1, 200, 240}, {1, 320, 99}, {2, 90, 120}, {2, 160, 61}, {4, 51, 60}, {8, 23, 30}};
  for (const Sampling& s : kSamplings) {
    JpegMakeOptions o;
    o.components = s.components;
    o.hSamp = s.h;
    o.vSamp = s.v;
    o.restartMcus = 2;
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(width, height, s.components, 7), width, height, o);
    for (const Case& c : cases)
      for (uint32_t format : kYuvFormats) {
        SCOPED_TRACE(testing::Message() << s.name << " 1/" << c.sample << " " << c.w << "x" << c.h << " format " << format);
        const uint32_t options = uint32_t{ZIRK_FIT_COVER};
        const Decoded whole = decodeJpegAs(jpeg, format, c.w, c.h, kMainOnly | options);
        ASSERT_EQ(whole.ok, 1) << whole.error;
        RegionMap map(jpeg, format, false, options);
        ASSERT_TRUE(map.index());
        // The whole decode pairs chroma columns from the crop's edge, the region writers from the
        // image's: an odd crop across is refused where chroma is halved across.
        const uint32_t cropX = (scaled(width, c.sample) - c.w) / 2;
        const bool refused = (cropX & 1) && halvesChromaAcross(format);
        for (const Rect& r : planeRectangles(static_cast<int>(c.w), static_cast<int>(c.h))) {
          if ((r.y & 1) && halvesChromaDown(format)) continue;
          SCOPED_TRACE(testing::Message() << r.x << "," << r.y << " " << r.w << "x" << r.h);
          const std::vector<uint8_t> got = map.region(c.w, c.h, r.x, r.y, r.w, r.h, c.sample);
          if (refused) {
            EXPECT_TRUE(got.empty());
            EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
            continue;
          }
          ASSERT_FALSE(got.empty()) << "refused, error " << gDORVAZIRK_Error.load();
          expectPlanesMatch(got, whole.bytes, format, c.w, c.h, r);
        }
      }
  }
}

}  // namespace
}  // namespace dztest
