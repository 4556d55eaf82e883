// The DC-only scales 1/16, 1/32 and 1/64: every block is entropy-decoded for its DC alone and the
// DC becomes one sample through the range limit, with no inverse transform. Two bodies serve all
// members: thinning (MCUs and iMCU rows dropped), over the whole width, a region's columns or a
// thread's row range; and averaging (each block position over a group of MCUs) for the
// three-component layouts.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_dc_only.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_scaled.h"
#include "jpeg/control/dc_only.h"
#include "jpeg/control/region_window.h"

namespace {

constexpr uint32_t kMaxBlocks = ZIRKJ_MAX_BLOCKS_IN_MCU;

// Where the samples of one scan component go.
struct Target {
  uint8_t** rows = nullptr;
  const uint8_t* range = nullptr;
  int64_t q0 = 0;          // the DC quantizer
  uint64_t first = 0;      // output columns before this are not written (window)
  uint64_t end = 0;        // nor from this on (window or the component's width)
  uint32_t mcuWidth = 1;   // blocks
  uint32_t mcuHeight = 1;  // blocks
  uint32_t lastColWidth = 1;
};

// One block of the MCU: its scan component and its place inside the component's part of the MCU.
struct BlockPlace {
  uint8_t comp, y, x;
};

struct Layout {
  Target target[4];
  BlockPlace block[kMaxBlocks];
  uint32_t blocks = 0;
  uint32_t comps = 0;
};

// The sample of a DC value or DC average a: centred (q0 x a) / 8, floored, through the range limit.
inline uint8_t dcSample(const Target& t, int32_t a) {
  return t.range[static_cast<uint64_t>((t.q0 * a) >> 3) & 0x3FF];
}

inline void put(const Target& t, uint32_t row, uint64_t column, int32_t a) {
  // Samples of a last MCU wider than the component's output fall past it: dropped.
  if (column < t.first || column >= t.end) return;
  t.rows[row][column - t.first] = dcSample(t, a);
}

// The component's samples per row at this scale: its own width, else derived from its blocks.
uint64_t outputWidth(const ZirkjComponentInfo* c, uint32_t scale) {
  const uint64_t round = (uint64_t{1} << scale) - 1;
  if (c->scaledWidthInSamples) return c->scaledWidthInSamples;
  if (c->widthInSamples) return (c->widthInSamples + round) >> scale;
  return (uint64_t{c->widthInBlocks} * 8 + round) >> scale;
}

// The layout of the scan's MCU; false for a state these decoders cannot serve.
bool makeLayout(const ZirkjJpegInfo* info, uint8_t*** rows, Layout* l) {
  const ZirkjCoefController* cc = info->coefController;
  if (!rows || !cc || !cc->blocks[0] || !info->entropy || !info->rangeLimitLuma || !info->rangeLimitChroma ||
      info->mcuHeightPx == 0 || info->mcuWidthPx == 0 || info->mcusPerRow == 0 || info->scanCompCount == 0 ||
      info->scanCompCount > 4 || info->scaleMode > 6)
    return false;
  l->comps = info->scanCompCount;
  for (uint32_t i = 0; i < l->comps; ++i) {
    const ZirkjComponentInfo* c = info->scanComps[i];
    if (!c || !c->multiplier || !rows[c->index & 3] || c->mcuWidth == 0 || c->mcuHeight == 0) return false;
    Target& t = l->target[i];
    t.rows = rows[c->index & 3];
    t.range = (i == 0 ? info->rangeLimitLuma : info->rangeLimitChroma) + 128;
    t.q0 = c->multiplier[0];
    t.end = outputWidth(c, info->scaleMode);
    t.mcuWidth = c->mcuWidth;
    t.mcuHeight = c->mcuHeight;
    t.lastColWidth = std::min(c->lastColWidth ? c->lastColWidth : c->mcuWidth, c->mcuWidth);
    for (uint32_t y = 0; y < c->mcuHeight; ++y)
      for (uint32_t x = 0; x < c->mcuWidth; ++x) {
        if (l->blocks >= kMaxBlocks) return false;
        l->block[l->blocks++] = {static_cast<uint8_t>(i), static_cast<uint8_t>(y), static_cast<uint8_t>(x)};
      }
  }
  return l->blocks == info->blocksInMcu;
}

// What every member decides before its first MCU.
struct Rows {
  bool stop = false;     // return `status` at once
  int32_t status = 0;
  bool skip = false;     // rows above the region: MCUs only passed over
  bool write = true;     // samples are written
};

int64_t regionTop(const ZirkjJpegInfo* info) { return info->decInfo ? std::max(info->decInfo->regionY, 0) : 0; }
int64_t regionBottom(const ZirkjJpegInfo* info) {
  const ZirkDecInfo* c = info->decInfo;
  return c ? int64_t{std::max(c->regionY, 0)} + std::max(c->regionHeight, 0) : INT64_MAX;
}

// The output row the rows done so far map to.
int64_t mappedRow(const ZirkjJpegInfo* info) {
  if (info->decodedRows <= 0) return info->outputRowsDone;
  return int64_t{info->outputRowsDone} * std::max(info->outHeightUnrotated, 0) / info->decodedRows;
}

Rows wantedRows(const ZirkjJpegInfo* info) {
  Rows r;
  if (mappedRow(info) > regionBottom(info)) {
    r.stop = true;
    r.status = ZIRKJ_LAST_ROW;
    return r;
  }
  const int64_t y = regionTop(info);
  const int64_t top = y / info->mcuHeightPx;
  const uint64_t counter = info->mainController ? info->mainController->imcuRowCounter : info->mcuRow;
  r.skip = y != 0 && counter < static_cast<uint64_t>(top) * 8;
  r.write = info->outputRowsDone >= top * info->mcuHeightPx;
  return r;
}

// The entropy data ended in the MCU at `column` with 16 or more rows still wanted.
int32_t dataEnded(ZirkjJpegInfo* info, uint32_t column) {
  ++info->mcuRow;
  info->coefController->resumeMcuRow = 0;
  info->coefController->resumeMcuCol = column;
  return ZIRKJ_DATA_END;
}

// MCU rows of the iMCU row at mcuRow: one for an interleaved scan, else the component's rows.
uint32_t mcuRowsAt(const ZirkjJpegInfo* info, uint32_t mcuRow) {
  if (info->scanCompCount > 1) return 1;
  const ZirkjComponentInfo* c = info->scanComps[0];
  return mcuRow + 1 < info->imcuRows ? c->vSamp : c->lastRowHeight;
}

void clearDcs(ZirkjJpegInfo* info) {
  for (uint32_t b = 0; b < info->blocksInMcu && b < kMaxBlocks; ++b) (*info->coefController->blocks[b])[0] = 0;
}

// Decodes one MCU; false when it failed with 16 or more rows still wanted. Within the last 15 a
// failed MCU stays flat (every DC 0, not the previous MCU's nor part of its own) and the image is
// completed.
bool decodeMcu(ZirkjJpegInfo* info, uint32_t row, uint32_t col, bool skip, ZirkjMcuDecodeFunc decode) {
  info->mcuCol = col;
  info->mcuRowInImcu = row;
  clearDcs(info);
  bool ok = skip ? ZIRKJ_SkipMcu(info) : decode(info, info->coefController->blocks);
  if (ok && decode == ZIRKJ_DecodeMcu_8to1Region && !zirkj::edgeDcInRange(info)) ok = false;
  if (ok) return true;
  if (int64_t{info->decodedRows} - info->outputRowsDone >= 16) return false;
  clearDcs(info);
  return true;
}

int32_t dc(const ZirkjJpegInfo* info, uint32_t b) { return (*info->coefController->blocks[b])[0]; }

// ---- Thinning -------------------------------------------------------------------------------

enum class Span { Whole, Region, Partial };

// The window of a region or row range, in output samples of each scan component, from its left
// edge rounded down to even.
void clipToWindow(const ZirkjJpegInfo* info, Layout* l) {
  const ZirkDecInfo* c = info->decInfo;
  if (!c) return;
  const uint64_t x = static_cast<uint64_t>(std::max(c->regionX, 0));
  const uint64_t w = static_cast<uint64_t>(std::max(c->regionWidth, 0));
  const uint64_t first = l->target[0].mcuWidth;
  for (uint32_t i = 0; i < l->comps; ++i) {
    Target& t = l->target[i];
    t.first = (x & ~uint64_t{1}) * t.mcuWidth / first;
    t.end = std::min(t.end, ((x + w) * t.mcuWidth + first - 1) / first);
  }
}

// The first output column of MCU column col in a component whose MCU is w blocks wide: a block
// covers 8 source samples of its component.
inline uint64_t mcuColumn(uint64_t col, uint32_t w, uint32_t scale) { return (col * w * 8) >> scale; }

// Writes the samples of the MCU at column col, MCU row `row` of the iMCU row; with `gapsOnly`
// only those in output columns that the MCU before it did not write.
void placeMcu(const ZirkjJpegInfo* info, const Layout& l, uint32_t row, uint32_t col, bool gapsOnly) {
  const bool lastCol = col + 1 >= info->mcusPerRow;
  for (uint32_t b = 0; b < l.blocks; ++b) {
    const BlockPlace p = l.block[b];
    const Target& t = l.target[p.comp];
    if (lastCol && p.x >= t.lastColWidth) continue;
    const uint64_t column = mcuColumn(col, t.mcuWidth, info->scaleMode) + p.x;
    if (gapsOnly && col > 0 && column < mcuColumn(col - 1, t.mcuWidth, info->scaleMode) + t.mcuWidth) continue;
    put(t, row * t.mcuHeight + p.y, column, dc(info, b));
  }
}

template <Span S>
int32_t thinned(ZirkjJpegInfo* info, uint8_t*** rows) {
  Layout l;
  if (!makeLayout(info, rows, &l) || info->scaleMode < 4) return ZIRKJ_FAIL;
  ZirkjCoefController* cc = info->coefController;
  const uint32_t d = info->scaleMode - 3;      // 1, 2, 3
  const uint32_t dropped = (1u << d) - 1;      // iMCU rows consumed without output
  if (info->mcuRow >= info->imcuRows) return ZIRKJ_LAST_ROW;

  Rows r;
  uint32_t firstCol = 0, endCol = info->mcusPerRow, edgeCol = UINT32_MAX;
  ZirkjMcuDecodeFunc edge = ZIRKJ_DecodeMcu_8to1;
  if constexpr (S == Span::Region) {
    const ZirkDecInfo* c = info->decInfo;
    if (!c || c->sampleSize <= 0) return ZIRKJ_FAIL;  // the region's right edge needs its sample size
    if (mappedRow(info) > regionBottom(info)) return ZIRKJ_LAST_ROW;
    const int64_t top = regionTop(info) / info->mcuHeightPx;
    if (info->outputRowsDone < top * info->mcuHeightPx) {
      info->mcuRow += 1 + dropped;
      return ZIRKJ_ROW_DONE;
    }
    // From the snapshot at or left of the window to its right edge, in source samples. An MCU
    // wider than one block writes past its own output column, so the MCU left of the window's
    // edge is decoded too.
    const uint64_t scale = uint64_t{1} << info->scaleMode;
    const uint64_t x = static_cast<uint64_t>(std::max(c->regionX, 0)) & ~uint64_t{1};
    const uint64_t right =
        (static_cast<uint64_t>(std::max(c->regionX, 0)) + static_cast<uint64_t>(std::max(c->regionWidth, 0))) *
        static_cast<uint64_t>(c->sampleSize);
    const uint64_t edgeMcu = x * scale / info->mcuWidthPx;
    const uint32_t leftCol = static_cast<uint32_t>(std::min<uint64_t>(edgeMcu > 0 ? edgeMcu - 1 : 0, info->mcusPerRow));
    firstCol = info->snapshotStep ? leftCol - leftCol % info->snapshotStep : leftCol;
    endCol = static_cast<uint32_t>(std::min<uint64_t>(info->mcusPerRow, (right + info->mcuWidthPx - 1) / info->mcuWidthPx));
    edgeCol = firstCol;
    edge = ZIRKJ_DecodeMcu_8to1Region;
    clipToWindow(info, &l);
    // A thinned column is written by the last MCU that reaches it: every MCU whose first column
    // lies before the window's end in some component is decoded, as the whole row would be.
    for (uint32_t i = 0; i < l.comps; ++i) {
      const uint64_t reach = ((l.target[i].end << info->scaleMode) + 8u * l.target[i].mcuWidth - 1) /
                             (8u * l.target[i].mcuWidth);
      endCol = static_cast<uint32_t>(std::max<uint64_t>(endCol, std::min<uint64_t>(reach, info->mcusPerRow)));
    }
  } else {
    r = wantedRows(info);
    if (r.stop) return r.status;
    if constexpr (S == Span::Partial) {
      const ZirkDecInfo* c = info->decInfo;
      if (c && info->isOneToOne && mappedRow(info) > regionBottom(info)) return ZIRKJ_LAST_ROW;
      if (c && int64_t{info->regionRowsWritten} >= std::max(c->regionHeight, 0)) return ZIRKJ_LAST_ROW;
      clipToWindow(info, &l);
    }
  }

  // The step's first iMCU row: every MCU decoded, the MCUs with col mod (d + 1) = d not written
  // (a counter from 0 at column 0, reset after reaching d), later ones overwriting earlier ones
  // that share an output column.
  cc->resumeMcuCol = firstCol;
  const uint32_t mcuRows = mcuRowsAt(info, info->mcuRow);
  for (uint32_t row = cc->resumeMcuRow; row < mcuRows; ++row)
    for (uint32_t col = firstCol; col < endCol; ++col) {
      if (!decodeMcu(info, row, col, r.skip, col == edgeCol ? edge : ZIRKJ_DecodeMcu_8to1))
        return dataEnded(info, col);
      // A thinned last MCU would leave the row's last output column empty when no earlier MCU
      // maps there (1/32 with 4n + 1 MCUs, n = 2 mod 3): it fills what is still empty.
      const bool thin = col % (d + 1) == d;
      if (!r.skip && r.write && (!thin || col + 1 == info->mcusPerRow)) placeMcu(info, l, row, col, thin);
    }
  ++info->mcuRow;

  if constexpr (S == Span::Region) {
    // Every region row resumes from its own snapshot: the dropped rows need no decoding.
    info->mcuRow = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{info->mcuRow} + dropped, info->imcuRows));
  } else {
    for (uint32_t n = 0; n < dropped && info->mcuRow < info->imcuRows; ++n) {
      const uint32_t rowsHere = mcuRowsAt(info, info->mcuRow);
      for (uint32_t row = 0; row < rowsHere; ++row)
        for (uint32_t col = 0; col < info->mcusPerRow; ++col)
          if (!decodeMcu(info, row, col, r.skip, ZIRKJ_DecodeMcu_8to1)) return dataEnded(info, col);
      ++info->mcuRow;
    }
  }
  return ZIRKJ_ROW_DONE;
}

