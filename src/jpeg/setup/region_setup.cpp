// The entropy snapshot index and the state of one region decode over a kept state.
#include <cstring>
#include <span>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_region.h"
#include "parse/cursor_moves.h"
#include "platform/jpeg_internal.h"

namespace {

void freeRows(ZirkjEntropySnapshot** index, uint64_t rows) {
  if (!index) return;
  for (uint64_t r = 0; r < rows; ++r) DORVAZIRK_OsFree(index[r]);
  DORVAZIRK_OsFree(index);
}

bool sequentialKept(const ZirkjJpegInfo* kept) {
  return kept->scansStarted == 0 && kept->markerFlags && kept->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
}

// A region state decides on its own copy of the component records: its geometry follows its own
// scale and its multipliers are its own, so the kept records are only ever read.
bool copyComponents(ZirkjJpegInfo* s, const ZirkjJpegInfo* kept) {
  if (!kept->compInfo) return false;
  auto* copy = zirkj::allocZeroed<ZirkjComponentInfo>(s, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
  if (!copy) return false;
  std::memcpy(copy, kept->compInfo, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
  for (ZirkjComponentInfo& c : std::span(copy, ZIRKJ_MAX_COMPONENTS)) {
    c.quantTable = nullptr;
    c.multiplier = nullptr;
    c.rowBuffer[0] = c.rowBuffer[1] = nullptr;
  }
  s->compInfo = copy;
  s->ownsCompInfo = 1;
  s->ownsCompTables = 1;
  for (int i = 0; i < 4; ++i) {
    const ZirkjComponentInfo* sc = kept->scanComps[i];
    s->scanComps[i] = sc && sc >= kept->compInfo && sc < kept->compInfo + ZIRKJ_MAX_COMPONENTS
                          ? copy + (sc - kept->compInfo)
                          : nullptr;
  }
  return true;
}

void releaseRecord(ZirkjJpegInfo* s) {
  s->entropyIndex = nullptr;
  for (auto& index : s->scanEntropyIndex) index = nullptr;
  ZIRKJ_DeleteDecoderInfo(s);
  DORVAZIRK_OsFree(s);
}

// A progressive region state reads the header again and owns its tables; only the per-scan
// index is the kept state's, addressed as the indexing pass laid it out.
ZirkjJpegInfo* progressiveRegionState(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request,
                                      const ZirkjJpegInfo* kept) {
  if (kept->scansStarted == 0 || !kept->markerFlags || kept->markerFlags->sofKind != ZIRKJ_SOF_PROGRESSIVE)
    return nullptr;
  const ZirkjFrameRequest asked = *request;
  ZirkjJpegInfo* s = ZIRKJ_Initialize(context, cursor, request);
  if (!s) return nullptr;
  // The region's columns, kernels and row buffers follow the child's sample size, the rows the
  // scale its request chose: a child whose sample size says otherwise (the map's own whole
  // decode, sized by its request) is set up again at that scale.
  const uint32_t scale = s->scaleMode <= ZIRKJ_SCALE_EIGHTH ? 1u << s->scaleMode : 0;
  if (scale != 0 && context->isChild && static_cast<uint32_t>(context->sampleSize) != scale) {
    const uint32_t mode = s->scaleMode;
    releaseRecord(s);
    if (!zirk::cursorMoveTo(cursor, context->tiffJpegOffset)) return nullptr;
    context->sampleSize = static_cast<int32_t>(scale);
    *request = asked;
    if (!(s = ZIRKJ_Initialize(context, cursor, request))) return nullptr;
    if (s->scaleMode != mode) {
      releaseRecord(s);
      return nullptr;
    }
  }
  // The row counts bound every row the region forms address; the tables stay the kept state's.
  for (int t = 0; t < ZIRKJ_MAX_SCANS; ++t) {
    s->scanEntropyIndex[t] = kept->scanEntropyIndex[t];
    s->scanIndexRows[t] = kept->scanIndexRows[t];
  }
  s->regionRole = ZIRKJ_ROLE_KEPT;
  s->regionOption = kept->regionOption;
  s->snapshotStep = kept->snapshotStep;
  s->firstScanCompCount = kept->firstScanCompCount;
  return s;
}

}  // namespace

DZ_EXPORT ZirkjEntropySnapshot** _createEntropyState(ZirkjJpegInfo* info) {
  if (!info || info->snapshotStep == 0 || !info->scanComps[0] || info->currentScan >= ZIRKJ_MAX_SCANS) return nullptr;
  const uint64_t v = info->scanComps[0]->vSamp;
  // The progressive drivers give every MCU row of a scan inside an iMCU row a table of its own and
  // address it by iMCU row: more rows than those would never be written.
  const bool progressive = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
  const uint64_t rows = progressive ? uint64_t{info->imcuRows} : uint64_t{info->mcuRows} * v;
  const uint64_t perRow = (uint64_t{info->mcusPerRow} + info->snapshotStep) / info->snapshotStep;
  if (rows == 0 || rows > UINT32_MAX || perRow > UINT32_MAX / sizeof(ZirkjEntropySnapshot)) return nullptr;
  auto** index = static_cast<ZirkjEntropySnapshot**>(DORVAZIRK_OsMalloc(static_cast<size_t>(rows * sizeof(void*))));
  if (!index) return nullptr;
  std::memset(index, 0, static_cast<size_t>(rows * sizeof(void*)));
  const size_t rowBytes = static_cast<size_t>(perRow * sizeof(ZirkjEntropySnapshot));
  for (uint64_t r = 0; r < rows; ++r) {
    index[r] = static_cast<ZirkjEntropySnapshot*>(DORVAZIRK_OsMalloc(rowBytes));
    if (!index[r]) {
      freeRows(index, r);
      return nullptr;
    }
    std::memset(index[r], 0, rowBytes);
  }
  info->snapshotsPerRow = static_cast<uint32_t>(perRow);
  info->indexRows = static_cast<uint32_t>(rows);
  info->scanIndexRows[info->currentScan] = static_cast<uint32_t>(rows);
  return index;
}

DZ_EXPORT void _deleteEntropyState(ZirkjJpegInfo* info) {
  if (!info || !info->entropyIndex) return;
  ZirkjEntropySnapshot** index = info->entropyIndex;
  for (uint32_t r = 0; r < info->scanIndexRows[0]; ++r) {
    DORVAZIRK_OsFree(index[r]);
    index[r] = nullptr;
  }
  DORVAZIRK_OsFree(index);
  info->entropyIndex = nullptr;
}

DZ_EXPORT void _deleteEntropyStateForProg(ZirkjJpegInfo* info) {
  if (!info) return;
  // The table of 30 ends the walk: nothing past it is read. A scan may have left its number without
  // a table, so an empty one ends nothing.
  for (int t = 0; t < ZIRKJ_MAX_SCANS; ++t) {
    ZirkjEntropySnapshot** index = info->scanEntropyIndex[t];
    if (!index) continue;
    for (uint32_t r = 0; r < info->scanIndexRows[t]; ++r) {
      DORVAZIRK_OsFree(index[r]);
      index[r] = nullptr;
    }
    DORVAZIRK_OsFree(index);
    info->scanEntropyIndex[t] = nullptr;
  }
}

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionPreInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                   ZirkjJpegInfo* kept) {
  if (!context || !kept) return nullptr;
  ZirkjJpegInfo* s = zirkj::newState(context, cursor);
  if (!s) return nullptr;
  // Borrowed: the kept state's tables, never released by this state (its role says so).
  s->regionRole = ZIRKJ_ROLE_BORROWS;
  s->colorSpace = kept->colorSpace;
  s->markerFlags = zirkj::allocZeroed<ZirkjMarkerFlags>(s);
  if (!s->markerFlags || !kept->markerFlags || !copyComponents(s, kept)) {
    if (s->markerFlags) zirkSetError(ZIRK_ERR_NO_MEMORY);
    releaseRecord(s);
    return nullptr;
  }
  std::memcpy(s->markerFlags, kept->markerFlags, sizeof *s->markerFlags);
  for (uint32_t i = 0; i < kept->rawHuffTblCount && i < ZIRKJ_TBL_LIST_SIZE; ++i) s->rawHuffTblList[i] = kept->rawHuffTblList[i];
  for (int t = 0; t < 4; ++t) {
    s->quantTbls[t] = kept->quantTbls[t];
    s->dcHuffTbls[t] = kept->dcHuffTbls[t];
    s->acHuffTbls[t] = kept->acHuffTbls[t];
  }
  s->restartInterval = kept->restartInterval;
  s->imageWidth = kept->imageWidth;
  s->imageHeight = kept->imageHeight;
  s->numComponents = kept->numComponents;
  s->maxHSamp = kept->maxHSamp;
  s->maxVSamp = kept->maxVSamp;
  s->scanCompCount = kept->scanCompCount;
  s->singleScanComp = kept->singleScanComp;
  s->scanSs = kept->scanSs;
  s->scanSe = kept->scanSe;
  s->scanAh = kept->scanAh;
  s->scanAl = kept->scanAl;
  s->snapshotStep = kept->snapshotStep;
  context->cancel.store(0, std::memory_order_relaxed);
  return s;
}

// The region state is sized as a whole decode of the same request would be, so that a region is
// exactly that decode's window.
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionPostInitialize(ZirkDecInfo* context, ZirkjFrameRequest* request,
                                                    ZirkjJpegInfo* info, ZirkjJpegInfo*) {
  if (!info) return nullptr;
  if (!context || !request || !ZIRKJ_PostInitialize(context, request, info)) {
    releaseRecord(info);
    return nullptr;
  }
  return info;
}

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                ZirkjFrameRequest* request, ZirkjJpegInfo* kept) {
  ZirkjJpegInfo* s = ZIRKJ_RegionPreInitialize(context, cursor, kept);
  if (!s) return nullptr;
  s->regionRole = ZIRKJ_ROLE_BORROWS;
  if (!(s = ZIRKJ_RegionPostInitialize(context, request, s, kept))) return nullptr;
  // The borrowed index is addressed by the shape it was made with.
  s->snapshotsPerRow = kept->snapshotsPerRow;
  s->indexRows = kept->indexRows;
  return s;
}

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_GetJpegRegionInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                 ZirkjFrameRequest* request) {
  ZirkjJpegInfo* kept = context ? context->jpegInfo : nullptr;
  if (!kept || kept->regionRole == ZIRKJ_ROLE_PLAIN) return nullptr;
  if (!sequentialKept(kept)) return progressiveRegionState(context, cursor, request, kept);
  if (!kept->entropyIndex) return nullptr;
  ZirkjJpegInfo* s = ZIRKJ_RegionInitialize(context, cursor, request, kept);
  if (!s) return nullptr;
  s->entropyIndex = kept->entropyIndex;
  s->regionRole = ZIRKJ_ROLE_BORROWS;
  s->regionOption = kept->regionOption;
  return s;
}
