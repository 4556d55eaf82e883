// MCU decoders of the reduced scales: only the coefficients at the start of the zig-zag order that
// the reduced inverse transforms read are decoded; the rest of each block is passed over with the
// skip table. One body serves every scale and both the plain and the region-resuming forms.

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/clear_blocks.h"
#include "jpeg/entropy/mcu_common.h"
#include "jpeg/entropy/zigzag.h"

namespace {

using zirkj::BitReader;

using Scale = zirkj::McuPlan;

constexpr Scale kHalf{19, true, false};
constexpr Scale kQuarter{5, false, false};
constexpr Scale kEighth{1, false, true};
constexpr Scale kEighthRegion{1, false, false};
constexpr Scale kThreeEighths{9, false, false};

enum class Resume {
  None,        // writes snapshots when an index is attached
  Region,      // restores the snapshot at snapshot columns
  HalfRegion,  // as Region, keeping a reader that already stands at the snapshot's bit
  ByRole,      // restores with a region role, else writes
};

// Decodes one block's DC and kept AC coefficients and passes over the rest. 1 done, 0 read error;
// *dcOutOfRange set where the scale checks the DC.
template <Scale S>
int32_t decodeBlock(ZirkjJpegInfo* info, const zirkj::McuTables& t, uint32_t b, int16_t* block, BitReader& br,
                    bool* dcOutOfRange) {
  int32_t s, diff;
  if (!br.quickDcDifference(t.dc[b], &diff) && !br.dcDifference(t.dc[b], &diff)) return 0;
  int32_t& predictor = info->entropy->lastDc[info->mcuMembership[b] & 3];
  predictor = static_cast<int16_t>(predictor + diff);
  block[0] = static_cast<int16_t>(predictor);
  if constexpr (S.checkDc) {
    if (block[0] < -2047 || block[0] > 2047) *dcOutOfRange = true;
  }

  uint32_t k = 1, last = 0;
  bool ended = false;
  while (k < S.limit) {
    br.overlong = false;
    if (!br.decode(t.ac[b], &s)) return 0;
    const uint32_t r = static_cast<uint32_t>(s) >> 4;
    s &= 15;
    if (br.overlong || (s == 0 && r < 15)) {
      ended = true;
      break;
    }
    if (s == 0) {
      k += 16;
      continue;
    }
    k += r;
    if (!br.ensure(s)) return 0;
    block[zirkj::kNaturalOrder[k]] = static_cast<int16_t>(zirkj::extend(br.take(s), s));
    last = k++;
  }
  if constexpr (S.writeLast) info->lastZigzag[b] = last;
  if (ended || k > 63) return 1;
  return zirkj::skipAc(br, t.ac[b], t.skip[b], k - 1);
}

template <Scale S, Resume R>
int32_t decodeScaled(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  ZirkjEntropyState* e = info->entropy;
  if (!e || !info->cursor || !info->stream) return 0;
  const uint32_t step = info->snapshotStep;
  const bool atSnapshot = step == 0 || info->mcuCol % step == 0;
  bool restore = false;
  if constexpr (R == Resume::Region || R == Resume::HalfRegion) restore = atSnapshot;
  if constexpr (R == Resume::ByRole) restore = info->regionRole != 0 && atSnapshot;

  ZirkjEntropySnapshot* snap = nullptr;
  if (restore) {
    // The snapshot was taken after its MCU's restart step.
    if (!zirkj::restoreSnapshot(info, R == Resume::HalfRegion)) return 0;
  } else {
    if (info->restartInterval != 0 && e->restartsToGo == 0 && !ZIRKJ_ProcessRestartMarker(info)) return 0;
    if (R == Resume::None || (R == Resume::ByRole && info->regionRole == 0)) snap = zirkj::takeSnapshot(info);
  }
  if (e->insufficientData) {
    // Past the data's end an MCU is flat. The 1/8 rows do not clear their blocks (each MCU writes
    // its DCs), so the previous MCU's would stand in: one that depends on where decoding began,
    // which a region row and the whole row do not share.
    if (blocks)
      for (uint32_t b = 0; b < info->blocksInMcu && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b)
        if (blocks[b]) (*blocks[b])[0] = 0;
    zirkj::finishMcu(info, snap);
    return 1;
  }
  zirkj::McuTables t;
  if (!zirkj::gatherTables<true>(info, &t) || (t.count && !blocks)) return 0;
  BitReader br(info);
  bool dcOutOfRange = false;
  const bool fast = t.fast && zirkj::FastBits::chosen(br);
  if (!fast || !zirkj::decodeMcuFast<S>(info, t, blocks, br, e->lastDc)) {
    // Decoded (again) on the checked path, from clean blocks. A DC out of range fails the MCU
    // only after its data is passed: left uncommitted, the next MCU would read the same bits
    // again, or, where a window was refilled meanwhile, other bytes than a memory stream gives.
    if (fast)
      for (uint32_t b = 0; b < t.count; ++b) zirkj::clearBlocks(blocks[b], sizeof(ZirkjCoefBlock));
    for (uint32_t b = 0; b < t.count; ++b)
      if (!decodeBlock<S>(info, t, b, *blocks[b], br, &dcOutOfRange)) return 0;
    if (br.pastEnd()) return 0;
  }
  br.commit();
  zirkj::finishMcu(info, snap);
  return dcOutOfRange ? 0 : 1;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_DecodeMcu_2to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kHalf, Resume::None>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_2to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kHalf, Resume::HalfRegion>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_4to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kQuarter, Resume::None>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_4to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kQuarter, Resume::Region>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kEighth, Resume::None>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kEighthRegion, Resume::Region>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to3(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeScaled<kThreeEighths, Resume::ByRole>(info, blocks);
}
