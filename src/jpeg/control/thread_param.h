// The argument block of one worker thread of the parallel decoders.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"

// What one worker decodes: its child context and the part of the output it writes. The second
// copy of the rectangle is kept for callers that read the block back; the library reads only the
// first. result is the worker's own: 1 when its part decoded, 0 otherwise (written by the worker,
// read by the thread that joined it).
struct ZirkjThreadParam {
  ZirkDecInfo* child;
  uint8_t* output;
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t rows;
  int32_t sampleSize;
  int32_t x2;
  int32_t y2;
  int32_t width2;
  int32_t rows2;
  int32_t index;
  int32_t result;
};

// Fills param; a null param, child or output is logged and leaves param as it was.
DZ_EXPORT void set_parameter(ZirkjThreadParam* param, ZirkDecInfo* child, uint8_t* output, int32_t x, int32_t y,
                             int32_t width, int32_t rows, int32_t sampleSize, int32_t index);
