// The reader state one parallel decoder hands to another through the parent's hand-over block;
// the caller holds the parent's mutex.
#pragma once

#include <cstdint>
#include <cstring>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"
#include "dorvazirk_io.h"
#include "dorvazirkj_jpeg.h"

namespace zirkj {

// Where `info` stands after a row: `rowsDone` as its owner counts them, and in the second bit
// word what the taker should find there (the shortage flag, or 0 where the taker ignores it).
inline void publishReader(ZirkThreadShare* share, const ZirkjJpegInfo* info, int32_t rowsDone,
                          uint32_t secondWord) {
  const ZirkjEntropyState* e = info->entropy;
  share->rowsDone = rowsDone;
  share->outputRowsDone = info->outputRowsDone;
  share->mcuRow = static_cast<int32_t>(info->mcuRow);
  share->outputPointer = info->plane0;
  share->imcuRow = static_cast<int32_t>(info->imcuRowIn);
  share->windowPosition = info->stream->position;
  share->bytesLeft = info->cursor->available > 0 ? static_cast<uint32_t>(info->cursor->available) : 0;
  share->bitCount = static_cast<uint8_t>(e->bitsLeft);
  share->bitBuffer[0] = e->bitBuffer;
  share->bitBuffer[1] = secondWord;
  std::memcpy(share->dcPredictors, e->lastDc, sizeof share->dcPredictors);
  share->restartsToGo = static_cast<uint32_t>(e->restartsToGo);
  share->unreadMarker = static_cast<int32_t>(info->unreadMarker);
  share->nextRestart = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
}

}  // namespace zirkj
