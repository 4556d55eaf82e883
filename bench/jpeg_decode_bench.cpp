// Time and working memory to decode JPEGs into 32-bit RGBA: DORVAZIRK_DecodeJPEG next to
// libjpeg-turbo twice, interleaved run by run in the same process: with its default settings
// (SIMD, fancy upsampling: subsampled chroma smoothed) and doing the same work as the library
// (fancy upsampling off: subsampled chroma replicated, as the library does). Each at full size
// and at 1/2, 1/4 and 1/8 (a request of ceil(W / k) x ceil(H / k) against libjpeg-turbo's
// scale_num / 8 of the same file), and for images of at least 1024 x 1024 at 1/16: ours decodes
// it natively (decode mode 3 takes the 1/8 choice to the DC-only 1/16 decode) against
// libjpeg-turbo's 1/8 decode alone, its smallest scale, with no reduction after it.
//
//   jpeg_decode_bench [--write DIR] [--only TEXT] [--iter] [file.jpg ...]
//                                      (--write: the generated images saved into DIR, no timing;
//                                       --only: the images whose name holds TEXT;
//                                       --iter: the row-by-row table alone;
//                                       default: 12-megapixel 4:2:0, 4:4:4 and gray images of two
//                                       kinds, made here: "smooth", a fixture photo enlarged, and
//                                       "detailed", a mosaic of fixture photos at their own
//                                       resolution; the same images progressive, as cjpeg
//                                       -progressive writes them; a 24-megapixel progressive
//                                       smooth 4:2:0 photo; a 12-megapixel busy pattern; and the
//                                       photos of the shared fixtures)
//
// A second table times the library's row-by-row decode (DORVAZIRK_DecodeJPEGIter, 16 rows a
// call, into the same buffer) against its whole decode of the same request, interleaved; for a
// sequential file also with the baseline index built on the way (the kept state released after).
//
// Ratios are the median over runs of ours / theirs within a run. Working memory is the peak of
// the heap above what was allocated when the decode started (the output buffer and the file in
// memory are allocated before), counted by wrapping the C allocator of this process; "of out"
// gives ours as a share of the output buffer. A progressive file is decoded by the library a
// second time from a file path ("path ms"): there every scan's data is read again from the file
// for each iMCU row.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "bench_jpeg.h"
#include "bench_timing.h"
#include "heap_count.h"
#include "jpeg_probe.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_iter.h"
#include "support/fixtures.h"
#include "support/libjpeg_errors.h"
#include "support/oracle_jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Image {
  std::string name;
  Bytes jpeg;
  int width = 0, height = 0;
  bool progressive = false;
  std::string path;  // the file, for the decode from a path
};

uint32_t scaled(int size, int k) { return static_cast<uint32_t>((size + k - 1) / k); }

// false when the library refuses the file at this scale; *error then holds its error word.
bool ours(const Image& im, Bytes& rgba, int k, bool fromPath = false, int* error = nullptr) {
  ZirkDecInfo* d = fromPath ? DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(im.path.c_str()), 0,
                                                      ZIRK_FMT_RGBA, 1)
                            : DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(im.jpeg.data()),
                                                      static_cast<uint32_t>(im.jpeg.size()), ZIRK_FMT_RGBA, 1);
  if (d && k == 16) DORVAZIRK_SetDecMode(d, 3);
  const bool ok = d && DORVAZIRK_DecodeJPEG(d, rgba.data(), scaled(im.width, k), scaled(im.height, k));
  if (error) *error = gDORVAZIRK_Error.load();
  if (d) DORVAZIRK_DestroyDecInfo(d);
  return ok;
}

void oursOrExit(const Image& im, Bytes& rgba, int k, bool fromPath = false) {
  int error = 0;
  if (ours(im, rgba, k, fromPath, &error)) return;
  std::fprintf(stderr, "%s: the library failed (error %d)\n", im.name.c_str(), error);
  std::exit(1);
}

