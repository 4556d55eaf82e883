// The thread-pool pipeline. Without keying every frame is one pool task that analyses and
// compresses its frame, and the frames are written through the handle's sink strictly in order by
// whichever task holds the turn, so no worker waits for another. With keying, frames go in
// batches of 8, each restarting from a full key frame so that batches do not depend on each
// other: a batch task encodes into the batch's private memory buffer, and one writer thread
// checks the finished buffers and delivers them, in batch order, through the handle's sink.
#include "encoder/thread_pool_pipeline.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "dorva_agif_encoder.h"
#include "encoder/encoder_log.h"
#include "encoder/frame_task.h"
#include "encoder/gif_writer.h"
#include "encoder/sink.h"
#include "encoder/worker_memory.h"

namespace dorva {
namespace {

constexpr int32_t kSlots = DORVA_TP_SLOTS;
constexpr int32_t kBatch = DORVA_TP_BATCH;
constexpr int32_t kOpenEnded = INT32_MAX;  // lastHead while frames may still come

// The long per-slot tables are zeroed memory: all zero bytes is their empty state, and the system
// hands the pages over untouched, so a table costs only the entries used.
static_assert(std::is_aggregate_v<DorvaTPCodedFrame> && std::is_trivially_destructible_v<DorvaTPCodedFrame> &&
              std::is_trivially_copyable_v<DorvaTPPiece>);

DorvaTPControl* controlOf(const DorvaFrameSlot* slot) { return slot->parent->tpControl; }

void announce(DorvaTPControl* c, std::atomic<int32_t>& state, int32_t value) {
  std::lock_guard<std::mutex> hold(c->lock);
  state.store(value);
  c->changed.notify_all();
}

template <typename Done>
void await(DorvaTPControl* c, Done done) {
  std::unique_lock<std::mutex> hold(c->lock);
  c->changed.wait(hold, done);
}

void releaseBatchOutput(DorvaFrameSlot* head) {
  if (!head->batchOutput) return;
  std::free(head->batchOutput->data);
  std::free(head->batchOutput);
  head->batchOutput = nullptr;
}

// The batch's private memory buffer, made when the batch is handed over.
bool ensureBatchOutput(DorvaFrameSlot* head) {
  if (!head->batchOutput)
    head->batchOutput = static_cast<DorvaEncodeOutput*>(std::calloc(1, sizeof(DorvaEncodeOutput)));
  return head->batchOutput != nullptr;
}

void releasePixels(DorvaFrameSlot* slot) {
  uint8_t* pixels = slot->pixels;
  if (!pixels) return;
  slot->pixels = nullptr;
  DorvaTPControl* c = controlOf(slot);
  std::lock_guard<std::mutex> hold(c->lock);
  const bool current = int64_t(slot->width) * slot->height == c->spareArea;
  if (current && c->spareCount < c->copyLimit) {
    c->spares[c->spareCount++] = pixels;
    c->changed.notify_all();  // the caller may be waiting for it
    return;
  }
  std::free(pixels);
  if (current && c->copies > 0) --c->copies;
}

void releaseSpares(DorvaTPControl* c) {
  for (int32_t i = 0; i < c->spareCount; ++i) std::free(c->spares[i]);
  c->spareCount = 0;
}

// Fresh memory faults its pages in as it is first written, which made the caller's copies of the
// first frames several times slower than copies into warm memory: the workers started one after
// another, a copy apart. So while copies are still being made, idle workers fault in a few ahead
// of the caller. A warm-up counts as a copy from its start, within copyLimit, and never waits;
// the caller waits only for one under way (never for a queued one), which ends shortly.
constexpr int32_t kPageBytes = 4096;

int32_t warmAhead(const DorvaTPControl* c) { return std::min(c->workerCount, kBatch); }

void warmCopy(void* control) {
  auto* c = static_cast<DorvaTPControl*>(control);
  int64_t area;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    --c->warmQueued;
    // Too late, or not needed: a spare is waiting already.
    if (c->copies >= c->copyLimit || c->spareCount > 0) return;
    ++c->copies;
    ++c->warmRunning;
    area = c->spareArea;
  }
  const size_t bytes = static_cast<size_t>(area) * 4;
  auto* copy = static_cast<uint8_t*>(std::malloc(bytes));
  // A byte in every page: the system clears the whole page as it maps it.
  if (copy)
    for (size_t at = 0; at < bytes; at += kPageBytes) copy[at] = 0;
  std::lock_guard<std::mutex> hold(c->lock);
  --c->warmRunning;
  c->changed.notify_all();  // the caller may be waiting for this one
  const bool current = area == c->spareArea;
  if (copy && current && c->spareCount < c->copyLimit) {
    c->spares[c->spareCount++] = copy;
    return;
  }
  std::free(copy);
  if (current && c->copies > 0) --c->copies;
}

// Room for a copy of the handle-sized frame in any format: a spare one when there is one, a new
// one while fewer than copyLimit exist, else the next one a task hands back. Tasks never wait for
// the caller, and a batch being filled holds fewer copies than the limit, so one always comes.
uint8_t* frameBuffer(DorvaTPControl* c, const DorvaAGIFEncoderHandle* h) {
  const int64_t area = int64_t(h->width) * h->height;
  uint8_t* copy = nullptr;
  int32_t warmUps = 0;
  {
    std::unique_lock<std::mutex> hold(c->lock);
    if (area != c->spareArea) {
      releaseSpares(c);
      c->spareArea = area;
      c->copies = 0;  // copies of the old size are freed when their tasks hand them back
    }
    c->changed.wait(hold, [c] {
      return c->spareCount > 0 || (c->copies < c->copyLimit && c->warmRunning == 0);
    });
    if (c->spareCount > 0)
      copy = c->spares[--c->spareCount];
    else
      ++c->copies;
    while (c->warmQueued < warmAhead(c) && c->copies + c->warmQueued < c->copyLimit) {
      ++c->warmQueued;
      ++warmUps;
    }
  }
  for (int32_t i = 0; i < warmUps; ++i) {
    if (dorva_threadpool_add_task(h->threadPool, warmCopy, c, 0) == 1) continue;
    std::lock_guard<std::mutex> hold(c->lock);
    --c->warmQueued;
  }
  if (copy) return copy;
  copy = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(area) * 4));
  if (!copy) {
    std::lock_guard<std::mutex> hold(c->lock);
    --c->copies;
  }
  return copy;
}

