// The argument block of the parallel decoders' worker threads.
#include "dorvazirkj_thread_param.h"

#include "dorvazirkj_jpeg.h"
#include "platform/jpeg_internal.h"

DZ_EXPORT void set_parameter(ZirkjThreadParam* param, ZirkDecInfo* context, uint8_t* output, int32_t x, int32_t y,
                             int32_t width, int32_t rows, int32_t sampleSize, int32_t index) {
  if (!param) return zirkj::logFailure("set_parameter", 1674);
  if (!context) return zirkj::logFailure("set_parameter", 1680);
  if (!output) return zirkj::logFailure("set_parameter", 1686);
  param->context = context;
  param->output = output;
  param->x = param->x2 = x;
  param->y = param->y2 = y;
  param->width = param->width2 = width;
  param->rows = param->rows2 = rows;
  param->sampleSize = sampleSize;
  param->index = index;
  param->status = ZIRKJ_OK;
  param->decoded = 0;
  param->error = ZIRK_ERR_NONE;
}
