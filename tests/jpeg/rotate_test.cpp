// Quarter turns of finished 16-bit images.
#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

#include "dorvazirkj_decode.h"
#include "support/guarded_buffer.h"

namespace {

TEST(RotateImage, QuarterTurnsOfASmallImage) {
  // Rows (a b c) and (d e f).
  const std::vector<uint16_t> src = {'a', 'b', 'c', 'd', 'e', 'f'};
  std::vector<uint16_t> img = src;
  ASSERT_EQ(ZIRKJ_RotateImage90(img.data(), 3, 2, ZIRK_FMT_RGB565), 1);
  EXPECT_EQ(img, (std::vector<uint16_t>{'d', 'a', 'e', 'b', 'f', 'c'}));
  img = src;
  ASSERT_EQ(ZIRKJ_RotateImage270(img.data(), 3, 2, ZIRK_FMT_RGB565_GRAY_RGB), 1);
  EXPECT_EQ(img, (std::vector<uint16_t>{'c', 'f', 'b', 'e', 'a', 'd'}));
}

TEST(RotateImage, NinetyThenTwoSeventyGivesTheImageBack) {
  const int w = 37, h = 23;
  dztest::GuardedBuffer buffer(size_t{w} * h * 2);  // a write past the image faults
  auto* px = reinterpret_cast<uint16_t*>(buffer.data());
  std::iota(px, px + w * h, uint16_t{1});
  std::vector<uint16_t> before(px, px + w * h);
  ASSERT_EQ(ZIRKJ_RotateImage90(px, w, h, ZIRK_FMT_RGB565), 1);
  EXPECT_EQ(px[0], before[size_t{h - 1} * w]) << "the first row becomes the rightmost column";
  ASSERT_EQ(ZIRKJ_RotateImage270(px, h, w, ZIRK_FMT_RGB565), 1);
  EXPECT_EQ(std::vector<uint16_t>(px, px + w * h), before);
}

TEST(RotateImage, RefusesWhatItDoesNotTurn) {
  std::vector<uint16_t> img = {1, 2, 3, 4, 5, 6};
  const std::vector<uint16_t> before = img;
  // Formats of other pixel sizes, format 1 included, are not turned and say so.
  for (int32_t format : {ZIRK_FMT_RGB888, ZIRK_FMT_RGBA, ZIRK_FMT_YUV420, ZIRK_FMT_GRAY}) {
    EXPECT_EQ(ZIRKJ_RotateImage90(img.data(), 3, 2, format), 0) << format;
    EXPECT_EQ(ZIRKJ_RotateImage270(img.data(), 3, 2, format), 0) << format;
  }
  // Negative sizes are refused untouched.
  EXPECT_EQ(ZIRKJ_RotateImage90(img.data(), -3, 2, ZIRK_FMT_RGB565), 0);
  EXPECT_EQ(ZIRKJ_RotateImage270(img.data(), 3, -2, ZIRK_FMT_RGB565), 0);
  EXPECT_EQ(ZIRKJ_RotateImage90(nullptr, 3, 2, ZIRK_FMT_RGB565), 0);
  EXPECT_EQ(img, before);
  // An image without pixels is done at once.
  EXPECT_EQ(ZIRKJ_RotateImage90(img.data(), 0, 5, ZIRK_FMT_RGB565), 1);
  EXPECT_EQ(img, before);
}

}  // namespace
