// Buffers a pool worker keeps from one frame to the next.
#include "encoder/worker_memory.h"

#include <cstdlib>

#include "encoder/threadpool.h"

namespace dorva {
namespace {

struct Kept {
  uint8_t* data = nullptr;
  int64_t capacity = 0;
  ~Kept() { std::free(data); }
};

// Frames are coded on one worker and written by whichever holds the turn, so coded buffers move
// between workers: each keeps a few, and frees the rest.
constexpr int kCodedKept = 2;

struct WorkerMemory {
  Kept indices;
  Kept coded[kCodedKept];
};
thread_local WorkerMemory memory;

uint8_t* lend(Kept& kept, int64_t* capacity) {
  uint8_t* data = kept.data;
  *capacity = kept.capacity;
  kept.data = nullptr;
  kept.capacity = 0;
  return data;
}

bool keep(Kept& kept, uint8_t* data, int64_t capacity) {
  if (kept.data || !onPoolWorker()) return false;
  kept.data = data;
  kept.capacity = capacity;
  return true;
}

}  // namespace

uint8_t* lendIndexBuffer(int64_t* capacity) { return lend(memory.indices, capacity); }

void keepIndexBuffer(uint8_t* buffer, int64_t capacity) {
  if (buffer && !keep(memory.indices, buffer, capacity)) std::free(buffer);
}

DorvaEncodeOutput lendCodedBuffer() {
  DorvaEncodeOutput out{};
  for (Kept& kept : memory.coded) {
    if (!kept.data) continue;
    int64_t capacity = 0;
    out.data = lend(kept, &capacity);
    out.capacity = static_cast<int32_t>(capacity);
    break;
  }
  return out;
}

void keepCodedBuffer(DorvaEncodeOutput* coded) {
  if (coded->data) {
    bool kept = false;
    for (Kept& slot : memory.coded) {
      if ((kept = keep(slot, coded->data, coded->capacity))) break;
    }
    if (!kept) std::free(coded->data);
  }
  coded->data = nullptr;
  coded->capacity = 0;
  coded->used = 0;
}

}  // namespace dorva
