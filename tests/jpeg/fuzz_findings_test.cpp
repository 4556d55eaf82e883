// Inputs the fuzzers found, kept as regression cases: each decodes or fails inside its exactly
// sized, guarded buffer.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "jpeg/decode_helpers.h"
#include "support/fixtures.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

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

namespace {

// Gray frames of one-block MCUs with quantizers of 1. DC: one code, 0, of `dcSize` value bits.
// AC: one code, 0, the end of block, so that a run of ones is a code longer than 16 bits.
struct DamagedScan {
  int dcSize;
  dztest::BitWriter bits;
  void block(int32_t diff, bool overlongAc = false) {
    bits.put(0, 1);
    const uint32_t value = diff >= 0 ? static_cast<uint32_t>(diff) : static_cast<uint32_t>(diff + (1 << dcSize) - 1);
    bits.put(value, dcSize);
    if (overlongAc) bits.put(0x1FFFF, 17);
    else bits.put(0, 1);
  }
  std::vector<uint8_t> jpeg(int width, int height) {
    bits.putByte(0xFF);
    bits.putByte(0xD9);
    return dztest::grayJpeg(width, height, dztest::dhtPayload(0, 0, {1}, {static_cast<uint8_t>(dcSize)}),
                            dztest::dhtPayload(1, 0, {1}, {0x00}), bits.finish());
  }
};

using dztest::decodeThroughEveryKind;
using dztest::expectOneResult;
using dztest::KindResult;

TEST(FuzzFindings, AnOverlongCodeInTheSkippedCoefficientsEndsItsBlock) {
  // Found by fuzz_jpeg_decode: at 1/8 and below the AC codes are only passed over, and one longer
  // than 16 bits left the MCU uncommitted. Every later MCU read the same bits again (over memory),
  // or other bytes once a short read had refilled the window (callbacks): the kinds disagreed.
  DamagedScan scan{6, {}};
  scan.block(-63, true);
  for (int i = 1; i < 48; ++i) scan.block(i % 2 ? 63 : -63);
  const std::vector<uint8_t> jpeg = scan.jpeg(64, 48);
  for (uint32_t divisor : {1u, 8u, 16u}) {
    SCOPED_TRACE(testing::Message() << "1/" << divisor);
    const std::vector<KindResult> results = decodeThroughEveryKind(jpeg, 64 / divisor, 48 / divisor);
    expectOneResult(results);
    ASSERT_EQ(results[0].ok, 1);
  }
  // The predictor goes -63, 0, -63, 0 ...: the block after the damaged one is mid-gray again.
  const std::vector<uint8_t> eighth = decodeThroughEveryKind(jpeg, 8, 6)[0].pixels;
  EXPECT_LT(eighth[0], eighth[1]);
  for (size_t i = 2; i < eighth.size(); ++i) EXPECT_EQ(eighth[i], eighth[i % 2]) << i;
}

TEST(FuzzFindings, AnEighthScaleDcOutOfRangeFailsTheSameOverEveryKind) {
  // The 1/8 decoder fails an MCU whose DC lies outside -2047..2047. Near the bottom the MCU is
  // kept flat and the next one must start after its data; higher up the decode fails, with the
  // cause in the last error.
  for (int height : {48, 160}) {
    SCOPED_TRACE(testing::Message() << "height " << height);
    DamagedScan scan{12, {}};
    for (int i = 0; i < 8 * height / 8; ++i) scan.block(i % 2 ? -2100 : 2100);
    const std::vector<KindResult> results = decodeThroughEveryKind(scan.jpeg(64, height), 8, height / 8);
    expectOneResult(results);
    ASSERT_FALSE(results.empty());
    if (height == 48) {
      ASSERT_EQ(results[0].ok, 1);
      for (uint8_t v : results[0].pixels) EXPECT_EQ(v, results[0].pixels[1]);
    } else {
      EXPECT_EQ(results[0].ok, 0);
      EXPECT_EQ(results[0].error, ZIRK_ERR_DECODE);
    }
  }
}

TEST(FuzzFindings, AMarkerInsideTheScanEndsItTheSameOverEveryKind) {
  // Found by fuzz_jpeg_decode: the fast MCU paths decoded a code just before a marker from real
  // bits alone, where the checked path asks for 17 bits for a code longer than 8 and so pads
  // already in that MCU. Which path ran depended on how much of the stream the window held.
  constexpr int kWidth = 64, kHeight = 512;  // large enough for the fast paths
  std::vector<uint8_t> noise(size_t{kWidth} * kHeight);
  uint32_t seed = 12345;
  for (uint8_t& v : noise) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 24);
  }
  dztest::JpegMakeOptions gray;
  gray.components = 1;
  gray.quality = 20;  // short blocks: many block ends fall just before one of the markers
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(noise, kWidth, kHeight, gray);
  const size_t start = dztest::scanDataStart(jpeg);
  ASSERT_GT(start, 0u);
  ASSERT_GT(jpeg.size(), start + 1024);
  // Noise makes codes longer than 8 bits common: over these offsets a marker follows one several
  // times at the end of a block.
  for (size_t at = start; at < start + 512; ++at) {
    std::vector<uint8_t> damaged(jpeg);
    const uint8_t marker[] = {0xFF, 0x51};
    damaged.insert(damaged.begin() + static_cast<ptrdiff_t>(at), std::begin(marker), std::end(marker));
    for (uint32_t divisor : {8u, 1u}) {
      SCOPED_TRACE(testing::Message() << "marker at " << at - start << ", 1/" << divisor);
      expectOneResult(decodeThroughEveryKind(damaged, kWidth / divisor, kHeight / divisor));
    }
  }
}

