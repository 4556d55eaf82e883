// Whole decodes to other sizes than the image's own through DORVAZIRK_DecodeJPEG: reductions,
// enlargements and every fit mode, in every colour space, into exactly sized guarded buffers,
// against the sample-position rules applied to libjpeg's component planes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "jpeg/decode_helpers.h"
#include "support/resample_model.h"

namespace {

using dztest::ComponentPlanes;
using dztest::SampleWindow;

struct Kind {
  const char* name;
  int components, h, v;
  bool rgb, ycck;
};
constexpr Kind k420{"h2v2", 3, 2, 2, false, false}, k444{"h1v1", 3, 1, 1, false, false},
    kGray{"gray", 1, 1, 1, false, false}, kRgb{"rgb", 3, 1, 1, true, false}, kCmyk{"cmyk", 4, 1, 1, false, false},
    kYcck{"ycck", 4, 2, 2, false, true};

std::vector<uint8_t> makeImage(const Kind& k, int width, int height) {
  dztest::JpegMakeOptions o;
  o.components = k.components;
  o.hSamp = k.h;
  o.vSamp = k.v;
  o.rgb = k.rgb;
  o.ycck = k.ycck;
  o.quality = 85;
  return dztest::makeJpeg(dztest::makePattern(width, height, k.components, width * 7 + height), width, height, o);
}

struct Case {
  const char* name;
  Kind kind;
  int imageW, imageH;
  uint32_t fit;
  int requestW, requestH;  // the buffer the caller hands over (0x100: the fitted size)
  int bufferW, bufferH;
  int contentW, contentH, x0, y0;  // where the output lies in the buffer
  SampleWindow window;             // the decoded samples it is made from
  bool centre;
};

// Expected geometry worked out by hand from the fit rules for each request.
const Case kCases[] = {
    // Reductions at full DCT scale: accurate means, then the centre rule of small outputs.
    {"reduce_1001x750_to_600x450", k420, 1001, 750, 0x700, 600, 450, 600, 450, 600, 450, 0, 0, {0, 0, 1001, 750}, false},
    {"reduce_444_to_130x100", k444, 160, 120, 0x700, 130, 100, 130, 100, 130, 100, 0, 0, {0, 0, 160, 120}, false},
    {"fast_150x120_to_90x72", k420, 150, 120, 0, 90, 72, 90, 72, 90, 72, 0, 0, {0, 0, 150, 120}, true},
    {"gray_to_97x61", kGray, 150, 120, 0x700, 97, 61, 97, 61, 97, 61, 0, 0, {0, 0, 150, 120}, false},
    // Enlargements.
    {"enlarge_2x", k420, 67, 45, 0x700, 134, 90, 134, 90, 134, 90, 0, 0, {0, 0, 67, 45}, false},
    {"enlarge_3x", k420, 67, 45, 0x700, 201, 135, 201, 135, 201, 135, 0, 0, {0, 0, 67, 45}, false},
    {"enlarge_444_stretch", k444, 67, 45, 0x700, 150, 101, 150, 101, 150, 101, 0, 0, {0, 0, 67, 45}, false},
    {"enlarge_gray_2x", kGray, 67, 45, 0x700, 134, 135, 134, 135, 134, 135, 0, 0, {0, 0, 67, 45}, false},
    {"enlarge_rgb_3x", kRgb, 41, 37, 0x700, 123, 111, 123, 111, 123, 111, 0, 0, {0, 0, 41, 37}, false},
    {"enlarge_cmyk_2x", kCmyk, 53, 50, 0x700, 106, 100, 106, 100, 106, 100, 0, 0, {0, 0, 53, 50}, false},
    {"enlarge_ycck_3x", kYcck, 40, 36, 0x700, 120, 108, 120, 108, 120, 108, 0, 0, {0, 0, 40, 36}, false},
    // Fit modes of a 160 x 120 image in a 100 x 100 request: stretch; cover and crop (output
    // 134 x 100, window 120 columns from 20); fit inside at the top left, exact, centred.
    {"fit_stretch", k420, 160, 120, 0x700, 100, 100, 100, 100, 100, 100, 0, 0, {0, 0, 160, 120}, false},
    {"fit_cover", k420, 160, 120, 0x300, 100, 100, 100, 100, 100, 100, 0, 0, {20, 0, 120, 120}, false},
    {"fit_cover_cmyk", kCmyk, 160, 120, 0x300, 100, 100, 100, 100, 100, 100, 0, 0, {20, 0, 120, 120}, false},
    {"fit_cover_gray", kGray, 160, 120, 0x300, 100, 100, 100, 100, 100, 100, 0, 0, {20, 0, 120, 120}, false},
    {"fit_top_left", k420, 160, 120, 0x200, 100, 100, 100, 100, 100, 75, 0, 0, {0, 0, 160, 120}, false},
    {"fit_exact", k420, 160, 120, 0x100, 100, 100, 100, 75, 100, 75, 0, 0, {0, 0, 160, 120}, false},
    {"fit_centred", kRgb, 160, 120, 0, 100, 100, 100, 100, 100, 75, 0, 12, {0, 0, 160, 120}, false},
    // Cover of a tall image (output 120 x 160 at full scale, window 120 rows from 20).
    {"fit_cover_rows", k444, 120, 160, 0x300, 100, 100, 100, 100, 100, 100, 0, 0, {0, 20, 120, 120}, false},
    // Cover under the centre rule (output 96 x 80, window 100 columns from 10): the fast writer
    // crops like the others instead of squeezing the whole width in.
    {"fast_cover", k420, 120, 100, 0x300, 80, 80, 80, 80, 80, 80, 0, 0, {10, 0, 100, 100}, true},
    {"fast_cover_444", k444, 120, 100, 0x300, 80, 80, 80, 80, 80, 80, 0, 0, {10, 0, 100, 100}, true},
    // Cover that keeps the image size and crops it at 1:1: columns, then rows.
    {"cover_1to1_columns", k420, 100, 60, 0x300, 90, 60, 90, 60, 90, 60, 0, 0, {5, 0, 90, 60}, false},
    {"cover_1to1_rows", k420, 60, 100, 0x300, 60, 90, 60, 90, 60, 90, 0, 0, {0, 5, 60, 90}, false},
};

constexpr uint32_t kAllFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_YUV420, ZIRK_FMT_YUV422, ZIRK_FMT_GRAY,
                                    ZIRK_FMT_ARGB,   ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,   ZIRK_FMT_RGB565_GRAY_RGB,
                                    ZIRK_FMT_YUV440, ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,   ZIRK_FMT_NV21,
                                    ZIRK_FMT_NV12};
