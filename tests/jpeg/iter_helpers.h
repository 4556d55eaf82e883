// Test images and decoder contexts of the row-by-row and band decoding tests: a generated JPEG
// of a given sampling, kind and size, and a context over a guarded copy of it that stops any
// decode left open when it goes.
#pragma once

#include <cstdint>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_iter.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"

namespace dztest {

struct IterImage {
  const char* name;
  int components, h, v;
  bool progressive;
  int width, height;
  int restartMcus = 0;
};

// Odd sizes, so that partial MCUs and the halved chroma of odd rows and columns are reached.
inline constexpr IterImage kIterImages[] = {
    {"baseline_h2v2", 3, 2, 2, false, 203, 141},
    {"baseline_h2v1_restarts", 3, 2, 1, false, 101, 51, 3},
    {"baseline_gray", 1, 1, 1, false, 77, 90},
    {"progressive_h2v2", 3, 2, 2, true, 203, 141},
    {"progressive_h1v1", 3, 1, 1, true, 101, 51},
    {"progressive_gray", 1, 1, 1, true, 77, 90},
};

inline std::vector<uint8_t> makeIterImage(const IterImage& image, uint32_t seed) {
  const JpegMakeOptions o{.quality = 85,
                          .components = image.components,
                          .hSamp = image.h,
                          .vSamp = image.v,
                          .progressive = image.progressive,
                          .restartMcus = image.restartMcus,
                          .scans = {}};
  return makeJpeg(makePattern(image.width, image.height, image.components, seed), image.width, image.height, o);
}

struct IterContext {
  GuardedBuffer input;
  ZirkDecInfo* context;
  IterContext(const std::vector<uint8_t>& jpeg, uint32_t format, uint32_t options = 0)
      : input(jpeg.data(), jpeg.size()),
        context(DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                        static_cast<int32_t>(format), options)) {}
  ~IterContext() {
    DORVAZIRK_AbortJPEGIter(context);
    DORVAZIRK_DestroyDecInfo(context);
  }
  IterContext(const IterContext&) = delete;
  IterContext& operator=(const IterContext&) = delete;
  ZirkDecInfo* operator->() const { return context; }
  operator ZirkDecInfo*() const { return context; }
};

}  // namespace dztest
