// The narrowed chroma range (option 0x2000): flat colours keep their luma and bring their chroma
// to 128 + 120 (c - 128) / 128, alike on both sides of 128, at every scale the decoder has.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "jpeg/decode_helpers.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"

namespace {

using dztest::ComponentPlanes;

// Narrowed within 16 .. 240, held at the ends (23 and 233) beyond.
int narrowed(int c) { return 128 + (120 * (std::clamp(c, 16, 240) - 128)) / 128; }

struct Colour {
  const char* name;
  uint8_t r, g, b;
};
// Chroma below, at and above 128, and the extremes a JPEG can hold.
constexpr Colour kColours[] = {
    {"green", 40, 160, 60},   {"blue", 40, 60, 200},     {"red", 200, 40, 40},  {"yellow", 230, 220, 30},
    {"grey", 128, 128, 128},  {"pure green", 0, 255, 0}, {"magenta", 255, 0, 255}, {"black", 0, 0, 0},
    {"white", 255, 255, 255}, {"cyan", 0, 255, 255},
};

std::vector<uint8_t> flatJpeg(const Colour& c, int width, int height, int h, int v) {
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  for (size_t i = 0; i < rgb.size(); i += 3) {
    rgb[i] = c.r;
    rgb[i + 1] = c.g;
    rgb[i + 2] = c.b;
  }
  dztest::JpegMakeOptions o;
  o.hSamp = h;
  o.vSamp = v;
  o.quality = 95;
  return dztest::makeJpeg(rgb, width, height, o);
}

// libjpeg's samples of the flat image: one value per component.
bool flatSamples(const std::vector<uint8_t>& jpeg, int samples[3]) {
  ComponentPlanes planes;
  if (!dztest::decodeJpegPlanes(jpeg, &planes) || planes.planes.size() != 3) return false;
  for (int p = 0; p < 3; ++p) {
    samples[p] = planes.planes[size_t(p)][0];
    for (uint8_t s : planes.planes[size_t(p)])
      if (s != samples[p]) return false;
  }
  return true;
}

// The bytes of a flat width x height output of format holding y, cb, cr.
std::vector<uint8_t> flatOutput(uint32_t format, int width, int height, int y, int cb, int cr) {
  ComponentPlanes p;
  p.width = width;
  p.height = height;
  p.space = dztest::SampleSpace::Ycbcr;
  for (int value : {y, cb, cr}) p.planes.emplace_back(size_t(width) * size_t(height), uint8_t(value));
  return dztest::expectedOutput(p, format);
}

struct Scale {
  const char* name;
  int width, height;  // image size; the request is the size over the divisor
  int divisor;
  bool dcOnly;        // decode mode 3, which reaches the DC-only decoders at 1/16
  bool narrows;       // false: the per-component decoder, whose one table (luma) serves every component
};
constexpr Scale kScales[] = {
    {"1/1", 64, 48, 1, false, true},  {"1/2", 64, 48, 2, false, false},    {"1/4", 64, 48, 4, false, false},
    {"1/8", 64, 48, 8, false, true},  {"1/16", 1024, 1024, 16, true, true},
};

TEST(ChromaRange, FlatColoursNarrowAlikeOnBothSidesOf128) {
  for (const auto& [h, v] : {std::pair{1, 1}, {2, 2}}) {
    for (const Scale& s : kScales) {
      for (const Colour& c : kColours) {
        SCOPED_TRACE(std::string(c.name) + " h" + std::to_string(h) + "v" + std::to_string(v) + " at " + s.name);
        const std::vector<uint8_t> jpeg = flatJpeg(c, s.width, s.height, h, v);
        int oracle[3];
        ASSERT_TRUE(flatSamples(jpeg, oracle));
        const uint32_t w = uint32_t(s.width / s.divisor), ht = uint32_t(s.height / s.divisor);
        for (const bool narrow : {false, true}) {
          dztest::DecodeRequest r;
          r.format = ZIRK_FMT_YUV444;
          r.width = w;
          r.height = ht;
          r.options = narrow ? uint32_t{ZIRK_OPT_CHROMA_RANGE} : 0u;
          if (s.dcOnly) r.prepare = [](ZirkDecInfo* d) { DORVAZIRK_SetDecMode(d, 3); };
          const dztest::Decoded got = dztest::decodeJpegWith(jpeg, r);
          ASSERT_EQ(got.ok, 1) << "error " << got.error;
          const bool narrowedHere = narrow && s.narrows;
          const int cb = narrowedHere ? narrowed(oracle[1]) : oracle[1];
          const int cr = narrowedHere ? narrowed(oracle[2]) : oracle[2];
          const std::vector<uint8_t> want = flatOutput(r.format, int(w), int(ht), oracle[0], cb, cr);
          ASSERT_EQ(got.bytes.size(), want.size());
          int worst = 0;
          size_t at = 0;
          for (size_t i = 0; i < want.size(); ++i) {
            const int d = std::abs(int(got.bytes[i]) - int(want[i]));
            if (d > worst) worst = d, at = i;
          }
          // The one level of rounding a scaled transform may add.
          EXPECT_LE(worst, 1) << (narrow ? "narrowed" : "plain") << ": byte " << at << " is " << int(got.bytes[at])
                              << ", not " << int(want[at]) << " (Y " << oracle[0] << " Cb " << oracle[1] << " Cr "
                              << oracle[2] << ")";
        }
      }
    }
  }
}

}  // namespace