// A task the pool cannot take runs on the caller's thread, so no frame or batch is ever
// missing from the chain that later frames and the writer wait along.
void queueOrRun(dorva_threadpool* pool, dorva_threadpool_fn task, void* argument) {
  if (dorva_threadpool_add_task(pool, task, argument, 1) != 1) task(argument);
}

void frameTask(void* slot) { _addFrameTP(slot); }
void batchTask(void* head) { _addFrameTPT(head); }

// Ends the writer: it stops after the batch head `last` (none when negative).
void stopWriter(DorvaAGIFEncoderHandle* h, int32_t last) {
  DorvaTPControl* c = h->tpControl;
  if (!c->writerRunning) return;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    c->lastHead = last;
    c->changed.notify_all();
  }
  DORVAZIRK_OsThreadWait(c->slots[0].thread, -1);
  c->writerRunning = false;
}

// Releases the mode's pool, slots and control record; the handle goes on in the basic mode.
void tearDown(DorvaAGIFEncoderHandle* h) {
  DorvaTPControl* c = h->tpControl;
  stopWriter(h, -kBatch);
  dorva_threadpool_free(h->threadPool, 1);
  h->threadPool = nullptr;
  // Slots past the frames queued were never used.
  const int32_t used = std::min(c->frameCount.load(), kSlots);
  for (int32_t i = 0; i < used; ++i) {
    releasePixels(&c->slots[i]);
    releaseBatchOutput(&c->slots[i]);
  }
  releaseSlots(c->slots);
  releaseSpares(c);
  delete[] c->spares;
  std::free(c->coded);  // the drain has written every coded frame
  std::free(c->pieces);  // every batch has put its pieces together and released them
  delete c;
  h->tpControl = nullptr;
  h->batchWriterActive = 0;
}

