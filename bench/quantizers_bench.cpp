// Time and PSNR of the Wu and NeuQuant quantizers on real photos, next to ImageMagick's
// `convert -colors 256 +dither` on the same pixels (measured in the same run).
//
//   quantizers_bench [photo.jpg ...]    (default: the colour photos of the shared fixtures)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorva_quantizers.h"
#include "bench_timing.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/oracle_jpeg.h"

namespace {

using dzbench::medianMs;

struct Result {
  double ms = 0.0;
  double psnr = 0.0;
};

Result wu(const dztest::DecodedImage& image, bool dither, int repeats) {
  const auto rgba = dztest::rgbToRgba(image.pixels);
  auto ctx = std::make_unique<DorvaWuQuant>();
  std::vector<uint8_t> indices, table(768);
  Result result;
  result.ms = medianMs(repeats, [&] {
    if (!initWuQuant(ctx.get(), image.width, image.height, rgba.data())) std::abort();
    ctx->dither = dither;
    ctx->transparent = -1;
    const uint8_t* out = WuQuantizer(ctx.get());
    if (!out) std::abort();
    indices.assign(out, out + rgba.size() / 4);
    for (int k = 0; k < 256; ++k) {
      table[3 * k] = ctx->lutR[k];
      table[3 * k + 1] = ctx->lutG[k];
      table[3 * k + 2] = ctx->lutB[k];
    }
    destroyWuQuant(ctx.get());
  });
  const auto shown = dztest::expandIndices(indices.data(), indices.size(), table.data(), table.size());
  result.psnr = dztest::psnrRgb(image.pixels.data(), 3, shown.data(), 3, indices.size());
  return result;
}

Result neuQuant(const dztest::DecodedImage& image, int sampleFactor, int repeats) {
  const auto bgr = dztest::rgbToBgr(image.pixels);
  std::vector<uint8_t> indices(bgr.size() / 3), table;
  Result result;
  result.ms = medianMs(repeats, [&] {
    DorvaNeuQuant net;
    auto* picture = static_cast<uint8_t*>(std::malloc(bgr.size()));
    std::memcpy(picture, bgr.data(), bgr.size());
    if (!initNeuQuant(&net, picture, static_cast<int32_t>(bgr.size()), sampleFactor, 256)) std::abort();
    uint8_t* map256 = process(&net);
    if (!map256) std::abort();
    table.assign(map256, map256 + 768);
    std::free(map256);
    for (size_t i = 0; i < indices.size(); ++i)
      indices[i] = static_cast<uint8_t>(map(&net, bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
    finishNeuQuant(&net);
  });
  const auto shown = dztest::expandIndices(indices.data(), indices.size(), table.data(), table.size());
  result.psnr = dztest::psnrRgb(image.pixels.data(), 3, shown.data(), 3, indices.size());
  return result;
}

std::string convertTool() {
  // The real ImageMagick binary, not a wrapper in front of it.
  for (const char* path : {"/usr/bin/convert-im6.q16", "/usr/bin/convert"})
    if (std::FILE* f = std::fopen(path, "rb")) {
      std::fclose(f);
      return path;
    }
  return "convert";
}

// ImageMagick on a PPM of the same pixels; its time minus that of a plain PPM copy by the same
// tool, so that process start and file input and output do not count.
bool imageMagick(const dztest::DecodedImage& image, int repeats, Result* result, double* rawMs) {
  const std::string tool = convertTool();
  const std::string in = "/tmp/dz_quant_bench_in.ppm", out = "/tmp/dz_quant_bench_out.ppm";
  if (!dztest::writePpm(in, image.pixels, image.width, image.height)) return false;
  const std::string quantize = tool + " " + in + " -colors 256 +dither " + out + " 2>/dev/null";
  const std::string copy = tool + " " + in + " " + out + " 2>/dev/null";
  bool ok = true;
  const double copyMs = medianMs(repeats, [&] { ok = ok && std::system(copy.c_str()) == 0; });
  *rawMs = medianMs(repeats, [&] { ok = ok && std::system(quantize.c_str()) == 0; });
  std::vector<uint8_t> shown;
  int w = 0, h = 0;
  ok = ok && dztest::readPpm(out, &shown, &w, &h) && w == image.width && h == image.height;
  std::remove(in.c_str());
  std::remove(out.c_str());
  if (!ok) return false;
  result->ms = std::max(0.0, *rawMs - copyMs);
  result->psnr = dztest::psnrRgb(image.pixels.data(), 3, shown.data(), 3, shown.size() / 3);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> photos;
  for (int i = 1; i < argc; ++i) photos.push_back(argv[i]);
  if (photos.empty())
    for (const char* name : {"flower.jpg", "orient_landscape_1.jpg", "orient_landscape_5.jpg", "testorig.jpg",
                             "hopper_16bit_qtables.jpg", "pil_sample_rgb.jpg", "cam_Canon_40D.jpg",
                             "junk_jpeg_header.jpg"})
      photos.push_back(dztest::fixturePath(std::string("jpeg/") + name));

  constexpr int kRepeats = 5;
  // Stderr carries the quantizer's box-count diagnostics; keep the table readable.
  if (!std::freopen("/dev/null", "w", stderr)) return 1;
  std::printf("%-26s %9s | %-17s %-17s %-17s %-17s %-17s | %-17s %9s | %8s\n", "photo", "pixels",
              "Wu ms / dB", "Wu dither", "NeuQuant f1", "NeuQuant f10", "NeuQuant f30",
              "IM net ms / dB", "IM raw ms", "Wu/IM");
  double wuTotal = 0.0, imTotal = 0.0;
  for (const auto& path : photos) {
    dztest::DecodedImage image;
    if (!dztest::decodeJpegFile(path, &image) || image.components != 3) {
      std::printf("%-26s not decoded\n", path.c_str());
      continue;
    }
    const Result results[] = {wu(image, false, kRepeats), wu(image, true, kRepeats),
                              neuQuant(image, 1, kRepeats), neuQuant(image, 10, kRepeats),
                              neuQuant(image, 30, kRepeats)};
    Result im;
    double imRaw = 0.0;
    const bool haveIm = imageMagick(image, kRepeats, &im, &imRaw);
    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-26s %9zu |", name.c_str(), image.pixels.size() / 3);
    for (const Result& r : results) std::printf(" %7.2f / %5.2f  ", r.ms, r.psnr);
    if (haveIm) {
      std::printf("| %7.2f / %5.2f   %9.2f | %8.4f\n", im.ms, im.psnr, imRaw,
                  im.ms > 0 ? results[0].ms / im.ms : 0.0);
      wuTotal += results[0].ms;
      imTotal += im.ms;
    } else {
      std::printf("| ImageMagick failed\n");
    }
  }
  if (imTotal > 0) std::printf("all photos: Wu %.2f ms, ImageMagick net %.2f ms, ratio %.4f\n", wuTotal, imTotal,
                               wuTotal / imTotal);
  return 0;
}
