// The main controller's record, sample arrays and the two row-pointer lists of context rows.
#include "jpeg/setup/main_controller.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>

#include "dorvazirk_context.h"

namespace {

// count zeroed elements from the decoder allocator; null for none or past 2 GiB.
template <class T>
T* allocZeroedArray(uint64_t count) {
  const uint64_t bytes = count * sizeof(T);
  if (count == 0 || bytes / sizeof(T) != count || bytes > (uint64_t{1} << 31)) return nullptr;
  void* p = ZIRK_FakeMalloc(nullptr, static_cast<size_t>(bytes));
  if (p) memset(p, 0, static_cast<size_t>(bytes));
  return static_cast<T*>(p);
}

int32_t ctxSampleSize(const ZirkDecInfo* ctx) { return ctx ? ctx->sampleSize : 0; }

// Lays the two row-pointer lists of one component over its sample array (context rows: list 1
// swaps the two row groups below the last so the row group above stays reachable).
void fillLists(ZirkjMainController* main, int ci, uint32_t V, uint32_t G) {
  uint8_t** rows = main->sampleArrays[ci];
  uint8_t** l0 = main->lists[0][ci];
  uint8_t** l1 = main->lists[1][ci];
  const uint32_t n = (G + 2) * V;
  for (uint32_t i = 0; i < n; ++i) l0[i] = l1[i] = rows[i];
  for (uint32_t i = 0; i < 2 * V; ++i) {
    l1[(G - 2) * V + i] = rows[G * V + i];
    l1[G * V + i] = rows[(G - 2) * V + i];
  }
  for (uint32_t i = 1; i <= V; ++i) l0[-static_cast<ptrdiff_t>(i)] = rows[0];
}

// Row pointers of one list block: V in front of list 0 for the row group above, list 1 from 13 V.
constexpr uint32_t kListBlockGroups = 24;
constexpr uint32_t kList1Start = 13;
// Rows of a separate-path sample array in row groups: the eight of an iMCU row and two context.
constexpr uint32_t kSeparateGroups = 10;
constexpr uint32_t kSeparateRowGroup = 8;

}  // namespace

namespace zirkj {

ZirkjSampleArray allocSampleRows(uint64_t width, uint32_t rows) {
  const uint64_t stride = (std::max<uint64_t>(width, 1) + 31) & ~uint64_t{31};
  uint8_t** ptrs = allocZeroedArray<uint8_t*>(rows);
  if (!ptrs) return nullptr;
  uint8_t* block = allocZeroedArray<uint8_t>(stride * rows);
  if (!block) {
    ZIRK_FakeFree(ptrs);
    return nullptr;
  }
  for (uint32_t r = 0; r < rows; ++r) ptrs[r] = block + r * stride;
  return ptrs;
}

bool startMainController(ZirkjJpegInfo* info) {
  const int nf = info->numComponents;
  ZirkjMainController* main = info->mainController;
  if (!main) {
    main = info->mainController = allocZeroedArray<ZirkjMainController>(1);
    if (!main) return false;
  }
  if (!main->lists[0]) {
    uint8_t*** lists = allocZeroedArray<uint8_t**>(2 * static_cast<uint64_t>(nf));
    if (!lists) return false;
    main->lists[0] = lists;
    main->lists[1] = lists + nf;
  } else {
    memset(main->lists[0], 0, 2 * static_cast<size_t>(nf) * sizeof(uint8_t**));
  }
  main->bufferFull = 0;
  main->contextState = 0;
  main->imcuRowCounter = 0;
  main->rowGroupCounter = 0;
  main->rowGroupsAvailable = 0;
  return true;
}

uint64_t sampleRowWidth(const ZirkjJpegInfo* info, const ZirkjComponentInfo* comp) {
  const ZirkDecInfo* ctx = info->decInfo;
  const uint32_t blockOut = info->compDctSize[0] ? info->compDctSize[0] : 8;
  const bool regionDecode =
      ctx && ((ctx->jpegInfo && ctx->jpegInfo->regionRole != 0) || ctx->isChild);
  if (!regionDecode) return static_cast<uint64_t>(comp->widthInBlocks) * blockOut;
  const int32_t s = ctxSampleSize(ctx);
  if (s <= 0) return 0;
  // The rows span the region's source columns: by the scale's denominator where the request
  // chose a deeper scale than the sample size says.
  const uint64_t m = std::min<uint64_t>(
      std::max<uint64_t>(static_cast<uint64_t>(s), uint64_t{1} << std::min<uint32_t>(info->scaleMode, 3)), 8);
  const uint64_t regionWidth = static_cast<uint64_t>(std::max(ctx->regionWidth, 0));
  return blockOut * (1 + (16 / m + regionWidth) * m / 8);
}

bool layMainControllerRows(ZirkjJpegInfo* info) {
  ZirkjMainController* main = info->mainController;
  const ZirkDecInfo* ctx = info->decInfo;
  const bool merged = info->mergedMode != 0;
  const uint32_t blockOut = info->compDctSize[0] ? info->compDctSize[0] : 8;
  const uint32_t G = merged ? blockOut : kSeparateRowGroup;
  if (G < 2) return false;
  for (int ci = 0; ci < info->numComponents; ++ci) {
    const ZirkjComponentInfo* comp = &info->compInfo[ci];
    const uint32_t V = comp->vSamp;
    if (V == 0) return false;
    const uint32_t rows = merged ? (info->compDctSize[1] + (ctxSampleSize(ctx) < 9 ? 2u : 3u)) * V
                                 : kSeparateGroups * V;
    if (rows < (G + 2) * V) return false;  // the lists below take (G + 2) row groups
    if (!main->listBlocks[ci]) {
      main->listBlocks[ci] = allocZeroedArray<uint8_t*>(kListBlockGroups * static_cast<uint64_t>(V));
      if (!main->listBlocks[ci]) return false;
    }
    main->lists[0][ci] = main->listBlocks[ci] + V;
    main->lists[1][ci] = main->listBlocks[ci] + kList1Start * V;
    if (!main->sampleArrays[ci]) {
      const uint64_t width = sampleRowWidth(info, comp);
      if (width == 0) return false;  // a region decode needs its sample size
      main->sampleArrays[ci] = allocSampleRows(width, rows);
      if (!main->sampleArrays[ci]) return false;
      main->alignOffsets[ci] = 0;
    }
    fillLists(main, ci, V, G);
  }
  return true;
}

}  // namespace zirkj
