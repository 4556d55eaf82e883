// Creation and release of the JPEG decoder state, and the version string.
#include <cstdint>
#include <cstring>

#include "dorvazirkj_jpeg.h"
#include "platform/jpeg_internal.h"
#include "jpeg/control/host_state.h"
#include "jpeg/setup/setup_slots.h"
#include "dorvazirk_cursor.h"

namespace zirkj {

bool isStateQuantTable(const ZirkjJpegInfo* info, const ZirkjQuantTbl* table) {
  for (const ZirkjQuantTbl* own : info->quantTbls)
    if (own == table) return true;
  return false;
}

}  // namespace zirkj

namespace {

template <typename T>
void fakeFree(T*& pointer) {
  ZIRK_FakeFree(const_cast<void*>(static_cast<const void*>(pointer)));
  pointer = nullptr;
}

template <typename T>
void osFree(T*& pointer) {
  DORVAZIRK_OsFree(static_cast<void*>(pointer));
  pointer = nullptr;
}

// A row-pointer array whose first row, less its alignment offset, starts the sample block.
void freeSampleArray(ZirkjSampleArray& rows, uint32_t misalign) {
  if (!rows) return;
  if (rows[0]) ZIRK_FakeFree(rows[0] - misalign);
  fakeFree(rows);
}

// The rows of an entropy snapshot index, then the row array.
void freeIndex(ZirkjEntropySnapshot**& index, uint32_t rows) {
  if (!index) return;
  for (uint32_t r = 0; r < rows; ++r) osFree(index[r]);
  osFree(index);
}

// Range-limit tables are kept as pointers into their blocks.
uint8_t* rangeBlock(uint8_t* table) { return table ? table - ZIRKJ_RANGE_LIMIT_OFFSET : nullptr; }

void releaseComponentTables(ZirkjJpegInfo* info) {
  if (!info->compInfo) return;
  for (int ci = 0; ci < ZIRKJ_MAX_COMPONENTS; ++ci) {
    ZirkjComponentInfo& comp = info->compInfo[ci];
    // A default table the set-up made for a component without one belongs to the state too.
    if (comp.quantTable && !zirkj::isStateQuantTable(info, comp.quantTable)) ZIRK_FakeFree(comp.quantTable);
    comp.quantTable = nullptr;
    fakeFree(comp.multiplier);
  }
}

}  // namespace

