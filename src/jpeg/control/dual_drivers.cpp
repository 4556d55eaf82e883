// The row skipper and the indexing thread bodies of the two-decoder scheme.
#include <atomic>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/entropy/clear_blocks.h"

namespace {

// The run-ahead state's mode word is set to 4 by the other thread to stop the pass.
uint8_t loadMode(const ZirkjJpegInfo* info) {
  // The acquire load pairs with the release store in storeMode: a thread that sees a new mode also
  // sees what the other wrote before setting it.
  return std::atomic_ref<const uint8_t>(info->dualScanMode).load(std::memory_order_acquire);
}
void storeMode(ZirkjJpegInfo* info, uint8_t mode) {
  std::atomic_ref<uint8_t>(info->dualScanMode).store(mode, std::memory_order_release);
}

// The record's own context wins over the one on the state; with neither, the pass cannot be
// cancelled.
bool cancelled(const ZirkjScanThreadRecord* record) {
  const ZirkDecInfo* context = record->context ? record->context : record->info->decInfo;
  return context && context->cancel.load(std::memory_order_relaxed) != 0;
}

// The reader has reached the point where the caller wants the run-ahead pass to stop.
bool pastStop(const ZirkjJpegInfo* info) {
  const uint32_t position = info->stream ? info->stream->position : 0;
  const int32_t left = info->cursor ? info->cursor->available : 0;
  // At exactly preScanStop the pass goes on until the cursor's loaded bytes are used up; beyond
  // it, bytes still loaded do not matter.
  return position > info->preScanStop || (position == info->preScanStop && left <= 0);
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_SkipSingleiMcu(ZirkjJpegInfo* info) {
  ZirkjCoefController* cc = info ? info->coefController : nullptr;
  if (!cc || !cc->blocks[0] || !info->entropy) return ZIRKJ_DATA_END;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  const ZirkDecInfo* ctx = info->decInfo;
  if (ctx && info->decodedRows > 0) {
    // Scales the rows done to the unrotated height, in 64 bits so the product cannot overflow.
    // With 300 of 600 rows done and a height of 1200, m is 600: a region from 100, 400 high, ends
    // at 500, so skipping stops.
    const int64_t m = int64_t{info->outputRowsDone} * info->outHeightUnrotated / info->decodedRows;
    if (m > int64_t{ctx->regionY} + ctx->regionHeight) return ZIRKJ_LAST_ROW;
  }
  // Within the last 15 rows a failed MCU counts as the end of the image instead of a data
  // shortage: with 600 rows, from row 585 on.
  const bool nearBottom = int64_t{info->decodedRows} - info->outputRowsDone <= 15;
  for (uint32_t row = cc->resumeMcuRow; row < cc->mcuRowsInImcu; ++row) {
    for (uint32_t col = 0; col < info->mcusPerRow; ++col) {
      info->mcuCol = col;
      info->mcuRowInImcu = row;
      // One clear starting at the first block covers the whole MCU, so its blocks must lie back to
      // back.
      zirkj::clearBlocks(cc->blocks[0], sizeof(ZirkjCoefBlock) * info->blocksInMcu);
      if (!ZIRKJ_SkipMcuDual(info)) {
        if (nearBottom) return ZIRKJ_LAST_ROW;
        cc->resumeMcuRow = row;
        cc->resumeMcuCol = col;
        return ZIRKJ_DATA_END;
      }
    }
  }
  cc->resumeMcuCol = 0;
  return zirkj::advanceImcuRow(info);
}

DZ_EXPORT void* scan_jpeg(void* argument) {
  auto* record = static_cast<ZirkjScanThreadRecord*>(argument);
  ZirkjJpegInfo* info = record ? record->info : nullptr;
  if (!info) return nullptr;
  const ZirkjDualSnapshot* records = info->dualSelector == 0 ? info->dualSnapshotsA
                                     : info->dualSelector == 1 ? info->dualSnapshotsB
                                                               : nullptr;
  if (!info->indexExtra && !records) return nullptr;
  // Cancel and mode 4 are looked at only between driver steps, so a step already running finishes
  // first.
  while (info->outputRowsDone < info->decodedRows && !cancelled(record) && loadMode(info) != 4) {
    uint32_t rows = 0;
    const int32_t status = ZIRKJ_ProcessDataScan(info, &rows, 1, record->mode);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + rows);
    if (status == ZIRKJ_LAST_ROW || status == ZIRKJ_FAIL || pastStop(info)) break;
  }
  // Set however the loop ended, so it also replaces the 4 that asked for the stop.
  storeMode(info, 3);
  return nullptr;
}

DZ_EXPORT void* scan_jpeg_mid_point(void* argument) {
  auto* record = static_cast<ZirkjScanThreadRecord*>(argument);
  ZirkjJpegInfo* info = record ? record->info : nullptr;
  if (!info) return nullptr;
  storeMode(info, 0);
  // Unlike scan_jpeg, this loop heeds neither mode 4 nor preScanStop: only the row count, a cancel
  // or the driver's status ends it.
  while (info->outputRowsDone < info->decodedRows && !cancelled(record)) {
    uint32_t rows = 0;
    const int32_t status = ZIRKJ_ProcessDataScan(info, &rows, 0, 0);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + rows);
    if (status == ZIRKJ_LAST_ROW || status == ZIRKJ_FAIL) break;
  }
  return nullptr;
}
