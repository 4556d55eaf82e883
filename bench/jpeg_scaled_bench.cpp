// Reduced-scale JPEG decoding at 1/2, 1/4 and 1/8: the library's scaled iMCU decoders (parse, scan
// set-up, reduced MCU decoding and reduced inverse DCT into component planes) next to
// libjpeg-turbo's own scaled decode of the same file, into component planes (raw data, the same
// work) and into RGB scanlines (with its upsampling and colour conversion), in the same run.
//
//   jpeg_scaled_bench [file.jpg ...]   (default: generated 3000 x 2000 4:2:0 and gray photographs
//                                       and the largest baseline fixtures)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/oracle_jpeg_planes.h"
#include "support/zirkj_imcu_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dzbench::medianMs;

struct Scale {
  const char* name;
  int num;
  uint32_t mode;
  ZirkjImcuDecodeFunc whole;
};
const Scale kScales[] = {{"1/2", 4, 1, ZIRKJ_DecodeSingleiMcuResize2to1},
                         {"1/4", 2, 2, ZIRKJ_DecodeSingleiMcuResize4to1},
                         {"1/8", 1, 3, ZIRKJ_DecodeSingleiMcuResize8to1}};

// The decoders the set-up installs: per-component IDCT scaling for colour at 1/2 and 1/4.
bool ours(const Bytes& file, const Scale& s, int components, const dztest::PlaneImage& sizes) {
  dztest::ImcuDecoder dec(file);
  dztest::ImcuPlan plan{s.mode, false, {}};
  const bool perComponent = components > 1 && s.mode < 3;
  if (perComponent)
    for (const dztest::ComponentPlane& p : sizes.planes) plan.blockSizes.push_back(p.blockWidth);
  if (!dec.prepare(plan)) return false;
  const ZirkjImcuDecodeFunc decode = perComponent ? ZIRKJ_DecompressOnepass : s.whole;
  return dec.run([&](ZirkjJpegInfo* info, uint8_t*** rows) { return decode(info, rows, static_cast<int32_t>(s.mode)); });
}

bool libjpegRgb(const Bytes& file, int num) {
  dztest::DecodedImage out;
  return dztest::decodeJpeg(file, &out, num);
}

void bench(const std::string& name, const Bytes& file) {
  dztest::JpegCoefficients probe;
  if (!dztest::readJpegCoefficients(file, &probe) || probe.progressive) return;
  const int components = static_cast<int>(probe.components.size());
  std::printf("%s (%d x %d, %d components, %zu bytes)\n", name.c_str(), probe.width, probe.height, components,
              file.size());
  for (const Scale& s : kScales) {
    dztest::PlaneImage planes;
    if (!dztest::decodeJpegPlanes(file, s.num, &planes) || !ours(file, s, components, planes)) {
      std::printf("  %s: decode failed\n", s.name);
      continue;
    }
    const int repeats = 9;
    const double mine = medianMs(repeats, [&] { ours(file, s, components, planes); });
    const double raw = medianMs(repeats, [&] {
      dztest::PlaneImage p;
      dztest::decodeJpegPlanes(file, s.num, &p);
    });
    const double rgb = medianMs(repeats, [&] { libjpegRgb(file, s.num); });
    std::printf("  %s  library %7.2f ms   libjpeg-turbo planes %7.2f ms (ratio %.2f)   rgb %7.2f ms (ratio %.2f)\n",
                s.name, mine, raw, mine / raw, rgb, mine / rgb);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) {
    for (int i = 1; i < argc; ++i) {
      const Bytes file = dztest::readFile(argv[i]);
      if (file.empty()) std::fprintf(stderr, "cannot read %s\n", argv[i]);
      else bench(argv[i], file);
    }
    return 0;
  }
  dztest::JpegMakeOptions colour;
  colour.quality = 90;
  bench("generated 4:2:0", dztest::makeJpeg(dztest::makePattern(3000, 2000, 3, 1), 3000, 2000, colour));
  dztest::JpegMakeOptions gray = colour;
  gray.components = 1;
  bench("generated gray", dztest::makeJpeg(dztest::makePattern(3000, 2000, 1, 2), 3000, 2000, gray));
  for (const char* fixture : {"jpeg/cam_Canon_40D.jpg", "jpeg/cam_Nikon_D70.jpg", "jpeg/flower.jpg"}) {
    const Bytes file = dztest::readFile(dztest::fixturePath(fixture));
    if (!file.empty()) bench(fixture, file);
  }
  return 0;
}
