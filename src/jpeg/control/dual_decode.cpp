// Two decoders of one image sharing its MCU rows: each claims the next free row and decodes it,
// passes over a row the other has claimed, and jumps ahead to the reader state the other
// published when the other stands further down.
#include <pthread.h>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"
#include "dorvazirkj_dual.h"
#include "jpeg/control/reader_share.h"
#include "jpeg/entropy/mcu_common.h"
#include "platform/mutex_lock.h"

namespace {

// Takes over a published state (a copy taken under the mutex): the reader from the same byte and
// bit, the rows and the output position. False, with the state untouched, when the window cannot
// be read again.
bool adopt(ZirkjJpegInfo* info, const ZirkThreadShare& share) {
  ZirkjEntropySnapshot snap{};
  snap.streamPosition = share.windowPosition;
  snap.unreadMarker = static_cast<uint32_t>(share.unreadMarker);
  snap.bitBuffer = share.bitBuffer[0];
  snap.bytesLeft = static_cast<uint16_t>(share.bytesLeft);
  snap.restartsToGo = static_cast<uint16_t>(share.restartsToGo);
  snap.nextRestartNum = static_cast<uint16_t>(share.nextRestart);
  snap.bitsLeft = share.bitCount;
  snap.flags = ZIRKJ_SNAP_COMPLETE;
  for (int i = 0; i < 4; ++i) snap.lastDc[i] = static_cast<int16_t>(share.dcPredictors[i]);
  if (share.bytesLeft > ZIRK_IO_WINDOW_SIZE || !zirkj::restoreReader(info, snap, false)) return false;
  // The published restart counter is the full word (the snapshot's field holds 16 bits).
  info->entropy->restartsToGo = static_cast<int32_t>(share.restartsToGo);
  info->outputRowsDone = share.outputRowsDone;
  info->mcuRow = static_cast<uint32_t>(share.mcuRow);
  info->imcuRowIn = info->imcuRowOut = static_cast<uint32_t>(share.imcuRow);
  info->mainController->imcuRowCounter = static_cast<uint32_t>(share.imcuRow);
  info->plane0 = share.outputPointer;
  // The rows held back from the row before were the other decoder's to write.
  info->skipOutput = 1;
  return true;
}

}  // namespace

DZ_EXPORT void* dualdecode_jpeg(void* argument) {
  auto* p = static_cast<ZirkjDualDecodeParam*>(argument);
  ZirkjJpegInfo* info = p ? p->info : nullptr;
  ZirkDecInfo* parent = p ? p->parent : nullptr;
  if (!info || !parent || !p->rowClaims || !info->mainController || !info->stream || !info->cursor ||
      !info->entropy)
    return nullptr;
  // The YUV layouts write several planes (or place rows by their own rule); only the first plane's
  // position is handed over.
  switch (info->outputFormat) {
    case ZIRK_FMT_YUV420: case ZIRK_FMT_YUV422: case ZIRK_FMT_YUV440: case ZIRK_FMT_YUV444:
    case ZIRK_FMT_YUYV: case ZIRK_FMT_NV21: case ZIRK_FMT_NV12:
      return nullptr;
    default:
      break;
  }
  const auto step = [&](int32_t skip) {
    uint32_t rows = 0;
    return p->resize ? ZIRKJ_ProcessDataMCU_resize(info, nullptr, &rows, 1, skip)
                     : ZIRKJ_ProcessMCU(info, nullptr, &rows, 1, skip);
  };
  info->skipOutput = 0;
  int32_t rowsDone = 0;  // rows this decoder stands past, decoded or not
  while (info->outputRowsDone < info->decodedRows && parent->cancel.load(std::memory_order_relaxed) == 0) {
    const uint32_t r = info->outputRowsDone;
    if (r >= p->claimCount) break;
    int32_t claim;
    ZirkThreadShare published;
    {
      zirk::MutexLock lock(&parent->mutex);
      claim = p->rowClaims[r];
      if (claim == 0) p->rowClaims[r] = 1;
      published = parent->threadShare;
    }
    int32_t status;
    if (claim == 0) {
      status = step(0);
      ++rowsDone;
      zirk::MutexLock lock(&parent->mutex);
      // The taker restores through a snapshot, which carries no shortage flag.
      zirkj::publishReader(&parent->threadShare, info, rowsDone, 0);
    } else if (claim == 1) {
      // Jumping ahead needs a first row of its own (the controller's lists are linked after it)
      // and its last row written whole: otherwise the row is passed over.
      if (rowsDone > 0 && rowsDone < published.rowsDone && info->skipOutput &&
          published.outputRowsDone > info->outputRowsDone && adopt(info, published)) {
        rowsDone = published.rowsDone;
        continue;
      }
      status = step(1);
      ++rowsDone;
    } else {
      break;
    }
    if (status == ZIRKJ_FAIL || status == ZIRKJ_LAST_ROW) break;
  }
  return nullptr;
}
