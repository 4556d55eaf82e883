// Buffers a pool worker keeps from one frame to the next.
#include "encoder/worker_memory.h"

#include <cstdlib>

#include "encoder/threadpool.h"

namespace dorva {
namespace {

// Buffers move between workers (a frame coded on one is written, or its batch put together, on
// another), so each keeps a few of a kind and frees the rest.
constexpr int kKept = 2;

struct Kept {
  uint8_t* data[kKept] = {};
  int64_t capacity[kKept] = {};
  ~Kept() {
    for (uint8_t* d : data) std::free(d);
  }

  uint8_t* lend(int64_t* size) {
    for (int i = 0; i < kKept; ++i) {
      if (!data[i]) continue;
      uint8_t* d = data[i];
      *size = capacity[i];
      data[i] = nullptr;
      capacity[i] = 0;
      return d;
    }
    *size = 0;
    return nullptr;
  }

  void keep(uint8_t* d, int64_t size) {
    if (!d) return;
    if (onPoolWorker()) {
      for (int i = 0; i < kKept; ++i) {
        if (data[i]) continue;
        data[i] = d;
        capacity[i] = size;
        return;
      }
    }
    std::free(d);
  }
};

struct WorkerMemory {
  Kept indices;
  Kept coded;
};
thread_local WorkerMemory memory;

}  // namespace

uint8_t* lendIndexBuffer(int64_t* capacity) { return memory.indices.lend(capacity); }

void keepIndexBuffer(uint8_t* buffer, int64_t capacity) { memory.indices.keep(buffer, capacity); }

DorvaEncodeOutput lendCodedBuffer() {
  DorvaEncodeOutput out{};
  int64_t capacity = 0;
  out.data = memory.coded.lend(&capacity);
  out.capacity = static_cast<int32_t>(capacity);
  return out;
}

void keepCodedBuffer(DorvaEncodeOutput* coded) {
  memory.coded.keep(coded->data, coded->capacity);
  coded->data = nullptr;
  coded->capacity = 0;
  coded->used = 0;
}

}  // namespace dorva
