// Pieces shared by the MCU decoders: the tables of an MCU's blocks, the snapshot index entries and
// the skipping of AC codes that a decoder does not keep.
#pragma once

#include <cstdint>

#include "jpeg/entropy/bit_reader.h"

namespace zirkj {

struct McuTables {
  uint32_t count;
  const ZirkjDerivedTbl* dc[ZIRKJ_MAX_BLOCKS_IN_MCU];
  const ZirkjDerivedTbl* ac[ZIRKJ_MAX_BLOCKS_IN_MCU];
  const ZirkjSkipTbl* skip[ZIRKJ_MAX_BLOCKS_IN_MCU];
};

// Every table the MCU needs, looked up before any bit is read; false when one is missing.
bool gatherTables(const ZirkjJpegInfo* info, bool needSkip, McuTables* t);

// The index entry of the current MCU: null when no index is attached, the column is between
// snapshot steps, or the entry lies outside the index.
ZirkjEntropySnapshot* snapshotEntry(const ZirkjJpegInfo* info);
// The same entry, written with the reader state at the MCU's first bit.
ZirkjEntropySnapshot* takeSnapshot(ZirkjJpegInfo* info);
// Counts the MCU against the restart interval and marks its snapshot complete.
void finishMcu(ZirkjJpegInfo* info, ZirkjEntropySnapshot* snap);

// Passes over the AC codes of one block from `start` positions already consumed, keeping only the
// reader in step; a code longer than 16 bits ends the block. 1 done, 0 read error.
int32_t skipAc(BitReader& br, const ZirkjDerivedTbl* ac, const ZirkjSkipTbl* skip, uint32_t start);

}  // namespace zirkj

namespace zirkj {

// Puts the reader back to the current MCU's snapshot: window, bit buffer, DC predictors, restart
// counter and pending marker. With `shortcut`, a reader already standing at the snapshot's bit
// keeps its bits and window. False, with the reader untouched, when no complete entry exists or
// the window cannot be read again.
bool restoreSnapshot(ZirkjJpegInfo* info, bool shortcut);

}  // namespace zirkj
