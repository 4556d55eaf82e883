// Inputs the fuzzers found, kept as regression cases: each decodes or fails inside its exactly
// sized, guarded buffer.
#include <gtest/gtest.h>

#include "jpeg/decode_helpers.h"
#include "support/oracle_jpeg.h"

namespace {

// The formats written unrotated from the top left: a quarter turn leaves their buffer unturned.
constexpr uint32_t kUnturnedFormats[] = {ZIRK_FMT_GRAY,   ZIRK_FMT_YUV420, ZIRK_FMT_YUV422, ZIRK_FMT_YUV440,
                                         ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,   ZIRK_FMT_NV21,   ZIRK_FMT_NV12};

TEST(FuzzFindings, QuarterTurnsOfUnturnedFormatsStayInsideTheBuffer) {
  // Found by fuzz_jpeg_decode: a 64 x 48 gray image, cover-and-crop into a 61 x 16 buffer with a
  // quarter turn. The request was exchanged for the turn, so 48 unturned rows went into 16.
  dztest::JpegMakeOptions gray;
  gray.components = 1;
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(64, 48, 1), 64, 48, gray);
  for (uint32_t format : kUnturnedFormats)
    for (uint32_t turn : {0x4u, 0xCu}) {
      SCOPED_TRACE(testing::Message() << "format " << format << " turn " << turn);
      const dztest::Decoded d = dztest::decodeJpegAs(jpeg, format, 61, 16, 0x300 | turn | 1);
      EXPECT_TRUE(d.ok == 0 || d.ok == 1);
    }
}

TEST(FuzzFindings, QuarterTurnsLeaveUnturnedFormatsAsTheyAre) {
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(40, 24), 40, 24);
  for (uint32_t format : kUnturnedFormats) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    const dztest::Decoded upright = dztest::decodeJpegAs(jpeg, format, 40, 24, 1);
    ASSERT_EQ(upright.ok, 1);
    for (uint32_t turn : {0x4u, 0x8u, 0xCu}) {
      const dztest::Decoded turned = dztest::decodeJpegAs(jpeg, format, 40, 24, 1 | turn);
      ASSERT_EQ(turned.ok, 1) << turn;
      EXPECT_EQ(turned.bytes, upright.bytes) << turn;
    }
  }
}

TEST(FuzzFindings, MixedChromaSamplingsTakeTheSeparatePath) {
  // Found by fuzz_jpeg_decode: luma 2x2, Cb 1x1, Cr 4x1. The last component alone chose a merged
  // writer, which read half-width luma and chroma rows as full-width ones.
  dztest::JpegMakeOptions mixed;
  mixed.hSamp = 2, mixed.vSamp = 2, mixed.crH = 4, mixed.crV = 1;
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(64, 48), 64, 48, mixed);
  ASSERT_FALSE(jpeg.empty());
  for (uint32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_ARGB, ZIRK_FMT_RGBA, ZIRK_FMT_BGRA, ZIRK_FMT_GRAY}) {
    SCOPED_TRACE(testing::Message() << "format " << format);
    EXPECT_EQ(dztest::decodeJpegAs(jpeg, format, 64, 48, 1).ok, 1);
  }
}

}  // namespace
