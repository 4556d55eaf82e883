// What the forms of the progressive MCU decoders share: the plain form decodes, the Scan form first
// records where the MCU's data starts in the per-scan snapshot index, the Region form first puts
// the reader back there. How an MCU is decoded is the same in all three.
#pragma once

#include <cstdint>

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/bit_reader.h"

namespace zirkj {

enum class ProgForm { Plain, Scan, Region };

// The Scan form's write: the entry of the current MCU column, the table made on first use. False
// when the table number lies outside the index or the table cannot be made.
bool writeProgSnapshot(ZirkjJpegInfo* info);
// The Region form's restore at snapshot columns: the reader, predictors, counters and EOB run from
// the entry, the stream positioned at its read position. False, with nothing of the decoder's
// state changed, when the table, row or entry is missing or the entry was never completed; false
// too when the stream cannot be read there again.
bool restoreProgSnapshot(ZirkjJpegInfo* info);

template <ProgForm F>
bool resumeForm(ZirkjJpegInfo* info) {
  if constexpr (F == ProgForm::Scan) return writeProgSnapshot(info);
  if constexpr (F == ProgForm::Region) return restoreProgSnapshot(info);
  return true;
}

// The restart step of a progressive MCU: a band's EOB run never runs on past a restart marker.
inline bool progRestart(ZirkjJpegInfo* info) {
  if (info->restartInterval == 0 || info->entropy->restartsToGo != 0) return true;
  if (!ZIRKJ_ProcessRestartMarker(info)) return false;
  info->eobRun = 0;
  return true;
}

// The scan's band and point transform, clamped to what a block and a coefficient hold.
struct ProgBand {
  uint32_t ss;
  uint32_t se;  // at most 63
  uint32_t al;  // at most 15
  explicit ProgBand(const ZirkjJpegInfo* info)
      : ss(info->scanSs), se(info->scanSe < 63 ? info->scanSe : 63), al(info->scanAl & 15) {}
};

// The blocks an MCU decoder may touch: none past the MCU's limit, and every one it names present.
inline bool mcuBlocksPresent(ZirkjCoefBlock** blocks, uint32_t count) {
  if (count > ZIRKJ_MAX_BLOCKS_IN_MCU) return false;
  for (uint32_t b = 0; b < count; ++b)
    if (!blocks || !blocks[b]) return false;
  return true;
}

// The length of an end-of-band run whose symbol has run nibble r (0..14): 2^r plus r more bits.
// False on a read error.
inline bool eobRunLength(BitReader& br, uint32_t r, uint32_t* run) {
  *run = 1u << r;
  if (r == 0) return true;
  if (!br.ensure(static_cast<int32_t>(r))) return false;
  *run += br.take(static_cast<int32_t>(r));
  return true;
}

}  // namespace zirkj