// The same request decoded 16 rows a call; index: with the baseline index built on the way.
void oursIter(const Image& im, Bytes& rgba, int k, bool index) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(im.jpeg.data()),
                                           static_cast<uint32_t>(im.jpeg.size()), ZIRK_FMT_RGBA, 1);
  const uint32_t w = scaled(im.width, k), h = scaled(im.height, k);
  int r = d && DORVAZIRK_InitJPEGIter(d, nullptr, w, h) == 1 ? ZIRK_ITER_MORE : 0;
  while (r == ZIRK_ITER_MORE) r = DORVAZIRK_DecodeJPEGIter(d, rgba.data(), w, h, index ? uint32_t{ZIRK_ITER_INDEX} : 0u, 16);
  if (r != 1) {
    std::fprintf(stderr, "%s: the row-by-row decode failed (error %d)\n", im.name.c_str(), gDORVAZIRK_Error.load());
    std::exit(1);
  }
  DORVAZIRK_AbortJPEGIter(d);  // the state kept for regions
  DORVAZIRK_DestroyDecInfo(d);
}

void turbo(const Image& im, Bytes& rgba, int k, bool fancy) {
  if (dzbench::turboRgba(im.jpeg, rgba, k, fancy)) return;
  std::fprintf(stderr, "%s: libjpeg-turbo failed\n", im.name.c_str());
  std::exit(1);
}

bool measureSize(Image* im) {
  dzbench::JpegFrame frame;
  if (!dzbench::probeJpeg(im->jpeg, &frame)) return false;
  im->width = frame.width;
  im->height = frame.height;
  im->progressive = frame.progressive;
  return true;
}

// progressive: libjpeg's simple progression script, as cjpeg -progressive writes.
Image encoded(const std::string& name, const Bytes& pixels, int w, int h, int components, int hs, int vs,
              bool progressive = false) {
  dztest::JpegMakeOptions o;
  o.components = components;
  o.hSamp = hs;
  o.vSamp = vs;
  o.quality = 90;
  o.progressive = progressive;
  return {name, dztest::makeJpeg(pixels, w, h, o), w, h, progressive, {}};
}

// RGB pixels as asked: kept, or as luma for a gray image.
Bytes asComponents(Bytes rgb, int components) {
  if (components == 3) return rgb;
  Bytes gray(rgb.size() / 3);
  for (size_t i = 0; i < gray.size(); ++i)
    gray[i] = static_cast<uint8_t>(
        std::clamp(0.299 * rgb[3 * i] + 0.587 * rgb[3 * i + 1] + 0.114 * rgb[3 * i + 2] + 0.5, 0.0, 255.0));
  return gray;
}

struct Row {
  double ours, turbo, same, path;    // median ms (path: 0 when not measured)
  double ratio, ratioSame;           // median of the runs' ratios
  int64_t workOurs, workTurbo;
};

Row compare(const Image& im, Bytes& out, int k, int repeats) {
  int64_t base = 0, work[4] = {0, 0, 0, 0};
  const auto side = [&](int which, std::function<void()> run) {
    return dzbench::Side{std::move(run),
                         [&] {
                           base = dzbench::gHeap.load();
                           dzbench::gPeak.store(base);
                         },
                         [&, which] { work[which] = std::max(work[which], dzbench::gPeak.load() - base); }};
  };
  // Each side runs right after the other library: a decode that follows one of its own library
  // finds its code, branch history and tables warm (on a 480 x 360 file at 1/2 libjpeg-turbo's
  // same-work decode takes a quarter less time after its default one than after ours), so ours is
  // timed twice a run, once ahead of each of libjpeg-turbo's sides.
  std::vector<dzbench::Side> sides = {side(0, [&] { oursOrExit(im, out, k); }),
                                      side(1, [&] { turbo(im, out, k, true); }),
                                      side(0, [&] { oursOrExit(im, out, k); }),
                                      side(2, [&] { turbo(im, out, k, false); })};
  if (!im.path.empty()) sides.push_back(side(3, [&] { oursOrExit(im, out, k, true); }));
  dzbench::interleavedMs(1, sides);  // warm every side
  const auto t = dzbench::interleavedMs(repeats, sides);
  std::vector<double> oursAll = t[0];
  oursAll.insert(oursAll.end(), t[2].begin(), t[2].end());
  return {dzbench::median(oursAll),
          dzbench::median(t[1]),
          dzbench::median(t[3]),
          t.size() > 4 ? dzbench::median(t[4]) : 0.0,
          dzbench::medianRatio(t[0], t[1]),
          dzbench::medianRatio(t[2], t[3]),
          work[0],
          work[1]};
}

// Row-by-row against whole, each side in turn run by run: whole ms, 16-row ms and their ratio,
// and for a sequential file the indexed decode (0 when not measured).
struct IterRow {
  double whole, iter, indexed, ratio, ratioIndexed;
};

