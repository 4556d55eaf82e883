// Baseline entropy decoding against libjpeg: every sampling, restart intervals, optimised and
// 16-bit tables, every stream kind, and the real-world fixtures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/coef_stuffing.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

// Decodes jpeg with the library and compares every coefficient with libjpeg's.
void expectSameAsLibjpeg(const std::vector<uint8_t>& jpeg, StreamKind kind = StreamKind::Memory) {
  JpegCoefficients want;
  // A failed ASSERT returns from this helper only, so a caller that loops over cases goes on to
  // its next one after a failure here.
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  ZirkjDecoder decoder(jpeg, kind);
  ASSERT_TRUE(decoder.parse());
  ASSERT_TRUE(decoder.setupScan());
  JpegCoefficients got;
  ASSERT_TRUE(decoder.decodeAll(&got));
  EXPECT_TRUE(dztest::coefficientsEqual(want, got));
}

// The name becomes part of the test name, so it must be unique in the table and use only letters,
// digits and underscores.
struct BaselineCase {
  const char* name;
  int width, height;
  JpegMakeOptions options;
};

JpegMakeOptions sampled(int components, int h, int v) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  return o;
}

// Takes the options by value, so the change edits a copy. A plain function pointer accepts only
// lambdas without captures.
JpegMakeOptions with(JpegMakeOptions o, void (*change)(JpegMakeOptions&)) {
  change(o);
  return o;
}

// 97x75 is no multiple of a block, so the edge MCUs are only partly covered: at 2x2, with MCUs of
// 16x16 pixels, the width needs 7 MCUs and the last holds a single pixel column. The 2x2 YCCK case
// has 4 + 1 + 1 + 4 = 10 blocks in an MCU, the most that JPEG allows in an interleaved scan.
const BaselineCase kCases[] = {
    {"ycc_2x2", 97, 75, sampled(3, 2, 2)},
    {"ycc_2x1", 97, 75, sampled(3, 2, 1)},
    {"ycc_1x2", 97, 75, sampled(3, 1, 2)},
    {"ycc_1x1", 97, 75, sampled(3, 1, 1)},
    {"ycc_4x1", 97, 75, sampled(3, 4, 1)},
    {"gray", 97, 75, sampled(1, 1, 1)},
    {"rgb", 64, 40, with(sampled(3, 1, 1), [](JpegMakeOptions& o) { o.rgb = true; })},
    {"cmyk", 61, 43, sampled(4, 1, 1)},
    {"ycck_ten_blocks", 61, 43, with(sampled(4, 2, 2), [](JpegMakeOptions& o) { o.ycck = true; })},
    {"restart_every_mcu", 97, 75, with(sampled(3, 2, 2), [](JpegMakeOptions& o) { o.restartMcus = 1; })},
    {"restart_7_mcus", 97, 75, with(sampled(3, 2, 1), [](JpegMakeOptions& o) { o.restartMcus = 7; })},
    {"restart_one_row", 97, 75, with(sampled(3, 2, 2), [](JpegMakeOptions& o) { o.restartRows = 1; })},
    {"gray_restart_7", 97, 75, with(sampled(1, 1, 1), [](JpegMakeOptions& o) { o.restartMcus = 7; })},
    {"optimized", 97, 75, with(sampled(3, 2, 2), [](JpegMakeOptions& o) { o.optimize = true; })},
    {"optimized_restarts", 97, 75, with(sampled(3, 1, 1), [](JpegMakeOptions& o) {
       o.optimize = true;
       // At 1x1 a row is 13 MCUs, which 3 does not divide, so intervals run on across row ends.
       o.restartMcus = 3;
     })},
    // Several windows of entropy data, with the window ends falling inside MCUs.
    {"large_q98", 640, 480, with(sampled(3, 2, 2), [](JpegMakeOptions& o) { o.quality = 98; })},
    {"large_gray_q100", 500, 300, with(sampled(1, 1, 1), [](JpegMakeOptions& o) { o.quality = 100; })},
    {"one_pixel", 1, 1, sampled(3, 2, 2)},
};

