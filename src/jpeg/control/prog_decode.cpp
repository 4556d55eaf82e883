// The progressive iMCU decoder: a progressive image keeps the coefficients of one iMCU row only.
// For every row each scan is resumed where it stopped for the row before, decodes its MCUs of this
// row into the shared row of coefficients and is saved again; then the row is transformed. With
// the region option the same walk is the indexing pass: every scan once over the image, the
// snapshot positions it passes marked, nothing transformed.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_idct.h"

namespace {

// What one call of the walk is for.
enum class Pass { Output, Index };

// The MCU decoders of a scan: [refinement][AC band], each in its plain, indexing and resuming form.
struct ScanDecoders {
  ZirkjMcuDecodeFunc plain, scan, region;
};
constexpr ScanDecoders kDecoders[2][2] = {
    {{ZIRKJ_ProgDecodeMcu_DC, ZIRKJ_ProgDecodeMcu_DCScan, ZIRKJ_ProgDecodeMcu_DCRegion},
     {ZIRKJ_ProgDecodeMcu_AC, ZIRKJ_ProgDecodeMcu_ACScan, ZIRKJ_ProgDecodeMcu_ACRegion}},
    {{ZIRKJ_ProgDecodeMcuRefine_DC, ZIRKJ_ProgDecodeMcuRefine_DCScan, ZIRKJ_ProgDecodeMcuRefine_DCRegion},
     {ZIRKJ_ProgDecodeMcuRefine_AC, ZIRKJ_ProgDecodeMcuRefine_ACScan, ZIRKJ_ProgDecodeMcuRefine_ACRegion}},
};

const ScanDecoders& decodersOf(const ZirkjJpegInfo* info) {
  return kDecoders[info->scanAh != 0][info->scanSs != 0];
}

// Snapshot rows a scan adds per iMCU row: one for an interleaved scan, V for one component.
uint32_t snapshotRowsOf(const ZirkjScanInfo* scan) {
  if (scan->compsInScan != 1) return 1;
  return std::max<uint32_t>(scan->comps[0].vSamp, 1);
}

uint32_t scanCount(const ZirkjJpegInfo* info) { return std::min<uint32_t>(info->scansStarted, ZIRKJ_MAX_SCANS); }

// The blocks of the MCU at column `col` of MCU row `row` in the row of coefficients, in MCU order;
// false when the scan's geometry would reach outside the row (damaged records only).
bool mcuBlocks(const ZirkjJpegInfo* info, uint32_t row, uint32_t col, ZirkjCoefBlock** blocks) {
  const uint64_t stride = info->coefRowStride;
  uint32_t b = 0;
  for (uint32_t i = 0; i < info->scanCompCount && i < ZIRKJ_MAX_COMPONENTS; ++i) {
    const ZirkjComponentInfo* c = info->scanComps[i];
    if (!c || c->index >= info->numComponents || !info->progCompStart[c->index]) return false;
    const uint64_t lastRow = uint64_t{row} + c->mcuHeight;
    const uint64_t rowBlocks = uint64_t{info->mcusPerRow} * c->mcuWidth;
    if (lastRow > info->maxVSamp || rowBlocks * 64 > stride) return false;
    int16_t* start = info->progCompStart[c->index] + uint64_t{col} * c->mcuWidth * 64;
    for (uint32_t y = 0; y < c->mcuHeight; ++y)
      for (uint32_t x = 0; x < c->mcuWidth; ++x) {
        if (b >= ZIRKJ_MAX_BLOCKS_IN_MCU) return false;
        blocks[b++] = reinterpret_cast<ZirkjCoefBlock*>(start + (y + row) * stride + x * 64);
      }
  }
  return b == info->blocksInMcu;
}

// The next MCU of the row: each block moves on by its component's MCU width.
void nextMcu(const ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  uint32_t b = 0;
  for (uint32_t i = 0; i < info->scanCompCount && i < ZIRKJ_MAX_COMPONENTS; ++i) {
    const ZirkjComponentInfo* c = info->scanComps[i];
    for (uint32_t n = 0; n < c->mcuBlocks && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++n, ++b) blocks[b] += c->mcuWidth;
  }
}

// The indexing pass reached this snapshot position: its entry is complete.
void markReached(ZirkjJpegInfo* info, uint32_t table, uint32_t col) {
  if (info->snapshotStep == 0 || col % info->snapshotStep != 0 || table >= ZIRKJ_MAX_SCANS) return;
  ZirkjEntropySnapshot** index = info->scanEntropyIndex[table];
  const uint32_t entry = col / info->snapshotStep;
  if (!index || info->mcuRow >= info->scanIndexRows[table] || entry >= info->snapshotsPerRow) return;
  if (ZirkjEntropySnapshot* row = index[info->mcuRow]) row[entry].flags |= ZIRKJ_SNAP_COMPLETE;
}

struct RegionColumns {
  uint32_t first = 0;       // first MCU column decoded
  uint64_t end = UINT64_MAX;  // output column at which the row stops
  uint32_t sampleWidth = 1;
  uint32_t sampleSize = 1;
};

RegionColumns regionColumns(const ZirkjJpegInfo* info) {
  RegionColumns r;
  const ZirkDecInfo* ctx = info->decInfo;
  if (info->regionRole == ZIRKJ_ROLE_PLAIN || !ctx) return r;
  r.sampleWidth = std::max<uint32_t>(ZIRKJ_GetMcuSampleWidth(info), 1);
  r.sampleSize = static_cast<uint32_t>(std::max(ctx->sampleSize, 1));
  const uint32_t step = std::max<uint32_t>(info->snapshotStep, 1);
  // The region's columns count output samples: at 1/s an MCU column covers sampleWidth / s.
  const uint64_t col = static_cast<uint64_t>(std::max(ctx->regionX, 0)) * r.sampleSize / r.sampleWidth;
  r.first = static_cast<uint32_t>(std::min<uint64_t>(col / step * step, info->mcusPerRow));
  r.end = static_cast<uint64_t>(std::max(ctx->regionX, 0)) + static_cast<uint64_t>(std::max(ctx->regionWidth, 0));
  return r;
}

// One scan's MCU rows of this iMCU row from the resume row on. `number` is the snapshot number of
// its first MCU row. 100 done, 102 when the data ran out above the last 15 rows, 201 when the
// snapshot number leaves the index or the geometry is damaged.
int32_t decodeScanRows(ZirkjJpegInfo* info, Pass pass, uint32_t number, bool nearBottom) {
  ZirkjCoefController* cc = info->coefController;
  const bool region = info->regionRole != ZIRKJ_ROLE_PLAIN;
  const bool indexed = pass == Pass::Index || region;
  const ScanDecoders& forms = decodersOf(info);
  const ZirkjMcuDecodeFunc decode = pass == Pass::Index ? forms.scan : forms.plain;
  const RegionColumns cols = regionColumns(info);
  for (uint32_t row = cc->resumeMcuRow; row < cc->mcuRowsInImcu; ++row) {
    // The index holds 30 tables: a scan numbered past them has nowhere to be indexed.
    const uint32_t table = number + row;
    if (table >= ZIRKJ_MAX_SCANS) {
      if (indexed) return ZIRKJ_FAIL;
    } else {
      info->currentScan = table;
    }
    ZirkjCoefBlock* blocks[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
    if (!mcuBlocks(info, row, cols.first, blocks)) return ZIRKJ_FAIL;
    if (region) cc->resumeMcuCol = cols.first;
    for (uint32_t col = cols.first; col < info->mcusPerRow; ++col) {
      info->mcuCol = col;
      if (region && uint64_t{col} * cols.sampleWidth / cols.sampleSize >= cols.end) break;
      const ZirkjMcuDecodeFunc f = region && col == cols.first ? forms.region : decode;
      if (!f(info, blocks) && !nearBottom) {
        // Data that ends within the last rows leaves what earlier scans decoded there.
        cc->resumeMcuRow = row;
        cc->resumeMcuCol = col;
        return ZIRKJ_DATA_END;
      }
      nextMcu(info, blocks);
      if (pass == Pass::Index && table < ZIRKJ_MAX_SCANS) markReached(info, table, col);
    }
    cc->resumeMcuCol = 0;
  }
  return ZIRKJ_ROW_DONE;
}

// Every started scan's part of this iMCU row into the cleared row of coefficients; scan 0 is the
// restored scan afterwards. 100, 102 or 201.
int32_t decodeScans(ZirkjJpegInfo* info, Pass pass) {
  const ZirkDecInfo* ctx = info->decInfo;
  if (!info->coefController || !info->progCoefBuf || scanCount(info) == 0 || !info->scanInfos[0]) return ZIRKJ_FAIL;
  // Every MCU of the row starts from nothing: the scans build on each other within the row only.
  std::memset(info->progCoefBuf, 0, info->progCoefBufSize);
  const bool nearBottom = int64_t{info->decodedRows} - info->outputRowsDone <= 15;
  const bool dcOnly = info->regionRole != ZIRKJ_ROLE_PLAIN && ctx && ctx->sampleSize >= 8;
  uint32_t number = 0;
  for (uint32_t s = 0; s < scanCount(info); ++s) {
    ZirkjScanInfo* scan = info->scanInfos[s];
    if (!scan) return ZIRKJ_FAIL;
    if (dcOnly && s > 0) break;  // a region at 1/8 or smaller needs the DC scan alone
    if (ZIRKJ_LoadScanInfo(info, scan) != ZIRKJ_OK) {
      // The scan's data cannot be reached again: as if it had ended here.
      if (!nearBottom) return ZIRKJ_DATA_END;
    } else {
      const int32_t r = decodeScanRows(info, pass, number, nearBottom);
      if (r != ZIRKJ_ROW_DONE) return r;
      ZIRKJ_SaveScanInfo(info, scan);
    }
    number += snapshotRowsOf(scan);
  }
  // Between rows the state describes scan 0.
  ZIRKJ_LoadScanInfo(info, info->scanInfos[0]);
  return ZIRKJ_ROW_DONE;
}

// The indexing pass's end of a row: no transform, the counters move on.
int32_t advanceIndexRow(ZirkjJpegInfo* info) {
  ++info->imcuRowIn;
  ++info->imcuRowOut;
  if (info->imcuRowIn >= info->imcuRows) return ZIRKJ_LAST_ROW;
  ZirkjCoefController* cc = info->coefController;
  cc->mcuRowsInImcu = 1;
  cc->resumeMcuCol = 0;
  cc->resumeMcuRow = 0;
  return ZIRKJ_ROW_DONE;
}

int32_t transform(ZirkjJpegInfo* info, uint8_t*** rows) {
  const ZirkDecInfo* ctx = info->decInfo;
  if (info->regionRole != ZIRKJ_ROLE_PLAIN)
    return ctx && ctx->sampleSize >= 16 ? ZIRKJ_RegionProgIDctMore16(info, rows) : ZIRKJ_RegionProgIDct(info, rows);
  return ctx && ctx->isChild ? ZIRKJ_ProgIDctPartial(info, rows) : ZIRKJ_ProgIDct(info, rows);
}

}  // namespace

DZ_EXPORT uint32_t ZIRKJ_GetSnapshotNumber(const ZirkjJpegInfo* info, int32_t n) {
  if (!info || n < 1) return 0;
  uint32_t number = 0;
  const uint32_t last = std::min(static_cast<uint32_t>(n), scanCount(info));
  for (uint32_t s = 0; s < last && info->scanInfos[s]; ++s) number += snapshotRowsOf(info->scanInfos[s]);
  return number;
}

DZ_EXPORT uint32_t ZIRKJ_GetCurrentSnapshotNumber(const ZirkjJpegInfo* info) {
  return info ? ZIRKJ_GetSnapshotNumber(info, static_cast<int32_t>(scanCount(info))) : 0;
}

DZ_EXPORT uint32_t ZIRKJ_GetMcuSampleWidth(const ZirkjJpegInfo* info) {
  if (!info) return 0;
  const uint32_t w = info->mcuWidthPx;
  const ZirkjComponentInfo* c = info->scanComps[0];
  const bool oneBlockMcu = info->blocksInMcu == 1 && info->scanCompCount == 1;
  // A scan of one component has one block per MCU: its column covers that block's share of the
  // image's width, narrower than the frame's MCU wherever the component has more samples across
  // than the smallest (luma of 4:2:0 and 4:2:2 alike).
  if (info->regionRole == ZIRKJ_ROLE_PLAIN || !oneBlockMcu || !c || c->hSamp == 0 || c->hSamp > info->maxHSamp)
    return w;
  return 8u * info->maxHSamp / c->hSamp;
}

DZ_EXPORT int32_t ZIRKJ_ProgDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows) {
  if (!info) return ZIRKJ_FAIL;
  const Pass pass = info->regionOption ? Pass::Index : Pass::Output;
  const int32_t r = decodeScans(info, pass);
  if (r != ZIRKJ_ROW_DONE) return r;
  return pass == Pass::Index ? advanceIndexRow(info) : transform(info, rows);
}

DZ_EXPORT int32_t ZIRKJ_ProgDecodeSingleiMcuScan(ZirkjJpegInfo* info, uint8_t***) {
  if (!info) return ZIRKJ_FAIL;
  const int32_t r = decodeScans(info, Pass::Index);
  return r == ZIRKJ_ROW_DONE ? advanceIndexRow(info) : r;
}

DZ_EXPORT int32_t ZIRKJ_ProgProcessDataScan(ZirkjJpegInfo* info, uint8_t** rows, uint32_t* count) {
  ZirkjMainController* main = info ? info->mainController : nullptr;
  if (!main) return ZIRKJ_FAIL;
  if (main->bufferFull) return 0;
  if (info->checkFn && info->checkFn(info->decInfo, info->outputRow) == 0) return ZIRKJ_FAIL;
  (void)rows;
  (void)count;
  info->mcuRow = main->imcuRowCounter;
  int32_t r = ZIRKJ_ProgDecodeSingleiMcuScan(info, nullptr);
  if (r == ZIRKJ_DATA_END) r = ZIRKJ_FAIL;
  ++main->imcuRowCounter;
  return r;
}
