// Inverse DCT of the one iMCU row of coefficients a progressive image keeps: every block of every
// component through the kernel of the scale, into the current row-pointer lists, then the iMCU
// counters move on. The plain driver writes every block; the partial and region drivers write the
// blocks of a column window from its left edge.
#include <algorithm>

#include "dorvazirkj_idct.h"
#include "jpeg/control/region_window.h"
#include "jpeg/idct/idct_select.h"

namespace {

constexpr uint32_t kNoKernel = 4;  // the DC-only scales transform nothing here

// Which blocks a driver writes and where: per component, output columns from first to end (in
// output samples of the kernel) land at column - first.
struct ColumnWindow {
  uint32_t kernel = 0;  // slot of pIDctProgScaleFunc: 0 8 x 8, 1 4 x 4, 2 2 x 2, 3 1 x 1
  uint64_t first[ZIRKJ_MAX_COMPONENTS] = {0, 0, 0, 0};
  uint64_t end[ZIRKJ_MAX_COMPONENTS] = {UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
};

// The accurate transform's short forms need to know how far the coefficients reach: DC alone,
// the top-left 4 x 4 corner, or the whole block.
uint32_t reach(const int16_t* block) {
  uint32_t outer = 0, ac = 0;
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const uint32_t v = static_cast<uint16_t>(block[r * 8 + c]);
      if (r >= 4 || c >= 4) outer |= v;
      else if (r | c) ac |= v;
    }
  return outer ? 63 : ac ? 9 : 0;
}

// Block rows of component c in this iMCU row: V, fewer on the last one where the image ends.
uint32_t blockRows(const ZirkjJpegInfo* info, const ZirkjComponentInfo& c) {
  const uint64_t done = uint64_t{info->imcuRowIn} * c.vSamp;
  if (done >= c.heightInBlocks) return 0;
  return static_cast<uint32_t>(std::min<uint64_t>(c.vSamp, c.heightInBlocks - done));
}

void transformRow(ZirkjJpegInfo* info, uint8_t*** rows, const ColumnWindow& w) {
  if (w.kernel >= kNoKernel || !info->progCoefBuf || !info->compInfo || !rows) return;
  const uint32_t side = 8u >> w.kernel;
  const ZirkjIdctFunc kernel = pIDctProgScaleFunc[w.kernel];
  const uint32_t comps = std::min<uint32_t>(info->numComponents, ZIRKJ_MAX_COMPONENTS);
  for (uint32_t ci = 0; ci < comps; ++ci) {
    const ZirkjComponentInfo& c = info->compInfo[ci];
    uint8_t** out = rows[ci];
    const int16_t* start = info->progCompStart[ci];
    if (!out || !start || !c.multiplier) continue;
    info->imcuCompIndex = ci;
    ZirkjIdctPlan plan;
    zirkjIdctPlanLazy(ci == 0 ? info->rangeLimitLuma : info->rangeLimitChroma, c.multiplier, &plan);
    // The buffer's rows hold at most this many blocks; a damaged geometry writes no more.
    const uint64_t perRow = info->coefRowStride / 64;
    const uint32_t width = static_cast<uint32_t>(std::min<uint64_t>(c.widthInBlocks, perRow));
    const uint32_t height = blockRows(info, c);
    for (uint32_t r = 0; r < height; ++r, out += side) {
      const int16_t* block = start + uint64_t{r} * info->coefRowStride;
      for (uint32_t x = 0; x < width; ++x, block += 64) {
        const uint64_t column = uint64_t{x} * side;
        if (column < w.first[ci] || column >= w.end[ci]) continue;
        const uint32_t at = static_cast<uint32_t>(column - w.first[ci]);
        switch (w.kernel) {
          case 0: zirkjIdctIslowPlanned(zirkjIdctPlanReady(plan), block, out, at, reach(block)); break;
          case 1: zirkjIdct4x4Planned(zirkjIdctPlanReady(plan), block, out, at, reach(block)); break;
          case 2: zirkjIdct2x2Planned(zirkjIdctPlanReady(plan), block, out, at, reach(block)); break;
          default: kernel(plan.range, c.multiplier, block, out, at); break;
        }
      }
    }
  }
}

// After every driver: the counters move on; 101 after the last iMCU row.
int32_t epilogue(ZirkjJpegInfo* info) {
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  if (ZirkjCoefController* cc = info->coefController) {
    cc->mcuRowsInImcu = 1;
    cc->resumeMcuCol = 0;
    cc->resumeMcuRow = 0;
  }
  return ZIRKJ_ROW_DONE;
}

using Region = zirkj::RegionWindow;
constexpr auto regionOf = zirkj::regionWindow;

// Row gates of the windowed drivers: 101 once the rows decoded pass the region's bottom, 100 (and
// nothing done) while they are above firstRow; 0 to go on.
int32_t rowGate(const ZirkjJpegInfo* info, int64_t firstRow, int64_t bottom) {
  const int64_t mapped = info->decodedRows > 0 ? int64_t{info->outputRowsDone} *
                                                     std::max(info->outHeightUnrotated, 0) / info->decodedRows
                                               : info->outputRowsDone;
  if (mapped > bottom) return ZIRKJ_LAST_ROW;
  if (std::max<int64_t>(firstRow, 0) > info->outputRowsDone) return ZIRKJ_ROW_DONE;
  return 0;
}

int64_t rowAboveRegion(const ZirkjJpegInfo* info, int64_t y) {
  const int64_t t = info->mcuHeightPx;
  return t ? (y - t) / t * t : 0;
}

// The snapshot column at or left of the region's first MCU column.
void resumeAtSnapshot(ZirkjJpegInfo* info, int64_t x) {
  ZirkjCoefController* cc = info->coefController;
  if (!cc || info->mcuWidthPx == 0 || info->snapshotStep == 0) return;
  const uint64_t col = static_cast<uint64_t>(x) / info->mcuWidthPx;
  cc->resumeMcuCol = static_cast<uint32_t>(col / info->snapshotStep * info->snapshotStep);
}

// Scan component 0's MCU width in blocks, against which the other components' window starts
// scale; the frame's factors when the first scan held one component.
void scaleStarts(const ZirkjJpegInfo* info, uint64_t lumaStart, uint64_t end, ColumnWindow* w) {
  const bool frame = info->firstScanCompCount == 1;
  const ZirkjComponentInfo* first = frame ? &info->compInfo[0] : info->scanComps[0];
  const uint64_t base = first ? (frame ? first->hSamp : first->mcuWidth) : 1;
  for (uint32_t ci = 0; ci < std::min<uint32_t>(info->numComponents, ZIRKJ_MAX_COMPONENTS); ++ci) {
    const ZirkjComponentInfo* c = frame ? &info->compInfo[ci] : info->scanComps[ci];
    const uint64_t own = c ? (frame ? c->hSamp : c->mcuWidth) : base;
    w->first[ci] = base ? lumaStart * own / base : lumaStart;
    // A component of fewer samples across ends as much sooner: its rows are no wider.
    w->end[ci] = base ? (end * own + base - 1) / base : end;
  }
}

uint32_t scaleKernel(uint32_t scaleMode) { return scaleMode <= 3 ? scaleMode : kNoKernel; }

}  // namespace

