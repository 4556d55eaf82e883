// Refinement scans of progressive JPEGs: one more bit, bit Al, of coefficients that earlier scans
// sent coarser. DC scans send it raw for every block; AC scans send a correction bit for every
// coefficient already non-zero and place new coefficients of magnitude 2^Al, with end-of-band runs
// as in first scans. One body serves the DC, AC and combined decoders in every form.
#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/prog_forms.h"
#include "jpeg/entropy/zigzag.h"

namespace {

using zirkj::BitReader;
using zirkj::ProgBand;
using zirkj::ProgForm;

// What a decoder refines: the DC of every block, the band of the first block, or every block's DC
// or band as Ss says.
enum class Part { Dc, Ac, Both };

// The coefficients a block's refinement made non-zero, taken back when the MCU fails. Each sits at
// its own zig-zag position of the band, so there are at most 64.
struct Placed {
  uint8_t at[64];
  uint32_t count = 0;

  void add(uint8_t position) {
    if (count < 64) at[count++] = position;
  }
  void takeBack(int16_t* block) {
    while (count > 0) block[at[--count]] = 0;
  }
};

// The correction bit of a coefficient with history: a 1 grows its magnitude by p1 unless that bit
// is already set. False on a read error.
bool correct(BitReader& br, int16_t* c, int32_t p1) {
  if (!br.ensure(1)) return false;
  if (br.take(1) && (*c & p1) == 0) *c = static_cast<int16_t>(*c + (*c >= 0 ? p1 : -p1));
  return true;
}

// The band Ss..Se of one block, carrying the scan's end-of-band run. False on a read error.
bool refineBand(BitReader& br, const ZirkjDerivedTbl* ac, int16_t* block, const ProgBand& band, uint32_t* eobRun,
                Placed* placed) {
  const int32_t p1 = 1 << band.al;
  uint32_t k = band.ss;
  if (*eobRun == 0) {
    for (; k <= band.se; ++k) {
      int32_t symbol;
      if (!br.decode(ac, &symbol)) return false;  // a code over 16 bits reads as 0: a run of 1
      uint32_t r = static_cast<uint32_t>(symbol) >> 4;
      int32_t value = 0;
      if ((symbol & 15) != 0) {
        // Any size places one coefficient of magnitude p1, its sign in the next bit.
        if (!br.ensure(1)) return false;
        value = br.take(1) ? p1 : -p1;
      } else if (r != 15) {
        if (!zirkj::eobRunLength(br, r, eobRun)) return false;
        break;
      }
      // Coefficients with history each take a correction bit; r zero ones are passed over, and the
      // next zero one is where the new value goes.
      for (; k <= band.se; ++k) {
        int16_t* c = &block[zirkj::kNaturalOrder[k]];
        if (*c != 0) {
          if (!correct(br, c, p1)) return false;
        } else if (r-- == 0) {
          break;
        }
      }
      if (value != 0) {
        if (k > band.se) break;  // damaged: no zero coefficient is left in the band for it
        const uint8_t position = zirkj::kNaturalOrder[k];
        block[position] = static_cast<int16_t>(value);
        placed->add(position);
      }
    }
  }
  if (*eobRun > 0) {
    // Inside an end-of-band run only coefficients with history are refined.
    for (; k <= band.se; ++k) {
      int16_t* c = &block[zirkj::kNaturalOrder[k]];
      if (*c != 0 && !correct(br, c, p1)) return false;
    }
    --*eobRun;
  }
  return true;
}

template <Part P, ProgForm F>
int32_t decodeRefine(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  if (!info || !info->entropy || !info->cursor || !info->stream) return 0;
  if (!zirkj::resumeForm<F>(info) || !zirkj::progRestart(info)) return 0;
  ZirkjEntropyState* e = info->entropy;
  // Past a marker DC refinement reads zeros, which change nothing; it does not test the flag.
  if (P != Part::Dc && e->insufficientData) {
    --e->restartsToGo;
    return 1;
  }
  const uint32_t count = P == Part::Ac ? (info->blocksInMcu > 0 ? 1 : 0) : info->blocksInMcu;
  if (!zirkj::mcuBlocksPresent(blocks, count)) return 0;
  const ProgBand band(info);
  const int32_t p1 = 1 << band.al;

  BitReader br(info);
  for (uint32_t b = 0; b < count; ++b) {
    int16_t* block = *blocks[b];
    Placed placed;
    if (P == Part::Dc || (P == Part::Both && band.ss == 0)) {
      if (!br.ensure(1)) return 0;
      if (br.take(1)) block[0] = static_cast<int16_t>(block[0] | p1);
    } else {
      const ZirkjDerivedTbl* ac = e->acTblOfBlock[b];
      if (!ac) return 0;
      if (!refineBand(br, ac, block, band, &info->eobRun, &placed)) {
        placed.takeBack(block);
        return 0;
      }
    }
    if (br.pastEnd()) {
      placed.takeBack(block);
      return 0;
    }
    if constexpr (P == Part::Both) br.commit();  // the combined decoder keeps every block it finished
  }
  br.commit();
  --e->restartsToGo;
  return 1;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Dc, ProgForm::Plain>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DCScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Dc, ProgForm::Scan>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DCRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Dc, ProgForm::Region>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_AC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Ac, ProgForm::Plain>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_ACScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Ac, ProgForm::Scan>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_ACRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Ac, ProgForm::Region>(info, blocks);
}
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  return decodeRefine<Part::Both, ProgForm::Plain>(info, blocks);
}
