// Time to decode a JPEG in bands of 16 and 64 rows (DORVAZIRK_DecodeJPEGIter4KPR, into one
// band-sized buffer) next to the library's whole decode (DORVAZIRK_DecodeJPEG into the full
// image), the same bands building the baseline index on the way (a progressive image builds
// none: the column shows the flag costs it nothing) and, for RGBA, libjpeg-turbo reading the same rows one scanline at a time into a buffer
// of the band's size, with fancy upsampling off (the same work as the library). The sides run in
// turn, run by run; ratios are medians of ours / theirs within a run.
//
//   band_decode_bench [file.jpg ...]   (default: a 12-megapixel 4:2:0 pattern, baseline and
//                                        progressive, made here)
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "bench_timing.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_band.h"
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
  uint32_t width = 0, height = 0;
};

ZirkDecInfo* open(const Image& im, uint32_t format) {
  return DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(im.jpeg.data()),
                                 static_cast<uint32_t>(im.jpeg.size()), static_cast<int32_t>(format), 1);
}

bool whole(const Image& im, uint32_t format, Bytes& out) {
  ZirkDecInfo* d = open(im, format);
  const bool ok = d && DORVAZIRK_DecodeJPEG(d, out.data(), im.width, im.height) == 1;
  if (d) DORVAZIRK_DestroyDecInfo(d);
  return ok;
}

bool bands(const Image& im, uint32_t format, uint32_t rows, Bytes& band, uint32_t flags = ZIRK_BAND_DECODE) {
  ZirkDecInfo* d = open(im, format);
  bool ok = d && DORVAZIRK_InitJPEGIter(d, nullptr, im.width, im.height) == 1;
  int r = ZIRK_ITER_MORE;
  while (ok && r == ZIRK_ITER_MORE) r = DORVAZIRK_DecodeJPEGIter4KPR(d, band.data(), im.width, 0, flags, rows);
  ok = ok && r == 1;
  if (d) {
    DORVAZIRK_AbortJPEGIter(d);
    DORVAZIRK_DestroyDecInfo(d);
  }
  return ok;
}

// libjpeg-turbo's rows into a ring of the band's rows and borders.
bool turbo(const Image& im, uint32_t rows, Bytes& band) {
  return dztest::decompressFromMemory(im.jpeg, [&](jpeg_decompress_struct& info) {
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = info.output_width * 4u;
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = band.data() + (info.output_scanline % (rows + 2)) * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  });
}

Image made(const char* name, bool progressive) {
  constexpr int w = 4000, h = 3000;
  dztest::JpegMakeOptions o;
  o.quality = 90;
  o.progressive = progressive;
  return {name, dztest::makeJpeg(dztest::makePattern(w, h, 3, 11), w, h, o), w, h};
}

bool measure(Image* im) {
  ZirkDecInfo* d = open(*im, ZIRK_FMT_RGBA);
  if (!d) return false;
  const bool ok = DORVAZIRK_InitJPEGIter(d, nullptr, 65535, 65535) == 1;
  im->width = static_cast<uint32_t>(d->imageWidth);
  im->height = static_cast<uint32_t>(d->imageHeight);
  DORVAZIRK_AbortJPEGIter(d);
  DORVAZIRK_DestroyDecInfo(d);
  return ok && im->width && im->height;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Image> images;
  for (int i = 1; i < argc; ++i) {
    Image im{argv[i], dztest::readFile(argv[i])};
    if (!measure(&im)) {
      std::fprintf(stderr, "%s: not a JPEG the library reads\n", argv[i]);
      return 1;
    }
    images.push_back(std::move(im));
  }
  if (images.empty()) {
    images.push_back(made("12MP pattern 4:2:0", false));
    images.push_back(made("12MP pattern 4:2:0 prog", true));
  }
  constexpr int kRepeats = 7;
  constexpr uint32_t kIndexed = ZIRK_BAND_DECODE | ZIRK_BAND_INDEX;
  std::printf("%-28s %-7s %5s %10s %10s %7s %10s %7s %10s %7s\n", "image", "format", "band", "whole ms", "bands ms",
              "/whole", "indexed ms", "/bands", "turbo ms", "/turbo");
  for (const Image& im : images) {
    for (uint32_t format : {uint32_t{ZIRK_FMT_RGBA}, uint32_t{ZIRK_FMT_YUV420}}) {
      const bool rgba = format == ZIRK_FMT_RGBA;
      Bytes out(static_cast<size_t>(rgba ? 4ull * im.width * im.height
                                         : uint64_t{im.width} * im.height + 2ull * ((im.width + 1) / 2) * ((im.height + 1) / 2)));
      for (uint32_t rows : {16u, 64u}) {
        Bytes band(static_cast<size_t>(zirkBandBufferBytes(format, im.width, rows)));
        bool ok = true;
        std::vector<dzbench::Side> sides = {{[&] { ok &= whole(im, format, out); }},
                                            {[&] { ok &= bands(im, format, rows, band); }},
                                            {[&] { ok &= bands(im, format, rows, band, kIndexed); }}};
        if (rgba) sides.push_back({[&] { ok &= turbo(im, rows, band); }});
        const auto t = dzbench::interleavedMs(kRepeats, sides);
        if (!ok) {
          std::fprintf(stderr, "%s: a decode failed\n", im.name.c_str());
          return 1;
        }
        std::printf("%-28s %-7s %5u %10.1f %10.1f %7.3f %10.1f %7.3f", im.name.c_str(), rgba ? "RGBA" : "I420", rows,
                    dzbench::median(t[0]), dzbench::median(t[1]), dzbench::medianRatio(t[1], t[0]),
                    dzbench::median(t[2]), dzbench::medianRatio(t[2], t[1]));
        if (rgba) std::printf(" %10.1f %7.3f", dzbench::median(t[3]), dzbench::medianRatio(t[1], t[3]));
        std::printf("\n");
      }
    }
  }
  return 0;
}
