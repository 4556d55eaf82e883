// MCU decoders of the two-decoder scheme: the DC-only run-ahead pass that records the reader
// state after every MCU, the skipping and 1/8 decoders that search those records for the point
// where their own reader meets them, and a full-size decoder without interval jumping.
#include <atomic>
#include <cstring>

#include "dorvazirkj_dual.h"
#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/mcu_common.h"

namespace {

using zirkj::BitReader;
using zirkj::McuTables;

constexpr zirkj::McuPlan kDcOnly{1, false, false};

// The count and the mode are read by the other decoder's thread.
uint32_t loadCount(const ZirkjJpegInfo* info) {
  return std::atomic_ref<const uint32_t>(info->dualCount).load(std::memory_order_acquire);
}
uint8_t loadMode(const ZirkjJpegInfo* info) {
  return std::atomic_ref<const uint8_t>(info->dualScanMode).load(std::memory_order_acquire);
}
void storeMode(ZirkjJpegInfo* info, uint8_t mode) {
  std::atomic_ref<uint8_t>(info->dualScanMode).store(mode, std::memory_order_release);
}

ZirkjDualSnapshot* selectedRecords(const ZirkjJpegInfo* info) {
  return info->dualSelector == 0 ? info->dualSnapshotsA : info->dualSelector == 1 ? info->dualSnapshotsB : nullptr;
}

// One MCU at DC only: coefficient 0 of each block becomes its predictor and the AC codes are
// passed over. With diffs, the DC difference of each block (as 16 bits) is stored there. True
// with the reader committed; false with nothing of the MCU committed.
bool dcOnlyMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks, int16_t* diffs) {
  ZirkjEntropyState* e = info->entropy;
  McuTables t;
  if (!zirkj::gatherTables<true>(info, &t) || (t.count && !blocks)) return false;
  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  BitReader br(info);
  if (!(t.fast && zirkj::FastBits::chosen(br) && zirkj::decodeMcuFast<kDcOnly>(info, t, blocks, br, dc))) {
    for (uint32_t b = 0; b < t.count; ++b) {
      int32_t diff;
      if (!br.dcDifference(t.dc[b], &diff)) return false;
      int32_t& predictor = dc[info->mcuMembership[b] & 3];
      predictor = static_cast<int16_t>(predictor + diff);
      (*blocks[b])[0] = static_cast<int16_t>(predictor);
      if (!zirkj::skipAc(br, t.ac[b], t.skip[b], 0)) return false;
    }
    if (br.pastEnd()) return false;
  }
  br.commit();
  if (diffs) {
    // Each block's difference is its predictor less the one before it in the same component.
    int32_t previous[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
    for (uint32_t b = 0; b < t.count; ++b) {
      int32_t& p = previous[info->mcuMembership[b] & 3];
      diffs[b] = static_cast<int16_t>((*blocks[b])[0] - p);
      p = (*blocks[b])[0];
    }
  }
  for (int i = 0; i < 4; ++i) e->lastDc[i] = dc[i];
  return true;
}

int32_t storedBits(uint8_t stored) { return stored > 32 ? static_cast<int8_t>(stored) : stored; }

// The stream offset of the next unread byte.
int64_t readOffset(uint32_t position, uint32_t bytesLeft) { return int64_t{position} - bytesLeft; }

// The bits a reader still holds agree (what lies above them was consumed).
bool sameHeldBits(uint32_t a, uint32_t b, int32_t bits) {
  if (bits <= 0) return true;
  const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
  return (a & mask) == (b & mask);
}

// Looks among the other decoder's records for one that describes this reader's state: the
// records hold the state after each MCU, so a match means this reader stands where that decoder
// stood after it. The search only moves forward and ends for good on a match or when it gives up.
void meetingPointSearch(ZirkjJpegInfo* info) {
  const uint32_t step = info->snapshotStep;
  if (loadMode(info) != 1 || step == 0 || info->mcuCol % step != 0) return;
  const ZirkjDualSnapshot* records = selectedRecords(info);
  uint32_t n = loadCount(info);
  if (n > info->dualCapacity) n = info->dualCapacity;
  uint32_t i = info->dualSearchIndex;
  const auto giveUp = [&] {
    info->dualSearchIndex = i;
    info->dualSynced = 0;
    storeMode(info, 0);
  };
  if (!records || i >= n) return giveUp();
  const uint32_t position = info->stream->position;
  const uint32_t left = info->cursor->available > 0 ? static_cast<uint32_t>(info->cursor->available) : 0;
  const int64_t here = readOffset(position, left);
  const int32_t bits = info->entropy->bitsLeft;
  if (position > records[i].streamPosition) {
    while (i < n && records[i].streamPosition < position) info->dualSearchIndex = ++i;
    if (i == n) return giveUp();
  }
  if (position != records[i].streamPosition) return;
  if (left < records[i].bytesLeft) {
    // Records behind this reader in the window are passed.
    while (i < n && readOffset(records[i].streamPosition, records[i].bytesLeft) < here) info->dualSearchIndex = ++i;
    if (i == n) return giveUp();
  }
  while (storedBits(records[i].bitsLeft) > bits) {
    if (readOffset(records[i].streamPosition, records[i].bytesLeft) != here) return;
    info->dualSearchIndex = ++i;
    if (i == n) return giveUp();
  }
  const ZirkjDualSnapshot& r = records[i];
  if (readOffset(r.streamPosition, r.bytesLeft) != here || storedBits(r.bitsLeft) != bits ||
      !sameHeldBits(r.bitBuffer, info->entropy->bitBuffer, bits))
    return;
  // A match too close to the end of what was recorded is of no use to the caller.
  if (int64_t{i} + info->mcusPerRow >= int64_t{n} - 4) return giveUp();
  info->dualSynced = 1;
  info->dualSearchIndex = i + 2;
  info->dualRestartDelta = info->entropy->restartsToGo - r.restartsToGo;
  storeMode(info, 0);
}

bool restartDue(ZirkjJpegInfo* info) { return info->restartInterval != 0 && info->entropy->restartsToGo == 0; }

bool usable(const ZirkjJpegInfo* info) { return info && info->entropy && info->cursor && info->stream; }

}  // namespace

