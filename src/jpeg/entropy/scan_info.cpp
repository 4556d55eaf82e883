// Resume points of progressive scans: everything a scan's decoding needs to continue, one output
// row later, exactly where it stopped.
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_decode.h"
#include "jpeg/entropy/bit_reader.h"

namespace {

// The stream position of the first byte the decoder has not yet taken. The stream itself stands at
// the end of what was loaded, so the cursor's unread bytes are subtracted: at position 4096 with
// 100 bytes available the result is 3996. A negative count is taken as 0.
uint32_t resumeOffset(const ZirkjJpegInfo* info) {
  const int32_t left = info->cursor->available > 0 ? info->cursor->available : 0;
  return info->stream->position - static_cast<uint32_t>(left);
}

}  // namespace

// Allocates a record and fills it from the current scan's state. The same pointer goes to *slot
// and to the caller; on any failure *slot is null, provided slot itself is not.
DZ_EXPORT ZirkjScanInfo* ZIRKJ_SetupScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo** slot) {
  if (!slot) return nullptr;
  *slot = nullptr;
  if (!info || !info->entropy || !info->cursor || !info->stream) return nullptr;
  auto* r = static_cast<ZirkjScanInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjScanInfo)));
  if (!r) return nullptr;
  std::memset(r, 0, sizeof *r);
  r->compsInScan = info->scanCompCount;
  // 0 stands both for component 0 and for a scan of several components; compsInScan tells them
  // apart.
  r->singleComp = info->scanCompCount == 1 && info->scanComps[0] ? info->scanComps[0]->index : 0;
  r->Ss = info->scanSs;
  r->Se = info->scanSe;
  r->Ah = info->scanAh;
  r->Al = info->scanAl;
  r->entropy = *info->entropy;
  r->resumeOffset = resumeOffset(info);
  r->eobRun = info->eobRun;
  // A new record starts with no marker pending; only ZIRKJ_SaveScanInfo stores the current one.
  r->unreadMarker = 0;
  const uint32_t frameComps = info->numComponents < 4 ? info->numComponents : 4;
  // Slots without a component keep the zeros of the memset.
  for (uint32_t c = 0; c < frameComps; ++c)
    if (info->scanComps[c]) r->comps[c] = *info->scanComps[c];
  std::memcpy(r->mcuMembership, info->mcuMembership, sizeof r->mcuMembership);
  r->blocksInMcu = info->blocksInMcu;
  r->mcuRows = info->mcuRows;
  r->mcusPerRow = info->mcusPerRow;
  // Every scan numbers its restart markers from 0.
  r->nextRestartNum = 0;
  *slot = r;
  return r;
}

// Refreshes only what decoding advances; band, geometry and component copies stay as set up.
DZ_EXPORT void ZIRKJ_SaveScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo* record) {
  if (!info || !record || !info->entropy || !info->cursor || !info->stream) return;
  record->eobRun = info->eobRun;
  record->unreadMarker = info->unreadMarker;
  record->entropy = *info->entropy;
  record->resumeOffset = resumeOffset(info);
  // The marker record holds one number for every scan: each keeps its own.
  record->nextRestartNum = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
}

// Makes the record's scan the current one. A failed seek returns before any scan field of info has
// changed.
DZ_EXPORT int32_t ZIRKJ_LoadScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo* record) {
  if (!info || !record || !info->entropy || !info->cursor || !info->stream) return ZIRKJ_FAIL;
  // Position the stream first: decoding on from wherever another scan left it would read that
  // scan's bytes.
  if (!zirkj::seekInput(info, record->resumeOffset)) return ZIRKJ_FAIL;
  zirkj::readWindow(info, ZIRK_IO_WINDOW_SIZE);  // nothing read: the decoder meets the end there

  info->scanCompCount = static_cast<uint8_t>(record->compsInScan);
  info->scanSs = record->Ss;
  info->scanSe = record->Se;
  info->scanAh = record->Ah;
  info->scanAl = record->Al;
  info->singleScanComp = record->singleComp;
  info->unreadMarker = record->unreadMarker;
  info->blocksInMcu = record->blocksInMcu;
  info->mcuRows = record->mcuRows;
  info->mcusPerRow = record->mcusPerRow;
  info->eobRun = record->eobRun;
  // Restart markers cycle through 0 to 7, so 9 becomes 1.
  if (info->markerFlags) info->markerFlags->nextRestartNum = static_cast<uint8_t>(record->nextRestartNum & 7);
  *info->entropy = record->entropy;  // its bit buffer holds the bits read before the offset

  std::memcpy(info->mcuMembership, record->mcuMembership, sizeof info->mcuMembership);
  const uint32_t frameComps = info->numComponents < 4 ? info->numComponents : 4;
  // These point into the record, not at copies: it must stay allocated while info uses the scan.
  for (uint32_t c = 0; c < frameComps; ++c) info->scanComps[c] = &record->comps[c];

  // scanComps no longer leads to the frame's own component entry, so that entry is brought in line
  // here. The index is checked because it selects the array element written.
  if (info->firstScanCompCount == 1 && info->compInfo && record->comps[0].index < info->numComponents) {
    const ZirkjComponentInfo& copy = record->comps[0];
    ZirkjComponentInfo& frame = info->compInfo[copy.index];
    frame.dcTblNo = copy.dcTblNo;
    frame.acTblNo = copy.acTblNo;
    frame.mcuWidth = copy.mcuWidth;
    frame.mcuHeight = copy.mcuHeight;
    frame.mcuBlocks = copy.mcuBlocks;
    frame.mcuSampleWidth = copy.mcuSampleWidth;
    frame.lastColWidth = copy.lastColWidth;
    frame.lastRowHeight = copy.lastRowHeight;
    // The record's copy of a component shares its multiplier pointer, so the 64 entries are copied
    // only if the frame's table is now a different one.
    if (frame.multiplier && copy.multiplier && frame.multiplier != copy.multiplier)
      std::memcpy(frame.multiplier, copy.multiplier, 64 * sizeof(int32_t));
  }
  // Comes last, when components and MCU geometry are already the record's.
  if (info->coefController) ZIRKJ_SetupiMcu(info);
  return ZIRKJ_OK;
}
