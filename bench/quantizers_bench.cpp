// Time and PSNR of the Wu and NeuQuant quantizers on real photos, next to ImageMagick's
// `convert -colors 256 +dither` on the same pixels, every column of a photo timed in turn run by
// run; Wu/IM is the median over runs of the two's ratio.
//
//   quantizers_bench [photo.jpg ...]    (default: the colour photos of the shared fixtures)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "dorva_quantizers.h"
#include "bench_timing.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/oracle_jpeg.h"

namespace {

// What a quantizer's run gave: an index a pixel and the palette, for the PSNR after the runs.
struct Output {
  std::vector<uint8_t> indices, table;
};

double psnrOf(const dztest::DecodedImage& image, const Output& o) {
  const auto shown = dztest::expandIndices(o.indices.data(), o.indices.size(), o.table.data(), o.table.size());
  return dztest::psnrRgb(image.pixels.data(), 3, shown.data(), 3, o.indices.size());
}

void wu(const std::vector<uint8_t>& rgba, int width, int height, bool dither, DorvaWuQuant* ctx, Output* o) {
  if (!initWuQuant(ctx, width, height, rgba.data())) std::abort();
  ctx->dither = dither;
  ctx->transparent = -1;
  const uint8_t* out = WuQuantizer(ctx);
  if (!out) std::abort();
  o->indices.assign(out, out + rgba.size() / 4);
  o->table.resize(768);
  for (int k = 0; k < 256; ++k) {
    o->table[3 * k] = ctx->lutR[k];
    o->table[3 * k + 1] = ctx->lutG[k];
    o->table[3 * k + 2] = ctx->lutB[k];
  }
  destroyWuQuant(ctx);
}

void neuQuant(const std::vector<uint8_t>& bgr, int sampleFactor, Output* o) {
  DorvaNeuQuant net;
  auto* picture = static_cast<uint8_t*>(std::malloc(bgr.size()));
  std::memcpy(picture, bgr.data(), bgr.size());
  if (!initNeuQuant(&net, picture, static_cast<int32_t>(bgr.size()), sampleFactor, 256)) std::abort();
  uint8_t* map256 = process(&net);
  if (!map256) std::abort();
  o->table.assign(map256, map256 + 768);
  std::free(map256);
  o->indices.resize(bgr.size() / 3);
  for (size_t i = 0; i < o->indices.size(); ++i)
    o->indices[i] = static_cast<uint8_t>(map(&net, bgr[3 * i], bgr[3 * i + 1], bgr[3 * i + 2]));
  finishNeuQuant(&net);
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
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %.2f %.2f %.2f; all columns of a photo timed in turn, run by run\n", load[0], load[1],
              load[2]);
  std::printf("%-26s %9s | %-17s %-17s %-17s %-17s %-17s | %-17s %9s | %8s\n", "photo", "pixels",
              "Wu ms / dB", "Wu dither", "NeuQuant f1", "NeuQuant f10", "NeuQuant f30",
              "IM net ms / dB", "IM raw ms", "Wu/IM");
  const std::string tool = convertTool();
  const std::string in = "/tmp/dz_quant_bench_in." + std::to_string(getpid()) + ".ppm",
                    out = "/tmp/dz_quant_bench_out." + std::to_string(getpid()) + ".ppm";
  double wuTotal = 0.0, imTotal = 0.0;
  for (const auto& path : photos) {
    dztest::DecodedImage image;
    if (!dztest::decodeJpegFile(path, &image) || image.components != 3) {
      std::printf("%-26s not decoded\n", path.c_str());
      continue;
    }
    const auto rgba = dztest::rgbToRgba(image.pixels);
    const auto bgr = dztest::rgbToBgr(image.pixels);
    auto ctx = std::make_unique<DorvaWuQuant>();
    Output outputs[5];
    std::vector<dzbench::Side> sides = {
        {[&] { wu(rgba, image.width, image.height, false, ctx.get(), &outputs[0]); }},
        {[&] { wu(rgba, image.width, image.height, true, ctx.get(), &outputs[1]); }},
        {[&] { neuQuant(bgr, 1, &outputs[2]); }},
        {[&] { neuQuant(bgr, 10, &outputs[3]); }},
        {[&] { neuQuant(bgr, 30, &outputs[4]); }}};
    // ImageMagick on a PPM of the same pixels; its time less that of a plain PPM copy by the same
    // tool in the same run, so that process start and file input and output do not count.
    bool imOk = dztest::writePpm(in, image.pixels, image.width, image.height);
    const std::string copy = tool + " " + in + " " + out + " 2>/dev/null";
    const std::string quantize = tool + " " + in + " -colors 256 +dither " + out + " 2>/dev/null";
    if (imOk) {
      sides.push_back({[&] { imOk = std::system(copy.c_str()) == 0 && imOk; }});
      sides.push_back({[&] { imOk = std::system(quantize.c_str()) == 0 && imOk; }});
    }
    const auto t = dzbench::interleavedMs(kRepeats, sides);
    std::vector<uint8_t> shown;
    int w = 0, h = 0;
    imOk = imOk && dztest::readPpm(out, &shown, &w, &h) && w == image.width && h == image.height;
    std::remove(in.c_str());
    std::remove(out.c_str());

    const std::string name = path.substr(path.find_last_of('/') + 1);
    std::printf("%-26s %9zu |", name.c_str(), image.pixels.size() / 3);
    for (int q = 0; q < 5; ++q) std::printf(" %7.2f / %5.2f  ", dzbench::median(t[q]), psnrOf(image, outputs[q]));
    if (imOk) {
      const std::vector<double> imNet = dzbench::net(t[6], t[5]);
      const double imMs = dzbench::median(imNet);
      std::printf("| %7.2f / %5.2f   %9.2f | %8.4f\n", imMs,
                  dztest::psnrRgb(image.pixels.data(), 3, shown.data(), 3, shown.size() / 3), dzbench::median(t[6]),
                  dzbench::medianRatio(t[0], imNet));
      wuTotal += dzbench::median(t[0]);
      imTotal += imMs;
    } else {
      std::printf("| ImageMagick failed\n");
    }
  }
  if (imTotal > 0) std::printf("all photos: Wu %.2f ms, ImageMagick net %.2f ms, ratio %.4f\n", wuTotal, imTotal,
                               wuTotal / imTotal);
  return 0;
}
