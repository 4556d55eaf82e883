// Full-size baseline MCU decoding, MCU skipping, restart-interval jumping and entropy snapshots.
#include <cstring>

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/bit_reader.h"
#include "jpeg/entropy/zigzag.h"

using zirkj::BitReader;

namespace {

// The fast path reads without bounds checks, so the window must hold the worst case of the MCU:
// per block 64 codes of at most 17 + 15 bits, each data byte possibly stuffed, plus the
// buffer's look-ahead.
constexpr uint32_t kFastBytesPerBlock = 576;

struct McuTables {
  uint32_t count;
  const ZirkjDerivedTbl* dc[ZIRKJ_MAX_BLOCKS_IN_MCU];
  const ZirkjDerivedTbl* ac[ZIRKJ_MAX_BLOCKS_IN_MCU];
  const ZirkjSkipTbl* skip[ZIRKJ_MAX_BLOCKS_IN_MCU];
};

// Every table the MCU needs, looked up before any bit is read; false when one is missing.
bool gatherTables(const ZirkjJpegInfo* info, bool needSkip, McuTables* t) {
  const ZirkjEntropyState* e = info->entropy;
  t->count = info->blocksInMcu;
  if (t->count > ZIRKJ_MAX_BLOCKS_IN_MCU) return false;
  for (uint32_t b = 0; b < t->count; ++b) {
    t->dc[b] = e->dcTblOfBlock[b];
    t->ac[b] = e->acTblOfBlock[b];
    t->skip[b] = e->skipTblOfBlock[b];
    if (!t->dc[b] || !t->ac[b] || (needSkip && !t->skip[b])) return false;
  }
  return true;
}

// Restart step and interval jumping: 0 failed, 1 go on with this MCU, 2 the MCU is done.
int32_t restartStep(ZirkjJpegInfo* info) {
  if (info->restartInterval == 0) return 1;
  if (info->entropy->restartsToGo == 0 && !ZIRKJ_ProcessRestartMarker(info)) return 0;
  if (info->regionRole == 0 && info->regionOption == 0 && ZIRKJ_SkipMcuUsingRST(info) != 0) return 2;
  return 1;
}

// The index entry of this MCU, written with the reader state at its first bit; null when no
// index is attached, the column is between snapshot steps, or the entry lies outside the index.
ZirkjEntropySnapshot* takeSnapshot(ZirkjJpegInfo* info) {
  const uint32_t step = info->snapshotStep;
  if (!info->entropyIndex || step == 0 || info->mcuCol % step != 0) return nullptr;
  const uint32_t v = info->scanComps[0] ? info->scanComps[0]->vSamp : 1;
  const uint64_t row = static_cast<uint64_t>(info->mcuRow) * v + info->mcuRowInImcu;
  const uint32_t entry = info->mcuCol / step;
  if (row >= info->indexRows || entry >= info->snapshotsPerRow || !info->entropyIndex[row]) return nullptr;
  ZirkjEntropySnapshot* snap = &info->entropyIndex[row][entry];
  const ZirkjEntropyState* e = info->entropy;
  snap->flags |= e->insufficientData ? ZIRKJ_SNAP_INSUFFICIENT : 0;
  if (info->restartInterval == 0) snap->flags |= ZIRKJ_SNAP_NO_RESTART;
  snap->bitsLeft = static_cast<uint8_t>(e->bitsLeft);
  snap->streamPosition = info->stream->position;
  snap->bitBuffer = e->bitBuffer;
  snap->unreadMarker = info->unreadMarker;
  for (int i = 0; i < 4; ++i) snap->lastDc[i] = static_cast<int16_t>(e->lastDc[i]);
  snap->restartsToGo = static_cast<uint16_t>(e->restartsToGo);
  snap->bytesLeft = static_cast<uint16_t>(info->cursor->available);
  snap->nextRestartNum = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
  return snap;
}

void finishMcu(ZirkjJpegInfo* info, ZirkjEntropySnapshot* snap) {
  --info->entropy->restartsToGo;
  if (snap) snap->flags |= ZIRKJ_SNAP_COMPLETE;
}

template <bool kFast>
bool decodeBlocks(ZirkjJpegInfo* info, const McuTables& t, ZirkjCoefBlock** blocks, BitReader& br, int32_t* dc) {
  for (uint32_t b = 0; b < t.count; ++b) {
    int16_t* block = *blocks[b];
    int32_t s;
    if (!br.decode<kFast>(t.dc[b], &s)) return false;
    s &= 15;
    int32_t diff = 0;
    if (s) {
      if (!br.need<kFast>(s)) return false;
      diff = zirkj::extend(br.take(s), s);
    }
    int32_t& predictor = dc[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + diff);  // stays within the coefficient's range
    block[0] = static_cast<int16_t>(predictor);

    const ZirkjDerivedTbl* ac = t.ac[b];
    uint32_t last = 0;
    for (uint32_t k = 1; k < 64; ++k) {
      if (!br.decode<kFast>(ac, &s)) return false;
      const uint32_t r = static_cast<uint32_t>(s) >> 4;
      s &= 15;
      if (s) {
        k += r;
        if (!br.need<kFast>(s)) return false;
        block[zirkj::kNaturalOrder[k]] = static_cast<int16_t>(zirkj::extend(br.take(s), s));
        last = k;
      } else {
        if (r != 15) break;
        k += 15;
      }
    }
    info->lastZigzag[b] = last;
  }
  return true;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_DecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  ZirkjEntropyState* e = info->entropy;
  if (!e || !info->cursor) return 0;
  const int32_t restart = restartStep(info);
  if (restart != 1) return restart == 2 ? 1 : 0;
  ZirkjEntropySnapshot* snap = takeSnapshot(info);
  if (e->insufficientData) {
    finishMcu(info, snap);
    return 1;
  }
  McuTables t;
  if (!gatherTables(info, false, &t) || (t.count && !blocks)) return 0;

  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  bool done = false;
  if (info->restartInterval == 0 && info->unreadMarker == 0 && info->cursor->available > 0 &&
      static_cast<uint32_t>(info->cursor->available) >= t.count * kFastBytesPerBlock) {
    BitReader br(info);
    if (decodeBlocks<true>(info, t, blocks, br, dc)) {
      br.commit();
      done = true;
    } else {
      // A marker inside the MCU: decode it again on the checked path, from clean blocks.
      for (uint32_t b = 0; b < t.count; ++b) std::memset(*blocks[b], 0, sizeof(ZirkjCoefBlock));
      for (int i = 0; i < 4; ++i) dc[i] = e->lastDc[i];
    }
  }
  if (!done) {
    BitReader br(info);
    if (!decodeBlocks<false>(info, t, blocks, br, dc)) return 0;
    br.commit();
  }
  for (int i = 0; i < 4; ++i) e->lastDc[i] = dc[i];
  finishMcu(info, snap);
  return 1;
}

namespace {

// Passes over the AC codes of one block, keeping only the reader in step. 1 done, 0 read
// error, 2 a code longer than 16 bits (the MCU is then left uncommitted).
int32_t skipAc(BitReader& br, const ZirkjDerivedTbl* ac, const ZirkjSkipTbl* skip) {
  constexpr uint32_t kEnd = 0x80;
  uint32_t positions = 0;
  // One code at a time, for what a table step cannot cover.
  auto single = [&](uint32_t* advance, int32_t* valueBits) -> int32_t {
    int32_t symbol;
    br.overlong = false;
    if (!br.decode<false>(ac, &symbol)) return 0;
    if (br.overlong) return 2;
    const uint32_t r = static_cast<uint32_t>(symbol) >> 4, s = symbol & 15;
    *valueBits = static_cast<int32_t>(s);
    if (s == 0 && r < 15) {
      *advance = kEnd;
      return 1;
    }
    *advance = s ? r + 1 : 16;
    if (s && !br.need<false>(static_cast<int32_t>(s))) return 0;
    br.bits -= static_cast<int32_t>(s);
    return 1;
  };

  while (positions < 63) {
    if (br.bits <= 7 && !br.fill()) return 0;
    uint32_t entry = 0;
    if (br.bits > 7) entry = skip->entry[(br.buffer >> (br.bits - 8)) & 255];
    if (entry) {
      const uint32_t steps = entry >> 16, used = entry & 0xFFFF;
      positions += steps;
      br.bits -= static_cast<int32_t>(used);
      const uint32_t real = positions & 0x7F;
      const bool end = (positions & kEnd) != 0;
      if ((!end && real == 63) || (end && real < 62)) return 1;
      if (!end && real < 63) continue;
      // The chain ran past the block: undo it and finish one code at a time.
      positions -= steps;
      br.bits += static_cast<int32_t>(used);
      while (positions < 63) {
        uint32_t advance;
        int32_t valueBits;
        const int32_t got = single(&advance, &valueBits);
        if (got == 0) return 0;
        positions += got == 2 ? 1 : advance == kEnd ? 1 : advance;
      }
      return 1;
    }
    uint32_t advance;
    int32_t valueBits;
    const int32_t got = single(&advance, &valueBits);
    if (got != 1) return got;
    if (advance == kEnd) return 1;
    positions += advance;
    if (positions > 63) {
      br.bits += valueBits;  // only damaged data gets here
      return 1;
    }
  }
  return 1;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_SkipMcu(ZirkjJpegInfo* info) {
  ZirkjEntropyState* e = info->entropy;
  if (!e || !info->cursor) return 0;
  const int32_t restart = restartStep(info);
  if (restart != 1) return restart == 2 ? 1 : 0;
  if (e->insufficientData) {
    --e->restartsToGo;
    return 1;
  }
  McuTables t;
  if (!gatherTables(info, true, &t)) return 0;
  BitReader br(info);
  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  for (uint32_t b = 0; b < t.count; ++b) {
    int32_t s;
    if (!br.decode<false>(t.dc[b], &s)) return 0;
    s &= 15;
    int32_t diff = 0;
    if (s) {
      if (!br.ensure(s)) return 0;
      diff = zirkj::extend(br.take(s), s);
    }
    int32_t& predictor = dc[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + diff);
    const int32_t skipped = skipAc(br, t.ac[b], t.skip[b]);
    if (skipped == 0) return 0;
    if (skipped == 2) return 1;
  }
  br.commit();
  for (int i = 0; i < 4; ++i) e->lastDc[i] = dc[i];
  --e->restartsToGo;
  return 1;
}

DZ_EXPORT uint32_t ZIRKJ_SkipMcuUsingRST(ZirkjJpegInfo* info) {
  const ZirkDecInfo* context = info->decInfo;
  if (!context || !context->isChild || info->restartInterval == 0 || info->mcuHeightPx == 0) return 0;
  const uint32_t firstRow = static_cast<uint32_t>(context->regionY) / info->mcuHeightPx;
  if (info->mcuRow >= firstRow) return 0;
  const uint64_t index = static_cast<uint64_t>(info->mcusPerRow) * info->mcuRow + info->mcuCol;
  if (index % info->restartInterval != 0) return 2;
  ZIRKJ_ProcessRestartMarker(info);
  return 1;
}