DZ_EXPORT int32_t ZIRKJ_DecodeMcuDualDecodeDC(ZirkjJpegInfo* info, ZirkjCoefBlock**, int32_t, uint32_t) {
  if (!usable(info)) return 0;
  ZirkjDualSnapshot* records = selectedRecords(info);
  const uint32_t count = info->dualCount;
  if (!records || count >= info->dualCapacity) return 0;
  ZirkjDualSnapshot& r = records[count];
  ZirkjEntropyState* e = info->entropy;
  if (!e->insufficientData) {
    alignas(16) ZirkjCoefBlock scratch[ZIRKJ_MAX_BLOCKS_IN_MCU];
    ZirkjCoefBlock* pointers[ZIRKJ_MAX_BLOCKS_IN_MCU];
    for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) pointers[b] = &scratch[b];
    int16_t diffs[ZIRKJ_MAX_BLOCKS_IN_MCU];
    if (!dcOnlyMcu(info, pointers, diffs)) return 0;
    std::memcpy(r.dcDiff, diffs, sizeof(int16_t) * info->blocksInMcu);
  }
  --e->restartsToGo;
  // The reader state at the start of the next MCU; the restart field is the caller's.
  r.streamPosition = info->stream->position;
  r.unreadMarker = info->unreadMarker;
  r.bitBuffer = e->bitBuffer;
  r.run = 0;
  r.bytesLeft = static_cast<uint16_t>(info->cursor->available);
  r.nextRestartNum = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
  r.bitsLeft = static_cast<uint8_t>(e->bitsLeft);
  r.flags = static_cast<uint8_t>((e->insufficientData ? ZIRKJ_SNAP_INSUFFICIENT : 0) | ZIRKJ_SNAP_NO_RESTART |
                                 ZIRKJ_SNAP_COMPLETE);
  std::atomic_ref<uint32_t>(info->dualCount).store(count + 1, std::memory_order_release);
  return count + 1 < info->dualCapacity ? 1 : 0;
}

DZ_EXPORT int32_t ZIRKJ_SkipMcuDual(ZirkjJpegInfo* info) {
  if (!usable(info)) return 0;
  return zirkj::skipMcuBody(info);
}

DZ_EXPORT int32_t ZIRKJ_DecodeMcu_skip_dual(ZirkjJpegInfo* info) {
  if (!usable(info)) return 0;
  meetingPointSearch(info);
  return zirkj::skipMcuBody(info);
}

DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1_dual(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  if (!usable(info)) return 0;
  ZirkjEntropySnapshot* snap = zirkj::takeSnapshot(info);
  if (snap) snap->flags |= ZIRKJ_SNAP_NO_RESTART;
  meetingPointSearch(info);
  if (!info->entropy->insufficientData && !dcOnlyMcu(info, blocks, nullptr)) return 0;
  zirkj::finishMcu(info, snap);
  return 1;
}

DZ_EXPORT int32_t ZIRKJ_DecodeMcu_1to1_dual(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  if (!usable(info)) return 0;
  if (restartDue(info) && !ZIRKJ_ProcessRestartMarker(info)) return 0;
  ZirkjEntropySnapshot* snap = zirkj::takeSnapshot(info);
  if (info->entropy->insufficientData || !zirkj::decodeFullMcu(info, blocks)) return 0;
  zirkj::finishMcu(info, snap);
  return 1;
}