TEST(FuzzFindings, PaddedBitsBeforeSkippedCoefficientsKeepTheSkipReaderInRange) {
  // Found by fuzz_jpeg_decode (minimised): a 128 x 128 gray frame whose second Huffman table and
  // scan run out early. Codes read past the data leave the reader's bit count below zero; the skip
  // steps' eight-byte refill then shifted by more than 64 bits.
  const std::vector<uint8_t> jpeg = {
      0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x04, 0x03, 0x03, 0x03, 0x03, 0x02, 0x04, 0x03, 0x03,
      0x03, 0x04, 0x04, 0x04, 0x05, 0x06, 0x0A, 0x06, 0x06, 0x05, 0x05, 0x06, 0x0C, 0x08, 0x09, 0x07,
      0x0A, 0x0E, 0x0C, 0x0F, 0x0E, 0x0E, 0x0C, 0x0D, 0x0D, 0x0F, 0x11, 0x16, 0x13, 0x0F, 0x10, 0x15,
      0x11, 0x0D, 0x0D, 0x13, 0x1A, 0x13, 0x15, 0x17, 0x18, 0x19, 0x19, 0x19, 0x0F, 0x12, 0x1B, 0x1D,
      0x1B, 0x18, 0x1D, 0x16, 0x18, 0x19, 0x18, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x80, 0x00, 0x80,
      0x01, 0x01, 0x11, 0x00, 0xFF, 0xC4, 0x00, 0x1D, 0x00, 0x00, 0x01, 0x04, 0x03, 0x01, 0x01, 0x00,
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x02, 0x05, 0x06, 0x08, 0x01, 0x03,
      0x04, 0x00, 0x09, 0xFF, 0xC4, 0x00, 0x3F, 0x10, 0x00, 0x01, 0x03, 0x03, 0x03, 0x02, 0x04, 0x03,
      0x07, 0x02, 0x03, 0x06, 0x07, 0x00, 0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x01, 0x01, 0x00, 0x00,
      0xB8, 0x63, 0x8C, 0x41, 0xBD, 0x28, 0x6E, 0x5C, 0x1F, 0x12, 0xB3, 0xED, 0xB4, 0x16, 0x15, 0xE0,
      0x4B, 0xAA, 0x47, 0xC1, 0x52, 0xB1, 0xB2, 0x09, 0x24, 0x33, 0x62, 0x72, 0x92, 0x16, 0x17, 0x25,
      0x43, 0x53, 0x82, 0xD1, 0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0xB8, 0x63, 0x8C, 0x28,
      0x6E, 0x5C, 0x1F, 0x12, 0xB3, 0xED, 0xB4, 0x16, 0x15, 0xE0, 0x4B, 0xAA, 0x47,
  };
  for (uint32_t divisor : {1u, 2u, 4u, 8u}) {
    SCOPED_TRACE(testing::Message() << "1/" << divisor);
    expectOneResult(decodeThroughEveryKind(jpeg, 128 / divisor, 128 / divisor, ZIRK_FMT_GRAY,
                                           0x200 | ZIRK_OPT_ACCURATE_IDCT));
  }
}