IterRow compareIter(const Image& im, Bytes& out, int k, int repeats) {
  std::vector<dzbench::Side> sides = {{[&] { oursOrExit(im, out, k); }}, {[&] { oursIter(im, out, k, false); }}};
  if (!im.progressive) sides.push_back({[&] { oursIter(im, out, k, true); }});
  dzbench::interleavedMs(1, sides);
  const auto t = dzbench::interleavedMs(repeats, sides);
  const bool indexed = t.size() > 2;
  return {dzbench::median(t[0]), dzbench::median(t[1]), indexed ? dzbench::median(t[2]) : 0.0,
          dzbench::medianRatio(t[1], t[0]), indexed ? dzbench::medianRatio(t[2], t[0]) : 0.0};
}

void iterTable(std::vector<Image>& images) {
  std::printf("\nrow by row: DORVAZIRK_DecodeJPEGIter 16 rows a call against DORVAZIRK_DecodeJPEG\n");
  std::printf("%-24s %11s %5s %9s %9s %6s %11s %6s\n", "image", "size", "scale", "whole ms", "16-row ms", "ratio",
              "indexed ms", "ratio");
  for (Image& im : images) {
    if (im.jpeg.empty() || !measureSize(&im)) continue;
    Bytes out(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4);
    for (int k : {1, 2}) {
      if (!ours(im, out, k)) continue;
      const int64_t pixels = int64_t{im.width} * im.height / (k * k);
      const int repeats = pixels > 4'000'000 ? 15 : pixels > 200'000 ? 31 : 101;
      const IterRow row = compareIter(im, out, k, repeats);
      char size[32], scale[8], indexed[16] = "-", ratio[16] = "-";
      std::snprintf(size, sizeof size, "%dx%d", im.width, im.height);
      std::snprintf(scale, sizeof scale, "1/%d", k);
      if (row.indexed > 0) {
        std::snprintf(indexed, sizeof indexed, "%.3f", row.indexed);
        std::snprintf(ratio, sizeof ratio, "%.2f", row.ratioIndexed);
      }
      std::printf("%-24s %11s %5s %9.3f %9.3f %6.2f %11s %6s\n", im.name.c_str(), size, scale, row.whole, row.iter,
                  row.ratio, indexed, ratio);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Image> images;
  std::string writeDir;  // --write DIR: the generated images saved there alone (for profiling)
  std::string only;      // --only TEXT: the images whose name holds it
  bool iterOnly = false;  // --iter: the row-by-row table alone
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--iter") iterOnly = true;
    else if (std::string(argv[i]) == "--write" && i + 1 < argc) writeDir = argv[++i];
    else if (std::string(argv[i]) == "--only" && i + 1 < argc) only = argv[++i];
    else images.push_back({argv[i], dztest::readFile(argv[i]), 0, 0, false, argv[i]});
  }
  const auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
  if (images.empty()) {
    // 12 megapixels: smooth (enlarged) and detailed (mosaic) photographs, and a busy synthetic
    // pattern (edges and noise in every block).
    const Bytes smooth = dzbench::enlargedPhoto("orient_landscape_1.jpg", 4000, 3000), detailed = dzbench::mosaicPhoto(4000, 3000);
    struct Kind {
      const char* name;
      int components, hs, vs;
    };
    for (const auto& [photo, pixels] : {std::pair{"smooth", &smooth}, std::pair{"detailed", &detailed}}) {
      if (pixels->empty()) continue;
      for (const bool progressive : {false, true})
        for (const Kind& kind : {Kind{"4:2:0", 3, 2, 2}, Kind{"4:4:4", 3, 1, 1}, Kind{"gray", 1, 1, 1}}) {
          const std::string name = std::string("12MP ") + photo + " " + kind.name + (progressive ? " prog" : "");
          if (!wanted(name)) continue;
          images.push_back(encoded(name, asComponents(*pixels, kind.components), 4000, 3000, kind.components,
                                   kind.hs, kind.vs, progressive));
        }
    }
    // The memory bound is stated for a 24-megapixel progressive photo.
    if (wanted("24MP smooth 4:2:0 prog")) {
      const Bytes large = dzbench::enlargedPhoto("orient_landscape_1.jpg", 6000, 4000);
      if (!large.empty()) images.push_back(encoded("24MP smooth 4:2:0 prog", large, 6000, 4000, 3, 2, 2, true));
    }
    if (wanted("12MP pattern 4:2:0"))
      images.push_back(encoded("12MP pattern 4:2:0", dztest::makePattern(4000, 3000, 3, 7), 4000, 3000, 3, 2, 2));
    if (!writeDir.empty()) {
      for (const Image& im : images) {
        std::string file = im.name;
        std::replace_if(file.begin(), file.end(), [](char c) { return c == ' ' || c == ':'; }, '_');
        dztest::writeFile(writeDir + "/" + file + ".jpg", im.jpeg);
      }
      return 0;
    }
    for (const char* f : {"flower.jpg", "testorig.jpg", "pil_sample_rgb.jpg", "pil_sample_cmyk.jpg", "hopper_gray.jpg",
                          "orient_landscape_1.jpg", "cam_Nikon_D70.jpg", "cam_Canon_40D.jpg"}) {
      if (!wanted(f)) continue;
      const std::string path = dztest::fixturePath(std::string("jpeg/") + f);
      Bytes b = dztest::readFile(path);
      if (!b.empty()) images.push_back({f, std::move(b), 0, 0, false, path});
    }
  }
  if (iterOnly) {
    iterTable(images);
    return 0;
  }
  // Progressive files generated here are decoded from a path as well: written to a scratch file.
  const std::string scratch = "/tmp/jpeg_decode_bench." + std::to_string(getpid());
  std::vector<std::string> written;
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %.2f %.2f %.2f; turbo: libjpeg-turbo default; same: fancy upsampling off (the same work)\n",
              load[0], load[1], load[2]);
  std::printf("%-24s %11s %5s %9s %9s %6s %9s %6s %11s %11s %7s %9s\n", "image", "size", "scale", "ours ms",
              "turbo ms", "ratio", "same ms", "ratio", "ours work", "turbo work", "of out", "path ms");
  for (Image& im : images) {
    if (im.jpeg.empty() || !measureSize(&im)) {
      std::fprintf(stderr, "%s: not a JPEG\n", im.name.c_str());
      continue;
    }
    if (!im.progressive) im.path.clear();
    if (im.progressive && im.path.empty()) {
      im.path = scratch + "." + std::to_string(written.size()) + ".jpg";
      dztest::writeFile(im.path, im.jpeg);
      written.push_back(im.path);
    }
    Bytes out(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4);
    for (int k : {1, 2, 4, 8, 16}) {
      if (k == 16 && (im.width < 1024 || im.height < 1024)) continue;  // decode mode 3 needs the size
      const double outBytes = 4.0 * scaled(im.width, k) * scaled(im.height, k);
      char size[32], scale[8];
      std::snprintf(size, sizeof size, "%dx%d", im.width, im.height);
      std::snprintf(scale, sizeof scale, k == 16 ? "1/16*" : "1/%d", k);
      if (int error = 0; !ours(im, out, k, false, &error)) {
        // A refusal the decoder documents (a progressive gray file at 1/8): nothing to time.
        std::printf("%-24s %11s %5s   the library refuses this scale (error %d)\n", im.name.c_str(), size, scale,
                    error);
        continue;
      }
      const int64_t pixels = int64_t{im.width} * im.height / (k * k);
      const int repeats = pixels > 4'000'000 ? 15 : pixels > 200'000 ? 31 : 101;
      const Row row = compare(im, out, k, repeats);
      char path[16] = "-";
      if (row.path > 0) std::snprintf(path, sizeof path, "%.3f", row.path);
      std::printf("%-24s %11s %5s %9.3f %9.3f %6.2f %9.3f %6.2f %9.1fkB %9.1fkB %6.2f%% %9s\n", im.name.c_str(), size,
                  scale, row.ours, row.turbo, row.ratio, row.same, row.ratioSame,
                  static_cast<double>(row.workOurs) / 1024.0, static_cast<double>(row.workTurbo) / 1024.0,
                  100.0 * static_cast<double>(row.workOurs) / outBytes, path);
    }
  }
  for (const std::string& f : written) std::remove(f.c_str());
  iterTable(images);
  getloadavg(load, 3);
  std::printf("1/16*: ours at 1/16 (DC only) against libjpeg-turbo at 1/8; load average at the end %.2f %.2f %.2f\n",
              load[0], load[1], load[2]);
  return 0;
}
