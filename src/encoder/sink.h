// The one road every encoder byte takes: the handle's write function or its file.
#pragma once

#include <cstdint>

#include "dorva_agif_encoder.h"

namespace dorva {

// Writes through the handle's sink; a failure latches outputFailed and returns false.
bool sinkWrite(DorvaAGIFEncoderHandle* handle, const uint8_t* data, int32_t length);

inline bool sinkByte(DorvaAGIFEncoderHandle* handle, uint8_t byte) { return sinkWrite(handle, &byte, 1); }

// Writes to a write function or, when useWriteFunc is 0, to a file; false on any failure.
bool writeTo(DorvaWriteFunc fn, DorvaEncodeOutput* context, int32_t useWriteFunc, FILE* file,
             const uint8_t* data, int32_t length);

// The memory sink refused a growth: its buffer is gone while its capacity is not 0.
inline bool memorySinkFailed(const DorvaEncodeOutput* output) {
  return output && !output->data && output->capacity != 0;
}

}  // namespace dorva
