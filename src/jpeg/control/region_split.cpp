// Region decoding in two parts: each part has a child context of its own, and the calling thread
// and one worker each decode their own part first and then their partner's, when the partner has
// not begun it. Each part resumes from the kept state's snapshots, so neither waits for the other.
#include "dorvazirk_os.h"
#include "dorvazirkj_parallel_region.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/region_parallel.h"
#include "platform/jpeg_internal.h"

namespace {

using zirkj::parallel::cancelledUpwards;

constexpr int32_t kMinThreadedRows = 64;

// A part's claim word, under the mutex of the context that owns both parts. The part's own
// decoder and its partner leave different marks, so that it can always be told who took it.
enum PartClaim : int32_t {
  kUnclaimed = 0,
  kTakenOver = 1,  // decoded by the partner
  kOwnDecoder = 2,  // decoded by its own decoder
};

// Claims the part when nobody has; the lock is never held across a decode.
bool claim(ZirkDecInfo* owner, ZirkDecInfo* part, PartClaim mark) {
  DORVAZIRK_OsThreadMutex_Lock(&owner->mutex);
  const bool free = part->claimFlag == kUnclaimed;
  if (free) part->claimFlag = mark;
  DORVAZIRK_OsThreadMutex_Unlock(&owner->mutex);
  return free;
}

void decodePart(ZirkjThreadParam* param, ZirkDecInfo* owner, ZirkDecInfo* part, uint8_t* output, PartClaim mark,
                int failureLine) {
  if (param->status != ZIRKJ_OK) return;
  if (cancelledUpwards(part)) {
    param->status = ZIRKJ_CANCELLED;
    return;
  }
  if (!claim(owner, part, mark)) return;
  if (part->outputWidth <= 0 || part->outputHeight <= 0) {
    zirkj::logFailure("decode_jpeg2", 1832);
    param->status = ZIRKJ_FAIL;
    return;
  }
  zirkj::parallel::decodeOnChild(param, part, output, static_cast<uint32_t>(part->outputWidth),
                                 static_cast<uint32_t>(part->outputHeight));
  if (param->status == ZIRKJ_FAIL) zirkj::logFailure("decode_jpeg2", failureLine);
}

// A region context that borrows its parent's kept state gives it back, as after a region decode.
int giveBack(ZirkDecInfo* context, int result) {
  if (context->parent && context->jpegInfo == context->parent->jpegInfo) context->jpegInfo = nullptr;
  return result;
}

}  // namespace

DZ_EXPORT void* decode_jpeg2(void* arg) {
  ZirkjThreadParam* param = zirkj::parallel::admitRecord(arg, "decode_jpeg2", 1785, 1791, 1797);
  if (!param) return nullptr;
  if (!param->output) return zirkj::parallel::refuseRecord(param, "decode_jpeg2", 1803);
  ZirkDecInfo* context = param->context;
  // Both parts are children of one context, whose mutex guards both claim words.
  ZirkDecInfo* owner = context->parent;
  ZirkDecInfo* partner = context->partner;
  if (!owner || !partner || partner->parent != owner) return zirkj::parallel::refuseRecord(param, "decode_jpeg2", 1811);
  decodePart(param, owner, context, param->output, kOwnDecoder, 1838);
  decodePart(param, owner, partner, param->output + partner->outputOffset, kTakenOver, 1859);
  return nullptr;
}

DZ_EXPORT int DORVAZIRK_PDecodeRegionBase(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth,
                                          uint32_t outHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                                          int32_t sampleSize) {
  if (!zirkj::parallel::enterCall(context, output)) return 0;
  const auto oneThread = [&] {
    return giveBack(context,
                    DORVAZIRK_DecodeRegion(context, output, outWidth, outHeight, x, y, width, height, sampleSize));
  };
  const size_t rowBytes = zirkj::parallel::regionRowBytes(context->outputFormat, width);
  if (height < kMinThreadedRows || rowBytes == 0 || !zirkj::parallel::keptSequential(context) ||
      !zirkj::parallel::splittable(outWidth, outHeight, x, y, width, height, sampleSize))
    return oneThread();
  const int32_t firstRows = height / 2 + (height / 2) % 16;
  ZirkDecInfo* first = ZIRKJ_CreateTemporaryDecInfo(context, x, y, width, firstRows, sampleSize);
  ZirkDecInfo* second = ZIRKJ_CreateTemporaryDecInfo(context, x, y + firstRows, width, height - firstRows, sampleSize);
  // Each part reads through a stream of its own (memory shared read-only, a path opened again).
  if (!first || !second || first->stream == context->stream || second->stream == context->stream) {
    zirkj::parallel::releaseChild(first);
    zirkj::parallel::releaseChild(second);
    return oneThread();
  }
  const auto offset = static_cast<ptrdiff_t>(rowBytes * static_cast<size_t>(firstRows));
  first->partner = second;
  second->partner = first;
  first->outputOffset = -offset;
  second->outputOffset = offset;
  for (ZirkDecInfo* part : {first, second}) {
    part->outputWidth = static_cast<int32_t>(outWidth);
    part->outputHeight = static_cast<int32_t>(outHeight);
  }
  // As at the set-up of every decode: a cancel counts from the call's start.
  context->cancel.store(0, std::memory_order_relaxed);
  ZirkjThreadParam params[2] = {};
  set_parameter(&params[0], first, output, x, y, width, firstRows, sampleSize, 0);
  set_parameter(&params[1], second, output + offset, x, y + firstRows, width, height - firstRows, sampleSize, 1);
  pthread_t worker{};
  const bool started = DORVAZIRK_OsThreadCreate(decode_jpeg2, &params[1], &worker) == 1;
  // Each side claims its own part first, so this thread need not wait for the worker to begin;
  // without a worker it claims both parts itself.
  decode_jpeg2(&params[0]);
  if (started) DORVAZIRK_OsThreadWait(worker, 0);
  zirkj::parallel::releaseChild(first);
  zirkj::parallel::releaseChild(second);
  return giveBack(context, zirkj::parallel::settle(params, 2));
}

DZ_EXPORT int DORVAZIRK_PDecodeRegion(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth, uint32_t outHeight,
                                      int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize) {
  if (!zirkj::parallel::enterCall(context, output)) return 0;
  ZirkDecInfo* instance = DORVAZIRK_CreateRegionDecoderInstance(context, x, y, width, height, sampleSize);
  // Whatever refuses an instance (a shared caller stream, bad numbers) refuses the plain call too,
  // which says why.
  if (!instance) return DORVAZIRK_DecodeRegion(context, output, outWidth, outHeight, x, y, width, height, sampleSize);
  context->cancel.store(0, std::memory_order_relaxed);
  const int result = DORVAZIRK_PDecodeRegionBase(instance, output, outWidth, outHeight, x, y, width, height, sampleSize);
  const int32_t error = zirkLastError();
  instance->jpegInfo = nullptr;
  DORVAZIRK_DestroyDecInfo(instance);
  zirkSetError(error);
  return result;
}
