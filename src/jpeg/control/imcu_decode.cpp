// The coefficient controller's step: one iMCU row decoded MCU by MCU into the block run and
// inverse-transformed block by block into the current row-pointer list.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_pdecode.h"
#include "dorvazirkj_scaled.h"
#include "jpeg/control/dc_only.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/entropy/clear_blocks.h"
#include "jpeg/idct/idct_select.h"

namespace {

constexpr uint32_t kLastIdctSlot = ZIRKJ_IDCT_SLOTS - 1;
constexpr uint32_t kMaxScanComps = 4;

// Which MCU columns an iMCU decoder transforms, and where they go in the sample rows.
struct Columns {
  uint32_t first = 0;     // first MCU column transformed
  uint32_t end = 0;       // one past the last
  uint32_t shiftMcus = 0; // output columns move left by this many MCUs
};

// Zeroed blocks carry no coefficient, so the shortest kernel fits them.
void zeroBlocks(ZirkjJpegInfo* info) {
  zirkj::clearBlocks(info->coefController->blocks[0], sizeof(ZirkjCoefBlock) * info->blocksInMcu);
  std::fill_n(info->lastZigzag, info->blocksInMcu, 0u);
}

void planComponents(ZirkjJpegInfo* info, ZirkjIdctPlan plans[kMaxScanComps]) {
  for (uint32_t pos = 0; pos < info->scanCompCount; ++pos) {
    const uint8_t* range = pos == 0 ? info->rangeLimitLuma : info->rangeLimitChroma;
    const int32_t* multipliers = info->scanComps[pos]->multiplier;
    // A component with the range table and multipliers of an earlier one (the chroma pair, as a
    // rule) takes its prepared plan.
    const ZirkjIdctPlan* same = nullptr;
    for (uint32_t e = 0; e < pos && !same && range && multipliers; ++e) {
      if (plans[e].range == range + 128 && plans[e].multipliers &&
          std::memcmp(plans[e].multipliers, multipliers, 64 * sizeof(int32_t)) == 0)
        same = &plans[e];
    }
    if (same) {
      plans[pos] = *same;
      plans[pos].multipliers = multipliers;
    } else if (const ZirkjIdctPlan* kept = zirkjKeptIdctPlan(info, pos, range, multipliers)) {
      plans[pos] = *kept;
    } else {
      zirkjIdctPlanFor(range, multipliers, &plans[pos]);
      zirkjKeepIdctPlan(info, pos, plans[pos]);
    }
  }
}

// Inverse DCT of the MCU at column col of MCU row mcuRow inside the iMCU row.
void transformMcu(ZirkjJpegInfo* info, uint8_t*** rows, uint32_t mcuRow, uint32_t col, const Columns& cols,
                  const ZirkjIdctPlan* plans) {
  ZirkjCoefController* cc = info->coefController;
  // At full size the accurate transform runs on vector lanes and takes its short forms: a block of
  // DC alone is flat, one whose coefficients lie in the top-left corner needs half of each pass.
  const bool sparseBlocks = info->scaleMode == ZIRKJ_SCALE_FULL && !info->compIdctScale;
  const bool lastImcuRow = info->imcuRowIn + 1 >= info->imcuRows;
  uint32_t block = 0;
  for (uint32_t pos = 0; pos < info->scanCompCount; ++pos) {
    const ZirkjComponentInfo* c = info->scanComps[pos];
    const ZirkjIdctPlan& plan = plans[pos];
    const uint32_t useful = col + 1 == info->mcusPerRow ? c->lastColWidth : c->mcuWidth;
    const uint32_t column0 = (col - cols.shiftMcus) * c->mcuSampleWidth;
    uint8_t** compRows = rows[c->index];
    for (uint32_t y = 0; y < c->mcuHeight; ++y, block += c->mcuWidth) {
      if (lastImcuRow && y >= c->lastRowHeight) continue;
      uint8_t** out = compRows + 8 * (mcuRow * c->mcuHeight + y);
      uint32_t column = column0;
      for (uint32_t x = 0; x < useful; ++x, column += 8) {
        const uint32_t b = block + x;
        const uint32_t last = info->lastZigzag[b];
        const int16_t* coefs = *cc->blocks[b];
        const ZirkjIdctFunc kernel = info->idctFuncs[std::min(last, kLastIdctSlot)];
        if (sparseBlocks && kernel == ZIRKJ_DoIdct_islow) {
          zirkjIdctIslowPlanned(plan, coefs, out, column, last);
          continue;
        }
        kernel(plan.range, c->multiplier, coefs, out, column);
      }
    }
  }
}


// One body for the full-width and row-range decoders.
int32_t decodeImcuRow(ZirkjJpegInfo* info, uint8_t*** rows, const Columns& cols) {
  ZirkjCoefController* cc = info->coefController;
  const ZirkDecInfo* ctx = info->decInfo;
  if (!cc || !cc->blocks[0] || info->blocksInMcu == 0) return ZIRKJ_DATA_END;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;  // nothing is left to decode

  // Rows above the region are passed over but the one just above it, decoded and transformed for
  // the upsampler's context rows; past its bottom nothing is decoded.
  const int64_t regionY = ctx ? ctx->regionY : 0;
  const int64_t regionBottom = ctx ? regionY + ctx->regionHeight : INT64_MAX;
  const int64_t t = info->mcuHeightPx;
  const uint32_t imcuRow = info->mainController ? info->mainController->imcuRowCounter : info->imcuRowIn;
  const bool skipping = regionY != 0 && regionY / t > int64_t{imcuRow} + 1;
  if (info->decodedRows > 0) {
    const int64_t m = int64_t{info->outputRowsDone} * info->outHeightUnrotated / info->decodedRows;
    if (ctx && m > regionBottom) return ZIRKJ_LAST_ROW;
  }
  const bool transform = info->outputRowsDone >= std::max<int64_t>(0, t * ((regionY - t) / t));
  const bool nearBottom = int64_t{info->decodedRows} - info->outputRowsDone <= 15;

  ZirkjIdctPlan plans[kMaxScanComps];
  if (transform && !skipping) planComponents(info, plans);
  cc->resumeMcuCol = 0;
  for (uint32_t mcuRow = cc->resumeMcuRow; mcuRow < cc->mcuRowsInImcu; ++mcuRow) {
    for (uint32_t col = cols.first; col < cols.end; ++col) {
      info->mcuCol = col;
      info->mcuRowInImcu = mcuRow;
      zeroBlocks(info);
      const int32_t ok = skipping ? ZIRKJ_SkipMcu(info) : ZIRKJ_DecodeMcu(info, cc->blocks);
      if (!ok) {
        // Data that ends within the last rows leaves flat blocks there; earlier it is an error.
        if (!nearBottom) {
          cc->resumeMcuRow = mcuRow;
          cc->resumeMcuCol = col;
          return ZIRKJ_DATA_END;
        }
        zeroBlocks(info);
      }
      if (transform && !skipping) transformMcu(info, rows, mcuRow, col, cols, plans);
    }
  }
  return zirkj::advanceImcuRow(info);
}

}  // namespace

