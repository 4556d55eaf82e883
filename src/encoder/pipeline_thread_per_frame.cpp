// The thread-per-frame pipeline: up to maxTask frames are analysed at once, each on its own
// thread, while their blocks are written strictly in frame order.
#include "dorva_agif_encoder.h"
#include "encoder/encoder_log.h"
#include <cstdlib>

#include "encoder/frame_task.h"
#include "encoder/gif_writer.h"
#include "encoder/thread_pool_pipeline.h"

namespace {

constexpr uint32_t kPollMicroseconds = 100;

void awaitPrevious(const DorvaFrameSlot* slot) {
  if (slot->slotIndex == 0) return;
  const DorvaFrameSlot& previous = slot->parent->mpSlots[slot->slotIndex - 1];
  while (previous.state.load(std::memory_order_acquire) != 1) DORVAZIRK_OsSleep(kPollMicroseconds);
}

}  // namespace

DZ_EXPORT int setMaxTask(DorvaAGIFEncoderHandle* h, int32_t tasks) {
  // Keying needs each frame keyed against the one before, so it never runs a frame per thread.
  if (tasks < 0 || h->transparent == 0) return 0;
  // Frames in flight finish with the slots they were given.
  dorva::joinFrameThreads(h);
  dorva::releaseSlots(h->mpSlots);
  h->mpSlots = nullptr;
  if (tasks >= 2) {
    h->mpSlots = dorva::allocateSlots(tasks);
    if (!h->mpSlots) {
      dorva::logFailure("setMaxTask", 1719);
      h->maxTask = 0;
      return 0;
    }
  }
  h->maxTask = tasks;
  h->directWrite = 1;
  h->batchWriterActive = 0;
  return 1;
}

DZ_EXPORT int addFrameMP(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width,
                         int32_t height) {
  if (dorva::poolTakesFrames(h)) return addFrameTP(h, pixels, format, width, height);
  h->directWrite = 1;
  if (h->maxTask < 2 || !h->mpSlots) return addFrameB(h, pixels, format, width, height);
  if (!dorva::acceptFrame(h, pixels, format, width, height)) return 0;

  DorvaFrameSlot* slot = &h->mpSlots[h->mpSlotsUsed];
  slot->pixels = dorva::copyRect(h, pixels, format, width, "addFrameMP",
                                 format == DORVA_FORMAT_RGBA_8888 ? 587 : 597);
  if (!slot->pixels) return 0;
  slot->format = format;
  slot->width = h->width;
  slot->height = h->height;
  slot->slotIndex = h->mpSlotsUsed;
  // Which frame carries the header is settled when it writes: the first one that really does.
  slot->firstFrame = 0;
  slot->parent = h;
  slot->settings = dorva::takeSettings(h);
  slot->state.store(0, std::memory_order_relaxed);
  if (dorva_encoder_thread_create(_addFrameB, slot, &slot->thread) != 1) {
    // Nothing waits for a frame that never started: the slot is free again and the frame fails.
    dorva::clearSlot(slot);
    return 0;
  }
  h->mpSlotsUsed += 1;
  if (h->mpSlotsUsed == h->maxTask) dorva::joinFrameThreads(h);
  return 1;
}

DZ_EXPORT void* _addFrameB(void* argument) {
  auto* slot = static_cast<DorvaFrameSlot*>(argument);
  // Analysis and compression run in parallel with the other frames; only the writing waits.
  dorva::encodeSlotInTurn(slot, "_addFrameB", 409, awaitPrevious);
  slot->state.store(1, std::memory_order_release);
  return nullptr;
}