// Per-frame settings of a batch member, taken when the frame was added.
void applyFrameSettings(DorvaAGIFEncoderHandle* task, const DorvaFrameSlot* slot) {
  task->delay = slot->settings.delay;
  task->dispose = slot->settings.dispose;
  task->left = slot->settings.left;
  task->top = slot->settings.top;
  task->width = slot->width;
  task->height = slot->height;
}

// The blocks before a frame's image data: the screen descriptor, two colour tables and the
// extensions need some 820 bytes at most.
constexpr int32_t kHeadBytes = 2048;

// A piece's head: a fixed buffer that never grows, so a write past it fails.
int appendHead(DorvaEncodeOutput* out, int32_t length, const uint8_t* data) {
  if (!out->data || length < 0 || int64_t(out->used) + length > out->capacity) return 0;
  if (length > 0) std::memcpy(out->data + out->used, data, static_cast<size_t>(length));
  out->used += length;
  return 1;
}

// Codes the piece's indices on the first thread that comes for them; any later one returns.
void codePiece(DorvaTPPiece* p) {
  DorvaTPControl* c = p->control;
  {
    std::lock_guard<std::mutex> hold(c->lock);
    if (p->state != 0) return;
    p->state = 1;
  }
  p->data = lendCodedBuffer();
  p->ok = codeIndices(p->indices, p->capacity, p->width, p->height, p->colourDepth, &p->data);
  keepIndexBuffer(p->indices, p->capacity);
  p->indices = nullptr;
  std::lock_guard<std::mutex> hold(c->lock);
  p->state = 2;
  c->pieceCoded.notify_all();
}

void pieceTask(void* piece) { codePiece(static_cast<DorvaTPPiece*>(piece)); }

// The piece coded: here, unless another thread has taken it, which then finishes it.
void awaitPiece(DorvaTPPiece* p) {
  codePiece(p);
  DorvaTPControl* c = p->control;
  std::unique_lock<std::mutex> hold(c->lock);
  c->pieceCoded.wait(hold, [p] { return p->state == 2; });
}

// The batch in order, each frame's blocks then its image data, into the batch's buffer; every
// piece is waited for and released, even after a failure.
bool joinPieces(DorvaTPPiece* pieces, int32_t count, DorvaEncodeOutput* out) {
  bool ok = true;
  out->used = 0;
  for (int32_t i = 0; i < count; ++i) {
    DorvaTPPiece* p = pieces + i;
    awaitPiece(p);
    ok = ok && p->ok && EncodeBufferCallBackProc(out, p->head.used, p->head.data) == 1 &&
         EncodeBufferCallBackProc(out, p->data.used, p->data.data) == 1;
    std::free(p->head.data);
    p->head = DorvaEncodeOutput{};
    keepCodedBuffer(&p->data);
  }
  return ok;
}

