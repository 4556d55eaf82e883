// Region decoding of 24-megapixel baseline photographs made here: the indexing pass
// (DORVAZIRK_ScanHuffmanInfo) and 512 x 512 windows decoded from its map (DORVAZIRK_DecodeRegion)
// against the library's own full decode of the photo and against libjpeg-turbo's cropped decode
// of the same window (jpeg_crop_scanline and jpeg_skip_scanlines, which still Huffman-decode
// everything above and left of the window), all interleaved run by run in one process; then the
// working memory of the index.
//
//   region_bench [--only TEXT] [--repeats N] [file.jpg ...]
//                                   (default: a detailed photo, a mosaic of fixture photos at their
//                                    own resolution, and a smooth one, a fixture photo enlarged,
//                                    both 6000 x 4000 in 4:2:0, and the detailed one with restart
//                                    markers every 64 MCUs)
//
// Ratios are medians over runs of ours / theirs within a run. turbo: libjpeg-turbo's defaults
// (fancy upsampling); same: fancy upsampling off, the work the library does. "index" is the
// snapshot index alone (its rows of snapshots, the snapshot step deciding how many), "kept" all
// that the map keeps on the context (the index, tables and the kept state's buffers), "peak" the
// most the indexing pass had allocated at once, each as bytes and as a share of the RGBA output.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_jpeg.h"
#include "bench_timing.h"
#include "heap_count.h"
#include "jpeg_probe.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/fixtures.h"
#include "support/libjpeg_errors.h"
#include "support/oracle_jpeg.h"

namespace {

using dzbench::Bytes;

constexpr uint32_t kMainOnly = ZIRK_THUMB_NEVER;
constexpr int kWindow = 512;

struct Image {
  std::string name;
  Bytes jpeg;
  int width = 0, height = 0;
};

// False for what is not a baseline JPEG.
bool measure(Image* im) {
  dzbench::JpegFrame frame;
  if (!dzbench::probeJpeg(im->jpeg, &frame)) return false;
  im->width = frame.width;
  im->height = frame.height;
  return !frame.progressive;
}

ZirkDecInfo* context(const Image& im, uint32_t options) {
  return DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(im.jpeg.data()),
                                 static_cast<uint32_t>(im.jpeg.size()), ZIRK_FMT_RGBA, options);
}

[[noreturn]] void fail(const Image& im, const char* what) {
  std::fprintf(stderr, "%s: %s failed (error %d)\n", im.name.c_str(), what, gDORVAZIRK_Error.load());
  std::exit(1);
}

void fullDecode(const Image& im, Bytes& out) {
  ZirkDecInfo* c = context(im, kMainOnly);
  const bool ok = c && DORVAZIRK_DecodeJPEG(c, out.data(), static_cast<uint32_t>(im.width),
                                            static_cast<uint32_t>(im.height));
  if (c) DORVAZIRK_DestroyDecInfo(c);
  if (!ok) fail(im, "the full decode");
}

// A context with its region map built.
ZirkDecInfo* indexed(const Image& im) {
  ZirkDecInfo* c = context(im, uint32_t{ZIRK_OPT_KEPT_REGION} | kMainOnly);
  if (!c || DORVAZIRK_ScanHuffmanInfo(c) != 1) fail(im, "the indexing pass");
  return c;
}

void release(ZirkDecInfo*& c) {
  if (!c) return;
  DORVAZIRK_DestroyJpegInfo(c);
  DORVAZIRK_DestroyDecInfo(c);
  c = nullptr;
}

void region(const Image& im, ZirkDecInfo* map, Bytes& out, int x, int y) {
  if (!DORVAZIRK_DecodeRegion(map, out.data(), static_cast<uint32_t>(im.width), static_cast<uint32_t>(im.height), x,
                              y, kWindow, kWindow, 1))
    fail(im, "the region decode");
}