namespace zirkj {

int32_t advanceImcuRow(ZirkjJpegInfo* info) {
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  ++info->mcuRow;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  ZIRKJ_SetupiMcu(info);
  return ZIRKJ_ROW_DONE;
}

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_GetGCD(int32_t a, int32_t b) {
  // In 64 bits, so that INT32_MIN has a magnitude.
  int64_t x = a < 0 ? -int64_t{a} : a, y = b < 0 ? -int64_t{b} : b;
  while (y != 0) {
    const int64_t r = x % y;
    x = y;
    y = r;
  }
  return static_cast<int32_t>(x);
}

DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  Columns cols;
  cols.end = info->mcusPerRow;
  return decodeImcuRow(info, rows, cols);
}

// The row range of a two-thread half: only the MCU columns that cover the wanted columns, written
// from the left edge of the sample rows.
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  const ZirkDecInfo* ctx = info->decInfo;
  if (ctx && ctx->threadRole != 0) {
    const int32_t handOver = ZIRKJ_LookUpOtherThread(info);
    // A row before the hand-over point is never read: the reader is taken there.
    if (handOver == 303 && info->imcuRowIn < info->imcuRows) return zirkj::advanceImcuRow(info);
    if (handOver == ZIRKJ_DATA_END) return ZIRKJ_DATA_END;
  }
  Columns cols;
  cols.end = info->mcusPerRow;
  if (ctx && info->mcuWidthPx && info->outputWidth > 0) {
    const uint64_t x = static_cast<uint64_t>(std::max(ctx->regionX, 0));
    const uint64_t w = static_cast<uint64_t>(std::max(ctx->regionWidth, 0));
    cols.first = static_cast<uint32_t>(x / info->mcuWidthPx) & ~3u;
    const uint64_t endSample = uint64_t{info->imageWidth} * (x + w) / static_cast<uint64_t>(info->outputWidth);
    const uint64_t endCol = (endSample + info->mcuWidthPx - 1) / info->mcuWidthPx;
    cols.end = static_cast<uint32_t>(std::min<uint64_t>(endCol, info->mcusPerRow));
    cols.first = std::min(cols.first, cols.end);
    cols.shiftMcus = cols.first;
  }
  const int32_t result = decodeImcuRow(info, rows, cols);
  if (result != ZIRKJ_DATA_END) info->coefController->resumeMcuCol = cols.first;
  return result;
}