constexpr uint8_t kFill = 0xA5;

dztest::Decoded decode(const std::vector<uint8_t>& jpeg, const Case& c, uint32_t format, uint32_t rotation = 0) {
  dztest::Decoded d;
  dztest::GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                                 static_cast<int32_t>(format), c.fit | rotation);
  if (!context) return d;
  const bool quarter = rotation == 4 || rotation == 12;
  const uint32_t bw = quarter ? c.bufferH : c.bufferW, bh = quarter ? c.bufferW : c.bufferH;
  dztest::GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(format, bw, bh)), kFill);
  d.ok = DORVAZIRK_DecodeJPEG(context, out.data(), quarter ? c.requestH : c.requestW,
                              quarter ? c.requestW : c.requestH);
  d.error = gDORVAZIRK_Error.load();
  d.bytes.assign(out.data(), out.data() + out.size());
  DORVAZIRK_DestroyDecInfo(context);
  return d;
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

class ScaledDecode : public testing::TestWithParam<Case> {};

TEST_P(ScaledDecode, EveryFormatEqualsTheSampleRulesOnLibjpegPlanes) {
  const Case& c = GetParam();
  const std::vector<uint8_t> jpeg = makeImage(c.kind, c.imageW, c.imageH);
  ASSERT_FALSE(jpeg.empty());
  ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  const ComponentPlanes scaled = dztest::resamplePlanes(planes, c.window, c.contentW, c.contentH, c.centre);
  // The large image in two formats; the others in all of them.
  const bool large = c.imageW > 500;
  for (uint32_t format : kAllFormats) {
    if (large && format != ZIRK_FMT_RGBA && format != ZIRK_FMT_YUV420) continue;
    const dztest::Decoded d = decode(jpeg, c, format);
    ASSERT_EQ(d.ok, 1) << "format " << format << " error " << d.error;
    const std::vector<uint8_t> want =
        dztest::placeInto(dztest::expectedOutput(scaled, format), format, c.contentW, c.contentH, c.bufferW,
                          c.bufferH, c.x0, c.y0, kFill);
    ASSERT_EQ(d.bytes.size(), want.size());
    EXPECT_EQ(firstDifference(d.bytes, want), want.size()) << "format " << format;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScaledDecode, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Quarter and half turns of reduced, enlarged and cropped output: the unrotated result turned.
TEST(ScaledDecodeRotation, TurnedOutputIsTheUnrotatedImageTurned) {
  for (const Case& c : kCases) {
    const std::string name = c.name;
    if (name != "fit_cover" && name != "enlarge_2x" && name != "fast_150x120_to_90x72" && name != "fit_stretch") continue;
    if (c.bufferW != c.contentW || c.bufferH != c.contentH) continue;
    const std::vector<uint8_t> jpeg = makeImage(c.kind, c.imageW, c.imageH);
    for (uint32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_BGRA}) {
      const dztest::Decoded plain = decode(jpeg, c, format);
      ASSERT_EQ(plain.ok, 1) << name;
      for (uint32_t rotation : {4u, 8u, 12u}) {
        const dztest::Decoded turned = decode(jpeg, c, format, rotation);
        ASSERT_EQ(turned.ok, 1) << name << " rotation " << rotation;
        const std::vector<uint8_t> want = dztest::turnPacked(plain.bytes, format, c.contentW, c.contentH, rotation);
        EXPECT_EQ(firstDifference(turned.bytes, want), want.size()) << name << " format " << format << " rotation " << rotation;
      }
    }
  }
}

}  // namespace