TEST(FuzzFindings, MainImageAfterAProgressiveThumbnailIsFoundPastBytesBeforeItsStart) {
  DZ_REQUIRE_TOOL("exiftool");
  // Found by fuzz_jpeg_decode: a progressive thumbnail turns a callback stream into library
  // memory; when the thumbnail then fails (here its first scan header is damaged), the fall-back
  // decode of the main image parsed from the stream's start without the search for the
  // start-of-image marker, met the stray frame header in the bytes before it and failed, where
  // memory decodes the image.
  dztest::JpegMakeOptions progressive;
  progressive.progressive = true;
  const std::vector<uint8_t> mainOnly = dztest::makeJpeg(dztest::makePattern(64, 48, 3, 1), 64, 48);
  std::vector<uint8_t> thumb = dztest::makeJpeg(dztest::makePattern(64, 48, 3, 9), 64, 48, progressive);
  const size_t sos = dztest::scanDataStart(thumb);
  ASSERT_GT(sos, 3u);
  thumb[sos - 2] = 64;  // Se past the last zig-zag position
  const std::string mainPath = dztest::tempPath("progressive_thumb_main.jpg");
  const std::string thumbPath = dztest::tempPath("progressive_thumb.jpg");
  dztest::writeFile(mainPath, mainOnly);
  dztest::writeFile(thumbPath, thumb);
  ASSERT_EQ(dztest::runCommand("exiftool -q -overwrite_original '-ThumbnailImage<=" + thumbPath + "' " + mainPath), 0);
  std::vector<uint8_t> file = dztest::readFile(mainPath);
  ASSERT_GT(file.size(), mainOnly.size());
  // Junk before the start of the image, holding a frame header of its own.
  const std::vector<uint8_t> junk = {0x00, 0x00, 0x00, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x38, 0x42,
                                     0x49, 0x4D, 0xFF, 0xC0, 0x00, 0x0B, 0x08, 0x00, 0x13, 0x00, 0x1F, 0x01,
                                     0x03, 0x11, 0x00, 0x00, 0x06, 0x00, 0x01, 0x00, 0x00};
  file.insert(file.begin(), junk.begin(), junk.end());
  const std::vector<KindResult> results = decodeThroughEveryKind(file, 64, 48, ZIRK_FMT_RGBA, 0);
  expectOneResult(results, false);
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results[0].ok, 1);
  EXPECT_EQ(results[0].pixels, dztest::decodeJpegAs(mainOnly, ZIRK_FMT_RGBA, 64, 48, 1).bytes);
}

}  // namespace

namespace {

TEST(FuzzFindings, ADefaultQuantTableOfAnEarlierScanIsReleasedWhenALaterScanCopiesOne) {
  // Found by fuzz_jpeg_decode: a progressive frame whose luma table is never defined, and whose
  // first scan holds the last component alone. That scan's set-up gave luma a default table of its
  // own; the next scan, which covers luma, copied the defined table into the empty slot and
  // pointed luma at it, losing the default (a leak ASan reports).
  dztest::JpegMakeOptions o;
  o.scans = {{{2}, 0, 0, 0, 0}, {{0, 1}, 0, 0, 0, 0}, {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
  dztest::JpegParts parts = dztest::splitJpeg(dztest::makeJpeg(dztest::makePattern(64, 48, 3, 5), 64, 48, o));
  auto& segments = parts.segments;
  const size_t before = segments.size();
  std::erase_if(segments, [](const dztest::JpegSegment& s) { return s.marker == 0xDB && (s.payload.at(0) & 15) == 0; });
  ASSERT_EQ(segments.size(), before - 1);  // libjpeg writes each table in a segment of its own
  const std::vector<uint8_t> jpeg = dztest::joinJpeg(parts);
  // Luma takes the defined table in its slot. At 1/8 a first scan of one component fails the
  // decode, after the same set-up.
  for (const auto& [format, width, height, ok] :
       {std::tuple{ZIRK_FMT_RGBA, 64u, 48u, 1}, std::tuple{ZIRK_FMT_GRAY, 32u, 24u, 1},
        std::tuple{ZIRK_FMT_RGB565, 16u, 12u, 1}, std::tuple{ZIRK_FMT_RGBA, 8u, 6u, 0}}) {
    SCOPED_TRACE(testing::Message() << "format " << format << " at " << width << "x" << height);
    const std::vector<KindResult> results = decodeThroughEveryKind(jpeg, width, height, format, 1);
    expectOneResult(results);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].ok, ok);
  }
}

}  // namespace