// ---- Averaging ------------------------------------------------------------------------------

// Each block position of the MCU averaged over groups of `across` MCU columns and `down` MCU rows
// (1/16: 2 x 2; 1/8: 1 x 1). Each MCU adds (DC + n/2) >> log2(n), n being the MCUs of its group;
// a group cut short by the image's last column or row has fewer MCUs. Block (y, x) of a component
// whose MCU is w blocks wide goes to row y, column group x w + x.
int32_t averaged(ZirkjJpegInfo* info, uint8_t*** rows, uint32_t across, uint32_t down) {
  Layout l;
  // One MCU row per iMCU row: interleaved, or a single component of one block row.
  if (!makeLayout(info, rows, &l) || (info->scanCompCount == 1 && info->scanComps[0]->vSamp != 1))
    return ZIRKJ_FAIL;
  const Rows r = wantedRows(info);
  if (r.stop) return r.status;
  if (info->mcuRow >= info->imcuRows) return ZIRKJ_LAST_ROW;
  if (!info->scratchLine) {
    // Released with the state by ZIRK_FakeFree, so it comes from the same allocator. One group of
    // sums per MCU column serves every grouping.
    const uint64_t bytes = uint64_t{info->mcusPerRow} * kMaxBlocks * sizeof(int16_t);
    info->scratchLine = static_cast<uint8_t*>(ZIRK_FakeMalloc(info, static_cast<size_t>(bytes)));
    if (!info->scratchLine) return ZIRKJ_FAIL;
  }
  int16_t* sums = reinterpret_cast<int16_t*>(info->scratchLine);

  // A last MCU row with no partner is averaged across only.
  const uint32_t rowsHere = std::min<uint32_t>(down, info->imcuRows - info->mcuRow);
  info->coefController->resumeMcuCol = 0;
  for (uint32_t pass = 0; pass < rowsHere; ++pass) {
    for (uint32_t col = 0; col < info->mcusPerRow; ++col) {
      if (!decodeMcu(info, 0, col, r.skip, ZIRKJ_DecodeMcu_8to1)) return dataEnded(info, col / across);
      if (r.skip || !r.write) continue;
      const uint32_t group = col / across, inGroup = col % across;
      const uint32_t width = std::min(across, info->mcusPerRow - group * across);
      const uint32_t n = width * rowsHere;
      const uint32_t shift = n == 4 ? 2 : n == 2 ? 1 : 0;
      int16_t* s = sums + uint64_t{group} * kMaxBlocks;
      for (uint32_t b = 0; b < l.blocks; ++b) {
        const int16_t term = static_cast<int16_t>((dc(info, b) + static_cast<int32_t>(n >> 1)) >> shift);
        s[b] = static_cast<int16_t>(pass == 0 && inGroup == 0 ? term : s[b] + term);
      }
      if (pass + 1 < rowsHere || inGroup + 1 < width) continue;
      for (uint32_t b = 0; b < l.blocks; ++b) {
        const BlockPlace p = l.block[b];
        const Target& t = l.target[p.comp];
        put(t, p.y, uint64_t{group} * t.mcuWidth + p.x, s[b]);
      }
    }
    ++info->mcuRow;
  }
  return ZIRKJ_ROW_DONE;
}

}  // namespace