namespace {

// The argument sets of the generic and row-range scaled decoders.
struct ScaledArgs {
  ZirkjMcuDecodeFunc decode, edge;
  ZirkjIdctIndexPickFunc index;
  ZirkjIdctKernelPickFunc kernel;
  int32_t outputBlock, rowShift, blockStep, alignMask;
  bool clear;  // the MCU's blocks are zeroed before each MCU
};
constexpr ScaledArgs kHalfArgs{ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_2to1, ZIRKJ_GetDctMethodIndex,
                               ZIRKJ_GetDctMethod2to1, 4, 2, 4, -8, true};
constexpr ScaledArgs kQuarterArgs{ZIRKJ_DecodeMcu_4to1, ZIRKJ_DecodeMcu_4to1, ZIRKJ_GetDctMethodIndexFirst,
                                  ZIRKJ_GetDctMethod4to1, 2, 1, 2, -4, true};
constexpr ScaledArgs kEighthArgs{ZIRKJ_DecodeMcu_8to1, ZIRKJ_DecodeMcu_8to1Region, ZIRKJ_GetDctMethodIndexFirst,
                                 ZIRKJ_GetDctMethod8to1, 1, 1, 1, -2, false};
// A progressive DC-only scan at 1/8: the combined first-scan decoder, DC kernels only.
constexpr ScaledArgs kProgressiveDcArgs{ZIRKJ_ProgDecodeMcu, ZIRKJ_ProgDecodeMcu, ZIRKJ_GetDctMethodIndexFirst,
                                        ZIRKJ_GetDctMethod8to1, 1, 1, 1, -2, true};
constexpr ScaledArgs kThreeEighthsArgs{ZIRKJ_DecodeMcu_8to3, ZIRKJ_DecodeMcu_8to3, ZIRKJ_GetDctMethodIndexFirst,
                                       ZIRKJ_GetDctMethod8to3, 3, 1, 3, -2, true};

int32_t runScaled(ZirkjPartialImcuDecodeFunc decoder, ZirkjJpegInfo* info, uint8_t*** rows, const ScaledArgs& a) {
  if (!decoder) return ZIRKJ_FAIL;
  return decoder(info, rows, a.decode, a.edge, a.index, a.kernel, 8, a.outputBlock, a.rowShift, a.blockStep,
                 a.alignMask, a.clear ? static_cast<int32_t>(info->blocksInMcu) * 128 : 0);
}

bool threeEighths(const ZirkjJpegInfo* info) { return info->scaleMode == 3 && info->threeEighthsNum == 3; }

// The scaled members leave the iMCU counters to their dispatcher.
int32_t advanceScaled(ZirkjJpegInfo* info, int32_t result) {
  if (result != ZIRKJ_ROW_DONE) return result;
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  ZIRKJ_SetupiMcu(info);
  return ZIRKJ_ROW_DONE;
}

}  // namespace

