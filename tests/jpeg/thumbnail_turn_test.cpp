// Thumbnail policy 3 with a thumbnail of the other orientation: decoded at the swapped request
// and turned for the 16-bit formats, the main image for every other format, and in every case
// nothing written past an exactly sized buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "jpeg/decode_helpers.h"
#include "support/exif_thumbnail.h"
#include "support/oracle_jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::Decoded;

struct FileCase {
  const char* name;
  int mainW, mainH, thumbW, thumbH;
  int thumbHSamp, thumbVSamp;  // the thumbnail's chroma decides how far a swapped decode reaches
  uint32_t w, h;               // the request, odd on one side so that swapping changes the YUV sizes
};

constexpr FileCase kFiles[] = {
    {"Landscape160x120", 160, 120, 120, 160, 2, 2, 100, 119},
    {"Portrait1000x1501", 1000, 1501, 1501, 1000, 2, 1, 1000, 999},
};

struct Files {
  Bytes main, thumb, withThumb;
};

const Files& filesOf(size_t index) {
  static Files made[std::size(kFiles)];
  Files& f = made[index];
  if (f.withThumb.empty()) {
    const FileCase& c = kFiles[index];
    f.main = dztest::makeJpeg(dztest::makePattern(c.mainW, c.mainH, 3, 1), c.mainW, c.mainH);
    dztest::JpegMakeOptions o;
    o.quality = 75;
    o.hSamp = c.thumbHSamp;
    o.vSamp = c.thumbVSamp;
    f.thumb = dztest::makeJpeg(dztest::makeQuadrants(c.thumbW, c.thumbH), c.thumbW, c.thumbH, o);
    f.withThumb = dztest::withExifThumbnail(f.main, f.thumb);
  }
  return f;
}

// Every format the JPEG writers produce.
constexpr uint32_t kFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_YUV420, ZIRK_FMT_YUV422, ZIRK_FMT_GRAY, ZIRK_FMT_ARGB,
                                 ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,   ZIRK_FMT_RGB565_GRAY_RGB, ZIRK_FMT_YUV440,
                                 ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,   ZIRK_FMT_NV21,   ZIRK_FMT_NV12};
constexpr uint32_t kFits[] = {0x000, 0x100, 0x200, 0x300, 0x700};
constexpr uint32_t kRotations[] = {0, 4, 8, 12};

bool turns(uint32_t format) { return format == ZIRK_FMT_RGB565 || format == ZIRK_FMT_RGB565_GRAY_RGB; }

// A w x h image of 16-bit pixels turned clockwise into the start of out (h wide, w tall).
void turn565(const uint8_t* src, uint32_t w, uint32_t h, uint8_t* out) {
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      std::copy_n(src + 2 * (size_t{y} * w + x), 2, out + 2 * (size_t{x} * h + (h - 1 - y)));
}

// What policy 3 must write: the thumbnail as policy 0 decodes it at the swapped request (the
// thumbnail's own decode mode, which picks its transforms), turned by the test; or the main image
// decoded alone.
Bytes expected(const Files& f, uint32_t format, uint32_t w, uint32_t h, uint32_t options) {
  if (!turns(format)) return dztest::decodeJpegAs(f.main, format, w, h, 1 | options).bytes;
  const Decoded alone = dztest::decodeJpegAs(f.withThumb, format, h, w, options);
  EXPECT_EQ(alone.ok, 1);
  EXPECT_NE(alone.bytes, dztest::decodeJpegAs(f.main, format, h, w, 1 | options).bytes) << "the thumbnail is used";
  // The filled part: the whole swapped buffer, or the fitted size itself under fit 0x100.
  uint32_t filledW = h, filledH = w;
  if ((options & ZIRK_OPT_FIT_MASK) == 0x100) {
    const bool quarter = (options & 4) != 0;
    filledW = static_cast<uint32_t>(quarter ? alone.outputHeight : alone.outputWidth);
    filledH = static_cast<uint32_t>(quarter ? alone.outputWidth : alone.outputHeight);
  }
  Bytes want(alone.bytes.size(), dztest::DecodeRequest{}.fill);
  if (alone.ok && uint64_t{filledW} * filledH * 2 <= want.size()) turn565(alone.bytes.data(), filledW, filledH, want.data());
  return want;
}