// Encodes the batch's frames into its buffer; false when nothing could be written. Each frame is
// analysed here, in order, since keying compares it with the frame before; its image data is
// coded as a piece of its own.
bool encodeBatch(DorvaFrameSlot* head, int32_t count, bool headerBatch) {
  DorvaTPControl* c = controlOf(head);
  DorvaAGIFEncoderHandle* task = makeTaskHandle(head);
  if (!task) {
    logFailure("_addFrameTPT", 104);
    return false;
  }
  // Private memory: nothing of the batch reaches the handle's sink from this thread.
  task->useWriteFunc = 1;
  task->writeFunc = appendHead;
  task->file = nullptr;
  DorvaTPPiece* pieces = &c->pieces[head->frameNumber];
  bool key = true, header = headerBatch;
  for (int32_t i = 0; i < count; ++i) {
    DorvaFrameSlot* slot = head + i;
    DorvaTPPiece* p = pieces + i;
    *p = DorvaTPPiece{};
    p->control = c;
    p->state = 2;  // until there are indices to code
    p->ok = true;
    p->head.data = static_cast<uint8_t*>(std::malloc(kHeadBytes));
    p->head.capacity = p->head.data ? kHeadBytes : 0;  // without it the writes fail, and so the batch
    task->output = &p->head;
    applyFrameSettings(task, slot);
    // A frame that fails hands the key frame (and the header blocks) on to the next one.
    task->firstFrame = key ? 1 : 0;
    task->writeHeaderBlocks = header ? 1 : 0;
    if (!task->indexedPixels) task->indexedPixels = lendIndexBuffer(&task->indexedCapacity);
    if (prepareOwnPixels(task, slot->pixels, slot->format, slot->width, slot->height) &&
        writeFrameHead(task, header)) {
      // The indices go with the piece; the next frame's analysis fills others.
      p->indices = task->indexedPixels;
      p->capacity = task->indexedCapacity;
      task->indexedPixels = nullptr;
      task->indexedCapacity = 0;
      p->width = task->width;
      p->height = task->height;
      p->colourDepth = task->colorDepth;
      p->state = 0;
      // A piece the pool cannot take now is coded when the batch is put together.
      dorva_threadpool_add_task(head->parent->threadPool, pieceTask, p, 0);
      key = false;
      header = false;
    }
    dropPixels(task);
    releasePixels(slot);
  }
  bool ok = joinPieces(pieces, count, head->batchOutput);
  ok = ok && !task->outputFailed && !memorySinkFailed(head->batchOutput) && !(headerBatch && header);
  releaseTaskHandle(task);
  return ok;
}

}  // namespace

bool drainThreadPool(DorvaAGIFEncoderHandle* h) {
  DorvaTPControl* c = h->tpControl;
  if (!c) return true;
  const int32_t frames = c->frameCount.load();
  if (c->writerRunning) {
    const int32_t complete = frames / kBatch * kBatch;
    int32_t last = complete - kBatch;  // head of the last batch already handed over
    if (frames > complete) {
      // The last, partial batch, on this thread: every frame accepted is written.
      DorvaFrameSlot* head = &c->slots[complete];
      if (ensureBatchOutput(head)) {
        c->slots[frames - 1].lastMark.store(2);
        head->lastMark.store(2);
        head->frameCount = frames;
        _addFrameTPT(head);
        last = complete;
      } else {
        logFailure("finishAGIFEncoder", 1152);
        c->failed = true;
        for (int32_t i = complete; i < frames; ++i) releasePixels(&c->slots[i]);
      }
    } else if (last >= 0) {
      c->slots[last].lastMark.store(1);
    }
    stopWriter(h, last);
  } else if (frames > 0) {
    // Frames write in order: the last one done means every one before it is done.
    const DorvaFrameSlot& lastFrame = c->slots[frames - 1];
    await(c, [&] { return lastFrame.state.load() != 0; });
  }
  const bool ok = !c->failed.load();
  tearDown(h);  // every task has ended: the pool's shutdown drops nothing
  return ok;
}

}  // namespace dorva