DZ_EXPORT int32_t ZIRKJ_LOGN(uint32_t n) {
  int32_t halvings = 0;
  for (; n; n >>= 1) ++halvings;
  return halvings - 1;
}

DZ_EXPORT int32_t ZIRKJ_ProgIDct(ZirkjJpegInfo* info, uint8_t*** rows) {
  if (!info) return ZIRKJ_FAIL;
  ColumnWindow w;
  w.kernel = scaleKernel(info->scaleMode);
  transformRow(info, rows, w);
  return epilogue(info);
}

DZ_EXPORT int32_t ZIRKJ_ProgIDctPartial(ZirkjJpegInfo* info, uint8_t*** rows) {
  if (!info || !info->compInfo) return ZIRKJ_FAIL;
  const Region r = regionOf(info);
  if (const int32_t gate = rowGate(info, rowAboveRegion(info, r.y), r.y + r.h)) return gate;
  const uint64_t lumaStart = static_cast<uint64_t>(r.x) & (info->maxHSamp == 2 ? ~uint64_t{63} : ~uint64_t{31});
  ColumnWindow w;
  w.kernel = scaleKernel(info->scaleMode);
  scaleStarts(info, lumaStart, static_cast<uint64_t>(r.x + r.w), &w);
  resumeAtSnapshot(info, r.x);
  transformRow(info, rows, w);
  return epilogue(info);
}

DZ_EXPORT int32_t ZIRKJ_RegionProgIDct(ZirkjJpegInfo* info, uint8_t*** rows) {
  if (!info || !info->compInfo || !info->decInfo) return ZIRKJ_FAIL;
  const uint32_t s = static_cast<uint32_t>(info->decInfo->sampleSize);
  if (s != 1 && s != 2 && s != 4 && s != 8) return ZIRKJ_FAIL;
  const Region r = regionOf(info);
  const int64_t t = info->mcuHeightPx;
  const int64_t firstRow = info->regionRole != ZIRKJ_ROLE_PLAIN ? (t ? r.y / t * t : 0) : rowAboveRegion(info, r.y);
  if (const int32_t gate = rowGate(info, firstRow, r.y + r.h)) return gate;
  const uint64_t align = 16 / s;
  ColumnWindow w;
  w.kernel = static_cast<uint32_t>(ZIRKJ_LOGN(s));
  scaleStarts(info, static_cast<uint64_t>(r.x) / align * align, static_cast<uint64_t>(r.x + r.w), &w);
  resumeAtSnapshot(info, r.x * s);
  transformRow(info, rows, w);
  return epilogue(info);
}

DZ_EXPORT int32_t ZIRKJ_RegionProgIDctMore16(ZirkjJpegInfo* info, uint8_t*** rows) {
  if (!info || !info->compInfo || !info->decInfo) return ZIRKJ_FAIL;
  const int64_t s = info->decInfo->sampleSize;
  if (s < 16) return ZIRKJ_FAIL;
  const int64_t f = s / 8;  // source pixels per 1/8-scale sample
  const Region r = regionOf(info);
  const int64_t t = info->mcuHeightPx;
  const int64_t y = r.y * f, bottom = (r.y + r.h) * f;
  const int64_t firstRow = info->regionRole != ZIRKJ_ROLE_PLAIN ? (t ? y / t * t : 0) : rowAboveRegion(info, y);
  if (const int32_t gate = rowGate(info, firstRow, bottom)) return gate;
  ColumnWindow w;
  w.kernel = 3;
  scaleStarts(info, static_cast<uint64_t>(r.x * f) & ~uint64_t{1}, static_cast<uint64_t>((r.x + r.w) * f), &w);
  resumeAtSnapshot(info, r.x * f * 8);
  transformRow(info, rows, w);
  return epilogue(info);
}
