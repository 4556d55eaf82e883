// The parallel decoder writes what one thread writes, byte for byte, and starts threads only
// where its schemes place the request.
#include <gtest/gtest.h>

#include <string>

#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "dorvazirkj_region.h"
#include "support/big_jpeg.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"

namespace dztest {
namespace {

struct SameCase {
  const char* name;
  BigJpeg image;
  int sampleSize;
  int32_t format;
  bool threads;  // the parallel schemes take it
  int larger = 0;  // pixels added to each side of the request
};

// Restart intervals of one MCU, one MCU row and several rows, none; 4:2:0, 4:4:4 and gray; odd
// sizes just above the threshold; every scale the schemes serve.
const SameCase kSameCases[] = {
    {"rst_row_420", {1040, 1032, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, true},
    {"rst_just_above", {1025, 1025, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, true},
    {"halves_just_above", {1025, 1025, Sampling::k420}, 1, ZIRK_FMT_RGBA, true},
    {"rst_one_mcu_420", {1283, 1031, Sampling::k420, 0, 1}, 1, ZIRK_FMT_RGBA, true},
    {"rst_3mcus_odd", {1161, 1089, Sampling::k420, 0, 3}, 1, ZIRK_FMT_RGB565, true},
    {"rst_rows_444", {1100, 1050, Sampling::k444, 3, 0}, 1, ZIRK_FMT_BGRA, true},
    {"rst_rows_gray", {1030, 1100, Sampling::kGray, 2, 0}, 1, ZIRK_FMT_RGBA, true},
    {"rst_eighth", {8240, 8216, Sampling::k420, 1, 0}, 8, ZIRK_FMT_ARGB, true},
    {"halves_420", {1040, 1032, Sampling::k420}, 1, ZIRK_FMT_RGBA, true},
    {"halves_odd_444", {1283, 1031, Sampling::k444}, 1, ZIRK_FMT_BGRA, true},
    {"halves_gray", {1030, 1100, Sampling::kGray}, 1, ZIRK_FMT_RGB565, true},
    {"halves_eighth", {8240, 8216, Sampling::k420}, 8, ZIRK_FMT_RGBA, true},
    // One thread: at the threshold, one MCU row, a format of separate planes, gray output.
    {"at_threshold", {1025, 1024, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, false},
    {"one_mcu_row", {2000, 16, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, false},
    {"planes_yuv420", {1040, 1032, Sampling::k420, 1, 0}, 1, ZIRK_FMT_YUV420, false},
    {"gray_output", {1040, 1032, Sampling::k420}, 1, ZIRK_FMT_GRAY, false},
    {"progressive", {1040, 1032, Sampling::k420, 0, 0, true}, 1, ZIRK_FMT_RGBA, false},
    {"request_larger", {1040, 1032, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, false, 8},
    // 1/2 and 1/4: the bands' row-range decoders would not write the whole decode's pixels.
    {"rst_half", {2100, 2090, Sampling::k420, 1, 0}, 2, ZIRK_FMT_RGBA, false},
    {"halves_quarter", {4200, 4150, Sampling::k444}, 4, ZIRK_FMT_RGBA, false},
    // 24 megapixels, with and without restart intervals.
    {"rst_24mp", {6000, 4000, Sampling::k420, 1, 0}, 1, ZIRK_FMT_RGBA, true},
    {"halves_24mp", {6000, 4000, Sampling::k420}, 1, ZIRK_FMT_RGBA, true},
};

class SameAsOneThread : public ::testing::TestWithParam<SameCase> {};

TEST_P(SameAsOneThread, ByteForByte) {
  const SameCase& c = GetParam();
  const std::vector<uint8_t> jpeg = makeBigJpeg(c.image);
  const uint32_t w = scaledSide(c.image.width, c.sampleSize) + c.larger;
  const uint32_t h = scaledSide(c.image.height, c.sampleSize) + c.larger;
  const ParallelResult one = decodeBig(jpeg, w, h, 0, c.format);
  ASSERT_EQ(one.ok, 1);
  const ParallelResult many = decodeBig(jpeg, w, h, c.sampleSize, c.format);
  EXPECT_EQ(many.ok, 1);
  EXPECT_EQ(many.error, 0);
  EXPECT_EQ(many.threadStarts > 0, c.threads);
  ASSERT_EQ(many.pixels.size(), one.pixels.size());
  size_t first = 0;
  while (first < one.pixels.size() && many.pixels[first] == one.pixels[first]) ++first;
  size_t last = one.pixels.size();
  while (last > first && many.pixels[last - 1] == one.pixels[last - 1]) --last;
  const size_t row = static_cast<size_t>(w) * (one.pixels.size() / (size_t{w} * h));
  EXPECT_EQ(first, one.pixels.size()) << "the parallel decode differs from rows " << first / row << " to "
                                      << (last - 1) / row << " of " << h << " max diff " << [&] {
                                        int m = 0;
                                        for (size_t i = 0; i < one.pixels.size(); ++i)
                                          m = std::max(m, std::abs(int(one.pixels[i]) - int(many.pixels[i])));
                                        return m;
                                      }() << " first at col " << (first % row);
}

INSTANTIATE_TEST_SUITE_P(Parallel, SameAsOneThread, ::testing::ValuesIn(kSameCases),
                         [](const auto& info) { return std::string(info.param.name); });

// One restart band decoded alone writes its own rows and nothing past them (its buffer faults
// there), the rows the whole decode writes: first, middle and last bands, full size and 1/8.
TEST(RestartBand, WritesOnlyItsRows) {
  struct Case {
    BigJpeg image;
    int32_t sample;
    uint32_t y, rows;
  };
  const Case cases[] = {
      {{1600, 1296, Sampling::k420, 1, 0}, 1, 0, 160},
      {{1600, 1296, Sampling::k420, 1, 0}, 1, 496, 144},
      {{1600, 1296, Sampling::k420, 1, 0}, 1, 1152, 144},
      {{1283, 1100, Sampling::k444, 0, 7}, 1, 392, 56},  // 161 MCUs a row, 7 each interval
      {{8240, 8216, Sampling::k420, 2, 0}, 8, 256, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.image.width) + " band at " + std::to_string(c.y));
    const std::vector<uint8_t> jpeg = makeBigJpeg(c.image);
    const uint32_t w = scaledSide(c.image.width, c.sample), h = scaledSide(c.image.height, c.sample);
    const std::vector<uint8_t> whole = decodeBig(jpeg, w, h, 0).pixels;
    ZirkDecInfo* parent = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                                  static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_RGBA, 1);
    ASSERT_NE(parent, nullptr);
    ZirkImageInfo info{};
    ASSERT_EQ(DORVAZIRK_JpgParser(parent, &info), 1);
    ZirkDecInfo* band = ZIRKJ_CreateTemporaryDecInfo(parent, 0, static_cast<int32_t>(c.y), static_cast<int32_t>(w),
                                                     static_cast<int32_t>(c.rows), c.sample);
    ASSERT_NE(band, nullptr);
    band->bandChild = 1;
    GuardedBuffer out(size_t{w} * c.rows * 4, 0xA5);
    EXPECT_EQ(DORVAZIRK_DecodeJPEG(band, out.data(), w, h), 1);
    const size_t from = size_t{w} * c.y * 4;
    EXPECT_TRUE(std::equal(out.data(), out.data() + out.size(), whole.begin() + static_cast<ptrdiff_t>(from)));
    DORVAZIRK_DestroyDecInfo(band);
    DORVAZIRK_DestroyDecInfo(parent);
  }
}

}  // namespace
}  // namespace dztest
