// Full-size decodes of baseline JPEGs of every sampling and colour space into every output
// format, against the writers' formulas applied to libjpeg's own component planes.
#include <gtest/gtest.h>

#include <string>

#include "jpeg/decode_helpers.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"

namespace {

using dztest::ComponentPlanes;

constexpr auto& kFormats = dztest::kJpegFormats;

// The factors h and v go to the encoder as hSamp and vSamp. The flags rgb and ycck pick the stored
// colour space where the component count alone leaves it open.
struct Kind {
  const char* name;
  int components, h, v;
  bool rgb, ycck;
};
constexpr Kind kKinds[] = {
    {"h2v2", 3, 2, 2, false, false}, {"h2v1", 3, 2, 1, false, false}, {"h1v2", 3, 1, 2, false, false},
    {"h1v1", 3, 1, 1, false, false}, {"h4v1", 3, 4, 1, false, false}, {"gray", 1, 1, 1, false, false},
    {"rgb", 3, 1, 1, true, false},   {"cmyk", 4, 1, 1, false, false}, {"ycck", 4, 2, 2, false, true},
};

// A restartMcus of 0 is the plain case, and caseName then adds no suffix.
struct Case {
  Kind kind;
  int width, height;
  int restartMcus;
};

std::vector<uint8_t> makeImage(const Case& c) {
  dztest::JpegMakeOptions o;
  o.components = c.kind.components;
  o.hSamp = c.kind.h;
  o.vSamp = c.kind.v;
  o.rgb = c.kind.rgb;
  o.ycck = c.kind.ycck;
  o.restartMcus = c.restartMcus;
  o.quality = 85;
  // The last pattern argument follows the size, 26 for 17 x 9 and 112 for 67 x 45, so images of
  // different sizes differ in content too.
  return dztest::makeJpeg(dztest::makePattern(c.width, c.height, c.kind.components, c.width + c.height), c.width,
                          c.height, o);
}

class FullDecode : public testing::TestWithParam<Case> {};

// Both sides start from the same JPEG bytes: libjpeg yields component planes once, and each
// format's expected buffer is computed from them.
TEST_P(FullDecode, EveryFormatEqualsTheFormulasOnLibjpegPlanes) {
  const Case& c = GetParam();
  const std::vector<uint8_t> jpeg = makeImage(c);
  ASSERT_FALSE(jpeg.empty());
  ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  for (uint32_t format : kFormats) {
    const dztest::Decoded d = dztest::decodeJpegAs(jpeg, format, c.width, c.height);
    ASSERT_EQ(d.ok, 1) << "format " << format << " error " << d.error;
    const std::vector<uint8_t> want = dztest::expectedOutput(planes, format);
    // The sizes must agree before the scan below, which indexes both buffers up to want.size().
    ASSERT_EQ(d.bytes.size(), want.size());
    // The scan stops at the first unequal byte, or at want.size() when all agree, so a failure
    // reports one offset instead of dumping two buffers.
    size_t first = 0;
    while (first < want.size() && d.bytes[first] == want[first]) ++first;
    EXPECT_EQ(first, want.size()) << "format " << format << ": first difference at byte " << first;
  }
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Kind& k : kKinds) {
    // None of these sizes is a multiple of 8, so blocks at the right and bottom edges are only
    // partly used. With 2 x 2 sampling, 67 x 45 takes 5 x 3 MCUs of 16 x 16.
    for (auto [w, h] : {std::pair{1, 1}, {17, 9}, {67, 45}}) cases.push_back({k, w, h, 0});
    cases.push_back({k, 67, 45, 1});  // a restart marker after every MCU
    // An interval of 3 equals one MCU row for h2v2 (40 pixels, 3 MCUs of 16) but ends mid-row for
    // h1v1, which has 5 MCUs per row.
    cases.push_back({k, 40, 33, 3});
  }
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  // Test names must be unique within the suite. Each kind has 67 x 45 twice, told apart only by
  // the suffix: h2v2_67x45 and h2v2_67x45_rst1.
  return std::string(c.kind.name) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.restartMcus ? "_rst" + std::to_string(c.restartMcus) : "");
}

INSTANTIATE_TEST_SUITE_P(Baseline, FullDecode, testing::ValuesIn(allCases()), caseName);

// RGB through the library never falls more than 1 below libjpeg's (no rounding term here).
void expectCloseToLibjpeg(const std::vector<uint8_t>& jpeg, int width, int height) {
  dztest::DecodedImage ref;
  ASSERT_TRUE(dztest::decodeJpegNoSmooth(jpeg, &ref));
  ASSERT_EQ(ref.width, width);
  const dztest::Decoded d = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, width, height);
  ASSERT_EQ(d.ok, 1) << d.error;
  // Both extremes start at 0, so an exact match leaves them there and passes both bounds.
  int worstBelow = 0, worstAbove = 0;
  for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i)
    for (int ch = 0; ch < 3; ++ch) {
      // Output pixels are 4 bytes apart and reference pixels 3, and the fourth output byte is not
      // compared. An output of 99 against 100 gives -1, which is still accepted; 101 against 100
      // is not.
      const int diff = d.bytes[4 * i + ch] - ref.pixels[3 * i + ch];
      worstBelow = std::min(worstBelow, diff);
      worstAbove = std::max(worstAbove, diff);
    }
  EXPECT_GE(worstBelow, -1);
  EXPECT_LE(worstAbove, 0);
}

TEST(FullDecodeRgb, WithinOneBelowLibjpegForYcbcrSamplings) {
  for (const Kind& k : kKinds) {
    // Gray, CMYK, YCCK and stored RGB are skipped, leaving the five YCbCr samplings.
    if (k.components != 3 || k.rgb) continue;
    SCOPED_TRACE(k.name);
    expectCloseToLibjpeg(makeImage({k, 67, 45, 0}), 67, 45);
  }
}