namespace zirkj {

ZirkjImcuDecodeFunc dcOnlyDecoder(const ZirkjJpegInfo* info) {
  const bool sequential = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
  if (info->scaleMode == 4 && info->numComponents == 3 && info->scanCompCount == 3 && sequential) {
    if (info->maxVSamp == 1)
      return info->maxHSamp == 2 ? ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1 : ZIRKJ_DecodeSingleiMcuResize16_YUV444;
    if (info->maxHSamp == 2) return ZIRKJ_DecodeSingleiMcuResize16_YUV420;
  }
  return ZIRKJ_DecodeSingleiMcuResizeMore16;
}

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return info ? thinned<Span::Whole>(info, rows) : ZIRKJ_FAIL;
}
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return info ? thinned<Span::Region>(info, rows) : ZIRKJ_FAIL;
}
// Every MCU of the rows is decoded in order with the DC-only decoder, so neither of the given
// MCU decoders nor the kernel arguments are needed.
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc,
                                                            ZirkjMcuDecodeFunc, ZirkjIdctIndexPickFunc,
                                                            ZirkjIdctKernelPickFunc, int32_t, int32_t, int32_t,
                                                            int32_t, int32_t, int32_t) {
  return info ? thinned<Span::Partial>(info, rows) : ZIRKJ_FAIL;
}

// The averaging forms read the sampling from the state, so one body serves every layout's name.
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV444(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return info ? averaged(info, rows, 2, 2) : ZIRKJ_FAIL;
}
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1(ZirkjJpegInfo*, uint8_t***, int32_t)
    __attribute__((alias("ZIRKJ_DecodeSingleiMcuResize16_YUV444")));
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV420(ZirkjJpegInfo*, uint8_t***, int32_t)
    __attribute__((alias("ZIRKJ_DecodeSingleiMcuResize16_YUV444")));
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV444(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return info ? averaged(info, rows, 1, 1) : ZIRKJ_FAIL;
}
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV422H2V1(ZirkjJpegInfo*, uint8_t***, int32_t)
    __attribute__((alias("ZIRKJ_DecodeSingleiMcuResize8to1_YUV444")));
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV420(ZirkjJpegInfo*, uint8_t***, int32_t)
    __attribute__((alias("ZIRKJ_DecodeSingleiMcuResize8to1_YUV444")));
