// Output size, scale, crop and placement choice, and the set-up before a scan.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_setup.h"
#include "jpeg/setup/pixel_layout.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/zirkj_harness.h"

namespace {

// The coded size rarely matters: choose() overwrites the parsed width and height, so a 48 x 32
// stream can serve for a 65535 x 65535 frame without coding one. Only the djpeg comparison needs
// the real size.
std::vector<uint8_t> smallJpeg(int width = 48, int height = 32, int components = 3) {
  dztest::JpegMakeOptions options;
  options.components = components;
  return dztest::makeJpeg(dztest::makePattern(width, height, components), width, height, options);
}

// Both the inputs of the choice and what choose() writes over the parsed state. The options word
// carries the fit and the rotation together, and a wanted size is given as the caller sees it,
// before any turn.
struct Frame {
  const char* what;
  uint16_t width, height;
  uint32_t wantW, wantH;
  uint32_t options;
  int32_t decodeMode;
  bool progressive;
};

// A frame with the results expected for it. The scaled size is what the transform yields and the
// output size is the resampled picture; placedW is the part of the output width that is kept,
// while decodedCols and cropX count columns of the scaled image.
struct SizeCase {
  Frame frame;
  int32_t outW, outH;
  uint32_t scaleMode, num;
  uint16_t scaledW, scaledH;
  int32_t placedW, decodedCols, cropX;
};

// Runs the choice on a parsed state given the case's frame; the set-up after it cannot finish
// until the converters are part of the build, so only the choice is read back.
void choose(const Frame& c, dztest::ZirkjDecoder* d, uint8_t* buffer = nullptr, int32_t format = -1) {
  // The ASSERT macros can only be used in a function returning void, so callers read the result
  // from the decoder state instead of from a return value.
  ASSERT_TRUE(d->parse());
  ZirkjJpegInfo* s = d->info();
  // A negative format keeps the one the parsed state already has.
  if (format >= 0) s->outputFormat = static_cast<uint32_t>(format);
  // The overrides must come after the parse, which would otherwise fill these fields from the
  // stream's own header.
  s->imageWidth = c.width;
  s->imageHeight = c.height;
  s->decodeMode = c.decodeMode;
  s->markerFlags->sofKind = c.progressive ? ZIRKJ_SOF_PROGRESSIVE : ZIRKJ_SOF_SEQUENTIAL;
  d->context()->options = c.options;
  // The stale values make the later region checks meaningful: they pass only if the choice writes
  // both fields again.
  d->context()->regionWidth = 12345;  // left by an earlier decode of a reused context
  d->context()->regionHeight = 12345;
  ZirkjFrameRequest request{};
  request.output = buffer;
  request.requestedWidth = c.wantW;
  request.requestedHeight = c.wantH;
  ZIRKJ_PostInitialize(d->context(), &request, s);
}

TEST(OutputSize, CasesOfTheChoice) {
  // Cover and crop, traced: 640 x 480 must cover 300 x 300, so it becomes 400 x 300 and 300
  // columns are kept. Those are 300 * 640 / 400 = 480 decoded columns, centred by skipping (640 -
  // 480) / 2 = 80. Fitting inside 700 x 500 instead takes the smaller ratio: 1600 x 1200 gives 500
  // rows and 666.7 columns, rounded to 667. Scale mode 3 with a numerator of 3 is 3/8, so 1600
  // becomes 600.
  const SizeCase cases[] = {
      {{"4000x3000 to 1000x750", 4000, 3000, 1000, 750, 0, 0, false}, 1000, 750, 2, 1, 1000, 750, 1000, 1000, 0},
      {{"the same in decode mode 2", 4000, 3000, 1000, 750, 0, 2, false}, 1000, 750, 3, 1, 500, 375, 1000, 500, 0},
      {{"decode mode 4 whatever the request", 4000, 3000, 4000, 3000, 0, 4, false}, 4000, 3000, 3, 1, 500, 375, 4000,
       500, 0},
      {{"1/2 becomes 3/8 in decode mode 2", 1600, 1200, 700, 500, 0, 2, false}, 667, 500, 3, 3, 600, 450, 667, 600, 0},
      {{"progressive: 3/8 decodes at 1/2", 1600, 1200, 700, 500, 0, 2, true}, 667, 500, 1, 1, 800, 600, 667, 800, 0},
      {{"progressive mode 3 stays at 1/8", 4000, 3000, 500, 375, 0, 3, true}, 500, 375, 3, 1, 500, 375, 500, 500, 0},
      {{"sequential mode 3 goes to 1/16", 4000, 3000, 500, 375, 0, 3, false}, 500, 375, 4, 1, 250, 188, 500, 250, 0},
      {{"stretch up", 640, 480, 800, 800, 0x700, 0, false}, 800, 800, 0, 1, 640, 480, 800, 640, 0},
      {{"fits: image size at 1:1", 640, 480, 800, 800, 0, 0, false}, 640, 480, 0, 1, 640, 480, 640, 640, 0},
      {{"cover and crop", 640, 480, 300, 300, 0x300, 0, false}, 400, 300, 0, 1, 640, 480, 300, 480, 80},
      {{"fit inside by height", 640, 480, 600, 200, 0, 0, false}, 267, 200, 1, 1, 320, 240, 267, 320, 0},
      {{"rotated request is turned", 640, 480, 120, 160, 0x4, 0, false}, 160, 120, 2, 1, 160, 120, 160, 160, 0},
      {{"odd 1/2: output one less than scaled", 641, 481, 320, 240, 0x700, 0, false}, 320, 240, 1, 1, 320, 240, 320,
       320, 0},
      {{"huge sides keep 64-bit products", 65535, 65535, 1000, 999, 0, 0, false}, 999, 999, 3, 1, 8192, 8192, 999, 8192,
       0},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.frame.what);
    // A new decoder for each case, because choose() changes the parsed state and the context
    // options.
    dztest::ZirkjDecoder d(smallJpeg());
    choose(c.frame, &d);
    const ZirkjJpegInfo* s = d.info();
    EXPECT_EQ(c.outW, s->outputWidth);
    EXPECT_EQ(c.outH, s->outputHeight);
    EXPECT_EQ(c.scaleMode, s->scaleMode);
    EXPECT_EQ(c.num, s->threeEighthsNum);
    EXPECT_EQ(c.scaledW, s->scaledWidth);
    EXPECT_EQ(c.scaledH, s->scaledHeight);
    EXPECT_EQ(c.placedW, s->outWidthUnrotated);
    EXPECT_EQ(c.decodedCols, s->decodedCols);
    EXPECT_EQ(c.cropX, s->cropX);
    // The flag must hold in both directions: set when no resampling is left to do, clear when
    // either side differs.
    EXPECT_EQ(s->outputWidth == s->scaledWidth && s->outputHeight == s->scaledHeight, s->isOneToOne != 0);
    // The writers' row width follows this decode.
    EXPECT_EQ(s->outWidthUnrotated, d.context()->regionWidth);
    EXPECT_EQ(s->outHeightUnrotated, d.context()->regionHeight);
  }
}