TEST(FullDecodeFixtures, PhotosDecodeAndMatchLibjpeg) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"flower.jpg", "testorig.jpg", "testimgint.jpg", "hopper_gray.jpg", "pil_sample_rgb.jpg",
                           "pil_sample_cmyk.jpg", "hopper_16bit_qtables.jpg", "cam_Canon_40D.jpg",
                           "cam_Nikon_D70.jpg", "cam_Pentax_K10D.jpg", "exif-ifd-offset.jpg", "app13.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> jpeg = dztest::readFile(dztest::fixturePath(std::string("jpeg/") + name));
    ASSERT_FALSE(jpeg.empty());
    ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
    for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_YUV420, ZIRK_FMT_RGB565}) {
      // The request takes its size from libjpeg's planes, so no table of fixture sizes is needed.
      // Option 1 selects the main image even where a file carries an EXIF thumbnail.
      const dztest::Decoded d = dztest::decodeJpegAs(jpeg, format, planes.width, planes.height, 1);
      ASSERT_EQ(d.ok, 1) << "format " << format;
      EXPECT_TRUE(d.bytes == dztest::expectedOutput(planes, format)) << "format " << format;
    }
  }
}

}  // namespace

namespace {

// The planes' window of w x h samples from (x0, y0).
ComponentPlanes window(const ComponentPlanes& p, int x0, int y0, int w, int h) {
  // Starting from a copy keeps the other fields of p; only the size and the samples are replaced.
  ComponentPlanes out = p;
  out.width = w;
  out.height = h;
  // Every plane is read with the full image width as its stride, so one window fits them all. The
  // window must lie inside the image, as nothing is clamped: for x0 = 8 in a 64-wide plane, row 1
  // starts at sample 72.
  for (size_t c = 0; c < p.planes.size(); ++c) {
    out.planes[c].assign(static_cast<size_t>(w) * h, 0);
    for (int y = 0; y < h; ++y)
      std::copy_n(&p.planes[c][static_cast<size_t>(y0 + y) * p.width + x0], w, &out.planes[c][static_cast<size_t>(y) * w]);
  }
  return out;
}

TEST(FullDecodeCrop, CoverAndCropWritesTheCentreWindowInEveryFormat) {
  // 64 x 48 into 48 x 48 crops 8 columns on each side; 48 x 64 crops 8 rows at top and bottom;
  // odd crops start the window on an odd row or column.
  struct Shape {
    // The offsets are half the spare size, rounded down: 63 - 48 leaves 15, so 7 are cut before
    // the window and 8 after it.
    int w, h, x0, y0;
  } shapes[] = {{64, 48, 8, 0}, {48, 64, 0, 8}, {48, 63, 0, 7}, {63, 48, 7, 0}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(s.w, s.h), s.w, s.h);
    ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
    const ComponentPlanes centre = window(planes, s.x0, s.y0, 48, 48);
    for (uint32_t format : kFormats) {
      // One side of each image is already 48, so covering the target needs no scaling and the
      // output can be compared byte for byte.
      const dztest::Decoded d = dztest::decodeJpegAs(jpeg, format, 48, 48, 1 | 0x300);
      ASSERT_EQ(d.ok, 1) << "format " << format;
      EXPECT_TRUE(d.bytes == dztest::expectedOutput(centre, format)) << "format " << format;
    }
  }
}

// One image of w x h 32-bit pixels turned clockwise by quarter turns.
std::vector<uint8_t> turned(const std::vector<uint8_t>& src, int w, int h, int turns, int bytes) {
  std::vector<uint8_t> out = src;
  for (int t = 0; t < turns; ++t) {
    // Each turn moves pixel (x, y) to row x, column h - 1 - y. In a 17 x 9 image the top right
    // pixel (16, 0) lands at index 16 * 9 + 8 = 152, the last of 153.
    std::vector<uint8_t> next(out.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::copy_n(&out[static_cast<size_t>(y * w + x) * bytes], bytes,
                    &next[static_cast<size_t>(x * h + (h - 1 - y)) * bytes]);
    out.swap(next);
    // The turned image is h wide, so the next turn has to read it with the sides exchanged.
    std::swap(w, h);
  }
  return out;
}

TEST(FullDecodeRotation, RotationBitsTurnThePackedFormats) {
  // Unequal sides make a mix-up of width and height show in the result.
  const int w = 17, h = 9;
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(w, h), w, h);
  ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  for (uint32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_ARGB, ZIRK_FMT_RGBA, ZIRK_FMT_BGRA, ZIRK_FMT_RGB565_GRAY_RGB}) {
    // The pixel size lets turned() move whole pixels: 2 bytes for the two RGB565 formats, 4 for
    // the others.
    const int bytes = format == ZIRK_FMT_RGB565 || format == ZIRK_FMT_RGB565_GRAY_RGB ? 2 : 4;
    const std::vector<uint8_t> upright = dztest::expectedOutput(planes, format);
    for (int turns = 1; turns <= 3; ++turns) {
      const bool quarter = turns % 2 == 1;
      // Odd turns ask for the exchanged size, 9 x 17. The turn count sits above the low two bits,
      // so with policy 1 the options are 5, 9 and 13.
      const dztest::Decoded d =
          dztest::decodeJpegAs(jpeg, format, quarter ? h : w, quarter ? w : h, 1 | static_cast<uint32_t>(turns << 2));
      ASSERT_EQ(d.ok, 1);
      EXPECT_TRUE(d.bytes == turned(upright, w, h, turns, bytes)) << "format " << format << " turns " << turns;
    }
  }
}

}  // namespace
