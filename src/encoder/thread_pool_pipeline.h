// The thread-pool mode: frame slots queued as pool tasks, keyed frames in 8-frame batches that a
// writer thread delivers in order through the handle's own sink.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>

#include "dorva_agif_encoder.h"
#include "encoder/frame_task.h"

#define DORVA_TP_SLOTS 10000
#define DORVA_TP_BATCH 8

struct DorvaTPCodedFrame {
  dorva::CodedSlot frame;
  bool present;  // coded (or failed) and waiting for its turn
};

// A keyed frame's image data. The batch's worker analyses the frame and writes the blocks before
// its image data, then goes on to the next frame while an idle worker codes this one's indices
// (or, when none has taken them by the time the batch is put together, the batch's worker).
struct DorvaTPPiece {
  int32_t state;                  // under the control's lock: 0 waiting, 1 taken, 2 coded or nothing to code
  bool ok;                        // no failure in coding
  uint8_t* indices;               // the frame's, released once coded
  int64_t capacity;
  int32_t width;
  int32_t height;
  int32_t colourDepth;
  DorvaTPControl* control;
  DorvaEncodeOutput head;         // the blocks before the image data
  DorvaEncodeOutput data;         // the image data
};

struct DorvaTPControl {
  int32_t workerCount;              // as given to setMaxTaskTP
  DorvaFrameSlot* slots;            // DORVA_TP_SLOTS of them
  std::atomic<int32_t> frameCount;  // frames queued so far

  bool keying;                      // chosen at set-up: batches and the writer, or a task per frame
  bool writerRunning;               // the writer's id is in slots[0].thread
  // Every change of a slot state is announced under lock on changed, so no thread ever spins.
  std::mutex lock;
  std::condition_variable changed;
  int32_t lastHead;                 // under lock: the writer ends after this batch head
  std::atomic<bool> failed;         // a batch could not be encoded or delivered
  // Without keying: frames coded ahead of their turn, one per slot, under lock. The task that
  // codes frame nextToWrite writes it and every coded frame after it, so no worker ever waits.
  DorvaTPCodedFrame* coded;
  int32_t nextToWrite;
  // Frame copies, under lock. At most copyLimit of spareArea pixels (4 bytes each) exist at once,
  // and those the tasks are done with wait in spares for the next frames: the caller's thread then
  // copies into warm pages instead of faulting in fresh ones for every frame, and memory stays
  // bounded however far the caller runs ahead.
  // With keying: a piece per slot, so that a task of a batch that has ended still finds its
  // piece (coded, and left alone). Announced on pieceCoded, under lock.
  DorvaTPPiece* pieces;
  std::condition_variable pieceCoded;
  uint8_t** spares;                 // copyLimit entries
  int32_t spareCount;
  int32_t copies;                   // made and not yet freed, spares included
  int32_t copyLimit;
  int64_t spareArea;
  int32_t warmQueued;               // warm-ups of copies queued
  int32_t warmRunning;              // and under way
};

namespace dorva {

// The handle's frames go through the pool, whichever add-frame call brings them: the mode is
// fixed when it is set up, and nothing may write beside the pool's tasks.
inline bool poolTakesFrames(const DorvaAGIFEncoderHandle* h) { return h->tpControl && h->tpControl->workerCount > 1; }

// Finishing's part: encodes the last partial batch of keyed frames, waits for every queued frame
// and batch, ends the writer and the pool and releases the mode's records. false when frames
// were lost or their delivery failed. Nothing to do without the thread-pool mode.
bool drainThreadPool(DorvaAGIFEncoderHandle* handle);

}  // namespace dorva
