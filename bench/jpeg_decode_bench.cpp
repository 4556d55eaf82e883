// Time and working memory to decode JPEGs into 32-bit RGBA: DORVAZIRK_DecodeJPEG next to
// libjpeg-turbo with its default settings (SIMD, fancy upsampling), interleaved in the same run,
// at full size and at 1/2, 1/4 and 1/8 (a request of ceil(W / k) x ceil(H / k) against
// libjpeg-turbo's scale_num / 8 of the same file), and for images of at least 1024 x 1024 at
// 1/16: ours decodes it natively (decode mode 3 takes the 1/8 choice to the DC-only 1/16 decode)
// against libjpeg-turbo's 1/8 decode alone, its smallest scale, with no reduction after it.
//
//   jpeg_decode_bench [file.jpg ...]   (default: 12-megapixel 4:2:0, 4:4:4 and gray photographs
//                                       made by enlarging a fixture photo, a 12-megapixel busy
//                                       pattern, and the photos of the shared fixtures)
//
// Working memory is the peak of the heap above what was allocated when the decode started (the
// output buffer is allocated before), counted by wrapping the C allocator of this process.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "support/fixtures.h"
#include "support/libjpeg_errors.h"
#include "support/oracle_jpeg.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace {
std::atomic<int64_t> gHeap{0}, gPeak{0};
void note(int64_t delta) {
  const int64_t now = gHeap.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}
}  // namespace

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  if (p) note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t n) {
  const int64_t before = old ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) note(static_cast<int64_t>(malloc_usable_size(p)) - before);
  else if (n == 0) note(-before);
  return p;
}
void free(void* p) {
  if (p) note(-static_cast<int64_t>(malloc_usable_size(p)));
  __libc_free(p);
}
}

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

struct Image {
  std::string name;
  Bytes jpeg;
  int width = 0, height = 0;
};

struct Run {
  double ms;
  int64_t workBytes;
};

template <class F>
Run measure(F&& body) {
  const int64_t base = gHeap.load();
  gPeak.store(base);
  const auto start = Clock::now();
  body();
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  return {ms, gPeak.load() - base};
}

uint32_t scaled(int size, int k) { return static_cast<uint32_t>((size + k - 1) / k); }

void ours(const Image& im, Bytes& rgba, int k) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(im.jpeg.data()),
                                           static_cast<uint32_t>(im.jpeg.size()), ZIRK_FMT_RGBA, 1);
  if (d && k == 16) DORVAZIRK_SetDecMode(d, 3);
  if (!d || !DORVAZIRK_DecodeJPEG(d, rgba.data(), scaled(im.width, k), scaled(im.height, k))) {
    std::fprintf(stderr, "%s: the library failed (error %d)\n", im.name.c_str(), gDORVAZIRK_Error.load());
    std::exit(1);
  }
  DORVAZIRK_DestroyDecInfo(d);
}

void turbo(const Image& im, Bytes& rgba, int k) {
  const bool ok = dztest::decompressFromMemory(im.jpeg, [&](jpeg_decompress_struct& info) {
    info.scale_num = static_cast<unsigned>(std::max(8 / k, 1));
    info.scale_denom = 8;
    // CMYK stays CMYK (libjpeg converts it to nothing else): four bytes a pixel as well.
    info.out_color_space = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    const size_t stride = info.output_width * 4u;
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = rgba.data() + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  });
  if (!ok) {
    std::fprintf(stderr, "%s: libjpeg-turbo failed\n", im.name.c_str());
    std::exit(1);
  }
}

bool measureSize(Image* im) {
  jpeg_decompress_struct info;
  dztest::LibjpegErrors error;
  info.err = error.install();
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, im->jpeg.data(), static_cast<unsigned long>(im->jpeg.size()));
  jpeg_read_header(&info, TRUE);
  im->width = static_cast<int>(info.image_width);
  im->height = static_cast<int>(info.image_height);
  jpeg_destroy_decompress(&info);
  return true;
}

Image generated(const char* name, int w, int h, int components, int hs, int vs) {
  dztest::JpegMakeOptions o;
  o.components = components;
  o.hSamp = hs;
  o.vSamp = vs;
  o.quality = 90;
  Image im{name, dztest::makeJpeg(dztest::makePattern(w, h, components, 7), w, h, o), w, h};
  return im;
}

