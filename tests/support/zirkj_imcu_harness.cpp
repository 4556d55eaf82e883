/*
 * Sets up by hand the state that a reduced-scale decode reads, then calls a decoder step once per
 * iMCU row. prepare has to succeed before run or runFrom, because it allocates the controllers,
 * fills multipliers and kernels, and sizes the planes. planes_ owns the samples and rowPointers_
 * points at each of their rows, so a step writes straight into planes_ through the pointers
 * runFrom hands it.
 */
#include "support/zirkj_imcu_harness.h"

#include <algorithm>
#include <cstring>

#include "dorvazirkj_idct.h"
#include "support/range_limit.h"

namespace dztest {

namespace {

// The 14-bit AAN scale factors of the 3/8 kernel's multipliers, in natural order.
constexpr int32_t kAanScales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

ZirkjIdctFunc kernelForSize(int size) {
  switch (size) {
    case 8: return ZIRKJ_DoIdct_islow;
    case 4: return ZIRKJ_DoIdct_4x4;
    case 2: return ZIRKJ_DoIdct_2x2;
    case 1: return ZIRKJ_DoIdct_1x1;
    case 3: return ZIRKJ_DoIdct_8to3;
    default: return nullptr;
  }
}

// Zeroed memory from the library's allocator, or null when that fails, so callers test it before
// use. The size is in bytes, not in elements of T.
template <typename T>
T* stateBlock(ZirkjJpegInfo* info, size_t bytes) {
  void* p = ZIRK_FakeMalloc(info, bytes);
  if (p) std::memset(p, 0, bytes);
  return static_cast<T*>(p);
}

}  // namespace

ImcuDecoder::ImcuDecoder(std::vector<uint8_t> jpeg, StreamKind kind) : decoder_(std::move(jpeg), kind) {}

bool ImcuDecoder::prepare(const ImcuPlan& plan) {
  if (!decoder_.parse()) return false;
  ZirkjJpegInfo* s = decoder_.info();
  s->scaleMode = plan.scaleMode;
  s->threeEighthsNum = plan.threeEighths ? 3 : 1;
  s->compIdctScale = plan.blockSizes.empty() ? 0 : 1;
  if (!decoder_.setupScan()) return false;
  // Samples per block side: 8 >> 1 is 4, 8 >> 2 is 2, 8 >> 3 is 1.
  const int uniform = plan.threeEighths ? 3 : 8 >> plan.scaleMode;
  const uint32_t num = s->threeEighthsNum;
  // Rounds up, so a partial last sample counts: width 101 gives (101 + 1) >> 1 = 51 at half scale
  // and (303 + 7) >> 3 = 38 at 3/8.
  s->scaledWidth = static_cast<uint16_t>((s->imageWidth * num + (1u << plan.scaleMode) - 1) >> plan.scaleMode);
  s->scaledHeight = static_cast<uint16_t>((s->imageHeight * num + (1u << plan.scaleMode) - 1) >> plan.scaleMode);
  s->decodedCols = s->outWidthUnrotated = s->outputWidth = s->scaledWidth;
  s->decodedRows = s->outHeightUnrotated = s->outputHeight = s->scaledHeight;
  s->imcuRows = (s->imageHeight + s->mcuHeightPx - 1) / s->mcuHeightPx;
  rowsPerImcu_ = s->maxVSamp * static_cast<uint32_t>(uniform);

  // Geometry of the set-up before the scan.
  const bool interleaved = s->scanCompCount > 1;
  // Planes and pointer lists start empty, since the pointers are appended below and a second
  // prepare would otherwise keep stale ones.
  planes_ = {};
  planes_.width = s->scaledWidth;
  planes_.height = s->scaledHeight;
  planes_.planes.resize(s->numComponents);
  rowPointers_.assign(s->numComponents, {});
  for (int ci = 0; ci < s->numComponents; ++ci) {
    ZirkjComponentInfo& c = s->compInfo[ci];
    const int size = plan.blockSizes.empty() ? uniform : plan.blockSizes[static_cast<size_t>(ci)];
    c.dctHSize = c.dctVSize = static_cast<uint32_t>(size);
    if (interleaved) {
      c.mcuSampleWidth = c.hSamp * (s->compIdctScale ? c.dctHSize : 8);
      // Blocks of the last MCU that hold image data. A remainder of 0 means a full MCU: with hSamp
      // 2, 7 blocks give 1 and 8 give 2.
      c.lastColWidth = c.widthInBlocks % c.hSamp ? c.widthInBlocks % c.hSamp : c.hSamp;
    } else {
      c.mcuSampleWidth = 8;
      c.lastColWidth = 1;
    }
    c.lastRowHeight = c.heightInBlocks % c.vSamp ? c.heightInBlocks % c.vSamp : c.vSamp;
    c.multiplier = stateBlock<int32_t>(s, 64 * sizeof(int32_t));
    const ZirkjQuantTbl* q = s->quantTbls[c.quantTblNo & 3];
    if (!c.multiplier || !q) return false;
    // The 3/8 kernel gets quantiser times scale with 12 fraction bits left of the 14: 16 * 16384
    // >> 2 = 65536. Other kernels get the plain quantiser.
    for (int k = 0; k < 64; ++k)
      c.multiplier[k] = plan.threeEighths ? static_cast<int32_t>((int64_t{q->quantval[k]} * kAanScales[k]) >> 2)
                                          : q->quantval[k];
    s->idctFuncs[ci] = kernelForSize(size);

    ComponentPlane& p = planes_.planes[static_cast<size_t>(ci)];
    p.blockWidth = p.blockHeight = size;
    // As libjpeg sizes a component: ceil(image size x factor x block size / (largest factor x 8)).
    const uint64_t wNum = uint64_t{s->imageWidth} * c.hSamp * static_cast<uint32_t>(size);
    const uint64_t hNum = uint64_t{s->imageHeight} * c.vSamp * static_cast<uint32_t>(size);
    // For width 101, hSamp 1 of 2 and size 4 this is (404 + 15) / 16 = 26.
    p.width = static_cast<int>((wNum + s->maxHSamp * 8u - 1) / (s->maxHSamp * 8u));
    p.height = static_cast<int>((hNum + s->maxVSamp * 8u - 1) / (s->maxVSamp * 8u));
    // Whole blocks plus 64 bytes, so a row has room beyond p.width, which can end inside a block.
    p.stride = static_cast<int>(c.widthInBlocks) * size + 64;
    // Covers whole iMCU rows, which can be more than p.height, because a decoder writes full
    // blocks in the last one too.
    p.rows = static_cast<int>(s->imcuRows * c.vSamp) * size;
    p.samples.assign(static_cast<size_t>(p.stride) * static_cast<size_t>(p.rows), 0);
    // These pointers hold as long as p.samples is not resized or reassigned.
    for (int r = 0; r < p.rows; ++r) rowPointers_[static_cast<size_t>(ci)].push_back(p.samples.data() + static_cast<size_t>(r) * p.stride);
  }
  // With one size for all components, the library's own table replaces the kernels chosen in the
  // loop. The scale mode is tested first, so threeEighths matters here only when the mode is
  // neither 1 nor 2.
  if (s->compIdctScale == 0) {
    const ZirkjIdctFunc* table = plan.scaleMode == 1 ? pIDctResizeFunc
                                 : plan.scaleMode == 2 ? pIDctResizeFunc4to1
                                 : plan.threeEighths ? pIDctResizeFunc8to3
                                                     : pIDctResizeFunc8to1;
    std::memcpy(s->idctFuncs, table, sizeof(ZirkjIdctFunc) * ZIRKJ_IDCT_RESIZE_SLOTS);
  }

  // Range tables, controllers and the region that set-up makes the whole output.
  const RangeLimit range = makeLumaRangeLimit();
  auto* block = stateBlock<uint8_t>(s, ZIRKJ_RANGE_LIMIT_SIZE);
  s->coefController = stateBlock<ZirkjCoefController>(s, sizeof(ZirkjCoefController));
  s->mainController = stateBlock<ZirkjMainController>(s, sizeof(ZirkjMainController));
  auto* run = stateBlock<ZirkjCoefBlock>(s, ZIRKJ_MAX_BLOCKS_IN_MCU * sizeof(ZirkjCoefBlock));
  if (!block || !s->coefController || !s->mainController || !run) return false;
  std::memcpy(block, range.block.data(), ZIRKJ_RANGE_LIMIT_SIZE);
  // Points inside the block, not at its start, so that negative sample indexes down to
  // -ZIRKJ_RANGE_LIMIT_OFFSET still land in the table.
  s->rangeLimitLuma = s->rangeLimitChroma = block + ZIRKJ_RANGE_LIMIT_OFFSET;
  // The blocks of an MCU lie one after another in a single allocation.
  for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) s->coefController->blocks[b] = run + b;
  ZirkDecInfo* ctx = decoder_.context();
  ctx->regionX = ctx->regionY = 0;
  ctx->regionWidth = s->outWidthUnrotated;
  ctx->regionHeight = s->outHeightUnrotated;
  return true;
}