// libjpeg-turbo's cropped decode of the window: the columns cut at the iMCU boundary at or left of
// x (it widens the window to keep it whole), the rows above skipped, the rows below never read.
void turboCrop(const Image& im, Bytes& out, int x, int y, bool fancy) {
  const bool ok = dztest::readFromMemory(im.jpeg, false, [&](jpeg_decompress_struct& info) {
    info.out_color_space = JCS_EXT_RGBA;
    info.do_fancy_upsampling = fancy ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    JDIMENSION left = static_cast<JDIMENSION>(x), width = kWindow;
    jpeg_crop_scanline(&info, &left, &width);
    jpeg_skip_scanlines(&info, static_cast<JDIMENSION>(y));
    const size_t stride = size_t{width} * 4;
    if (out.size() < stride * kWindow) out.resize(stride * kWindow);
    for (int r = 0; r < kWindow; ++r) {
      JSAMPROW row = out.data() + static_cast<size_t>(r) * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  });
  if (!ok) {
    std::fprintf(stderr, "%s: libjpeg-turbo's cropped decode failed\n", im.name.c_str());
    std::exit(1);
  }
}

// The snapshot index of a kept state: its row pointers and rows of snapshots.
uint64_t indexBytes(const ZirkDecInfo* map) {
  const ZirkjJpegInfo* kept = map->jpegInfo;
  if (!kept || !kept->entropyIndex) return 0;
  return uint64_t{kept->indexRows} * (sizeof(void*) + uint64_t{kept->snapshotsPerRow} * sizeof(ZirkjEntropySnapshot));
}

Image encoded(const std::string& name, const Bytes& rgb, int w, int h, int restartMcus) {
  dztest::JpegMakeOptions o;
  o.components = 3;
  o.hSamp = o.vSamp = 2;
  o.quality = 90;
  o.restartMcus = restartMcus;
  return {name, dztest::makeJpeg(rgb, w, h, o), w, h};
}

void run(const Image& im, int repeats) {
  const double outBytes = 4.0 * im.width * im.height;
  Bytes full(static_cast<size_t>(outBytes)), window(size_t{kWindow} * kWindow * 4), crop;

  // Memory first, on its own: the map's index and what the pass keeps and peaks at.
  const int64_t before = dzbench::gHeap.load();
  dzbench::gPeak.store(before);
  ZirkDecInfo* map = indexed(im);
  const int64_t kept = dzbench::gHeap.load() - before, peak = dzbench::gPeak.load() - before;
  const uint64_t index = indexBytes(map);
  const ZirkjJpegInfo* state = map->jpegInfo;
  std::printf("%s: %dx%d, %zu bytes; %u x %u MCUs, snapshot every %u MCUs: %u index rows of %u snapshots\n",
              im.name.c_str(), im.width, im.height, im.jpeg.size(), state->mcusPerRow, state->mcuRows,
              state->snapshotStep, state->indexRows, state->snapshotsPerRow);
  std::printf("  memory: index %.1f kB (%.3f%% of the RGBA output), kept %.1f kB (%.3f%%), indexing peak %.1f kB (%.3f%%)\n",
              static_cast<double>(index) / 1024.0, 100.0 * static_cast<double>(index) / outBytes,
              static_cast<double>(kept) / 1024.0, 100.0 * static_cast<double>(kept) / outBytes,
              static_cast<double>(peak) / 1024.0, 100.0 * static_cast<double>(peak) / outBytes);

  struct Place {
    const char* name;
    int x, y;
  };
  const Place places[] = {{"centre", (im.width - kWindow) / 2, (im.height - kWindow) / 2},
                          {"bottom right", im.width - kWindow, im.height - kWindow},
                          {"top left", 0, 0}};
  ZirkDecInfo* scratch = nullptr;
  std::vector<dzbench::Side> sides = {
      {[&] { fullDecode(im, full); }},
      {[&] { scratch = indexed(im); }, {}, [&] { release(scratch); }},
  };
  for (const Place& p : places) {
    sides.push_back({[&, p] { region(im, map, window, p.x, p.y); }});
    sides.push_back({[&, p] { turboCrop(im, crop, p.x, p.y, true); }});
    sides.push_back({[&, p] { turboCrop(im, crop, p.x, p.y, false); }});
  }
  // Each window is the same window of the full decode, or the timing means nothing.
  fullDecode(im, full);
  for (const Place& p : places) {
    region(im, map, window, p.x, p.y);
    for (int r = 0; r < kWindow; ++r)
      if (std::memcmp(window.data() + size_t{4} * r * kWindow,
                      full.data() + 4 * (size_t{static_cast<uint32_t>(p.y + r)} * im.width + p.x), size_t{4} * kWindow)) {
        std::fprintf(stderr, "%s: the %s window differs from the full decode in row %d\n", im.name.c_str(), p.name, r);
        std::exit(1);
      }
  }
  dzbench::interleavedMs(1, sides);  // warm every side
  const auto t = dzbench::interleavedMs(repeats, sides);
  const double fullMs = dzbench::median(t[0]), indexMs = dzbench::median(t[1]);
  std::printf("  full decode %.2f ms; indexing pass %.2f ms, %.3f x the full decode (target at most 0.6)\n", fullMs,
              indexMs, dzbench::medianRatio(t[1], t[0]));
  std::printf("  %-13s %9s %9s %9s %12s %12s %12s\n", "512x512 at", "ours ms", "turbo ms", "same ms", "/ full",
              "/ turbo", "/ same");
  for (size_t i = 0; i < std::size(places); ++i) {
    const auto& ours = t[2 + 3 * i];
    const auto& turbo = t[3 + 3 * i];
    const auto& same = t[4 + 3 * i];
    std::printf("  %-13s %9.3f %9.3f %9.3f %12.4f %12.4f %12.4f\n", places[i].name, dzbench::median(ours),
                dzbench::median(turbo), dzbench::median(same), dzbench::medianRatio(ours, t[0]),
                dzbench::medianRatio(ours, turbo), dzbench::medianRatio(ours, same));
  }
  std::printf("  targets: a window at most 0.05 x the full decode and at most 0.25 x libjpeg-turbo's cropped decode\n");
  release(map);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Image> images;
  std::string only;
  int repeats = 9;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--only" && i + 1 < argc) only = argv[++i];
    else if (arg == "--repeats" && i + 1 < argc) repeats = std::max(1, std::atoi(argv[++i]));
    else images.push_back({arg, dztest::readFile(arg)});
  }
  const auto wanted = [&](const std::string& name) { return only.empty() || name.find(only) != std::string::npos; };
  if (images.empty()) {
    constexpr int kW = 6000, kH = 4000;
    const bool plain = wanted("24MP detailed 4:2:0"), restarts = wanted("24MP detailed 4:2:0 restarts");
    if (plain || restarts) {
      const Bytes detailed = dzbench::mosaicPhoto(kW, kH);
      if (!detailed.empty()) {
        if (plain) images.push_back(encoded("24MP detailed 4:2:0", detailed, kW, kH, 0));
        if (restarts) images.push_back(encoded("24MP detailed 4:2:0 restarts", detailed, kW, kH, 64));
      }
    }
    if (wanted("24MP smooth 4:2:0")) {
      const Bytes smooth = dzbench::enlargedPhoto("orient_landscape_1.jpg", kW, kH);
      if (!smooth.empty()) images.push_back(encoded("24MP smooth 4:2:0", smooth, kW, kH, 0));
    }
    if (images.empty()) {
      // Without the fixtures: a busy pattern, edges and noise in every block.
      images.push_back(encoded("24MP pattern 4:2:0", dztest::makePattern(kW, kH, 3, 7), kW, kH, 0));
    }
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %.2f %.2f %.2f; %d runs of each side, interleaved\n", load[0], load[1], load[2], repeats);
  for (Image& im : images) {
    if (im.jpeg.empty() || !measure(&im)) {
      std::fprintf(stderr, "%s: not a baseline JPEG\n", im.name.c_str());
      continue;
    }
    if (im.width < kWindow || im.height < kWindow) {
      std::fprintf(stderr, "%s: smaller than the window\n", im.name.c_str());
      continue;
    }
    run(im, repeats);
  }
  getloadavg(load, 3);
  std::printf("load average at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  return 0;
}
