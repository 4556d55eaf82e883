// Ending an encoding: trailer, buffered output, release of the handle's buffers.
#include <cstdio>
#include <cstdlib>

#include "dorva_agif_encoder.h"
#include "encoder/frame_task.h"
#include "encoder/sink.h"
#include "encoder/thread_pool_pipeline.h"

namespace dorva {
namespace {

constexpr uint8_t kTrailer = 0x3B;

// Copies what the memory sink collected to the file; false when that fails.
bool writeCollected(DorvaAGIFEncoderHandle* h) {
  DorvaEncodeOutput* out = h->output;
  if (!out->data || !h->file || out->used <= 0) return true;
  const bool written = std::fwrite(out->data, 1, static_cast<size_t>(out->used), h->file) ==
                       static_cast<size_t>(out->used);
  return std::fflush(h->file) == 0 && written;
}

void releaseFrameBuffers(DorvaAGIFEncoderHandle* h) {
  std::free(h->onScreenPixels);
  h->onScreenPixels = nullptr;
  h->canvasWidth = 0;
  h->canvasHeight = 0;
  // Pixels that belong to the caller or to a slot are only forgotten.
  dropPixels(h);
  h->convertedBytes = 0;
  h->pixelBytes = 0;
  std::free(h->indexedPixels);
  h->indexedPixels = nullptr;
  h->indexedCapacity = 0;
  std::free(h->colorTable);
  h->colorTable = nullptr;
  h->colorTableBytes = 0;
}

// The thread-per-frame mode: the frames still in flight are written before the trailer.
void drainThreadPerFrame(DorvaAGIFEncoderHandle* h) {
  if (h->maxTask > 1 && h->mpSlotsUsed > 0) joinFrameThreads(h);
}

// A later thread-per-frame encoding needs setMaxTask again; until then the handle works frame by
// frame, and refuses frames until it is started again.
void releaseSlotTable(DorvaAGIFEncoderHandle* h) {
  if (!h->mpSlots) return;
  releaseSlots(h->mpSlots);
  h->mpSlots = nullptr;
  h->mpSlotsUsed = 0;
  h->maxTask = 1;
}

}  // namespace
}  // namespace dorva

// Every frame accepted is written before the trailer, whatever final says: a frame that add-frame
// took with 1 is never dropped.
DZ_EXPORT int finishAGIFEncoder(DorvaAGIFEncoderHandle* h, int32_t /*final*/) {
  dorva::drainThreadPerFrame(h);
  const bool drained = dorva::drainThreadPool(h);

  bool ok = drained && h->outputFailed == 0;
  const bool owner = h->isSubHandle == 0;

  if (h->started == 1 && owner) {
    if (!h->useWriteFunc) {
      ok &= dorva::sinkByte(h, dorva::kTrailer);
      ok &= h->file && std::fflush(h->file) == 0;
    } else if (h->directWrite == 1) {
      ok &= dorva::sinkByte(h, dorva::kTrailer);
    }
  }
  h->started = 0;

  if (h->output && owner) {
    if (dorva::memorySinkFailed(h->output)) ok = false;
    if (h->directWrite == 1) ok &= dorva::writeCollected(h);
    std::free(h->output->data);
    std::free(h->output);
  }
  // The record is gone: a new start needs a new setWriteFunc, or it goes to a file.
  h->output = nullptr;
  h->useWriteFunc = 0;
  h->writeFunc = nullptr;
  if (h->closeFile == 1 && h->file) ok &= std::fclose(h->file) == 0;

  h->transparentIndex = 0;
  h->transparentIndexSet = 0;
  h->file = nullptr;
  h->closeFile = 0;
  h->firstFrame = 1;
  h->outputScreenWidth = 0;
  h->outputScreenHeight = 0;
  h->outputFailed = 0;
  dorva::releaseFrameBuffers(h);
  dorva::releaseSlotTable(h);
  return ok ? 1 : 0;
}