// Fills in place, padding included, so rowPointers_ stays valid.
void ImcuDecoder::clearPlanes(uint8_t value) {
  for (ComponentPlane& p : planes_.planes) std::fill(p.samples.begin(), p.samples.end(), value);
}

bool ImcuDecoder::run(const std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>& step) { return runFrom(0, step); }

// The counters are set afresh for each iMCU row, so a run can begin at any row. A first at or past
// imcuRows makes no call and returns true.
bool ImcuDecoder::runFrom(uint32_t first, const std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>& step) {
  ZirkjJpegInfo* s = decoder_.info();
  ZirkjCoefController* cc = s->coefController;
  for (uint32_t imcu = first; imcu < s->imcuRows; ++imcu) {
    s->imcuRowIn = s->imcuRowOut = imcu;
    s->mainController->imcuRowCounter = imcu;
    s->mcuRow = imcu;
    // The product is taken in 64 bits and capped at the image's rows before it is narrowed to 16.
    s->outputRowsDone = static_cast<uint16_t>(std::min<uint64_t>(uint64_t{imcu} * rowsPerImcu_, s->decodedRows));
    cc->resumeMcuCol = cc->resumeMcuRow = 0;
    const ZirkjComponentInfo* c0 = s->scanComps[0];
    // An interleaved iMCU row is one MCU row; a single component has vSamp of them, fewer at the
    // bottom. With vSamp 2 and 7 block rows the counts are 2, 2, 2, 1.
    cc->mcuRowsInImcu = s->scanCompCount > 1 ? 1 : imcu + 1 == s->imcuRows ? c0->lastRowHeight : c0->vSamp;
    uint8_t** rows[4] = {};
    for (int ci = 0; ci < s->numComponents; ++ci) {
      const ComponentPlane& p = planes_.planes[static_cast<size_t>(ci)];
      // First sample row of this iMCU row: iMCU row 3 with vSamp 2 and block height 4 starts at
      // row 24.
      rows[ci] = rowPointers_[static_cast<size_t>(ci)].data() +
                 static_cast<size_t>(imcu) * s->compInfo[ci].vSamp * static_cast<size_t>(p.blockHeight);
    }
    const int32_t got = step(s, rows);
    // Both accepted codes go on to the next row; the row count ends the loop, not ZIRKJ_LAST_ROW.
    if (got == ZIRKJ_LAST_ROW) continue;
    if (got != ZIRKJ_ROW_DONE) return false;
  }
  return true;
}

}  // namespace dztest
