// Whole decodes through DORVAZIRK_DecodeJPEG from a guarded copy of the file into an exactly
// sized, guarded output buffer.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_iter.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"

namespace dztest {

// Every output format the JPEG writers serve.
inline constexpr uint32_t kJpegFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_YUV420, ZIRK_FMT_YUV422, ZIRK_FMT_GRAY,
                                            ZIRK_FMT_ARGB,   ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,   ZIRK_FMT_RGB565_GRAY_RGB,
                                            ZIRK_FMT_YUV440, ZIRK_FMT_YUV444, ZIRK_FMT_YUYV,   ZIRK_FMT_NV21,
                                            ZIRK_FMT_NV12};

struct Decoded {
  int ok = 0;
  int32_t error = 0;
  std::vector<uint8_t> bytes;
  uint32_t optionsAfter = 0;
  int32_t outputWidth = 0, outputHeight = 0;  // the context's output size after the decode
};

struct DecodeRequest {
  uint32_t format = ZIRK_FMT_RGBA;
  uint32_t width = 0, height = 0;  // the buffer's size in pixels
  uint32_t options = 0;
  uint8_t fill = 0xA5;
  void (*prepare)(ZirkDecInfo*) = nullptr;  // adjusts the context before the decode
};

inline Decoded decodeJpegWith(const std::vector<uint8_t>& jpeg, const DecodeRequest& r) {
  Decoded d;
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                                 static_cast<int32_t>(r.format), r.options);
  if (!context) return d;
  if (r.prepare) r.prepare(context);
  GuardedBuffer out(static_cast<size_t>(outputBytes(r.format, r.width, r.height)), r.fill);
  d.ok = DORVAZIRK_DecodeJPEG(context, out.data(), r.width, r.height);
  d.error = gDORVAZIRK_Error.load();
  d.optionsAfter = context->options;
  d.outputWidth = context->outputWidth;
  d.outputHeight = context->outputHeight;
  d.bytes.assign(out.data(), out.data() + out.size());
  DORVAZIRK_DestroyDecInfo(context);
  return d;
}

inline Decoded decodeJpegAs(const std::vector<uint8_t>& jpeg, uint32_t format, uint32_t width, uint32_t height,
                            uint32_t options = 0) {
  DecodeRequest r;
  r.format = format;
  r.width = width;
  r.height = height;
  r.options = options;
  return decodeJpegWith(jpeg, r);
}

// Small generated JPEGs of each kind of frame.
struct SmallJpeg {
  const char* name;
  int components, h, v;
  bool progressive;
  int width, height;
  int restartMcus = 0;
};

// Odd sizes, so that partial MCUs and the halved chroma of odd rows and columns are reached.
inline constexpr SmallJpeg kSmallJpegs[] = {
    {"baseline_h2v2", 3, 2, 2, false, 203, 141},
    {"baseline_h2v1_restarts", 3, 2, 1, false, 101, 51, 3},
    {"baseline_gray", 1, 1, 1, false, 77, 90},
    {"progressive_h2v2", 3, 2, 2, true, 203, 141},
    {"progressive_h1v1", 3, 1, 1, true, 101, 51},
    {"progressive_gray", 1, 1, 1, true, 77, 90},
};

inline std::vector<uint8_t> makeSmallJpeg(const SmallJpeg& image, uint32_t seed = 0) {
  const JpegMakeOptions o{.quality = 85,
                          .components = image.components,
                          .hSamp = image.h,
                          .vSamp = image.v,
                          .progressive = image.progressive,
                          .restartMcus = image.restartMcus,
                          .scans = {}};
  return makeJpeg(makePattern(image.width, image.height, image.components, seed ? seed : image.width + 7), image.width,
                  image.height, o);
}

// Every iterative call on a context that holds another kind of state: each must refuse (0, 3 for
// the abort) and leave that state alone, which the caller then checks.
inline void expectIterativeCallsRefused(ZirkDecInfo* context, uint8_t* out, uint32_t width, uint32_t height) {
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(context, out, width, height, 0, 16), 0);
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(context, out, width, height, 0, 17), 0);
  EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(context, width, height), 0);
  EXPECT_EQ(DORVAZIRK_InitJPEGIter(context, out, width, height), 0);
  EXPECT_EQ(DORVAZIRK_GetCurOutputRow(context), 0);
  EXPECT_EQ(DORVAZIRK_AbortJPEGIter(context), ZIRK_ITER_NOTHING);
}

// A context over a guarded copy of the bytes. At the end whatever decode state is left on it is
// released the way its caller would (an iterative decode aborted, a kept state destroyed), then
// the context.
struct BytesContext {
  GuardedBuffer input;
  ZirkDecInfo* context;
  BytesContext(const std::vector<uint8_t>& jpeg, uint32_t format, uint32_t options = 0)
      : input(jpeg.data(), jpeg.size()),
        context(DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                        static_cast<int32_t>(format), options)) {}
  ~BytesContext() {
    DORVAZIRK_AbortJPEGIter(context);
    DORVAZIRK_DestroyJpegInfo(context);
    DORVAZIRK_DestroyDecInfo(context);
  }
  BytesContext(const BytesContext&) = delete;
  BytesContext& operator=(const BytesContext&) = delete;
  ZirkDecInfo* operator->() const { return context; }
  operator ZirkDecInfo*() const { return context; }
};

}  // namespace dztest
