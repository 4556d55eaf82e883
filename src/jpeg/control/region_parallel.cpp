// The decode of one band or part of a two-thread region call.
#include "jpeg/control/region_parallel.h"

#include "dorvazirkj_region.h"

namespace {

// The progress check of a worker's child: a cancel above it stops the decode, else the check the
// caller set (the first one above that is not this) decides.
int forwardingCheck(ZirkDecInfo* context, int row) {
  if (zirkj::parallel::cancelledUpwards(context)) return 0;
  for (const ZirkDecInfo* above = context->parent; above; above = above->parent)
    if (above->checkFn != forwardingCheck) return above->checkFn ? above->checkFn(context, row) : 1;
  return 1;
}

}  // namespace

namespace zirkj::parallel {

void decodeOnChild(ZirkjThreadParam* param, ZirkDecInfo* child, uint8_t* output, uint32_t outWidth,
                   uint32_t outHeight) {
  child->checkFn = forwardingCheck;
  const int result = DORVAZIRK_DecodeRegionBase(child, output, outWidth, outHeight);
  // A cancel that came while the part was decoded makes the call a cancelled one all the same.
  if (cancelledUpwards(child)) {
    param->status = ZIRKJ_CANCELLED;
  } else if (result == 1) {
    ++param->decoded;
  } else {
    param->error = zirkLastError();
    param->status = ZIRKJ_FAIL;
  }
}

void releaseChild(ZirkDecInfo* child) {
  if (!child) return;
  const int32_t error = zirkLastError();
  child->jpegInfo = nullptr;
  DORVAZIRK_DestroyDecInfo(child);
  zirkSetError(error);
}

}  // namespace zirkj::parallel