TEST(OutputSize, ZeroSizesAndHugeRequestsAreRefused) {
  // The height of 0xFFFFFFFF is the largest 32-bit value, so adding to it or multiplying it in 32
  // bits would wrap to something that looks acceptable.
  for (const Frame& c : {Frame{"zero width", 0, 480, 100, 100, 0, 0, false},
                            Frame{"zero height", 640, 0, 100, 100, 0, 0, false},
                            Frame{"request too wide", 640, 480, 1u << 20, 100, 0, 0, false},
                            Frame{"request too high", 640, 480, 100, 0xFFFFFFFF, 0x700, 0, false}}) {
    SCOPED_TRACE(c.what);
    dztest::ZirkjDecoder d(smallJpeg());
    ASSERT_TRUE(d.parse());
    ZirkjJpegInfo* s = d.info();
    s->imageWidth = c.width;
    s->imageHeight = c.height;
    ZirkjFrameRequest request{};
    request.requestedWidth = c.wantW;
    request.requestedHeight = c.wantH;
    // Called directly and not through choose(), which drops the returned pointer that signals the
    // refusal.
    EXPECT_EQ(nullptr, ZIRKJ_PostInitialize(d.context(), &request, s));
    EXPECT_EQ(0, s->outputWidth);  // refused before anything was chosen
  }
}

