// Region decoding by a list of row bands that two greedy workers take one at a time, each band
// a region decode of its own over the kept state.
#include <algorithm>
#include <cstring>

#include "dorvazirk_os.h"
#include "dorvazirkj_parallel_region.h"
#include "dorvazirkj_region.h"
#include "jpeg/control/region_parallel.h"
#include "platform/jpeg_internal.h"
#include "platform/mutex_lock.h"

namespace {

using zirkj::parallel::cancelledUpwards;

constexpr int32_t kWorkers = 2;
constexpr int32_t kMinThreadedRows = 64;

// Band boundaries fall where an iMCU row of the reduced output would: fewer output rows per
// band as the scale shrinks.
int32_t bandRows(int32_t sampleSize) { return sampleSize == 1 ? 128 : sampleSize == 2 ? 64 : 16; }

// The list of bands of the region, installed in the context unless one is there already (another
// call is using it): the number of bands, or 0 with nothing installed.
int32_t makeJobs(ZirkDecInfo* context, uint8_t* output, int32_t x, int32_t y, int32_t width, int32_t height,
             int32_t sampleSize, size_t rowBytes) {
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || rowBytes == 0) return 0;
  const int64_t band = bandRows(sampleSize);
  const int64_t end = int64_t{y} + height;
  const int64_t boundary = band * (y / band + 1);
  if (boundary >= end) return 0;
  const int64_t rest = end - boundary;
  const int64_t count = 1 + rest / band + (rest % band != 0 ? 1 : 0);
  const size_t bytes = static_cast<size_t>(count) * sizeof(ZirkjRegionJob);
  auto* jobs = static_cast<ZirkjRegionJob*>(DORVAZIRK_OsMalloc(bytes));
  if (!jobs) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  std::memset(jobs, 0, bytes);
  jobs[0] = {x, y, width, static_cast<int32_t>(boundary - y), output, 0};
  for (int64_t i = 1; i < count; ++i) {
    const int64_t top = boundary + (i - 1) * band;
    jobs[i] = {x, static_cast<int32_t>(top), width, static_cast<int32_t>(std::min(band, end - top)),
               output + rowBytes * static_cast<size_t>(top - y), 0};
  }
  {
    zirk::MutexLock lock(&context->mutex);
    if (!context->regionJobs) {
      context->regionJobs = jobs;
      context->regionJobCount = static_cast<int32_t>(count);
      context->regionJobNext = 0;
      context->regionJobsExhausted = 0;
      return static_cast<int32_t>(count);
    }
  }
  DORVAZIRK_OsFree(jobs);
  return 0;
}

void dropJobs(ZirkDecInfo* context) {
  ZirkjRegionJob* jobs;
  {
    zirk::MutexLock lock(&context->mutex);
    jobs = context->regionJobs;
    context->regionJobs = nullptr;
    context->regionJobCount = context->regionJobNext = 0;
  }
  DORVAZIRK_OsFree(jobs);
}

// After a failure or a cancel no band is handed out any more: the other worker stops after the
// band it holds.
void abandonJobs(ZirkDecInfo* context) {
  zirk::MutexLock lock(&context->mutex);
  context->regionJobNext = context->regionJobCount;
}

}  // namespace

DZ_EXPORT int ZIRKJ_MakeRDJobList(ZirkDecInfo* context, uint8_t* output, int32_t x, int32_t y, int32_t width,
                                  int32_t height) {
  if (!context || !output) return 0;
  return makeJobs(context, output, x, y, width, height, context->sampleSize,
                  zirkj::parallel::regionRowBytes(context->outputFormat, width)) > 0
             ? 1
             : 0;
}

DZ_EXPORT ZirkjRegionJob* ZIRKJ_GetOneJob(ZirkDecInfo* context) {
  if (!context) return nullptr;
  zirk::MutexLock lock(&context->mutex);
  if (!context->regionJobs || context->regionJobCount <= 0) return nullptr;
  if (context->regionJobNext >= context->regionJobCount) {
    context->regionJobsExhausted = 1;
    return nullptr;
  }
  ZirkjRegionJob* job = &context->regionJobs[context->regionJobNext++];
  job->taken = 1;
  return job;
}

DZ_EXPORT void* decode_jpeg_greedy(void* arg) {
  ZirkjThreadParam* param = zirkj::parallel::admitRecord(arg, "decode_jpeg_greedy", 2261, 2267, 2275);
  if (!param) return nullptr;
  if (param->width <= 0 || param->rows <= 0) return zirkj::parallel::refuseRecord(param, "decode_jpeg_greedy", 2284);
  ZirkDecInfo* context = param->context;
  const auto outWidth = static_cast<uint32_t>(param->width), outHeight = static_cast<uint32_t>(param->rows);
  while (param->status == ZIRKJ_OK) {
    if (cancelledUpwards(context)) {
      param->status = ZIRKJ_CANCELLED;
      break;
    }
    const ZirkjRegionJob* job = ZIRKJ_GetOneJob(context);
    if (!job) break;
    ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(context, job->x, job->y, job->width, job->rows, param->sampleSize);
    if (!child) {
      param->error = zirkLastError();
      param->status = ZIRKJ_FAIL;
      break;
    }
    zirkj::parallel::decodeOnChild(param, child, job->output, outWidth, outHeight);
    zirkj::parallel::releaseChild(child);
  }
  if (param->status != ZIRKJ_OK) abandonJobs(context);
  return nullptr;
}

DZ_EXPORT int DORVAZIRK_P2DecodeRegion(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth, uint32_t outHeight,
                                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize) {
  if (!zirkj::parallel::enterCall(context, output)) return 0;
  const auto oneThread = [&] {
    return DORVAZIRK_DecodeRegion(context, output, outWidth, outHeight, x, y, width, height, sampleSize);
  };
  // Small regions, maps that are missing or of progressive frames, layouts without row offsets
  // and a list already in use by another call decode exactly as the one-thread call does.
  if (height < kMinThreadedRows || !zirkj::parallel::keptSequential(context) ||
      !zirkj::parallel::splittable(outWidth, outHeight, x, y, width, height, sampleSize))
    return oneThread();
  const int32_t jobCount = makeJobs(context, output, x, y, width, height, sampleSize,
                                    zirkj::parallel::regionRowBytes(context->outputFormat, width));
  if (jobCount == 0) return oneThread();
  // As at the set-up of every decode: a cancel counts from the call's start.
  context->cancel.store(0, std::memory_order_relaxed);
  ZirkjThreadParam params[kWorkers] = {};
  pthread_t threads[kWorkers] = {};
  bool started[kWorkers] = {};
  for (int32_t i = 0; i < kWorkers; ++i) {
    set_parameter(&params[i], context, output, 0, 0, static_cast<int32_t>(outWidth), static_cast<int32_t>(outHeight),
                  sampleSize, i);
    started[i] = DORVAZIRK_OsThreadCreate(decode_jpeg_greedy, &params[i], &threads[i]) == 1;
  }
  // A worker that could not be started leaves its share to this thread, which then works through
  // what is left before it waits for the others.
  for (int32_t i = 0; i < kWorkers; ++i)
    if (!started[i]) decode_jpeg_greedy(&params[i]);
  for (int32_t i = 0; i < kWorkers; ++i)
    if (started[i]) DORVAZIRK_OsThreadWait(threads[i], 0);
  dropJobs(context);
  return zirkj::parallel::settle(params, jobCount);
}
