// Ending an encoding: trailer, buffered output, release of the handle's buffers.
#include <cstdio>
#include <cstdlib>

#include "dorva_agif_encoder.h"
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
  // The converted buffer may be the frame pixels themselves; only a buffer of its own is freed.
  if (h->convertedPixels != h->pixels && h->convertedPixels != h->framePixels) std::free(h->convertedPixels);
  h->convertedPixels = nullptr;
  h->convertedBytes = 0;
  if (h->pixelsOwned) std::free(h->pixels);
  h->pixels = nullptr;
  h->pixelsOwned = 0;
  h->pixelBytes = 0;
  h->framePixels = nullptr;
  std::free(h->indexedPixels);
  h->indexedPixels = nullptr;
  h->indexedCapacity = 0;
  std::free(h->colorTable);
  h->colorTable = nullptr;
  h->colorTableBytes = 0;
}

}  // namespace
}  // namespace dorva

DZ_EXPORT int finishAGIFEncoder(DorvaAGIFEncoderHandle* h, int32_t final) {
  // Every queued frame is written before the trailer, whatever final says.
  const bool drained = dorva::drainThreadPool(h, final);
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
  h->outputFailed = 0;
  dorva::releaseFrameBuffers(h);
  return ok ? 1 : 0;
}