DZ_EXPORT void ZIRKJ_DeleteDecoderInfo(ZirkjJpegInfo* info) {
  if (!info) return;
  const bool owns = info->regionRole < ZIRKJ_ROLE_BORROWS;

  fakeFree(info->scratchLine);
  // A state that borrows its tables borrows any index it holds too: it only forgets it. Every
  // table: a scan of one component whose last iMCU row holds fewer MCU rows than its V leaves a
  // number unused there, so the tables need not follow each other without a gap.
  if (owns) {
    freeIndex(info->entropyIndex, info->scanIndexRows[0]);
    for (int t = 0; t < ZIRKJ_MAX_SCANS; ++t) freeIndex(info->scanEntropyIndex[t], info->scanIndexRows[t]);
  }
  info->entropyIndex = nullptr;
  for (auto& index : info->scanEntropyIndex) index = nullptr;
  osFree(info->spareBufferB);

  if (ZirkjMainController* main = info->mainController) {
    for (int ci = info->numComponents - 1; ci >= 0 && ci < ZIRKJ_MAX_COMPONENTS; --ci) {
      if (owns && info->compInfo) {
        fakeFree(info->compInfo[ci].rowBuffer[0]);
        fakeFree(info->compInfo[ci].rowBuffer[1]);
      } else if (info->compInfo) {
        info->compInfo[ci].rowBuffer[0] = info->compInfo[ci].rowBuffer[1] = nullptr;
      }
      fakeFree(main->listBlocks[ci]);
      freeSampleArray(main->sampleArrays[ci], main->alignOffsets[ci]);
      if (ZirkjUpsampler* up = info->upsampler; up && up->ownsColorBuf[ci]) {
        freeSampleArray(up->colorBuf[ci], 0);
        up->ownsColorBuf[ci] = 0;
      }
    }
    fakeFree(main->lists[0]);
    main->lists[1] = nullptr;
    fakeFree(info->mainController);
  }

  fakeFree(info->upsampler);
  if (ZirkjEntropyState* entropy = info->entropy) {
    for (int t = 0; t < 4; ++t) {
      if (owns) ZIRK_FakeFree(entropy->acSkip[t]);
      entropy->acSkip[t] = entropy->acSkipCopy[t] = nullptr;
    }
    fakeFree(info->entropy);
  }

  for (uint32_t i = 0; i < info->rawHuffTblCount && i < ZIRKJ_TBL_LIST_SIZE; ++i) {
    if (owns) ZIRK_FakeFree(info->rawHuffTblList[i]);
    info->rawHuffTblList[i] = nullptr;
  }
  info->rawHuffTblCount = 0;
  for (uint32_t i = 0; i < info->derivedTblCount && i < ZIRKJ_TBL_LIST_SIZE; ++i) {
    if (owns) ZIRK_FakeFree(info->derivedTblList[i]);
    info->derivedTblList[i] = nullptr;
  }
  info->derivedTblCount = 0;
  for (int t = 0; t < 4; ++t) info->dcHuffTbls[t] = info->acHuffTbls[t] = nullptr;

  if (ZirkjCoefController* coef = info->coefController) {
    fakeFree(coef->blocks[0]);
    fakeFree(info->coefController);
  }
  fakeFree(info->markerFlags);

  if (owns || info->ownsCompTables) releaseComponentTables(info);
  info->ownsCompTables = 0;
  for (ZirkjQuantTbl*& table : info->quantTbls) {
    if (owns) ZIRK_FakeFree(table);
    table = nullptr;
  }

  if (info->ownsChromaRange && info->rangeLimitChroma != info->rangeLimitLuma) {
    DORVAZIRK_OsFree(rangeBlock(info->rangeLimitChroma));
  }
  info->rangeLimitChroma = nullptr;
  info->ownsChromaRange = 0;
  if (owns) ZIRK_FakeFree(rangeBlock(info->rangeLimitLuma));
  info->rangeLimitLuma = nullptr;

  fakeFree(info->colorConverter);
  if (info->ownsCompInfo) ZIRK_FakeFree(info->compInfo);
  info->compInfo = nullptr;
  info->ownsCompInfo = 0;
  for (ZirkjComponentInfo*& comp : info->scanComps) comp = nullptr;
  osFree(info->accumRow0);
  osFree(info->accumRow1);
  fakeFree(info->progCoefBuf);
  osFree(info->spareBufferA);
  osFree(info->idctPlans);
  fakeFree(info->bandCarry0);
  fakeFree(info->bandCarry1);
  fakeFree(info->bandCarry2);

  for (uint32_t s = 0; s < info->scansStarted && s < ZIRKJ_MAX_SCANS; ++s) osFree(info->scanInfos[s]);
  info->scansStarted = 0;
}

DZ_EXPORT void ZIRKJ_RegionDeleteDecoderInfo(ZirkjJpegInfo* info) {
  if (!info) return;
  // The parent's tables and index are forgotten, never released; the marker record is a copy
  // of the child's own and goes with it.
  for (uint32_t i = 0; i < info->rawHuffTblCount && i < ZIRKJ_TBL_LIST_SIZE; ++i) info->rawHuffTblList[i] = nullptr;
  info->rawHuffTblCount = 0;
  info->entropyIndex = nullptr;
  for (auto& index : info->scanEntropyIndex) index = nullptr;
  if (info->regionRole < ZIRKJ_ROLE_BORROWS) info->regionRole = ZIRKJ_ROLE_BORROWS;
  ZIRKJ_DeleteDecoderInfo(info);
}

DZ_EXPORT int ZIRKJ_DestroyJpegInfo(ZirkDecInfo* context) {
  if (!context) return 0;
  // The host's state goes with its cursor and window.
  if (zirkj::releaseHostState(context)) return 1;
  if (ZirkjJpegInfo* info = context->jpegInfo) {
    ZIRKJ_DeleteDecoderInfo(info);
    DORVAZIRK_OsFree(info);
    context->jpegInfo = nullptr;
  }
  return 1;
}

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_PreInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor) {
  if (!context) return nullptr;
  ZirkjJpegInfo* info = zirkj::newState(context, cursor);
  if (!info) return nullptr;
  if (ZIRKJ_ParseHeader(info, 0) != ZIRKJ_OK) {
    ZIRKJ_DeleteDecoderInfo(info);
    DORVAZIRK_OsFree(info);
    return nullptr;
  }
  context->cancel.store(0, std::memory_order_relaxed);
  return info;
}

#define ZIRKJ_VERSION_PART(n) #n
#define ZIRKJ_VERSION_STRING(a, b, c, d) \
  ZIRKJ_VERSION_PART(a) "." ZIRKJ_VERSION_PART(b) "." ZIRKJ_VERSION_PART(c) "." ZIRKJ_VERSION_PART(d)

// A constant string, so that concurrent callers never write the same buffer.
DZ_EXPORT const char* ZIRKJ_GetVersion(void) { return ZIRKJ_VERSION_STRING(3, 7, 18, 11255); }
