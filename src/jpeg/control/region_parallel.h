// What the two-thread region decoders share: which calls can be split, where a band's rows lie in
// the region's buffer, whether a cancel reaches a worker, and how the workers' reports add up.
#pragma once

#include <cstddef>
#include <span>

#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_thread_param.h"
#include "jpeg/setup/pixel_layout.h"
#include "platform/jpeg_internal.h"

namespace zirkj::parallel {

// The entry of a public region call: the last error cleared, or error 1 for a missing context or
// buffer.
inline bool enterCall(const ZirkDecInfo* context, const uint8_t* output) {
  const bool given = context && output;
  zirkSetError(given ? ZIRK_ERR_NONE : ZIRK_ERR_NULL);
  return given;
}

// A complete map over a sequential kept state, read through a source that children can open for
// themselves (a caller's FILE* or callbacks cannot be read by two readers): its bands can be
// decoded by any number of children at once, each from its own snapshots.
inline bool keptSequential(const ZirkDecInfo* context) {
  const ZirkjJpegInfo* kept = context->jpegInfo;
  const ZirkIoStream* stream = context->stream;
  const bool shareable = stream && (stream->kind == ZIRK_IO_FILE_PATH || stream->kind == ZIRK_IO_MEMORY ||
                                    stream->kind == ZIRK_IO_OWNED_MEMORY);
  return shareable && (context->options & ZIRK_OPT_KEPT_REGION) && context->regionMap && *context->regionMap == 1 && kept &&
         kept->regionRole != ZIRKJ_ROLE_PLAIN && kept->entropyIndex && kept->markerFlags &&
         kept->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
}

// The rectangle lies in the output the call names, with sizes that the workers' records hold.
inline bool splittable(uint32_t outWidth, uint32_t outHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                       int32_t sampleSize) {
  return sampleSize > 0 && outWidth <= INT32_MAX && outHeight <= INT32_MAX && x >= 0 && y >= 0 && width > 0 &&
         height > 0 && int64_t{x} + width <= outWidth && int64_t{y} + height <= outHeight;
}

// Bytes from one row of a region's buffer to the next when the rows of a band start at a plain
// offset (one-plane formats); 0 for the planar and packed-chroma layouts, whose planes a band
// cannot find by an offset, so those regions decode on one thread.
inline size_t regionRowBytes(int32_t format, int32_t width) {
  const uint32_t code = static_cast<uint32_t>(format);
  if (!jpegWritable(code)) return 0;
  if (formatKind(code) == FormatKind::Gray) return static_cast<size_t>(width);
  return static_cast<size_t>(packedBytes(code)) * static_cast<size_t>(width);
}

// A cancel stored in the context or in any context above it (the caller's) stops a worker
// before its next band or part.
inline bool cancelledUpwards(const ZirkDecInfo* context) {
  for (int depth = 0; context && depth < 8; ++depth, context = context->parent)
    if (context->cancel.load(std::memory_order_relaxed) != 0) return true;
  return false;
}

// A worker's record refused: the line is logged under the body's name and the record says failed.
inline void* refuseRecord(ZirkjThreadParam* param, const char* body, int line) {
  logFailure(body, line);
  if (param) param->status = ZIRKJ_FAIL;
  return nullptr;
}

// The record a worker body was started with, when it names a context and a sample size; else
// null after the refusal is logged with the line of the first thing missing.
inline ZirkjThreadParam* admitRecord(void* arg, const char* body, int nullLine, int contextLine, int sampleLine) {
  auto* param = static_cast<ZirkjThreadParam*>(arg);
  const int line = !param ? nullLine : !param->context ? contextLine : param->sampleSize <= 0 ? sampleLine : 0;
  if (line != 0) refuseRecord(param, body, line);
  return line != 0 ? nullptr : param;
}

// Decodes a band or part through its own child (the kept state borrowed, not released) into
// output and reports into param: the child's progress check also stops at a cancel stored in
// any context above it, so a cancel reaches a worker within one row.
void decodeOnChild(ZirkjThreadParam* param, ZirkDecInfo* child, uint8_t* output, uint32_t outWidth,
                   uint32_t outHeight);

// Releases a band's or part's child without the kept state it borrows; the last error stays.
void releaseChild(ZirkDecInfo* child);

// The call's result from its workers' records: 1 only when `expected` parts were decoded and
// none failed or was cancelled; a failure leaves its cause in the error word, a cancel none.
inline int settle(std::span<const ZirkjThreadParam> params, int32_t expected) {
  int32_t decoded = 0, error = ZIRK_ERR_NONE;
  bool failed = false, cancelled = false;
  for (const ZirkjThreadParam& p : params) {
    decoded += p.decoded;
    cancelled |= p.status == ZIRKJ_CANCELLED;
    if (p.status == ZIRKJ_FAIL && !failed) {
      failed = true;
      error = p.error;
    }
  }
  if (failed) {
    zirkSetError(error != ZIRK_ERR_NONE ? error : ZIRK_ERR_DECODE);
    return 0;
  }
  if (cancelled) {
    zirkSetError(ZIRK_ERR_NONE);
    return 0;
  }
  zirkSetError(decoded == expected ? ZIRK_ERR_NONE : ZIRK_ERR_DECODE);
  return decoded == expected ? 1 : 0;
}

}  // namespace zirkj::parallel
