// The argument block of one worker thread of the parallel decoders.
#include "jpeg/control/thread_param.h"

#include "platform/jpeg_internal.h"

// Tests all three pointers before the first store, so a block is filled whole or not touched;
// child and output are stored as bare pointers and must outlive the worker's use of them.
DZ_EXPORT void set_parameter(ZirkjThreadParam* param, ZirkDecInfo* child, uint8_t* output, int32_t x, int32_t y,
                             int32_t width, int32_t rows, int32_t sampleSize, int32_t index) {
  if (!param) {
    zirkj::logFailure("set_parameter", 1674);
    return;
  }
  if (!child) {
    zirkj::logFailure("set_parameter", 1680);
    return;
  }
  if (!output) {
    zirkj::logFailure("set_parameter", 1686);
    return;
  }
  param->child = child;
  param->output = output;
  param->x = param->x2 = x;
  param->y = param->y2 = y;
  param->width = param->width2 = width;
  param->rows = param->rows2 = rows;
  param->sampleSize = sampleSize;
  param->index = index;
  // Starts as failure, so a worker that stops before storing 1 counts as failed once joined.
  param->result = 0;
}
