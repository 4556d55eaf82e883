// Reduced requests through DORVAZIRK_DecodeJPEG: a request of exactly ceil(W / k) x ceil(H / k)
// decodes at 1/k through the scaled iMCU decoders and the 1:1 writers, against the writers'
// formulas on libjpeg's own planes of its scaled decode (accurate transform).
//
// Exact where the library decodes the coefficients libjpeg's kernels read with the same kernels:
// colour images at 1/2 and 1/4 (per-component IDCT scaling with every coefficient), every image at
// 1/8 whose chroma libjpeg also decodes at one sample per block (gray, 4:4:4). Elsewhere within
// the PSNR stated at the check: gray at 1/2 and 1/4 (the reduced MCU decoders drop coefficients
// past their zig-zag range) and 4:2:0 chroma at 1/8 (one sample per block against libjpeg's 2 x 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "jpeg/decode_helpers.h"
#include "support/image_metrics.h"
#include "support/oracle_jpeg.h"

namespace {

struct Kind {
  const char* name;
  int components, h, v;
};
constexpr Kind kKinds[] = {{"gray", 1, 1, 1}, {"h1v1", 3, 1, 1}, {"h2v2", 3, 2, 2}};

struct Scale {
  int k;    // 1/k
  int num;  // libjpeg's scale num / 8
};
constexpr Scale kScales[] = {{2, 4}, {4, 2}, {8, 1}};

// Bands of blocks the reduced kernels take in their short forms: flat (DC alone), a gentle ramp
// (coefficients in the top-left corner only) and noise (any coefficient), across and down.
std::vector<uint8_t> bandedImage(int w, int h, int components) {
  std::vector<uint8_t> px(static_cast<size_t>(w) * h * components);
  uint32_t seed = 5;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < components; ++c) {
        seed = seed * 1103515245u + 12345u;
        const int band = (x / 24 + y / 16) % 3;
        const int v = band == 0 ? 90 + 40 * c : band == 1 ? 40 + x + y / 2 + 20 * c : static_cast<int>(seed >> 24);
        px[(static_cast<size_t>(y) * w + x) * components + c] = static_cast<uint8_t>(std::min(v, 255));
      }
  return px;
}

TEST(DecodeScaled, ReducedRequestsEqualLibjpegsScaledDecode) {
  for (const Kind& kind : kKinds) {
    for (const auto& [w, h] : {std::pair{203, 131}, std::pair{64, 48}, std::pair{120, 80}}) {
      // The banded image is for the exact (colour) decodes: its noise is what gray's dropped
      // coefficients would blur.
      if (w == 120 && kind.components == 1) continue;
      dztest::JpegMakeOptions o;
      o.components = kind.components;
      o.hSamp = kind.h;
      o.vSamp = kind.v;
      o.quality = 90;
      const std::vector<uint8_t> pixels =
          w == 120 ? bandedImage(w, h, kind.components) : dztest::makePattern(w, h, kind.components, 3);
      const std::vector<uint8_t> jpeg = dztest::makeJpeg(pixels, w, h, o);
      for (const Scale& s : kScales) {
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " 1/" +
                     std::to_string(s.k));
        dztest::ComponentPlanes planes;
        ASSERT_TRUE(dztest::decodeJpegPlanesAt(jpeg, s.num, &planes));
        const uint32_t ow = static_cast<uint32_t>((w + s.k - 1) / s.k), oh = static_cast<uint32_t>((h + s.k - 1) / s.k);
        ASSERT_EQ(planes.width, static_cast<int>(ow));
        ASSERT_EQ(planes.height, static_cast<int>(oh));
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_GRAY}) {
          const dztest::Decoded got = dztest::decodeJpegAs(jpeg, format, ow, oh, 1);
          ASSERT_EQ(got.ok, 1) << format;
          const std::vector<uint8_t> want = dztest::expectedOutput(planes, format);
          ASSERT_EQ(got.bytes.size(), want.size());
          const bool exact = kind.components == 1 ? s.k == 8 : s.k < 8 || kind.h == 1 || format == ZIRK_FMT_GRAY;
          if (exact) {
            EXPECT_TRUE(got.bytes == want) << "format " << format;
          } else {
            const int bpp = format == ZIRK_FMT_RGBA ? 4 : 1;
            double psnr;
            if (bpp == 4) {
              psnr = dztest::psnrRgb(want.data(), 4, got.bytes.data(), 4, want.size() / 4);
            } else {
              double sum = 0;
              for (size_t i = 0; i < want.size(); ++i) sum += (want[i] - got.bytes[i]) * (want[i] - got.bytes[i]);
              psnr = sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(want.size()) / sum);
            }
            // Gray keeps 19 (1/2) or 5 (1/4) zig-zag positions of the kernel's inputs; 4:2:0 chroma at
            // 1/8 has half libjpeg's resolution, which tiles of 16 pixels make plain.
            EXPECT_GE(psnr, kind.components == 1 ? 45.0 : 28.0) << "format " << format;
          }
        }
      }
    }
  }
}

// Decode mode 2 turns a 1/2 choice into 3/8: a 1600 x 1200 image asked at 600 x 450 decodes
// through the 3/8 MCU decoder and kernel (AAN-based, against libjpeg's 3 x 3 integer transform).
TEST(DecodeScaled, ThreeEighthsInDecodeModeTwo) {
  for (const Kind& kind : {kKinds[0], kKinds[1]}) {
    SCOPED_TRACE(kind.name);
    dztest::JpegMakeOptions o;
    o.components = kind.components;
    o.hSamp = kind.h;
    o.vSamp = kind.v;
    o.quality = 90;
    const std::vector<uint8_t> jpeg = dztest::makeJpeg(dztest::makePattern(1600, 1200, kind.components, 9), 1600, 1200, o);
    dztest::ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanesAt(jpeg, 3, &planes));
    ASSERT_EQ(planes.width, 600);
    ASSERT_EQ(planes.height, 450);
    dztest::DecodeRequest r;
    r.format = ZIRK_FMT_RGBA;
    r.width = 600;
    r.height = 450;
    r.options = 0;  // the main image's size keeps the decode mode (policy 1 passes none)
    r.prepare = [](ZirkDecInfo* context) { context->decodeMode = 2; };
    const dztest::Decoded got = dztest::decodeJpegWith(jpeg, r);
    ASSERT_EQ(got.ok, 1);
    const std::vector<uint8_t> want = dztest::expectedOutput(planes, ZIRK_FMT_RGBA);
    ASSERT_EQ(got.bytes.size(), want.size());
    EXPECT_GE(dztest::psnrRgb(want.data(), 4, got.bytes.data(), 4, want.size() / 4), 30.0);
  }
}

}  // namespace
