// The reduced-scale iMCU decoders: one iMCU row of a sequential scan through a reduced MCU decoder
// and a reduced inverse DCT, over the whole width, over a region's columns (each MCU row resumed
// from its entropy snapshot), or over the rows of one thread. One body serves every member; the
// members differ in their MCU decoders, kernel choice, output block and span.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "dorvazirkj_idct.h"
#include "dorvazirkj_scaled.h"
#include "jpeg/control/region_window.h"
#include "jpeg/control/thread_slots.h"
#include "jpeg/entropy/clear_blocks.h"
#include "jpeg/idct/idct_islow.h"
#include "jpeg/idct/idct_select.h"

namespace {

enum class Span { Whole, Region, Partial };

enum class Kernel {
  Picked,         // kernel picker of the index picker of the block's last zig-zag position
  ComponentSlot,  // the component's slot of the state's table
  LastSlot,       // the table's slot of min(last zig-zag position, 6)
  FullSlot,       // the table's slot of min(last zig-zag position, 28), as the whole decode picks
};

struct RowPlan {
  ZirkjMcuDecodeFunc decode;
  ZirkjMcuDecodeFunc edge;  // first MCU of a region row, or of a row range's window
  Kernel kernel;
  ZirkjIdctIndexPickFunc indexPick;
  ZirkjIdctKernelPickFunc kernelPick;
  uint32_t outputBlock;  // samples per block side; 0: each component's own DCT size
  int32_t alignMask;     // the window's left edge in output pixels is ANDed with it
  uint32_t bytesToClear;
  bool lumaRangeOnly;
  // Blocks come from the full MCU decoder into cleared blocks, so lastZigzag bounds them: set by
  // decodeRow.
  bool exactLast = false;
};

constexpr uint32_t kBlockBytes = sizeof(ZirkjCoefBlock);

using Window = zirkj::RegionWindow;
constexpr auto windowOf = zirkj::regionWindow;

// The output row that the rows decoded so far map to.
int64_t mappedRow(const ZirkjJpegInfo* info) {
  if (info->decodedRows <= 0) return info->outputRowsDone;
  return int64_t{info->outputRowsDone} * std::max(info->outHeightUnrotated, 0) / info->decodedRows;
}

uint64_t imcuCounter(const ZirkjJpegInfo* info) {
  return info->mainController ? info->mainController->imcuRowCounter : info->mcuRow;
}

struct ComponentSpan {
  uint64_t first[4] = {0, 0, 0, 0};  // first output sample column of each scan component
  uint64_t end[4] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
};

ZirkjIdctFunc kernelFor(ZirkjJpegInfo* info, const RowPlan& plan, const ZirkjComponentInfo* comp, uint32_t block) {
  switch (plan.kernel) {
    case Kernel::Picked:
      return plan.indexPick && plan.kernelPick ? plan.kernelPick(info, plan.indexPick(info->lastZigzag[block])) : nullptr;
    case Kernel::ComponentSlot:
      return info->idctFuncs[comp->index & 3];
    case Kernel::LastSlot:
      return info->idctFuncs[std::min<uint32_t>(info->lastZigzag[block], ZIRKJ_IDCT_RESIZE_SLOTS - 1)];
    case Kernel::FullSlot:
      return info->idctFuncs[std::min<uint32_t>(info->lastZigzag[block], ZIRKJ_IDCT_SLOTS - 1)];
  }
  return nullptr;
}

// One block of an MCU row to transform, worked out once per MCU row: where its samples go and
// with which kernel.
struct BlockJob {
  uint8_t** out;         // the block's output rows
  ZirkjIdctFunc kernel;  // fixed for the row, or null to pick per block
  const uint8_t* range;
  const int32_t* multiplier;
  uint64_t mcuSamples;   // output sample columns per MCU column
  uint64_t offset;       // of the block within its MCU
  uint64_t first, end;   // output sample columns wanted
  uint32_t block;        // in the MCU
  uint32_t x, lastColWidth;  // block column in the MCU; block columns of the row's last MCU
  uint32_t component;        // scan component
};

// The jobs of MCU row `mcuRow` of the iMCU row, in block order: blocks of components that are not
// wanted and block rows below the image are left out.
uint32_t planBlocks(ZirkjJpegInfo* info, uint8_t*** rows, const RowPlan& plan, const ComponentSpan& span,
                    const ZirkjIdctPlan* idct, uint32_t mcuRow, BlockJob* jobs) {
  const bool lastImcu = info->scanCompCount > 1 && info->imcuRowIn + 1 >= info->imcuRows;
  uint32_t b = 0, n = 0;
  for (uint32_t i = 0; i < info->scanCompCount && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++i) {
    const ZirkjComponentInfo* comp = info->scanComps[i];
    if (!comp) break;
    const uint32_t first = b;
    b += comp->mcuWidth * comp->mcuHeight;
    uint8_t** out = rows[comp->index & 3];
    if (!out) continue;
    const uint32_t kw = plan.outputBlock ? plan.outputBlock : comp->dctHSize;
    const uint32_t kh = plan.outputBlock ? plan.outputBlock : comp->dctVSize;
    const uint32_t height = std::min(lastImcu ? comp->lastRowHeight : comp->mcuHeight, comp->mcuHeight);
    out += uint64_t{mcuRow} * kh;
    for (uint32_t y = 0; y < height; ++y, out += kh) {
      for (uint32_t x = 0; x < comp->mcuWidth; ++x) {
        const uint32_t block = first + y * comp->mcuWidth + x;
        if (block >= ZIRKJ_MAX_BLOCKS_IN_MCU) break;
        jobs[n++] = {out,
                     plan.kernel == Kernel::ComponentSlot ? kernelFor(info, plan, comp, block) : nullptr,
                     idct[i].range,
                     comp->multiplier,
                     uint64_t{comp->mcuWidth} * kw,
                     uint64_t{x} * kw,
                     span.first[i],
                     span.end[i],
                     block,
                     x,
                     comp->lastColWidth,
                     i};
      }
    }
  }
  return n;
}

// Every wanted block of the MCU at column `col` into the component rows.
void transformMcu(ZirkjJpegInfo* info, const RowPlan& plan, const BlockJob* jobs, uint32_t count, uint32_t col,
                  ZirkjIdctPlan* idct) {
  ZirkjCoefBlock* const* blocks = info->coefController->blocks;
  const bool lastCol = col + 1 >= info->mcusPerRow;
  for (const BlockJob* j = jobs; j != jobs + count; ++j) {
    if (lastCol && j->x >= j->lastColWidth) continue;
    const uint64_t column = col * j->mcuSamples + j->offset;
    if (column < j->first || column >= j->end) continue;
    const ZirkjIdctFunc kernel = j->kernel ? j->kernel : kernelFor(info, plan, info->scanComps[j->component], j->block);
    const uint32_t outCol = static_cast<uint32_t>(column - j->first);
    const int16_t* block = *blocks[j->block];
    const uint32_t last = plan.exactLast ? info->lastZigzag[j->block] : 63;
    // The kernels with vector forms take their plans; the 1 x 1 one is a line.
    if (kernel == ZIRKJ_DoIdct_1x1) {
      j->out[0][outCol] = zirkj::islow::dcSample(j->range, j->multiplier, block);
    } else if (kernel == ZIRKJ_DoIdct_4x4) {
      zirkjIdct4x4Planned(zirkjIdctPlanReady(idct[j->component]), block, j->out, outCol, last);
    } else if (kernel == ZIRKJ_DoIdct_2x2) {
      zirkjIdct2x2Planned(zirkjIdctPlanReady(idct[j->component]), block, j->out, outCol, last);
    } else if (kernel == ZIRKJ_DoIdct_islow) {
      zirkjIdctIslowPlanned(zirkjIdctPlanReady(idct[j->component]), block, j->out, outCol, last);
    } else if (kernel) {
      kernel(j->range, j->multiplier, block, j->out, outCol);
    }
  }
}

// The window's sample columns per scan component, from its left edge aligned down to an MCU.
ComponentSpan spanOf(const ZirkjJpegInfo* info, const RowPlan& plan, const Window& r, uint32_t block) {
  ComponentSpan span;
  const ZirkjComponentInfo* c0 = info->scanComps[0];
  const uint64_t firstWidth = std::max<uint64_t>(uint64_t{c0->mcuWidth} * (plan.outputBlock ? 1 : c0->dctHSize), 1);
  const int64_t left = block == 3 ? (r.x * 3 / 8) & plan.alignMask : r.x & plan.alignMask;
  for (uint32_t i = 0; i < info->scanCompCount; ++i) {
    // In output samples per MCU, so that components with their own block sizes line up.
    const uint64_t width = uint64_t{info->scanComps[i]->mcuWidth} * (plan.outputBlock ? 1 : info->scanComps[i]->dctHSize);
    span.first[i] = static_cast<uint64_t>(left) * width / firstWidth;
    span.end[i] = (static_cast<uint64_t>(r.x + r.w) * width + firstWidth - 1) / firstWidth;
  }
  return span;
}

template <Span S>
int32_t decodeRow(ZirkjJpegInfo* info, uint8_t*** rows, RowPlan plan) {
  ZirkjCoefController* cc = info->coefController;
  if (!rows || !cc || !cc->blocks[0] || !info->entropy || info->mcuHeightPx == 0 || info->mcuWidthPx == 0 ||
      info->scanCompCount == 0 || info->scanCompCount > 4 || !info->scanComps[0] || !plan.decode)
    return ZIRKJ_DATA_END;
  const Window r = windowOf(info);
  const int64_t mapped = mappedRow(info);
  const uint32_t block = plan.outputBlock ? plan.outputBlock : 8u >> std::min<uint32_t>(info->scaleMode, 3);
  const int64_t top = r.y / info->mcuHeightPx;  // iMCU row of the window's top
  const int64_t done = info->outputRowsDone;
  bool skip = false, transform = true;
  if constexpr (S == Span::Region) {
    if (mapped > r.y + r.h) return ZIRKJ_LAST_ROW;
    if (done < int64_t{info->mcuHeightPx} * top) return ZIRKJ_ROW_DONE;
  } else {
    if constexpr (S == Span::Partial) {
      if (info->isOneToOne && mapped > r.y + r.h) return ZIRKJ_LAST_ROW;
      if (info->decInfo && int64_t{info->regionRowsWritten} >= r.h) return ZIRKJ_LAST_ROW;
      if (info->decInfo && info->decInfo->threadRole != 0) {
        const int32_t handOver = zirkj::slots::kLookUpOtherThread(info);
        if (handOver == 303) return ZIRKJ_ROW_DONE;  // the hand-over lies past this row
        if (handOver == ZIRKJ_DATA_END) return ZIRKJ_DATA_END;
      }
    } else if (mapped > r.y + r.h) {
      return ZIRKJ_LAST_ROW;
    }
    // Rows above the window only keep the entropy decoder in step.
    skip = r.y != 0 && static_cast<uint64_t>(8 * top) / block > imcuCounter(info);
    transform = done >= int64_t{info->mcuHeightPx} * top;
  }

  ComponentSpan span;
  uint32_t firstCol = 0, endCol = info->mcusPerRow, edgeCol = UINT32_MAX;
  if constexpr (S != Span::Whole) {
    span = spanOf(info, plan, r, block);
    const uint64_t sourceLeft = static_cast<uint64_t>(r.x) * 8 / block;
    const uint32_t windowCol = static_cast<uint32_t>(std::min<uint64_t>(sourceLeft / info->mcuWidthPx, info->mcusPerRow));
    if constexpr (S == Span::Region) {
      // From the snapshot at or left of the window to its right edge.
      const uint32_t leftCol = static_cast<uint32_t>(
          std::min<uint64_t>(static_cast<uint64_t>(r.x / info->mcuWidthPx) * 8 / block, info->mcusPerRow));
      firstCol = info->snapshotStep ? leftCol - leftCol % info->snapshotStep : leftCol;
      const uint64_t sourceRight = static_cast<uint64_t>(r.x + r.w) * 8 / block;
      endCol = static_cast<uint32_t>(
          std::min<uint64_t>(info->mcusPerRow, (sourceRight + info->mcuWidthPx - 1) / info->mcuWidthPx));
      edgeCol = firstCol;
    } else if (windowCol > 0) {
      // The row's data before the window is consumed too; the edge decoder may resume instead.
      edgeCol = windowCol;
    }
  }
  cc->resumeMcuCol = firstCol;

  ZirkjIdctPlan idct[4];
  if (!skip && transform) {
    for (uint32_t i = 0; i < info->scanCompCount && info->scanComps[i]; ++i) {
      const uint8_t* range = i == 0 || plan.lumaRangeOnly ? info->rangeLimitLuma : info->rangeLimitChroma;
      const int32_t* multipliers = info->scanComps[i]->multiplier;
      if (const ZirkjIdctPlan* kept = zirkjKeptIdctPlan(info, i, range, multipliers)) idct[i] = *kept;
      else zirkjIdctPlanLazy(range, multipliers, &idct[i]);
    }
  }
  BlockJob jobs[ZIRKJ_MAX_BLOCKS_IN_MCU];
  const uint32_t clear = std::min<uint32_t>(plan.bytesToClear, ZIRKJ_MAX_BLOCKS_IN_MCU * kBlockBytes);
  const uint32_t mcuBytes = std::min<uint32_t>(info->blocksInMcu, ZIRKJ_MAX_BLOCKS_IN_MCU) * kBlockBytes;
  // The full decoder notes every block it decodes; one it fails on is zeroed below.
  plan.exactLast = plan.decode == ZIRKJ_DecodeMcu &&
                   (plan.edge == ZIRKJ_DecodeMcu || plan.edge == ZIRKJ_DecodeMcuRegion) && clear >= mcuBytes;
  for (uint32_t row = cc->resumeMcuRow; row < cc->mcuRowsInImcu; ++row) {
    const uint32_t jobCount = !skip && transform ? planBlocks(info, rows, plan, span, idct, row, jobs) : 0;
    for (uint32_t col = firstCol; col < endCol; ++col) {
      info->mcuCol = col;
      info->mcuRowInImcu = row;
      if (clear) zirkj::clearBlocks(cc->blocks[0], clear);
      int32_t ok;
      if (skip) ok = ZIRKJ_SkipMcu(info);
      else ok = (col == edgeCol && plan.edge ? plan.edge : plan.decode)(info, cc->blocks);
      if (ok && col == edgeCol && plan.edge == ZIRKJ_DecodeMcu_8to1Region && !zirkj::edgeDcInRange(info)) ok = 0;
      if (!ok) {
        if (int64_t{info->decodedRows} - done > 15) {
          cc->resumeMcuRow = row;
          cc->resumeMcuCol = col;
          return ZIRKJ_DATA_END;
        }
        std::memset(cc->blocks[0], 0, mcuBytes);  // near the bottom a damaged MCU stays flat
      }
      if (jobCount) transformMcu(info, plan, jobs, jobCount, col, idct);
    }
  }
  if (!skip && transform)
    for (uint32_t i = 0; i < info->scanCompCount && info->scanComps[i]; ++i) zirkjKeepIdctPlan(info, i, idct[i]);
  ++info->mcuRow;
  return ZIRKJ_ROW_DONE;
}

uint32_t clearAll(const ZirkjJpegInfo* info) { return uint32_t{info->blocksInMcu} * kBlockBytes; }

// A full-size member advances the iMCU counters itself (the row counter is already one on).
int32_t advanceFullRow(ZirkjJpegInfo* info) {
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  ZIRKJ_SetupiMcu(info);
  return ZIRKJ_ROW_DONE;
}

RowPlan genericPlan(ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edge, ZirkjIdctIndexPickFunc indexPick,
                    ZirkjIdctKernelPickFunc kernelPick, int32_t blockStep, int32_t alignMask, int32_t bytesToClear) {
  return {decode,    edge,      Kernel::Picked,
          indexPick, kernelPick, static_cast<uint32_t>(std::clamp(blockStep, 1, 8)),
          alignMask, static_cast<uint32_t>(std::max(bytesToClear, 0)), false};
}

RowPlan halfPlan(const ZirkjJpegInfo* info) {
  return {ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_2to1Region, Kernel::LastSlot, nullptr, nullptr, 4, -8, clearAll(info),
          false};
}
RowPlan quarterPlan(const ZirkjJpegInfo* info) {
  return {ZIRKJ_DecodeMcu_4to1, ZIRKJ_DecodeMcu_4to1Region, Kernel::ComponentSlot, nullptr, nullptr, 2, -4,
          clearAll(info), false};
}
RowPlan eighthPlan() {
  return {ZIRKJ_DecodeMcu_8to1, ZIRKJ_DecodeMcu_8to1Region, Kernel::ComponentSlot, nullptr, nullptr, 1, -2, 0, false};
}
RowPlan onepassPlan(ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edge, const ZirkjJpegInfo* info) {
  return {decode, edge, Kernel::ComponentSlot, nullptr, nullptr, 0, -2, clearAll(info), true};
}

}  // namespace

DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod8to1(ZirkjJpegInfo*, uint32_t) { return ZIRKJ_DoIdct_1x1; }
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod4to1(ZirkjJpegInfo*, uint32_t) { return ZIRKJ_DoIdct_2x2; }
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod2to1(ZirkjJpegInfo*, uint32_t) { return ZIRKJ_DoIdct_4x4; }
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod8to3(ZirkjJpegInfo*, uint32_t) { return ZIRKJ_DoIdct_8to3; }
DZ_EXPORT uint32_t ZIRKJ_GetDctMethodIndex(uint32_t lastZigzag) { return std::min<uint32_t>(lastZigzag, 6); }
DZ_EXPORT uint32_t ZIRKJ_GetDctMethodIndexFirst(uint32_t) { return 0; }

DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize2to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Whole>(info, rows, halfPlan(info));
}
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize4to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Whole>(info, rows, quarterPlan(info));
}
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Whole>(info, rows, eighthPlan());
}
DZ_EXPORT int32_t ZIRKJ_DecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  // Kernels of 8 x 8 samples may be among the components', so every coefficient is decoded.
  return decodeRow<Span::Whole>(info, rows, onepassPlan(ZIRKJ_DecodeMcu, ZIRKJ_DecodeMcu, info));
}
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc decode,
                                                   ZirkjMcuDecodeFunc edgeDecode, ZirkjIdctIndexPickFunc indexPick,
                                                   ZirkjIdctKernelPickFunc kernelPick, int32_t, int32_t, int32_t,
                                                   int32_t blockStep, int32_t alignMask, int32_t bytesToClear) {
  return decodeRow<Span::Whole>(info, rows,
                                genericPlan(decode, edgeDecode, indexPick, kernelPick, blockStep, alignMask, bytesToClear));
}

DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize2to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Region>(info, rows, halfPlan(info));
}
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize4to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Region>(info, rows, quarterPlan(info));
}
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize8to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  return decodeRow<Span::Region>(info, rows, eighthPlan());
}
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                         ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                         ZirkjIdctIndexPickFunc indexPick,
                                                         ZirkjIdctKernelPickFunc kernelPick, int32_t, int32_t,
                                                         int32_t, int32_t blockStep, int32_t alignMask,
                                                         int32_t bytesToClear) {
  return decodeRow<Span::Region>(
      info, rows, genericPlan(decode, edgeDecode, indexPick, kernelPick, blockStep, alignMask, bytesToClear));
}

DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                          ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                          ZirkjIdctIndexPickFunc indexPick,
                                                          ZirkjIdctKernelPickFunc kernelPick, int32_t, int32_t,
                                                          int32_t, int32_t blockStep, int32_t alignMask,
                                                          int32_t bytesToClear) {
  return decodeRow<Span::Partial>(
      info, rows, genericPlan(decode, edgeDecode, indexPick, kernelPick, blockStep, alignMask, bytesToClear));
}
// The 1/8 kernels come in through the arguments like any other, so the general form serves.
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResize8to1(ZirkjJpegInfo*, uint8_t***, ZirkjMcuDecodeFunc,
                                                          ZirkjMcuDecodeFunc, ZirkjIdctIndexPickFunc,
                                                          ZirkjIdctKernelPickFunc, int32_t, int32_t, int32_t, int32_t,
                                                          int32_t, int32_t)
    __attribute__((alias("ZIRKJ_PartialDecodeSingleiMcuResizeNto1")));
