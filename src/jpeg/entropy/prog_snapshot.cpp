// The per-scan snapshot index of progressive decoding: its tables, and the entries the Scan forms
// of the progressive MCU decoders write and their Region forms resume from.
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirk_io.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_region.h"
#include "jpeg/entropy/prog_forms.h"

namespace {

// Entries in each row of the current scan's table: one every step MCUs from column 0, plus one.
uint32_t entriesPerRow(const ZirkjJpegInfo* info) {
  return (info->mcusPerRow + info->snapshotStep) / info->snapshotStep;
}

// The entry of the current MCU in table t: null when the row or entry lies outside the table. A
// table is always addressed by the scan that made it, so the current scan's geometry is its shape;
// a borrowed table's row count is not known to the borrower, whose iMCU rows bound it instead.
ZirkjEntropySnapshot* progEntry(const ZirkjJpegInfo* info, uint32_t t) {
  ZirkjEntropySnapshot** table = info->scanEntropyIndex[t];
  const uint32_t row = info->mcuRow, entry = info->mcuCol / info->snapshotStep;
  if (!table || row >= info->imcuRows) return nullptr;
  if (info->scanIndexRows[t] != 0 && row >= info->scanIndexRows[t]) return nullptr;
  if (entry >= entriesPerRow(info) || !table[row]) return nullptr;
  return &table[row][entry];
}

bool memoryStream(const ZirkIoStream* stream) {
  return stream->kind == ZIRK_IO_MEMORY || stream->kind == ZIRK_IO_OWNED_MEMORY;
}

}  // namespace

namespace zirkj {

bool writeProgSnapshot(ZirkjJpegInfo* info) {
  const uint32_t t = info->currentScan;
  if (t >= ZIRKJ_MAX_SCANS || info->snapshotStep == 0) return false;
  if (!info->scanEntropyIndex[t] && !(info->scanEntropyIndex[t] = _createEntropyState(info))) return false;
  if (info->mcuCol % info->snapshotStep != 0) return true;
  ZirkjEntropySnapshot* snap = progEntry(info, t);
  if (!snap) return true;  // no entry for this MCU: nothing to write, the decode goes on
  const ZirkjEntropyState* e = info->entropy;
  snap->flags |= e->insufficientData ? ZIRKJ_SNAP_INSUFFICIENT : 0;
  snap->bitsLeft = static_cast<uint8_t>(e->bitsLeft);
  snap->streamPosition = info->stream->position;
  snap->bytesLeft = static_cast<uint16_t>(info->cursor->available > 0 ? info->cursor->available : 0);
  snap->bitBuffer = e->bitBuffer;
  snap->unreadMarker = info->unreadMarker;
  snap->eobRun = info->eobRun;
  snap->restartsToGo = static_cast<uint16_t>(e->restartsToGo);
  // Each scan counts its restart markers from 0: a row resumed in the middle of a scan expects the
  // marker that scan expected there.
  snap->nextRestartNum = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
  for (int i = 0; i < 4; ++i) snap->lastDc[i] = static_cast<int16_t>(e->lastDc[i]);
  return true;
}

bool restoreProgSnapshot(ZirkjJpegInfo* info) {
  const uint32_t t = info->currentScan;
  if (t >= ZIRKJ_MAX_SCANS || info->snapshotStep == 0 || !info->scanEntropyIndex[t]) return false;
  if (info->mcuRow >= info->imcuRows) return false;
  if (info->mcuCol % info->snapshotStep != 0) return true;
  // Only an entry whose MCU the indexing pass decoded holds a reader state.
  const ZirkjEntropySnapshot* found = progEntry(info, t);
  if (!found || !(found->flags & ZIRKJ_SNAP_COMPLETE)) return false;
  const ZirkjEntropySnapshot snap = *found;
  if (snap.bitsLeft > 32 || snap.bytesLeft > snap.streamPosition) return false;
  ZirkIoStream* stream = info->stream;
  if (!memoryStream(stream) && !info->window) return false;
  if (!seekInput(info, snap.streamPosition - snap.bytesLeft) || readWindow(info, ZIRK_IO_WINDOW_SIZE) < 0) return false;
  info->lastSnapshotPos = stream->position;

  ZirkjEntropyState* e = info->entropy;
  e->insufficientData = snap.flags & ZIRKJ_SNAP_INSUFFICIENT;
  e->bitsLeft = snap.bitsLeft;
  e->bitBuffer = snap.bitBuffer;
  for (int i = 0; i < 4; ++i) e->lastDc[i] = snap.lastDc[i];
  // Intervals reach 65535, so a counter of a scan with restarts is unsigned; without restarts it
  // only counts down from 0 and is kept signed.
  e->restartsToGo = info->restartInterval ? static_cast<int32_t>(snap.restartsToGo)
                                          : static_cast<int16_t>(snap.restartsToGo);
  info->unreadMarker = snap.unreadMarker;
  info->eobRun = snap.eobRun;
  if (info->markerFlags) info->markerFlags->nextRestartNum = static_cast<uint8_t>(snap.nextRestartNum & 7);
  return true;
}

}  // namespace zirkj
