// The two halves' coordination: the first half publishes its entropy reader near the middle of
// the image so that the second half can jump there, and takes the second half over when that one
// has not begun by 60 percent of the way. Every claim, publish and adopt is under the parent's
// mutex, held only for the copy itself, never across a decode.
#include <algorithm>
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirk_io.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_pdecode.h"
#include "jpeg/control/reader_share.h"
#include "jpeg/entropy/bit_reader.h"
#include "platform/mutex_lock.h"

namespace {

enum Claim : int32_t {
  kNotStarted = 0,
  kTakenOver = 1,  // the first half decodes these rows
  kStarted = 2,    // the second half began: nobody takes it over any more
};

enum Role : int32_t { kFirstHalf = 1, kSecondHalf = 2 };

enum HandOver : int32_t {
  kPublished = 301,
  kNothingYet = 302,
  kCovered = 303,
  kAdopted = 304,
  kBehind = 305,
};

// The reader of this half at the published point: its window starts at the first unread byte
// (the published window's end less the bytes left in it, never before the stream's start).
bool adopt(ZirkjJpegInfo* info, const ZirkThreadShare& share) {
  ZirkIoStream* stream = info->stream;
  ZirkStreamCursor* cursor = info->cursor;
  ZirkjEntropyState* e = info->entropy;
  if (!stream || !cursor || !e || share.bytesLeft > share.windowPosition) return false;
  const uint32_t start = std::min(share.windowPosition - share.bytesLeft, stream->size);
  if (!zirkj::seekInput(info, start)) return false;
  const uint32_t window = stream->windowSize && stream->windowSize < ZIRK_IO_WINDOW_SIZE ? stream->windowSize
                                                                                         : ZIRK_IO_WINDOW_SIZE;
  if (start < stream->size && zirkj::readWindow(info, window) <= 0) return false;
  e->bitsLeft = static_cast<int8_t>(share.bitCount);
  e->bitBuffer = share.bitBuffer[0];
  e->insufficientData = static_cast<uint8_t>(share.bitBuffer[1]);
  std::memcpy(e->lastDc, share.dcPredictors, sizeof e->lastDc);
  e->restartsToGo = static_cast<int32_t>(share.restartsToGo);
  info->unreadMarker = static_cast<uint32_t>(share.unreadMarker);
  if (info->markerFlags) info->markerFlags->nextRestartNum = static_cast<uint8_t>(share.nextRestart & 7);
  return true;
}

// The iMCU row from which the first half may take the second over: 60 percent of the way, or
// two rows before its own rows end when they end sooner (a split rounded down to whole row
// groups ends before 60 percent of the iMCU rows at reduced scales).
int64_t claimFrom(const ZirkjJpegInfo* info, const ZirkDecInfo* self) {
  const double sixty = info->imcuRows * 0.6 - 1.0;
  int64_t from = sixty >= 0 ? static_cast<int64_t>(sixty) : 0;
  if (info->outHeightUnrotated > 0) {
    const int64_t end = (int64_t{self->regionY} + self->regionHeight) * info->imcuRows / info->outHeightUnrotated;
    from = std::min(from, std::max<int64_t>(end - 2, 0));
  }
  return from;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_CheckOtherThreadStatus(ZirkjJpegInfo* info) {
  ZirkDecInfo* self = info ? info->decInfo : nullptr;
  if (!self) return ZIRKJ_FAIL;
  ZirkDecInfo* parent = self->parent;
  ZirkDecInfo* partner = self->partner;
  if (self->threadRole == kFirstHalf) {
    if (int64_t{info->imcuRowIn} < claimFrom(info, self)) return ZIRKJ_FAIL;
    if (!parent || !partner) return ZIRKJ_FAIL;
    zirk::MutexLock lock(&parent->mutex);
    if (partner->claimFlag != kNotStarted) return ZIRKJ_FAIL;
    partner->claimFlag = kTakenOver;
    self->regionHeight = parent->regionHeight;  // on to the end of the second half
    return ZIRKJ_OK;
  }
  if (self->threadRole == kSecondHalf) {
    if (!parent) return ZIRKJ_FAIL;
    zirk::MutexLock lock(&parent->mutex);
    if (self->claimFlag == kTakenOver) return ZIRKJ_LAST_ROW;
    self->claimFlag = kStarted;
    return ZIRKJ_FAIL;
  }
  return ZIRKJ_FAIL;
}

DZ_EXPORT int32_t ZIRKJ_LookUpOtherThread(ZirkjJpegInfo* info) {
  ZirkDecInfo* self = info ? info->decInfo : nullptr;
  if (!self || !self->parent || !self->partner || !info->entropy || !info->cursor || !info->stream)
    return ZIRKJ_FAIL;
  ZirkDecInfo* parent = self->parent;
  if (self->threadRole == kFirstHalf) {
    zirk::MutexLock lock(&parent->mutex);
    if (self->partner->claimFlag != kNotStarted) return kNothingYet;
    const int64_t middle = int64_t{info->imcuRows} / 2 - 1;
    if (int64_t{info->imcuRowIn} >= middle) return ZIRKJ_FAIL;
    // The second word carries the shortage flag, which the second half takes over.
    zirkj::publishReader(&parent->threadShare, info, info->outputRowsDone, info->entropy->insufficientData);
    return kPublished;
  }
  if (self->threadRole == kSecondHalf) {
    zirk::MutexLock lock(&parent->mutex);
    const ZirkThreadShare& share = parent->threadShare;
    const int64_t own = info->imcuRowIn;
    if (share.imcuRow == 0) return kNothingYet;
    if (share.imcuRow > own) return kCovered;
    if (share.imcuRow < own) return kBehind;
    return adopt(info, share) ? int32_t{kAdopted} : int32_t{ZIRKJ_DATA_END};
  }
  return ZIRKJ_FAIL;
}
