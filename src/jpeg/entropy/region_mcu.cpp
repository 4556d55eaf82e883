// The full-size MCU decoder of region decoding: a region row starts at the snapshot the indexing
// pass left at or left of its first column.
#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/mcu_common.h"

DZ_EXPORT int32_t ZIRKJ_DecodeMcuRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  if (!info || !info->entropy || !info->cursor) return 0;
  if (info->snapshotStep != 0 && info->mcuCol % info->snapshotStep == 0) {
    // Only an entry the indexing pass completed is a reader state to resume from; the restore
    // checks it and the window it re-reads before changing anything.
    const ZirkjEntropySnapshot* entry = zirkj::snapshotEntry(info);
    if (!entry || !(entry->flags & ZIRKJ_SNAP_COMPLETE) || !zirkj::restoreSnapshot(info, false)) return 0;
  }
  // The entry was taken after the restart step, so the step finds nothing due; the index is the
  // indexing pass's and is read, never written, here.
  ZirkjEntropySnapshot** const index = info->entropyIndex;
  info->entropyIndex = nullptr;
  const int32_t ok = ZIRKJ_DecodeMcu(info, blocks);
  info->entropyIndex = index;
  return ok;
}

DZ_EXPORT int32_t ZIRKJ_DecodeMcuScan(ZirkjJpegInfo* info, ZirkjCoefBlock**, int32_t noMark) {
  if (!info || !info->entropy || !info->cursor || !info->stream) return 0;
  ZirkjEntropyState* e = info->entropy;
  // The restart step first, so that the snapshot holds the MCU's first bit.
  if (info->restartInterval != 0 && e->restartsToGo == 0 && !ZIRKJ_ProcessRestartMarker(info)) return 0;
  ZirkjEntropySnapshot* snap = zirkj::takeSnapshot(info);
  // The MCU is passed as the skipping decoder passes it: DC predictors kept, AC codes jumped over.
  // It counts the MCU against the interval only once it is complete.
  const int32_t before = e->restartsToGo;
  const int32_t ok = ZIRKJ_SkipMcu(info);
  if (ok && snap && noMark == 0 && e->restartsToGo != before) snap->flags |= ZIRKJ_SNAP_COMPLETE;
  return ok;
}