// A camera-like photograph: a fixture photo enlarged bilinearly to w x h, with a little grain.
Image enlargedPhoto(const char* name, const char* fixture, int w, int h, int components, int hs, int vs) {
  dztest::DecodedImage small;
  if (!dztest::decodeJpegFile(dztest::fixturePath(std::string("jpeg/") + fixture), &small)) return {name, {}};
  Bytes px(static_cast<size_t>(w) * h * components);
  uint32_t noise = 12345;
  for (int y = 0; y < h; ++y) {
    const double fy = (y + 0.5) * small.height / h - 0.5;
    const int y0 = std::clamp(static_cast<int>(fy), 0, small.height - 1), y1 = std::min(y0 + 1, small.height - 1);
    const double ty = std::clamp(fy - y0, 0.0, 1.0);
    for (int x = 0; x < w; ++x) {
      const double fx = (x + 0.5) * small.width / w - 0.5;
      const int x0 = std::clamp(static_cast<int>(fx), 0, small.width - 1), x1 = std::min(x0 + 1, small.width - 1);
      const double tx = std::clamp(fx - x0, 0.0, 1.0);
      const auto at = [&](int yy, int xx, int c) { return small.pixels[(static_cast<size_t>(yy) * small.width + xx) * 3 + c]; };
      double rgb[3];
      for (int c = 0; c < 3; ++c)
        rgb[c] = (at(y0, x0, c) * (1 - tx) + at(y0, x1, c) * tx) * (1 - ty) + (at(y1, x0, c) * (1 - tx) + at(y1, x1, c) * tx) * ty;
      noise = noise * 1664525u + 1013904223u;
      const double grain = static_cast<double>(noise >> 30) - 1.5;  // -1.5 .. 1.5
      uint8_t* out = &px[(static_cast<size_t>(y) * w + x) * components];
      if (components == 1) {
        out[0] = static_cast<uint8_t>(std::clamp(0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2] + grain, 0.0, 255.0));
      } else {
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(std::clamp(rgb[c] + grain, 0.0, 255.0));
      }
    }
  }
  dztest::JpegMakeOptions o;
  o.components = components;
  o.hSamp = hs;
  o.vSamp = vs;
  o.quality = 90;
  return {name, dztest::makeJpeg(px, w, h, o), w, h};
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<Image> images;
  for (int i = 1; i < argc; ++i) images.push_back({argv[i], dztest::readFile(argv[i])});
  if (images.empty()) {
    // Photographs enlarged to 12 megapixels, and a busy synthetic pattern (edges and noise in
    // every block) as the hard case.
    images.push_back(enlargedPhoto("12MP photo 4:2:0", "orient_landscape_1.jpg", 4000, 3000, 3, 2, 2));
    images.push_back(enlargedPhoto("12MP photo 4:4:4", "orient_landscape_1.jpg", 4000, 3000, 3, 1, 1));
    images.push_back(enlargedPhoto("12MP photo gray", "orient_landscape_1.jpg", 4000, 3000, 1, 1, 1));
    images.push_back(generated("12MP pattern 4:2:0", 4000, 3000, 3, 2, 2));
    for (const char* f : {"flower.jpg", "testorig.jpg", "pil_sample_rgb.jpg", "pil_sample_cmyk.jpg", "hopper_gray.jpg",
                          "orient_landscape_1.jpg", "cam_Nikon_D70.jpg", "cam_Canon_40D.jpg"}) {
      Bytes b = dztest::readFile(dztest::fixturePath(std::string("jpeg/") + f));
      if (!b.empty()) images.push_back({f, std::move(b)});
    }
  }
  std::printf("%-26s %11s %5s %10s %10s %6s %12s %12s\n", "image", "size", "scale", "ours ms", "turbo ms", "ratio",
              "ours work", "turbo work");
  for (Image& im : images) {
    if (im.jpeg.empty() || !measureSize(&im)) {
      std::fprintf(stderr, "%s: not a JPEG\n", im.name.c_str());
      continue;
    }
    Bytes out(static_cast<size_t>(im.width) * static_cast<size_t>(im.height) * 4);
    for (int k : {1, 2, 4, 8, 16}) {
      if (k == 16 && (im.width < 1024 || im.height < 1024)) continue;  // decode mode 3 needs the size
      const int64_t pixels = int64_t{im.width} * im.height / (k * k);
      const int repeats = pixels > 4'000'000 ? 7 : pixels > 200'000 ? 21 : 101;
      std::vector<double> a, b;
      int64_t workA = 0, workB = 0;
      ours(im, out, k);  // warm both
      turbo(im, out, k);
      for (int r = 0; r < repeats; ++r) {
        const Run x = measure([&] { ours(im, out, k); });
        const Run y = measure([&] { turbo(im, out, k); });
        a.push_back(x.ms);
        b.push_back(y.ms);
        workA = std::max(workA, x.workBytes);
        workB = std::max(workB, y.workBytes);
      }
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      const double ma = a[a.size() / 2], mb = b[b.size() / 2];
      char size[32], scale[8];
      std::snprintf(size, sizeof size, "%dx%d", im.width, im.height);
      std::snprintf(scale, sizeof scale, k == 16 ? "1/16*" : "1/%d", k);
      std::printf("%-26s %11s %5s %10.2f %10.2f %6.2f %10.1fkB %10.1fkB\n", im.name.c_str(), size, scale, ma, mb,
                  ma / mb, static_cast<double>(workA) / 1024.0, static_cast<double>(workB) / 1024.0);
    }
  }
  std::printf("1/16*: ours at 1/16 (DC only) against libjpeg-turbo at 1/8\n");
  return 0;
}
