// Whole decodes through DORVAZIRK_DecodeJPEG from a guarded copy of the file into an exactly
// sized, guarded output buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"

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

}  // namespace dztest