class TurnedThumbnail : public testing::TestWithParam<std::tuple<size_t, uint32_t>> {};

TEST_P(TurnedThumbnail, EveryFitAndRotationIntoAnExactBuffer) {
  const auto [index, format] = GetParam();
  const FileCase& c = kFiles[index];
  const Files& f = filesOf(index);
  ASSERT_FALSE(f.withThumb.empty()) << "the thumbnail must fit in one segment";
  for (uint32_t fit : kFits)
    for (uint32_t rotation : kRotations) {
      SCOPED_TRACE(testing::Message() << "fit 0x" << std::hex << fit << std::dec << " rotation " << rotation);
      const Decoded d = dztest::decodeJpegAs(f.withThumb, format, c.w, c.h, 3 | fit | rotation);
      ASSERT_EQ(d.ok, 1) << "error " << d.error;
      EXPECT_TRUE(d.bytes == expected(f, format, c.w, c.h, fit | rotation));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TurnedThumbnail,
                         testing::Combine(testing::Range(size_t{0}, std::size(kFiles)), testing::ValuesIn(kFormats)),
                         [](const testing::TestParamInfo<TurnedThumbnail::ParamType>& info) {
                           return std::string(kFiles[std::get<0>(info.param)].name) + "_format" +
                                  std::to_string(std::get<1>(info.param));
                         });

// The colour of an RGB565 pixel, widened to 8 bits a channel.
dztest::Rgb colourAt(const Bytes& px, uint32_t w, uint32_t x, uint32_t y) {
  const size_t i = 2 * (size_t{y} * w + x);
  const unsigned v = px[i] | unsigned{px[i + 1]} << 8;
  return {static_cast<uint8_t>((v >> 11) << 3), static_cast<uint8_t>(((v >> 5) & 63) << 2),
          static_cast<uint8_t>((v & 31) << 3)};
}

TEST(TurnedThumbnailPicture, QuadrantsComeOutTurnedClockwise) {
  // Stretched over the whole buffer, the turned thumbnail's top left is its bottom left quadrant,
  // and so on round: nothing of the library decides what the test expects.
  const auto& q = dztest::kQuadrantColours;
  const std::array<dztest::Rgb, 4> turned = {q[2], q[0], q[3], q[1]};
  for (size_t index = 0; index < std::size(kFiles); ++index) {
    const FileCase& c = kFiles[index];
    SCOPED_TRACE(c.name);
    const Decoded d = dztest::decodeJpegAs(filesOf(index).withThumb, ZIRK_FMT_RGB565, c.w, c.h, 3 | 0x700);
    ASSERT_EQ(d.ok, 1);
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
      const uint32_t x = c.w / 4 + (quadrant % 2) * (c.w / 2), y = c.h / 4 + (quadrant / 2) * (c.h / 2);
      const dztest::Rgb got = colourAt(d.bytes, c.w, x, y);
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(got[ch], turned[quadrant][ch], 24) << "quadrant " << quadrant << " channel " << ch;
    }
  }
}

TEST(TurnedThumbnailPicture, FailedTurnedThumbnailLeavesTheBufferAlone) {
  // The thumbnail's scan names Huffman tables it does not have: policy 3 does not fall back, and
  // the failed decode went to the library's own block, not to the caller's pixels.
  Files f = filesOf(0);
  const uint8_t sos[] = {0xFF, 0xDA};
  const auto at = std::search(f.withThumb.begin(), f.withThumb.end(), std::begin(sos), std::end(sos));
  ASSERT_NE(at, f.withThumb.end());
  at[6] = 0x33;
  const Decoded d = dztest::decodeJpegAs(f.withThumb, ZIRK_FMT_RGB565, kFiles[0].w, kFiles[0].h, 3);
  EXPECT_EQ(d.ok, 0);
  EXPECT_TRUE(std::all_of(d.bytes.begin(), d.bytes.end(), [](uint8_t b) { return b == dztest::DecodeRequest{}.fill; }));
  // Policy 0 falls back to the main image.
  EXPECT_EQ(dztest::decodeJpegAs(f.withThumb, ZIRK_FMT_RGB565, kFiles[0].w, kFiles[0].h, 0).bytes,
            dztest::decodeJpegAs(f.main, ZIRK_FMT_RGB565, kFiles[0].w, kFiles[0].h, 1).bytes);
}

}  // namespace