// Placement and steps of the packed formats follow the layout of the writers.
TEST(OutputSize, PlacementAndRotationSteps) {
  for (uint32_t rotation : {0u, 4u, 8u, 12u}) {
    for (int32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_RGBA}) {
      SCOPED_TRACE(testing::Message() << "rotation " << rotation << " format " << format);
      const bool quarter = rotation == 4 || rotation == 12;
      // A 640 x 480 image fitted into a 300 x 300 buffer (turned for quarter turns).
      const Frame c{"", 640, 480, 300, 300, rotation, 0, false};
      // Sized for four bytes per pixel, so RGB565 uses only the first half; the bounds check below
      // allows for that.
      std::vector<uint8_t> buffer(300 * 300 * 4);
      dztest::ZirkjDecoder d(smallJpeg());
      choose(c, &d, buffer.data(), format);
      const ZirkjJpegInfo* s = d.info();
      EXPECT_EQ(300, s->outputWidth);
      EXPECT_EQ(225, s->outputHeight);
      // The fitted image is 300 x 225, which leaves 75 spare lines, and 75 / 2 truncates to 37. A
      // quarter turn makes the image rows run along buffer columns, so the offset moves from rows
      // to columns.
      const uint32_t colOffset = quarter ? 37 : 0, rowOffset = quarter ? 0 : 37;
      const zirkj::Placement p = zirkj::placement(format, rotation, 300, 300, 300, 225, colOffset, rowOffset);
      EXPECT_EQ(buffer.data() + p.plane0, s->plane0);
      EXPECT_EQ(p.pixelStep, s->pixelStep);
      EXPECT_EQ(p.rowStep, s->rowStep);
      // Every pixel of the turned image lies inside the buffer.
      const int64_t b = format == ZIRK_FMT_RGB565 ? 2 : 4, unit = b == 2 ? 2 : 1;
      // The address is linear in row and column, so its extremes lie at the four corners and
      // checking those covers all 300 x 225 pixels. Signed 64-bit values are needed since rotation
      // can make a step negative.
      for (int64_t r : {int64_t{0}, int64_t{224}})
        for (int64_t j : {int64_t{0}, int64_t{299}}) {
          const int64_t at = (s->plane0 - buffer.data()) + r * s->rowStep + j * s->pixelStep * unit;
          EXPECT_GE(at, 0);
          EXPECT_LE(at + b, int64_t(buffer.size() / 4 * b));
        }
    }
  }
  // Fit 0x100: the buffer is exactly the fitted size.
  dztest::ZirkjDecoder d(smallJpeg());
  // The fitted size is written back as the requested size: 480 * 300 / 640 = 225 rows, where the
  // request asked for 300.
  choose({"", 640, 480, 300, 300, 0x100, 0, false}, &d);
  EXPECT_EQ(300, d.info()->requestedWidth);
  EXPECT_EQ(225, d.info()->requestedHeight);
}

// Scaled sizes at 1/2, 1/4, 1/8 and 3/8 are those of djpeg -scale.
TEST(OutputSize, ScaledSizesMatchDjpeg) {
  DZ_REQUIRE_TOOL("djpeg");
  for (auto [w, h] : {std::pair{333, 77}, std::pair{64, 48}, std::pair{101, 203}}) {
    const auto jpeg = smallJpeg(w, h);
    const std::string path = dztest::tempPath("scaled_" + std::to_string(w) + ".jpg");
    dztest::writeFile(path, jpeg);
    struct Scale {
      const char* djpeg;
      uint32_t den;
      int32_t decodeMode;
    };
    // The 3/8 entry asks for half size, not 3/8: in decode mode 2 a request near 1/2 is decoded at
    // 3/8, and it is the scaled size that is compared.
    for (const Scale& sc : {Scale{"1/2", 2, 0}, Scale{"1/4", 4, 0}, Scale{"1/8", 8, 0}, Scale{"3/8", 2, 2}}) {
      SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << sc.djpeg);
      std::string out;
      // Twenty bytes are enough for the PNM magic and two sizes of up to three digits, so no pixel
      // data needs to be read.
      ASSERT_EQ(0, dztest::runCommand("djpeg -scale " + std::string(sc.djpeg) + " -pnm '" + path + "' | head -c 20",
                                      &out));
      std::istringstream header(out);
      std::string magic;
      int dw = 0, dh = 0;
      header >> magic >> dw >> dh;
      dztest::ZirkjDecoder d(jpeg);
      // Rounds up as the scaled sizes do: 333 x 77 at 1/2 asks for 167 x 39. The stretch option
      // below then takes the request as it is, without fitting it to the aspect ratio.
      const uint32_t rw = (w + sc.den - 1) / sc.den, rh = (h + sc.den - 1) / sc.den;
      choose({"", uint16_t(w), uint16_t(h), rw, rh, 0x700, sc.decodeMode, false}, &d);
      EXPECT_EQ(dw, d.info()->scaledWidth);
      EXPECT_EQ(dh, d.info()->scaledHeight);
    }
  }
}