// The instantiated suite is named Kinds/BaselineCoefficients, which lets the plain TESTs below use
// the bare name without a clash of fixture classes.
class BaselineCoefficients : public ::testing::TestWithParam<BaselineCase> {};

TEST_P(BaselineCoefficients, EqualLibjpeg) {
  const BaselineCase& c = GetParam();
  const std::vector<uint8_t> jpeg =
      makeJpeg(makePattern(c.width, c.height, c.options.components), c.width, c.height, c.options);
  // Reports a failure to encode the input here, before it could look like a decoding error.
  ASSERT_FALSE(jpeg.empty());
  expectSameAsLibjpeg(jpeg);
}

INSTANTIATE_TEST_SUITE_P(Kinds, BaselineCoefficients, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

class StreamKinds : public ::testing::TestWithParam<StreamKind> {};

TEST_P(StreamKinds, EqualLibjpeg) {
  JpegMakeOptions o = sampled(3, 2, 2);
  o.quality = 97;
  // 400x300 at 2x2 is 25 by 19 MCUs, so the 475 MCUs form 95 intervals and each row starts on a
  // restart boundary.
  o.restartMcus = 5;
  expectSameAsLibjpeg(makeJpeg(makePattern(400, 300, 3), 400, 300, o), GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, StreamKinds,
                         ::testing::Values(StreamKind::Memory, StreamKind::File, StreamKind::Callbacks,
                                           StreamKind::ShortCallbacks));

// 16-bit quantization tables make libjpeg write an extended-sequential frame (SOF1).
TEST(BaselineCoefficients, SixteenBitTablesOfAnExtendedFrame) {
  JpegCoefficients coefs;
  ASSERT_TRUE(readJpegCoefficients(makeJpeg(makePattern(80, 64, 3), 80, 64, sampled(3, 2, 1)), &coefs));
  // Every entry ends above 255, the 8-bit limit, and still fits 16 bits: 1 becomes 340 and 255
  // becomes 10500. The coefficients themselves stay as they were read.
  for (ComponentCoefficients& comp : coefs.components)
    for (uint16_t& q : comp.quant) q = static_cast<uint16_t>(q * 40 + 300);
  const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs);
  ASSERT_FALSE(jpeg.empty());
  bool sawSof1 = false;
  // Writing the bound as i + 1 < size keeps the read of the second byte inside the data.
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) sawSof1 |= jpeg[i] == 0xFF && jpeg[i + 1] == 0xC1;
  // Without this check the test could pass on a baseline frame and prove nothing about SOF1.
  ASSERT_TRUE(sawSof1);
  expectSameAsLibjpeg(jpeg);
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(decoder.parse());
  // Entries 0 and 63 have the same place in zigzag and natural order, so these checks do not
  // depend on the order in which a table is stored.
  EXPECT_EQ(decoder.info()->quantTbls[0]->quantval[0], coefs.components[0].quant[0]);
  EXPECT_GT(decoder.info()->quantTbls[0]->quantval[63], 255);
}

// Coefficients at the extremes: the last position, long runs, the largest magnitudes.
TEST(BaselineCoefficients, ChosenExtremeCoefficients) {
  JpegCoefficients coefs = grayCoefficients(5, 3);
  int16_t* b = coefs.components[0].coef.data();
  b[0] = 1023;            // block 0: DC only
  // The DC difference from block 0 is -1024 - 1023 = -2047, which takes 11 bits. The 62 zeros
  // before position 63 are coded as three ZRLs (48) and a run of 14.
  b[64 + 0] = -1024;      // block 1: the last coefficient alone (a run through ZRLs)
  b[64 + 63] = 1023;
  for (int k = 0; k < 64; ++k) b[128 + k] = static_cast<int16_t>(k % 2 ? -1023 : 1023);  // every position
  b[192 + 1] = 1;         // block 3: runs of 15 and 16 zeros
  b[192 + 17] = -1;
  b[192 + 34] = 2;
  b[256 + 0] = 0;         // block 4: all zero
  // One position is written per block: block 5 gets -4 at 35, block 14 gets 5 at 98 % 64 = 34, and
  // block 9 gets the value 0.
  for (int blk = 5; blk < 15; ++blk) b[blk * 64 + (blk * 7) % 64] = static_cast<int16_t>(blk - 9);
  for (bool optimize : {false, true}) {
    CoefJpegOptions o;
    o.optimize = optimize;
    expectSameAsLibjpeg(writeJpegCoefficients(coefs, o));
  }
}

