// The baseline index built while rows are decoded: the decoders leave a snapshot every few MCUs
// as they go; once the rows are out, the indexing driver passes over whatever the decode did not
// reach, and the state stays on the context for region decoding.
#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/region_frame.h"

namespace zirkj {

int32_t completeBaselineIndex(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  if (!info->entropyIndex || !info->mainController) return ZIRKJ_FAIL;
  int32_t status = ZIRKJ_OK;
  // One step per iMCU row, one more for a row group still pending: the driver ends with 101
  // after the last row, and with 201 when the progress check says stop or the data ends.
  const uint64_t maxSteps = uint64_t{info->imcuRows} + 2;
  for (uint64_t steps = 0; info->mcuRow < info->imcuRows && steps < maxSteps; ++steps) {
    if (context->cancel.load(std::memory_order_relaxed) != 0) return ZIRKJ_CANCELLED;
    uint32_t count = 0;
    status = ZIRKJ_ProcessDataScan(info, &count, 0, 0);
    if (status == ZIRKJ_LAST_ROW || status == ZIRKJ_FAIL) break;
  }
  if (status == ZIRKJ_FAIL || !indexComplete(info)) return ZIRKJ_FAIL;
  return ZIRKJ_OK;
}

bool keepIndexedState(ZirkDecInfo* context, ZirkjJpegInfo* info) {
  if (!context->regionMap) {
    context->regionMap = static_cast<int32_t*>(DORVAZIRK_OsMalloc(sizeof(int32_t)));
    if (!context->regionMap) {
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return false;
    }
  }
  *context->regionMap = 1;
  info->regionRole = ZIRKJ_ROLE_KEPT;
  info->regionOption = 0;
  context->jpegInfo = info;
  return true;
}

}  // namespace zirkj