namespace {

// Reductions through the scaled inverse transforms, against the same rules applied to libjpeg's
// planes decoded at the same reduced scale: within 40 dB PSNR (the two transforms round alike
// but for libjpeg enlarging chroma in its transform where ours replicates).
struct ScaledCase {
  Kind kind;
  int imageW, imageH, outW, outH;
  int scaleDenom;  // the DCT scale the size choice takes
};

TEST(ScaledTransformDecode, ReductionsFollowTheRulesOnLibjpegsScaledPlanes) {
  const ScaledCase cases[] = {
      {k420, 1001, 750, 300, 200, 2}, {k444, 1001, 750, 123, 77, 8}, {kGray, 400, 300, 123, 77, 2},
      {kCmyk, 320, 240, 100, 70, 2},  {kYcck, 320, 240, 77, 50, 4},  {k420, 320, 240, 1, 1, 8},
      {k444, 320, 240, 70, 50, 4},    {kRgb, 320, 240, 39, 29, 8},   {k444, 320, 240, 39, 29, 8},
      {k420, 1001, 750, 260, 195, 2}, {kRgb, 330, 250, 150, 110, 2},
  };
  for (const ScaledCase& s : cases) {
    const std::vector<uint8_t> jpeg = makeImage(s.kind, s.imageW, s.imageH);
    ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanesAt(jpeg, 8 / s.scaleDenom, &planes));
    const bool centre = s.kind.components == 3 && !s.kind.rgb && s.outW <= 99 && s.outH <= 99;
    // A scaled size one above the output is taken as the output size: its first rows and columns.
    const int windowW = planes.width == s.outW + 1 ? s.outW : planes.width;
    const int windowH = planes.height == s.outH + 1 ? s.outH : planes.height;
    const ComponentPlanes want = dztest::resamplePlanes(planes, {0, 0, windowW, windowH}, s.outW, s.outH, centre);
    const std::vector<uint8_t> wantRgba = dztest::expectedOutput(want, ZIRK_FMT_RGBA);
    const dztest::Decoded d = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, s.outW, s.outH, 0x700);
    EXPECT_EQ(d.ok, 1) << s.kind.name << " " << s.outW << "x" << s.outH << " error " << d.error;
    if (d.ok != 1) continue;
    double err = 0;
    for (size_t i = 0; i < wantRgba.size(); ++i) err += (d.bytes[i] - wantRgba[i]) * double(d.bytes[i] - wantRgba[i]);
    const double mse = err / double(wantRgba.size());
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    EXPECT_GT(psnr, 40.0) << s.kind.name << " " << s.outW << "x" << s.outH;
  }
}

}  // namespace

namespace {

// A format the writers have no layout for fails the set-up: the call reports failure and the
// buffer keeps its bytes.
TEST(ScaledDecodeFormats, FormatsWithoutALayoutFailAndLeaveTheBuffer) {
  const std::vector<uint8_t> jpeg = makeImage(k420, 160, 120);
  for (uint32_t format : {uint32_t{ZIRK_FMT_RGB888}, 6u, 10u, 16u, 20u}) {
    dztest::GuardedBuffer input(jpeg.data(), jpeg.size());
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                                   static_cast<int32_t>(format), 0x700);
    ASSERT_NE(context, nullptr);
    dztest::GuardedBuffer out(100 * 100 * 4, kFill);
    EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 100, 100), 0) << format;
    size_t untouched = 0;
    while (untouched < out.size() && out.data()[untouched] == kFill) ++untouched;
    EXPECT_EQ(untouched, out.size()) << format;
    DORVAZIRK_DestroyDecInfo(context);
  }
}

}  // namespace