// Entropy data dense in stuffed bytes, with restart markers after every MCU or every few, from
// memory and through callbacks whose windows end inside MCUs.
TEST(BaselineCoefficients, StuffedBytesMarkersAndWindowEnds) {
  const JpegCoefficients coefs = stuffingCoefficients(64, 64);
  for (int restart : {0, 1, 5}) {
    for (bool optimize : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "restart " << restart << " optimize " << optimize);
      CoefJpegOptions o;
      o.optimize = optimize;
      o.restartMcus = restart;
      const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs, o);
      // Guards the input: with few stuffed bytes the comparison would pass without exercising
      // their removal.
      ASSERT_GT(countStuffedBytes(jpeg), 200);
      for (StreamKind kind : {StreamKind::Memory, StreamKind::ShortCallbacks}) expectSameAsLibjpeg(jpeg, kind);
    }
  }
}

// On damaged data the fast path gives what the checked path gives: through reads of a few bytes,
// windows end inside nearly every MCU and the checked path decodes them.
TEST(BaselineCoefficients, DamagedDataDecodesAlikeOnBothPaths) {
  for (int restart : {0, 2}) {
    CoefJpegOptions o;
    o.restartMcus = restart;
    const std::vector<uint8_t> clean = writeJpegCoefficients(stuffingCoefficients(64, 64), o);
    for (uint32_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(::testing::Message() << "restart " << restart << " seed " << seed);
      const std::vector<uint8_t> jpeg = damagedEntropyData(clean, seed, 12);
      JpegCoefficients results[2];
      bool finished[2];
      const StreamKind kinds[2] = {StreamKind::Memory, StreamKind::TinyCallbacks};
      for (int i = 0; i < 2; ++i) {
        ZirkjDecoder decoder(jpeg, kinds[i]);
        ASSERT_TRUE(decoder.parse());
        ASSERT_TRUE(decoder.setupScan());
        // The result is stored and not asserted, because damaged data may make the decode fail.
        // What counts is that both paths agree.
        finished[i] = decoder.decodeAll(&results[i]);
      }
      EXPECT_EQ(finished[0], finished[1]);
      // Compared even when both decodes failed, so the coefficients written before the failure
      // must match too. libjpeg is not consulted here.
      EXPECT_TRUE(dztest::coefficientsEqual(results[1], results[0]));
    }
  }
}

TEST(BaselineCoefficients, Fixtures) {
  DZ_REQUIRE_FIXTURES();
  int compared = 0;
  for (const std::string& path : fixtureFiles("jpeg", ".jpg")) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> jpeg = readFile(path);
    JpegCoefficients want;
    ZirkjDecoder decoder(jpeg);
    const bool parsed = decoder.parse();
    // want.progressive is looked at only after a successful read. Files that libjpeg cannot read
    // are passed over whatever the parser said of them.
    if (!readJpegCoefficients(jpeg, &want) || want.progressive) continue;
    if (path.find("testimgari") != std::string::npos) {
      EXPECT_FALSE(parsed) << "arithmetic coding is not read";
      continue;
    }
    ASSERT_TRUE(parsed);
    ASSERT_TRUE(decoder.setupScan());
    JpegCoefficients got;
    ASSERT_TRUE(decoder.decodeAll(&got));
    EXPECT_TRUE(dztest::coefficientsEqual(want, got));
    ++compared;
  }
  // Skipped files are not counted, so a run that skipped nearly everything fails here.
  EXPECT_GT(compared, 10);
}

}  // namespace
}  // namespace dztest
