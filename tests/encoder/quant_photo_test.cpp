// Quality of both quantizers on real photographs, decoded with libjpeg.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "encoder/quant_runs.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/oracle_jpeg.h"

namespace {

// Colour photographs of several sizes and kinds of content.
const char* const kPhotos[] = {"jpeg/flower.jpg", "jpeg/orient_landscape_1.jpg", "jpeg/testorig.jpg",
                               "jpeg/hopper_16bit_qtables.jpg", "jpeg/cam_Canon_40D.jpg"};

class QuantizedPhoto : public testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    DZ_REQUIRE_FIXTURES();
    ASSERT_TRUE(dztest::decodeJpegFile(dztest::fixturePath(GetParam()), &image_));
    ASSERT_EQ(image_.components, 3);
  }
  size_t pixels() const { return image_.pixels.size() / 3; }
  double psnrOf(const std::vector<uint8_t>& indices, const std::vector<uint8_t>& table) const {
    const auto shown = dztest::expandIndices(indices.data(), indices.size(), table.data(), table.size());
    return dztest::psnrRgb(image_.pixels.data(), 3, shown.data(), 3, pixels());
  }
  dztest::DecodedImage image_;
};

// Floors about 1.5 dB under the weakest of these photos (hopper: 34.9 dB plain, 33.5 dithered);
// diffusion trades PSNR for smoother gradients.
constexpr double kWuFloor = 33.5;
constexpr double kWuDitherFloor = 32.0;

TEST_P(QuantizedPhoto, WuKeepsDetailAndEntry255Free) {
  const auto rgba = dztest::rgbToRgba(image_.pixels);
  for (const bool dither : {false, true}) {
    const auto run = dztest::runWu(rgba, image_.width, image_.height, dither);
    ASSERT_EQ(run.indices.size(), pixels());
    EXPECT_LE(*std::max_element(run.indices.begin(), run.indices.end()), 254);
    EXPECT_EQ(run.table[765] | run.table[766] | run.table[767], 0);
    EXPECT_GE(psnrOf(run.indices, run.table), dither ? kWuDitherFloor : kWuFloor)
        << GetParam() << (dither ? " dithered" : "");
  }
}

// NeuQuant learns from fewer pixels as the sample factor grows; the floors follow, about 1 dB under
// the weakest photo at each factor (33.3, 30.8 and 29.5 dB).
TEST_P(QuantizedPhoto, NeuQuantAtSampleFactors1To30) {
  const auto bgr = dztest::rgbToBgr(image_.pixels);
  struct Case {
    int sampleFactor;
    double floor;
  };
  for (const Case c : {Case{1, 32.0}, Case{10, 29.5}, Case{30, 28.5}}) {
    const auto run = dztest::runNeuQuant(bgr, c.sampleFactor);
    ASSERT_EQ(run.indices.size(), pixels());
    EXPECT_GE(psnrOf(run.indices, run.table), c.floor) << GetParam() << " factor " << c.sampleFactor;
    // With entry 255 reserved for transparency no opaque pixel receives it.
    const auto opaque = dztest::runNeuQuant(bgr, c.sampleFactor, 255);
    ASSERT_EQ(opaque.indices.size(), pixels());
    EXPECT_LE(*std::max_element(opaque.indices.begin(), opaque.indices.end()), 254);
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, QuantizedPhoto, testing::ValuesIn(kPhotos),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(5, name.find('.') - 5);
                           std::replace_if(name.begin(), name.end(), [](char ch) { return !isalnum(ch); }, '_');
                           return name;
                         });

}  // namespace
