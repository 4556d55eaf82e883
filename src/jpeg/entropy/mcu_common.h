// Pieces shared by the MCU decoders: the tables of an MCU's blocks, the snapshot index entries and
// the skipping of AC codes that a decoder does not keep.
#pragma once

#include <cstdint>

#include "jpeg/entropy/bit_reader.h"
#include "jpeg/entropy/zigzag.h"

namespace zirkj {

// The entropy state's per-block table arrays, checked.
struct McuTables {
  uint32_t count;
  const ZirkjDerivedTbl* const* dc;
  const ZirkjDerivedTbl* const* ac;
  const ZirkjSkipTbl* const* skip;
  bool fast;  // every table has its fast entries
};

// Builds the skip steps of block b's AC table where the set-up left them to the first decoder
// that needs them; false when they were not left for later or there is no memory for them.
bool buildDeferredSkip(ZirkjJpegInfo* info, uint32_t b);

// Every table the MCU needs, looked up before any bit is read; false when one is missing.
template <bool kNeedSkip>
bool gatherTables(ZirkjJpegInfo* info, McuTables* t) {
  const ZirkjEntropyState* e = info->entropy;
  t->count = info->blocksInMcu;
  t->dc = e->dcTblOfBlock;
  t->ac = e->acTblOfBlock;
  t->skip = e->skipTblOfBlock;
  if (t->count > ZIRKJ_MAX_BLOCKS_IN_MCU) return false;
  uint32_t ready = 1;
  for (uint32_t b = 0; b < t->count; ++b) {
    if (!t->dc[b] || !t->ac[b] || (kNeedSkip && !t->skip[b] && !buildDeferredSkip(info, b))) return false;
    ready &= fastOf(t->dc[b]).ready & fastOf(t->ac[b]).ready;
  }
  t->fast = ready != 0;
  return true;
}

// The index entry of the current MCU: null when no index is attached, the column is between
// snapshot steps, or the entry lies outside the index.
ZirkjEntropySnapshot* snapshotEntry(const ZirkjJpegInfo* info);
// The same entry, written with the reader state at the MCU's first bit.
ZirkjEntropySnapshot* takeSnapshot(ZirkjJpegInfo* info);
// Counts the MCU against the restart interval and marks its snapshot complete.
void finishMcu(ZirkjJpegInfo* info, ZirkjEntropySnapshot* snap);

// The blocks of one full-size MCU decoded and the reader committed, with no restart step,
// snapshot or count: false, with nothing of the MCU committed, on failure.
bool decodeFullMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
// One MCU passed over (predictors kept, nothing stored) and counted, with no restart step: 1, or
// 0 on failure.
int32_t skipMcuBody(ZirkjJpegInfo* info);

// Passes over the AC codes of one block from `start` positions already consumed, keeping only the
// reader in step; a code longer than 16 bits ends the block. 1 done, 0 read error.
int32_t skipAc(BitReader& br, const ZirkjDerivedTbl* ac, const ZirkjSkipTbl* skip, uint32_t start);

// The AC coefficients of one block on the fast registers, from zig-zag position k on, while a code
// starts below `limit`: each value at its natural position. Returns where the kept codes stopped
// (64 or more when the block ended, the position after the last kept coefficient otherwise) and
// sets *last to the last position written (left alone when none was).
inline uint32_t fastAc(FastBits& fb, const ZirkjDerivedTbl* ac, int16_t* block, uint32_t limit, uint32_t* lastOut) {
  const FastHuff& fast = fastOf(ac).fast;
  uint32_t k = 1, last = *lastOut;
  const auto done = [&](uint32_t at) {
    *lastOut = last;
    return at;
  };
  while (k < limit) {
    fb.top();
    const uint32_t entry = fast.entry[fb.peek()];
    if (entry & kFastComplete) {
      k += entry >> 8 & 15;
      fb.consumeEntry(entry);
      block[kNaturalOrder[k]] = static_cast<int16_t>(static_cast<int32_t>(entry) >> 16);
      last = k++;
      continue;
    }
    const int32_t symbol = fb.symbol(ac, entry);
    const uint32_t r = static_cast<uint32_t>(symbol) >> 4, s = symbol & 15;
    if (symbol < 0) return done(64);  // a code over 16 bits ends the block, as on the checked path
    if (s) {
      k += r;
      block[kNaturalOrder[k]] = static_cast<int16_t>(extend(fb.take(static_cast<int32_t>(s)), static_cast<int32_t>(s)));
      last = k++;
    } else if (r == 15) {
      k += 16;
    } else {
      return done(64);
    }
  }
  return done(k);
}

// Passes over the AC codes of a block of which `positions` are consumed, on the fast registers.
// False, for the checked path to redo the MCU, on a code over 16 bits or one that runs past the
// block (damaged data only).
inline bool fastSkipAc(FastBits& fb, const ZirkjDerivedTbl* ac, uint32_t positions) {
  const DerivedWithFast& both = fastOf(ac);
  const FastHuff& fast = both.fast;
  const bool chained = both.skipReady;
  while (positions < 63) {
    fb.top();
    const uint32_t look = fb.peek();
    // Chained steps pass several codes per look; near the stop they go one at a time (see top()).
    const uint32_t steps = chained && fb.pad == 0 ? both.skip[look] : 0;
    if (steps && positions + (steps >> 8 & 255) < 63) {  // every code of the step inside the block
      fb.consume(steps & 255);
      if (steps & kSkipEnd) return true;
      positions += steps >> 8 & 255;
      continue;
    }
    const uint32_t entry = fast.entry[look];
    uint32_t reached;
    if (entry & kFastComplete) {
      reached = positions + (entry >> 8 & 15) + 1;
      fb.consumeEntry(entry);
    } else {
      const int32_t symbol = fb.symbol(ac, entry);
      if (symbol < 0) return false;
      const uint32_t r = static_cast<uint32_t>(symbol) >> 4, s = symbol & 15;
      if (s == 0 && r < 15) return true;
      reached = positions + (s ? r + 1 : 16);
      fb.consume(s);
    }
    if (reached > 63) return false;
    positions = reached;
  }
  return true;
}

// What a decoder keeps of each block.
struct McuPlan {
  uint32_t limit;      // AC codes that start below this zig-zag position are kept (64: every one)
  bool writeLast;      // the block's last kept position goes to the last-zig-zag array
  bool checkDc;        // a DC outside -2047..2047 fails the MCU
  bool store = true;   // false: nothing is stored, only the predictors and the reader move on
};

// One MCU on the fast registers, for any plan: true, with the reader moved on and dc updated, when
// it decoded from real bits alone. False leaves the reader and dc as they were (the blocks may hold
// part of the MCU) for the checked path, which gives the MCU's answer: at a marker or the window's
// end, a DC out of range, a code over 16 bits or a run past the block in the skipped part.
template <McuPlan P>
bool decodeMcuFast(ZirkjJpegInfo* info, const McuTables& t, ZirkjCoefBlock** blocks, BitReader& br, int32_t* dc) {
  FastBits fb(br);
  int32_t next[4] = {dc[0], dc[1], dc[2], dc[3]};
  for (uint32_t b = 0; b < t.count; ++b) {
    fb.top();
    int32_t& predictor = next[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + fb.dcDifference(t.dc[b]));  // stays in range
    uint32_t k = 1, last = 0;
    if constexpr (P.store) {
      int16_t* block = *blocks[b];
      block[0] = static_cast<int16_t>(predictor);
      if constexpr (P.checkDc) {
        if (block[0] < -2047 || block[0] > 2047) return false;
      }
      if constexpr (P.limit > 1) k = fastAc(fb, t.ac[b], block, P.limit, &last);
    }
    if constexpr (P.writeLast) info->lastZigzag[b] = last;
    if (k <= 63 && !fastSkipAc(fb, t.ac[b], k - 1)) return false;
  }
  if (!fb.real()) return false;
  fb.commit(br);
  for (int i = 0; i < 4; ++i) dc[i] = next[i];
  return true;
}

}  // namespace zirkj

namespace zirkj {

// Puts the reader back to the current MCU's snapshot: window, bit buffer, DC predictors, restart
// counter and pending marker. With `shortcut`, a reader already standing at the snapshot's bit
// keeps its bits and window. False when no complete entry exists or the window cannot be read
// again: the bit state is untouched, the MCU fails.
bool restoreSnapshot(ZirkjJpegInfo* info, bool shortcut);
// The same from a reader state held elsewhere (the hand-over between two decoders).
bool restoreReader(ZirkjJpegInfo* info, const ZirkjEntropySnapshot& snap, bool shortcut);

}  // namespace zirkj
