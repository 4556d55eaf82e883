// First scans of progressive JPEGs: DC differences from per-component predictors, and bands of AC
// coefficients with end-of-band runs that cover following blocks, both sent with their low Al bits
// dropped. One body serves the DC, AC and combined decoders in every form.
#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/prog_forms.h"
#include "jpeg/entropy/zigzag.h"

namespace {

using zirkj::BitReader;
using zirkj::ProgBand;
using zirkj::ProgForm;

// What a decoder reads of each block: the DC, an AC band, or the DC when the band starts at 0 and
// then the rest of the band.
enum class Part { Dc, Ac, Both };

int16_t pointTransformed(int32_t value, uint32_t al) {
  return static_cast<int16_t>(static_cast<uint32_t>(value) << al);
}

// The coefficients k..Se of one block. *run is the end-of-band run that ended the band, counting
// this block, or 0 when the band ran to its end. False on a read error.
bool firstBand(BitReader& br, const ZirkjDerivedTbl* ac, int16_t* block, uint32_t k, const ProgBand& band,
               uint32_t* run) {
  *run = 0;
  while (k <= band.se) {
    int32_t symbol;
    if (!br.decode(ac, &symbol)) return false;  // a code over 16 bits reads as 0: a run of 1
    const uint32_t r = static_cast<uint32_t>(symbol) >> 4, s = symbol & 15;
    if (s != 0) {
      k += r;
      if (!br.ensure(static_cast<int32_t>(s))) return false;
      const int32_t value = zirkj::extend(br.take(static_cast<int32_t>(s)), static_cast<int32_t>(s));
      // A run past the band (damaged data) ends it: the value belongs to none of its coefficients.
      if (k > band.se) return true;
      block[zirkj::kNaturalOrder[k]] = pointTransformed(value, band.al);
      ++k;
    } else if (r == 15) {
      k += 16;
    } else {
      return zirkj::eobRunLength(br, r, run);
    }
  }
  return true;
}

template <Part P, ProgForm F>
int32_t decodeFirst(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  const zirkj::McuStart start = zirkj::startMcu<F>(info, true);
  if (start != zirkj::McuStart::Decode) return start == zirkj::McuStart::Done ? 1 : 0;
  ZirkjEntropyState* e = info->entropy;
  const uint32_t count = info->blocksInMcu;
  if (!zirkj::mcuBlocksPresent(blocks, count)) return 0;
  const ProgBand band(info);
  uint32_t b = 0;
  if constexpr (P != Part::Dc) {
    // Blocks that an end-of-band run still covers have nothing in this band.
    const uint32_t carried = info->eobRun;
    if (carried >= count) {
      info->eobRun = carried - count;
      --e->restartsToGo;
      return 1;
    }
    info->eobRun = 0;
    b = carried;
  }

  BitReader br(info);
  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  for (; b < count; ++b) {
    int16_t* block = *blocks[b];
    uint32_t k = band.ss;
    if (P == Part::Dc || (P == Part::Both && band.ss == 0)) {
      const ZirkjDerivedTbl* tbl = e->dcTblOfBlock[b];
      int32_t diff;
      if (!tbl || !br.dcDifference(tbl, &diff)) return 0;
      int32_t& predictor = dc[info->mcuMembership[b] & 3];
      // 16 bits hold every coefficient the predictor can still reach after the shift.
      predictor = static_cast<int16_t>(predictor + diff);
      block[0] = pointTransformed(predictor, band.al);
      k = 1;
    }
    if (P == Part::Dc || k > band.se) continue;
    const ZirkjDerivedTbl* ac = e->acTblOfBlock[b];
    uint32_t run;
    if (!ac || !firstBand(br, ac, block, k, band, &run)) return 0;
    if (run == 0) continue;
    // The run covers this block and the next run - 1 blocks of the scan.
    if (run < count - b) {
      b += run - 1;
    } else {
      info->eobRun = b + run - count;
      break;
    }
  }
  if (br.pastEnd()) return 0;
  br.commitMcu(dc);
  return 1;
}

}  // namespace

ZIRKJ_PROG_FAMILY(ZIRKJ_ProgDecodeMcu, decodeFirst)