DZ_EXPORT int setMaxTaskTP(DorvaAGIFEncoderHandle* h, int32_t tasks) {
  // An encoding under way keeps its pool; before the first frame a new one replaces the old.
  if (h->tpControl) {
    if (h->tpControl->frameCount.load() > 0) return 0;
    dorva::tearDown(h);
  }
  // Frames of another mode still in flight are written first; once frames are written the
  // encoding keeps its mode (keyed batches would bring the header blocks a second time).
  dorva::joinFrameThreads(h);
  if (h->started == 1 && h->firstFrame == 0) return 0;
  auto* c = new (std::nothrow) DorvaTPControl{};
  if (!c) {
    dorva::logFailure("setMaxTaskTP", 1740);
    return 0;
  }
  c->slots = dorva::allocateSlots(dorva::kSlots);
  if (!c->slots) {
    dorva::logFailure("setMaxTaskTP", 1748);
    delete c;
    return 0;
  }
  c->workerCount = tasks;
  c->lastHead = dorva::kOpenEnded;
  c->keying = h->transparent == 0;
  // Enough copies for every worker to code a frame with two more queued; with keying, for every
  // worker to have a batch and the next batch being filled.
  const int64_t workers = std::max(tasks, 1);
  c->copyLimit = int32_t(std::min<int64_t>(c->keying ? dorva::kBatch * (workers + 1) : workers + 2, dorva::kSlots));
  c->spares = new (std::nothrow) uint8_t*[size_t(c->copyLimit)];
  if (!c->spares) {
    dorva::logFailure("setMaxTaskTP", 1748);
    dorva::releaseSlots(c->slots);
    delete c;
    return 0;
  }
  // The per-slot table of the mode: pieces of keyed frames, or frames coded ahead of their turn.
  if (c->keying)
    c->pieces = static_cast<DorvaTPPiece*>(std::calloc(dorva::kSlots, sizeof(DorvaTPPiece)));
  else
    c->coded = static_cast<DorvaTPCodedFrame*>(std::calloc(dorva::kSlots, sizeof(DorvaTPCodedFrame)));
  if (!c->pieces && !c->coded) {
    dorva::logFailure("setMaxTaskTP", 1748);
    dorva::releaseSlots(c->slots);
    delete[] c->spares;
    delete c;
    return 0;
  }
  h->threadPool = dorva_threadpool_init(tasks);
  h->tpControl = c;
  if (!h->threadPool) {
    dorva::tearDown(h);
    return 1;  // no pool: the handle stays in the basic mode
  }
  // With one worker every frame goes through the basic mode, so no writer waits for batches.
  if (!c->keying || tasks <= 1) return 1;
  h->batchWriterActive = 1;
  if (dorva_encoder_thread_create(_ThreadPrintwait, h, &c->slots[0].thread) != 1) {
    dorva::tearDown(h);
    return 1;  // as without a pool: the basic mode
  }
  c->writerRunning = true;
  return 1;
}

DZ_EXPORT int addFrameTP(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width,
                         int32_t height) {
  DorvaTPControl* c = h->tpControl;
  if (!c) return addFrameB(h, pixels, format, width, height);
  if (!pixels || h->started != 1) return 0;
  const int32_t n = c->frameCount.load();
  const int64_t area = int64_t(width) * height;
  // An oversized first frame sends the whole encoding back to the basic mode.
  if (n == 0 && h->firstFrame == 1 && area > h->maxResolution) {
    dorva::tearDown(h);
    return addFrameB(h, pixels, format, width, height);
  }
  if (c->workerCount <= 1) return addFrameB(h, pixels, format, width, height);
  if (area > h->maxResolution || n >= dorva::kSlots) return 0;
  if (!dorva::acceptFrame(h, pixels, format, width, height)) return 0;

  DorvaFrameSlot* head = &c->slots[n / dorva::kBatch * dorva::kBatch];
  const bool batchComplete = c->keying && (n + 1) % dorva::kBatch == 0;
  if (batchComplete && !dorva::ensureBatchOutput(head)) {
    dorva::logFailure("addFrameTP", 732);
    return 0;
  }
  DorvaFrameSlot* slot = &c->slots[n];
  slot->pixels = dorva::frameBuffer(c, h);
  if (!slot->pixels) {
    dorva::logFailure("addFrameTP", format == DORVA_FORMAT_RGBA_8888 ? 687 : 697);
    return 0;
  }
  dorva::copyRectInto(h, pixels, format, width, slot->pixels);
  slot->format = format;
  slot->width = h->width;
  slot->height = h->height;
  slot->frameNumber = n;
  slot->parent = h;
  slot->settings = dorva::takeSettings(h);
  slot->state.store(0);
  h->directWrite = 1;  // the frames reach the handle's own sink, in order
  c->frameCount.store(n + 1);
  if (!c->keying) {
    dorva::queueOrRun(h->threadPool, dorva::frameTask, slot);
  } else if (batchComplete) {
    head->frameCount = n + 1;
    dorva::queueOrRun(h->threadPool, dorva::batchTask, head);
  }
  return 1;
}

