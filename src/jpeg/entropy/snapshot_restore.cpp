// Resuming the entropy decoder from an entry of the snapshot index.
#include <algorithm>

#include "dorvazirk_cursor.h"
#include "jpeg/entropy/mcu_common.h"

namespace zirkj {

namespace {

void restoreCounters(ZirkjJpegInfo* info, const ZirkjEntropySnapshot& snap) {
  ZirkjEntropyState* e = info->entropy;
  for (int i = 0; i < 4; ++i) e->lastDc[i] = snap.lastDc[i];
  // Intervals reach 65535, so a counter of a scan with restarts is unsigned; without restarts it
  // only counts down from 0 and is kept signed.
  e->restartsToGo = info->restartInterval ? static_cast<int32_t>(snap.restartsToGo)
                                          : static_cast<int16_t>(snap.restartsToGo);
  info->unreadMarker = snap.unreadMarker;
  if (info->markerFlags) info->markerFlags->nextRestartNum = static_cast<uint8_t>(snap.nextRestartNum & 7);
}

int32_t storedBits(uint8_t stored) { return stored > 32 ? static_cast<int8_t>(stored) : stored; }

}  // namespace

bool restoreSnapshot(ZirkjJpegInfo* info, bool shortcut) {
  const ZirkjEntropySnapshot* found = snapshotEntry(info);
  if (!found || !(found->flags & ZIRKJ_SNAP_COMPLETE)) return false;
  return restoreReader(info, *found, shortcut);
}

bool restoreReader(ZirkjJpegInfo* info, const ZirkjEntropySnapshot& snap, bool shortcut) {
  ZirkIoStream* stream = info->stream;
  ZirkStreamCursor* cursor = info->cursor;
  if (!stream || !cursor || !info->entropy) return false;
  const uint32_t position = snap.streamPosition;
  // The window that ended at the entry's position; near the start of the stream it is shorter.
  const uint32_t window = std::min({stream->size, uint32_t{ZIRK_IO_WINDOW_SIZE}, position});
  if (snap.bytesLeft > window) return false;
  const bool current = info->lastSnapshotPos == position && stream->position == position && info->window;

  if (shortcut && current) {
    const uint64_t here = uint64_t{stream->position} * 8 - (cursor->available > 0 ? cursor->available : 0) * 8ull;
    const uint64_t there = uint64_t{position} * 8 - uint64_t{snap.bytesLeft} * 8;
    if (here == there && info->entropy->bitsLeft == storedBits(snap.bitsLeft)) {
      restoreCounters(info, snap);
      return true;
    }
  }
  if (!current) {
    if (!seekInput(info, position - window) || readWindow(info, window) != window || stream->position != position)
      return false;
    info->lastSnapshotPos = position;
  }
  // The window read last ended at the entry's position: the entry's bytes are its last ones.
  cursor->window = info->window;
  cursor->index = static_cast<int32_t>(window - snap.bytesLeft);
  cursor->available = snap.bytesLeft;
  cursor->loaded = position;
  ZirkjEntropyState* e = info->entropy;
  e->insufficientData = snap.flags & ZIRKJ_SNAP_INSUFFICIENT;
  e->bitsLeft = storedBits(snap.bitsLeft);
  e->bitBuffer = snap.bitBuffer;
  restoreCounters(info, snap);
  return true;
}

}  // namespace zirkj
