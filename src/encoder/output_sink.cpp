// Output sinks: a stdio file, or a write function with its record, by default the memory buffer.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dorva_agif_encoder.h"
#include "encoder/encoder_log.h"
#include "encoder/sink.h"

namespace dorva {

bool writeTo(DorvaWriteFunc fn, DorvaEncodeOutput* context, int32_t useWriteFunc, FILE* file, const uint8_t* data,
             int32_t length) {
  if (length <= 0) return length == 0;
  if (useWriteFunc) return fn && fn(context, length, data) != 0;
  return file && std::fwrite(data, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
}

bool sinkWrite(DorvaAGIFEncoderHandle* h, const uint8_t* data, int32_t length) {
  if (writeTo(h->writeFunc, h->output, h->useWriteFunc, h->file, data, length)) return true;
  h->outputFailed = 1;
  return false;
}

}  // namespace dorva

DZ_EXPORT int setWriteFunc(DorvaAGIFEncoderHandle* h, uintptr_t word0, uintptr_t word1, uintptr_t word2,
                           DorvaWriteFunc fn) {
  if (!h->output) {
    h->output = static_cast<DorvaEncodeOutput*>(std::calloc(1, sizeof(DorvaEncodeOutput)));
    if (!h->output) return 0;
  }
  h->useWriteFunc = 1;
  std::free(h->output->data);  // bytes of an earlier set-up are not kept
  *h->output = DorvaEncodeOutput{word0, word1, word2, 0, 0, nullptr};
  h->writeFunc = fn ? fn : EncodeBufferCallBackProc;
  return 1;
}

// Grows in whole steps of DORVA_MEMORY_SINK_STEP. Once a growth fails the buffer is released and
// its capacity kept, so this and every later append are refused: the output is never silently cut.
DZ_EXPORT int EncodeBufferCallBackProc(DorvaEncodeOutput* out, int32_t length, const uint8_t* data) {
  if (!out || length < 0 || (length > 0 && !data)) return 0;
  if (dorva::memorySinkFailed(out)) return 0;
  const int64_t needed = int64_t(out->used) + length;
  if (!out->data || needed > out->capacity) {
    const int64_t have = out->data ? out->capacity : 0;
    const int64_t steps = (needed - have + DORVA_MEMORY_SINK_STEP - 1) / DORVA_MEMORY_SINK_STEP;
    const int64_t grown = have + (steps < 1 ? 1 : steps) * DORVA_MEMORY_SINK_STEP;
    void* buffer = grown <= INT32_MAX ? std::realloc(out->data, static_cast<size_t>(grown)) : nullptr;
    if (!buffer) {
      if (!out->data) {
        dorva::logFailure("EncodeBufferCallBackProc", 2269);
        out->capacity = static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown);
      } else {
        std::free(out->data);
        out->data = nullptr;
        dorva::logAllocFailure("EncodeBufferCallBackProc", 2286,
                               static_cast<int32_t>(grown > INT32_MAX ? INT32_MAX : grown));
      }
      return 0;
    }
    out->data = static_cast<uint8_t*>(buffer);
    out->capacity = static_cast<int32_t>(grown);
  }
  if (length > 0) std::memcpy(out->data + out->used, data, static_cast<size_t>(length));
  out->used += length;
  return 1;
}

DZ_EXPORT int start(DorvaAGIFEncoderHandle* h, const char* path) {
  if (h->started) return 0;  // a second start would lose the open output
  if (h->useWriteFunc && (!h->writeFunc || !h->output)) return 0;
  if (!h->useWriteFunc && !path) return 0;
  h->outputFailed = 0;
  if (path) {
    h->file = std::fopen(path, "wb");
    if (!h->file) return 0;
    h->closeFile = 1;
  }
  static constexpr uint8_t kSignature[] = {'G', 'I', 'F', '8', '9', 'a'};
  if (!dorva::sinkWrite(h, kSignature, sizeof kSignature)) {
    if (h->closeFile) std::fclose(h->file);
    h->file = nullptr;
    h->closeFile = 0;
    return 0;
  }
  h->started = 1;
  if (h->maxResolution == 0) h->maxResolution = DORVA_DEFAULT_MAX_RESOLUTION;
  return 1;
}
