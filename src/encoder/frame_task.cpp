// Frame slots and task handles of the thread pipelines.
#include <atomic>
#include <cstdlib>
#include <type_traits>

#include "dorva_agif_encoder.h"
#include "encoder/encoder_log.h"
#include "encoder/frame_task.h"
#include "encoder/gif_writer.h"
#include "encoder/worker_memory.h"

int (*dorva_encoder_thread_create)(ZirkThreadFunc, void*, pthread_t*) = DORVAZIRK_OsThreadCreate;

namespace dorva {

// A slot is an aggregate of plain fields and lock-free atomics whose empty state is all zero
// bytes: zeroed memory is a table of empty slots, and the system hands its pages over untouched,
// so that a long table costs only the slots that are used.
static_assert(std::atomic<int32_t>::is_always_lock_free && std::is_aggregate_v<DorvaFrameSlot> &&
              std::is_trivially_destructible_v<DorvaFrameSlot>);

DorvaFrameSlot* allocateSlots(int32_t count) {
  if (count < 1) return nullptr;
  return static_cast<DorvaFrameSlot*>(std::calloc(static_cast<size_t>(count), sizeof(DorvaFrameSlot)));
}

void releaseSlots(DorvaFrameSlot* slots) { std::free(slots); }

void clearSlot(DorvaFrameSlot* slot) {
  std::free(slot->pixels);
  slot->pixels = nullptr;
  slot->format = slot->width = slot->height = slot->slotIndex = slot->firstFrame = 0;
  slot->parent = nullptr;
  slot->state.store(0, std::memory_order_relaxed);
  slot->lastMark.store(0, std::memory_order_relaxed);
  slot->thread = pthread_t{};
  slot->frameNumber = 0;
  slot->batchOutput = nullptr;
  slot->frameCount = 0;
  slot->settings = DorvaFrameSettings{};
}

void joinFrameThreads(DorvaAGIFEncoderHandle* h) {
  if (!h->mpSlots) return;
  for (int32_t i = 0; i < h->mpSlotsUsed; ++i) DORVAZIRK_OsThreadWait(h->mpSlots[i].thread, 0);
  for (int32_t i = 0; i < h->maxTask; ++i) clearSlot(&h->mpSlots[i]);
  h->mpSlotsUsed = 0;
}

DorvaFrameSettings takeSettings(const DorvaAGIFEncoderHandle* p) {
  DorvaFrameSettings s{};
  s.delay = p->delay;
  s.dispose = p->dispose;
  s.left = p->left;
  s.top = p->top;
  s.transparent = p->transparent;
  s.repeat = p->repeat;
  s.dither = p->dither;
  s.useNeuQuant = p->useNeuQuant;
  s.sampleFactor = p->sampleFactor;
  s.globalWidth = p->globalWidth;
  s.globalHeight = p->globalHeight;
  s.file = p->file;
  s.started = p->started;
  s.writeFunc = p->writeFunc;
  s.output = p->output;
  s.useWriteFunc = p->useWriteFunc;
  return s;
}

DorvaAGIFEncoderHandle* makeTaskHandle(const DorvaFrameSlot* slot) {
  auto* t = static_cast<DorvaAGIFEncoderHandle*>(std::malloc(sizeof(DorvaAGIFEncoderHandle)));
  if (!t) return nullptr;
  initDorvaHandle(t);
  const DorvaFrameSettings& s = slot->settings;
  t->delay = s.delay;
  t->dispose = s.dispose;
  t->left = s.left;
  t->top = s.top;
  if (s.useNeuQuant) setQuality(t, s.sampleFactor);
  t->repeat = s.repeat;
  t->dither = s.dither;
  if (s.globalWidth > 0 && s.globalHeight > 0) {
    t->globalWidth = s.globalWidth;
    t->globalHeight = s.globalHeight;
  }
  t->transparent = s.transparent;
  // The frame's own size; the canvas is made only where keying needs one.
  t->width = slot->width;
  t->height = slot->height;
  t->sizeSet = 1;
  t->file = s.file;
  t->started = s.started;
  if (s.useWriteFunc) {
    t->writeFunc = s.writeFunc;
    t->output = s.output;
    t->useWriteFunc = 1;
  }
  t->isSubHandle = 1;
  return t;
}

void releaseTaskHandle(DorvaAGIFEncoderHandle* task) {
  finishAGIFEncoder(task, 0);
  std::free(task);
}

CodedSlot codeSlot(const DorvaFrameSlot* slot, const char* logName, int logLine) {
  CodedSlot frame;
  frame.task = makeTaskHandle(slot);
  if (!frame.task) {
    logFailure(logName, logLine);
    return frame;
  }
  DorvaAGIFEncoderHandle* task = frame.task;
  task->indexedPixels = lendIndexBuffer(&task->indexedCapacity);
  frame.coded = lendCodedBuffer();
  frame.ready = prepareOwnPixels(task, slot->pixels, slot->format, slot->width, slot->height) &&
                codePixels(task, &frame.coded);
  // Writing reads the coded data only: the indices are done with.
  keepIndexBuffer(task->indexedPixels, task->indexedCapacity);
  task->indexedPixels = nullptr;
  task->indexedCapacity = 0;
  return frame;
}

void writeCodedSlot(DorvaAGIFEncoderHandle* parent, CodedSlot* frame) {
  DorvaAGIFEncoderHandle* task = frame->task;
  if (frame->ready) {
    const bool header = parent->firstFrame == 1;
    task->firstFrame = header ? 1 : 0;
    if (writeFrame(task, header, &frame->coded)) parent->firstFrame = 0;
  }
  keepCodedBuffer(&frame->coded);
  if (task) {
    if (task->outputFailed) parent->outputFailed = 1;
    releaseTaskHandle(task);
  }
  *frame = CodedSlot{};
}

void encodeSlotInTurn(DorvaFrameSlot* slot, const char* logName, int logLine,
                      void (*awaitTurn)(const DorvaFrameSlot* slot)) {
  CodedSlot frame = codeSlot(slot, logName, logLine);
  // Even a failed frame waits for its turn: its done mark lets the next frame write.
  awaitTurn(slot);
  writeCodedSlot(slot->parent, &frame);
}

}  // namespace dorva