// ---- Set-up before a scan ---------------------------------------------------------------------

// A parsed state with the frame geometry the decompression start computes.
bool parsedWithGeometry(dztest::ZirkjDecoder* d) {
  if (!d->parse() || !d->setupScan()) return false;
  d->cursor()->index = 0;
  return true;
}

TEST(ScanSetup, RangeLimitTablesAndMultipliers) {
  for (uint32_t options : {0u, uint32_t{ZIRK_OPT_CHROMA_RANGE}}) {
    dztest::ZirkjDecoder d(smallJpeg(), dztest::StreamKind::Memory, options);
    ASSERT_TRUE(parsedWithGeometry(&d));
    ZirkjJpegInfo* s = d.info();
    ASSERT_EQ(200, ZIRKJ_InitDecBeforeScan(s));
    // The pointer aims inside its table, so negative indexes are valid and clamp to 0. Indexes
    // from 1024 start over, which is why 1030 gives 6.
    const uint8_t* luma = s->rangeLimitLuma;
    EXPECT_EQ(255, luma[300]);
    EXPECT_EQ(0, luma[-5]);
    EXPECT_EQ(6, luma[1030]);
    EXPECT_EQ(0, luma[700]);
    const uint8_t* chroma = s->rangeLimitChroma;
    if (options) {
      ASSERT_NE(luma, chroma);
      EXPECT_EQ(23, chroma[-256]);
      // The expected values lie on a line through 128 with slope 105 / 112: 16 and 240 give 23 and
      // 233, and sample 100, 28 below the middle, gives 128 - 26.25, rounded to 102.
      EXPECT_EQ(23, chroma[16]);
      EXPECT_EQ(128, chroma[128]);
      EXPECT_EQ(233, chroma[240]);
      // 624 and 625 pin the exact edge between the upper clamp and the neutral value 128, which
      // lasts up to 1008.
      EXPECT_EQ(233, chroma[624]);
      EXPECT_EQ(128, chroma[625]);
      EXPECT_EQ(128, chroma[1008]);
      // Just below 0 the floor; the transforms' negative outputs narrow as the same samples do
      // at 0 .. 127 (sample 100 lands at 1124).
      for (int i = 1009; i < 1024; ++i) EXPECT_EQ(23, chroma[i]) << i;
      for (int i = 1024; i < 1152; ++i) EXPECT_EQ(chroma[i - 1024], chroma[i]) << i;
      EXPECT_EQ(102, chroma[1124]);
    } else {
      // Without the option both fields name one table, so it must not be treated as two
      // allocations.
      EXPECT_EQ(luma, chroma);
    }
    for (int ci = 0; ci < s->numComponents; ++ci) {
      const ZirkjComponentInfo& c = s->compInfo[ci];
      ASSERT_NE(nullptr, c.multiplier);
      // At the default scale the multipliers are the plain quantization values, widened to 32 bits
      // in the same order.
      for (int k = 0; k < 64; ++k) EXPECT_EQ(int32_t(c.quantTable->quantval[k]), c.multiplier[k]);
    }
    ASSERT_NE(nullptr, s->coefController);
    // The block pointers must step through one contiguous run, ten blocks being the most an
    // interleaved MCU may hold.
    EXPECT_EQ(s->coefController->blocks[0] + 9, s->coefController->blocks[9]);
    // A second scan set-up reuses what the first made.
    EXPECT_EQ(200, ZIRKJ_InitDecBeforeScan(s));
    EXPECT_EQ(luma, s->rangeLimitLuma);
  }
}

