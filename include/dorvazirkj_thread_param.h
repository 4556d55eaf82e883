// The argument block of one worker thread of the parallel JPEG decoders.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"

struct ZirkjThreadParam {
  ZirkDecInfo* context;  // the context the worker decodes through
  uint8_t* output;       // where the worker's part starts
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t rows;
  int32_t sampleSize;
  int32_t x2;  // a second copy of the part, kept as it was given
  int32_t y2;
  int32_t width2;
  int32_t rows2;
  int32_t index;
  // What the worker reports back to the thread that joins it.
  int32_t status;   // ZIRKJ_OK, ZIRKJ_FAIL or ZIRKJ_CANCELLED
  int32_t decoded;  // parts (jobs) it decoded successfully
  int32_t error;    // the last error its first failure left, if any
};

// Fills param for a worker; a null param, context or output is logged and fills nothing.
DZ_EXPORT void set_parameter(ZirkjThreadParam* param, ZirkDecInfo* context, uint8_t* output, int32_t x, int32_t y,
                             int32_t width, int32_t rows, int32_t sampleSize, int32_t index);
