// The full-size row loops: one row driver stepped a row at a time on the calling thread, with the
// cancel word polled before every step.
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"

namespace {

bool sequential(const ZirkjJpegInfo* info) {
  return info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
}

// The limit is tested only after a step, so even a limit already reached costs one driver call.
// Statuses other than ZIRKJ_FAIL and ZIRKJ_LAST_ROW do not end the loop; the last one is returned
// once decodedRows is reached.
int32_t runLoop(ZirkDecInfo* context, ZirkjJpegInfo* info, ZirkjProcessDataFunc driver, uint64_t limit) {
  int32_t status = 0;
  while (info->outputRowsDone < info->decodedRows) {
    if (zirkCancelSeen(context)) return ZIRKJ_CANCELLED;
    // Starts at zero for each step, because the drivers compare it with their limit of 1 and the
    // sum below adds it whole.
    uint32_t rows = 0;
    status = driver(info, nullptr, &rows, 1);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + rows);
    if (status == ZIRKJ_FAIL || status == ZIRKJ_LAST_ROW || info->outputRowsDone >= limit) return status;
  }
  return status;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_1to1(ZirkDecInfo* context, ZirkjFrameRequest*, ZirkjJpegInfo* info,
                                             uint32_t limit) {
  if (!context || !info || !info->mainController) return ZIRKJ_FAIL;
  ZirkjProcessDataFunc driver = ZIRKJ_ProcessData;
  uint64_t end = limit;
  if (info->regionRole != ZIRKJ_ROLE_PLAIN) {
    const uint32_t t = info->mcuHeightPx;
    if (t == 0) return ZIRKJ_FAIL;
    const uint32_t y = static_cast<uint32_t>(context->regionY > 0 ? context->regionY : 0);
    // The counter and outputRowsDone must name the same iMCU row, so decoding starts at the row's
    // top, above the region if need be: with t = 16, y = 40 and a region height of 20, the counter
    // is 2, outputRowsDone is 32 and end is 60.
    info->mainController->imcuRowCounter = y / t;
    info->outputRowsDone = static_cast<uint16_t>(y / t * t);
    end = uint64_t{y} + static_cast<uint64_t>(context->regionHeight > 0 ? context->regionHeight : 0);
    driver = ZIRKJ_ProcessDataRegion;
  } else if (context->isChild) {
    // A second half whose rows the first half took over decodes nothing.
    if (context->threadRole == 2 && ZIRKJ_CheckOtherThreadStatus(info) == ZIRKJ_LAST_ROW) return ZIRKJ_LAST_ROW;
    // The end stays at limit here; partialStop checks the partner and the region's bottom before
    // each iMCU row.
    driver = ZIRKJ_ProcessDataPartial;
  }
  return runLoop(context, info, driver, end);
}

DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_Nowait(ZirkDecInfo* context, uint8_t**, ZirkjJpegInfo* info, uint32_t limit,
                                               int32_t resize) {
  if (!context || !info) return ZIRKJ_FAIL;
  // Returns 0 with no row stepped, also when markerFlags is null, whereas
  // ZIRKJ_Decode_Dualcore_Nto1 fails such a state.
  if (!sequential(info)) return 0;
  return runLoop(context, info, resize ? ZIRKJ_ProcessData_resize : ZIRKJ_ProcessData, limit);
}

DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_8to1(ZirkDecInfo* context, uint8_t**, ZirkjJpegInfo* info, uint32_t limit) {
  if (!context || !info) return ZIRKJ_FAIL;
  if (!sequential(info)) return 0;
  if (info->numComponents > 3) return ZIRKJ_FAIL;
  // Region and child states need no branch here, since resizeStep picks the decoder by role.
  return runLoop(context, info, ZIRKJ_ProcessData_resize, limit);
}

// Decodes nothing: 0 only says that the state is sequential with at most three components.
DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_Nto1(ZirkDecInfo*, uint8_t**, ZirkjJpegInfo* info) {
  if (!info || info->numComponents > 3) return ZIRKJ_FAIL;
  return sequential(info) ? 0 : ZIRKJ_FAIL;
}