TEST(ScanSetup, MultipliersOfTheThreeEighthsKernelAreAanScaled) {
  dztest::ZirkjDecoder d(smallJpeg());
  ASSERT_TRUE(parsedWithGeometry(&d));
  ZirkjJpegInfo* s = d.info();
  // The scale has to be set before the set-up, which picks the kind of multiplier from it.
  s->scaleMode = 3;
  s->threeEighthsNum = 3;
  ASSERT_EQ(200, ZIRKJ_InitDecBeforeScan(s));
  const ZirkjComponentInfo& c = s->compInfo[0];
  // 16384 is 1.0 with 14 fractional bits, and the shift leaves 12. A quantization value of 10
  // gives 163840 >> 2 = 40960, which is 10 * 4096.
  EXPECT_EQ((int32_t(c.quantTable->quantval[0]) * 16384) >> 2, c.multiplier[0]);
  EXPECT_EQ((int32_t(c.quantTable->quantval[63]) * 1247) >> 2, c.multiplier[63]);
}

TEST(ScanSetup, QuantizationSlotsAndBlockLimits) {
  {  // Table 0 missing, table 1 present: the slot below is filled with a copy.
    dztest::ZirkjDecoder d(smallJpeg());
    ASSERT_TRUE(parsedWithGeometry(&d));
    ZirkjJpegInfo* s = d.info();
    ZirkjQuantTbl* zero = s->quantTbls[0];
    s->quantTbls[0] = nullptr;
    ZirkjQuantTbl* one = s->quantTbls[1];
    ASSERT_NE(nullptr, one);
    for (int ci = 0; ci < s->numComponents; ++ci) s->compInfo[ci].quantTblNo = 0;
    ZIRK_FakeFree(zero);
    EXPECT_EQ(200, ZIRKJ_SetupScan(s));
    ASSERT_NE(nullptr, s->quantTbls[0]);
    // The filled slot must own a separate copy; a shared pointer would tie two slots to one
    // allocation.
    EXPECT_NE(one, s->quantTbls[0]);
    EXPECT_EQ(0, std::memcmp(one->quantval, s->quantTbls[0]->quantval, sizeof one->quantval));
  }
  {  // A component on table 3 that stays empty after the fill.
    dztest::ZirkjDecoder d(smallJpeg());
    ASSERT_TRUE(parsedWithGeometry(&d));
    ZirkjJpegInfo* s = d.info();
    ZIRK_FakeFree(s->quantTbls[0]);
    s->quantTbls[0] = nullptr;
    s->compInfo[0].quantTblNo = 3;
    // Cleared so that a table pointer already held by the component cannot stand in for the empty
    // slot.
    s->compInfo[0].quantTable = nullptr;
    EXPECT_EQ(201, ZIRKJ_SetupScan(s));
  }
  {  // 2x2 luma and two 2x2 chroma components need 12 blocks per MCU.
    dztest::ZirkjDecoder d(smallJpeg());
    ASSERT_TRUE(parsedWithGeometry(&d));
    ZirkjJpegInfo* s = d.info();
    for (int ci = 0; ci < 3; ++ci) s->compInfo[ci].hSamp = s->compInfo[ci].vSamp = 2;
    // 3 * 2 * 2 = 12 exceeds the JPEG limit of 10 blocks per interleaved MCU, so the set-up
    // reports 201 where success is 200.
    EXPECT_EQ(201, ZIRKJ_SetupScan(s));
  }
}

TEST(ScanSetup, StartFailsCleanlyForAnUnknownColourSpace) {
  dztest::ZirkjDecoder d(smallJpeg(40, 40));
  ASSERT_TRUE(d.parse());
  d.info()->colorSpace = ZIRKJ_CS_UNKNOWN;
  EXPECT_EQ(201, ZIRKJ_StartDecompression(d.info()));
  EXPECT_EQ(nullptr, d.info()->compInfo);  // the contents were released
}

TEST(ScanSetup, SampleArrays) {
  dztest::ZirkjDecoder d(smallJpeg());
  // Starts at a value other than 0, so the check below proves that the call wrote it.
  uint32_t misalign = 99;
  ZirkjSampleArray rows = ZIRKJ_AllocSampleArry(d.info(), 33, 3, &misalign);
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(0u, misalign);
  EXPECT_EQ(rows[0] + 64, rows[1]);  // rows of round_up(33, 32) bytes
  EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(rows[0]) % 16);
  // Writes the last byte of the last row, the end of the 3 * 64 bytes, so a block allocated too
  // short can be caught by a memory checker.
  rows[2][63] = 1;
  // The first row pointer is the start of the block holding all the rows. It is read from the
  // pointer array, so the samples must be freed before the array.
  ZIRK_FakeFree(rows[0]);
  ZIRK_FakeFree(rows);
}

}  // namespace