DZ_EXPORT void* _addFrameTP(void* argument) {
  auto* slot = static_cast<DorvaFrameSlot*>(argument);
  DorvaTPControl* c = dorva::controlOf(slot);
  int32_t n = slot->frameNumber;
  const dorva::CodedSlot coded = dorva::codeSlot(slot, "_addFrameTP", 497);
  // Writing reads only the coded frame: the copy goes back at once for the caller's next frame.
  if (coded.task) dorva::dropPixels(coded.task);
  dorva::releasePixels(slot);
  // Whose turn it is to write is decided under the lock: either this task sees that its frame is
  // next, or the task writing the frame before sees this one coded.
  std::unique_lock<std::mutex> hold(c->lock);
  c->coded[n] = DorvaTPCodedFrame{coded, true};
  while (n == c->nextToWrite && c->coded[n].present) {
    DorvaTPCodedFrame ready = c->coded[n];
    c->coded[n] = DorvaTPCodedFrame{};
    hold.unlock();
    // This thread alone holds the turn: frames are written one after another, in order.
    dorva::writeCodedSlot(slot->parent, &ready.frame);
    hold.lock();
    c->slots[n].state.store(1);
    c->nextToWrite = ++n;
    c->changed.notify_all();
    if (n >= dorva::kSlots) break;
  }
  return nullptr;
}

DZ_EXPORT void* _addFrameTPT(void* argument) {
  auto* head = static_cast<DorvaFrameSlot*>(argument);
  DorvaTPControl* c = dorva::controlOf(head);
  const int32_t frames = head->frameCount;
  const int32_t count = frames % dorva::kBatch == 0 ? dorva::kBatch : frames % dorva::kBatch;
  if (!dorva::encodeBatch(head, count, head->frameNumber == 0)) c->failed = true;
  for (int32_t i = 0; i < count; ++i) dorva::releasePixels(head + i);  // also after a failed start
  if (c->slots[frames - 1].lastMark.load() == 2) head->lastMark.store(1);
  dorva::announce(c, head->state, 1);
  return nullptr;
}

DZ_EXPORT void* _ThreadPrintwait(void* argument) {
  auto* h = static_cast<DorvaAGIFEncoderHandle*>(argument);
  DorvaTPControl* c = h->tpControl;
  for (int32_t next = 0;; next += dorva::kBatch) {
    bool end = false;
    {
      std::unique_lock<std::mutex> hold(c->lock);
      c->changed.wait(hold, [&] {
        return next > c->lastHead || (next < dorva::kSlots && c->slots[next].state.load() == 1);
      });
      end = next > c->lastHead;  // no batch past the last one handed over will come
    }
    if (end) break;
    DorvaFrameSlot& head = c->slots[next];
    // Checked, then delivered whole through the handle's own sink; the buffer goes with it.
    const DorvaEncodeOutput* out = head.batchOutput;
    if (!out || dorva::memorySinkFailed(out) ||
        !dorva::writeTo(h->writeFunc, h->output, h->useWriteFunc, h->file, out->data, out->used))
      c->failed = true;
    dorva::releaseBatchOutput(&head);
    const bool last = head.lastMark.load() == 1;
    dorva::announce(c, head.state, 2);
    if (last) break;
  }
  return nullptr;
}