DZ_EXPORT int32_t ZIRKJ_PartialDecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc decode,
                                                 ZirkjMcuDecodeFunc edgeDecode, ZirkjIdctIndexPickFunc,
                                                 ZirkjIdctKernelPickFunc, int32_t, int32_t, int32_t, int32_t,
                                                 int32_t alignMask, int32_t) {
  RowPlan plan = onepassPlan(decode, edgeDecode, info);
  plan.alignMask = alignMask;
  return decodeRow<Span::Partial>(info, rows, plan);
}

DZ_EXPORT int32_t ZIRKJ_RegionDecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  // The snapshot-resuming decoder for the first MCU of each region row, the plain one after it.
  // Every coefficient is decoded, as the whole decode does: a component's kernel may be 8 x 8.
  const ZirkjMcuDecodeFunc edge = ZIRKJ_DecodeMcuRegion;
  const ZirkjMcuDecodeFunc other = ZIRKJ_DecodeMcu;
  // Its rows start at the region's left edge rounded down to 8 output pixels, where the region
  // map's writers look for it.
  RowPlan plan = onepassPlan(other, edge, info);
  plan.alignMask = -8;
  return decodeRow<Span::Region>(info, rows, plan);
}

// Full size: every coefficient into cleared blocks, the region's left edge aligned to 16 samples.
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t) {
  const RowPlan plan{ZIRKJ_DecodeMcu, ZIRKJ_DecodeMcuRegion, Kernel::FullSlot, nullptr, nullptr, 8, -16,
                     clearAll(info), false};
  const int32_t result = decodeRow<Span::Region>(info, rows, plan);
  return result == ZIRKJ_ROW_DONE ? advanceFullRow(info) : result;
}

DZ_EXPORT const ZirkjImcuDecodeFunc pRegionDecodingResize[7] = {
    ZIRKJ_RegionDecodeSingleiMcuResize2to1,   ZIRKJ_RegionDecodeSingleiMcuResize2to1,
    ZIRKJ_RegionDecodeSingleiMcuResize4to1,   ZIRKJ_RegionDecodeSingleiMcuResize8to1,
    ZIRKJ_RegionDecodeSingleiMcuResizeMore16, ZIRKJ_RegionDecodeSingleiMcuResizeMore16,
    ZIRKJ_RegionDecodeSingleiMcuResizeMore16};