// The scaled decoders: each scale mode has its member in the coefficient controller's slots, 3/8
// the generic decoder, 1/16 to 1/64 the DC-only decoders; a mode whose decoder is not part of the
// build fails.
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  ZirkjCoefController* cc = info->coefController;
  const uint32_t mode = info->scaleMode;
  if (mode == 0 || mode > 6 || !cc) return ZIRKJ_FAIL;
  if (mode >= 4) {
    // Only scans with AC codes reach the DC-only scales (progressive frames stop at 1/8).
    if (info->scanSe == 0) return ZIRKJ_FAIL;
    return advanceScaled(info, zirkj::dcOnlyDecoder(info)(info, rows, static_cast<int32_t>(mode)));
  }
  if (mode == ZIRKJ_SCALE_EIGHTH && info->scanSe == 0)
    return advanceScaled(info, runScaled(ZIRKJ_DecodeSingleiMcuResizeNto1, info, rows, kProgressiveDcArgs));
  if (threeEighths(info))
    return advanceScaled(info, runScaled(ZIRKJ_DecodeSingleiMcuResizeNto1, info, rows, kThreeEighthsArgs));
  if (!cc->decodeImcu) return ZIRKJ_FAIL;
  return advanceScaled(info, cc->decodeImcu(info, rows, static_cast<int32_t>(mode)));
}

DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  ZirkjCoefController* cc = info->coefController;
  if (cc && info->scaleMode >= 4 && info->scaleMode <= 6) {
    // One call takes a row group from every 2^(mode - 3)th iMCU row, each resumed from its own
    // snapshot: the counters follow the rows it passed, the driver adding the last one.
    const int32_t result = ZIRKJ_RegionDecodeSingleiMcuResizeMore16(info, rows, static_cast<int32_t>(info->scaleMode));
    if (result == ZIRKJ_FAIL || result == ZIRKJ_DATA_END) return result;
    const uint32_t next = std::min(std::max(info->mcuRow, info->imcuRowIn + 1), info->imcuRows);
    info->imcuRowIn = info->imcuRowOut = next;
    if (info->mainController && next > 0) info->mainController->imcuRowCounter = next - 1;
    if (next >= info->imcuRows) return ZIRKJ_LAST_ROW;
    ZIRKJ_SetupiMcu(info);
    return ZIRKJ_ROW_DONE;
  }
  if (!cc || !cc->decodeImcu) return ZIRKJ_FAIL;
  // Data that ends (or fails) with rows still wanted fails the region, as it fails the whole
  // decode: the rows it left would be whatever the buffers held before.
  const int32_t result = cc->decodeImcu(info, rows, static_cast<int32_t>(info->scaleMode));
  if (result == ZIRKJ_DATA_END || result == ZIRKJ_FAIL) return result;
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  ZIRKJ_SetupiMcu(info);
  return ZIRKJ_ROW_DONE;
}

DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  ZirkjCoefController* cc = info->coefController;
  const uint32_t mode = info->scaleMode;
  if (!cc || mode == 0 || mode > 6 || (mode >= 3 && info->scanSe == 0)) return ZIRKJ_FAIL;
  if (mode >= 4) {
    // A child without a sample size takes the scale's own.
    if (info->decInfo && info->decInfo->sampleSize == 0) info->decInfo->sampleSize = 1 << mode;
    return advanceScaled(info, runScaled(ZIRKJ_PartialDecodeSingleiMcuResizeMore16, info, rows, kEighthArgs));
  }
  if (threeEighths(info))
    return advanceScaled(info, runScaled(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, info, rows, kThreeEighthsArgs));
  const ScaledArgs& args = mode == 1 ? kHalfArgs : mode == 2 ? kQuarterArgs : kEighthArgs;
  return advanceScaled(info, runScaled(cc->decodePartialImcu, info, rows, args));
}
