// Region decoding on two threads against the one-thread region decode of the same rectangle of
// the same map, interleaved run by run: the band list (DORVAZIRK_P2DecodeRegion) and the two-part
// split (DORVAZIRK_PDecodeRegion), into RGBA, over two 12-megapixel 4:2:0 images made here (a
// smooth one, a fixture photo enlarged, where writing the pixels is most of the work, and a
// grainy pattern, coded with as many bits per pixel as a camera photo), with and without restart intervals, for the whole
// image, a centred quarter and a wide strip, at 1/1 and 1/2.
//
//   region_parallel_bench [repeats]
//
// Ratios are the median over runs of parallel / one-thread within a run; below 1 is faster.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_timing.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_parallel_region.h"
#include "dorvazirkj_region.h"
#include "support/oracle_jpeg.h"

namespace {

constexpr int kWidth = 4000, kHeight = 3000;

// The enlarged photo, or empty without the fixtures.
std::vector<uint8_t> smoothPixels() {
  dztest::DecodedImage small;
  if (dztest::decodeJpegFile(std::string(DZ_FIXTURES_DIR) + "/jpeg/flower.jpg", &small)) {
    if (small.components == 3 && small.width > 0) {
      std::vector<uint8_t> big(size_t{kWidth} * kHeight * 3);
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          const size_t from = (size_t(y) * small.height / kHeight * small.width + size_t(x) * small.width / kWidth) * 3;
          for (int c = 0; c < 3; ++c) big[(size_t(y) * kWidth + x) * 3 + c] = small.pixels[from + c];
        }
      return big;
    }
  }
  return {};
}

// The pattern with grain on every sample: about as many bits per pixel as a camera photo.
std::vector<uint8_t> grainyPixels() {
  std::vector<uint8_t> pixels = dztest::makePattern(kWidth, kHeight, 3, 5);
  uint32_t state = 12345;
  for (uint8_t& v : pixels) {
    state = state * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(std::clamp(int{v} + static_cast<int>(state >> 27) - 16, 0, 255));
  }
  return pixels;
}

struct Rect {
  const char* name;
  int x, y, w, h;  // at 1/1; halved at 1/2
};

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 7;
  const std::pair<const char*, std::vector<uint8_t>> images[] = {
      {"smooth", smoothPixels()}, {"grainy", grainyPixels()}};
  const Rect rects[] = {{"whole", 0, 0, kWidth, kHeight},
                        {"centred quarter", kWidth / 4, kHeight / 4, kWidth / 2, kHeight / 2},
                        {"strip", 0, kHeight / 3, kWidth, 400}};
  std::printf("%-9s %-22s %-16s %6s %10s %10s %8s %10s %8s\n", "image", "coding", "rectangle", "scale", "one ms", "bands ms",
              "ratio", "split ms", "ratio");
  for (const auto& [kind, pixels] : images)
  for (int restartRows : {0, 1}) {
    if (pixels.empty()) continue;
    dztest::JpegMakeOptions o;
    o.restartRows = restartRows;
    std::vector<uint8_t> jpeg = dztest::makeJpeg(pixels, kWidth, kHeight, o);
    ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, jpeg.data(), static_cast<uint32_t>(jpeg.size()),
                                             ZIRK_FMT_RGBA, uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER);
    if (!c || DORVAZIRK_ScanHuffmanInfo(c) != 1) {
      std::fprintf(stderr, "cannot index the photo\n");
      return 1;
    }
    const char* image = restartRows ? "4:2:0, restart per row" : "4:2:0, no restarts";
    std::printf("%s, %s: %zu KiB\n", kind, image, jpeg.size() / 1024);
    for (int sample : {1, 2}) {
      const uint32_t W = (kWidth + sample - 1) / sample, H = (kHeight + sample - 1) / sample;
      for (const Rect& r : rects) {
        const int x = r.x / sample, y = r.y / sample, w = r.w / sample, h = r.h / sample;
        std::vector<uint8_t> out(size_t(w) * h * 4);
        const auto side = [&](auto call) {
          return dzbench::Side{[&, call] {
            if (call(c, out.data(), W, H, x, y, w, h, sample) != 1) std::fprintf(stderr, "decode failed\n");
          }};
        };
        const auto times = dzbench::interleavedMs(
            repeats, {side(DORVAZIRK_DecodeRegion), side(DORVAZIRK_P2DecodeRegion), side(DORVAZIRK_PDecodeRegion)});
        std::printf("%-9s %-22s %-16s %6s %10.1f %10.1f %8.2f %10.1f %8.2f\n", kind, image, r.name, sample == 1 ? "1/1" : "1/2",
                    dzbench::median(times[0]), dzbench::median(times[1]), dzbench::medianRatio(times[1], times[0]),
                    dzbench::median(times[2]), dzbench::medianRatio(times[2], times[0]));
      }
    }
    DORVAZIRK_DestroyJpegInfo(c);
    DORVAZIRK_DestroyDecInfo(c);
  }
  return 0;
}
