// The worker pool of the thread-pool mode: a fixed set of threads fed from a bounded ring of
// (function, argument) tasks whose records come from a second ring, the free list.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "dorva_agif_encoder.h"

#define DORVA_THREADPOOL_SLOTS 10000

struct dorva_threadpool_task {
  dorva_threadpool_fn function;
  void* argument;
};

struct dorva_threadpool {
  int32_t taskHead;
  int32_t taskTail;
  int32_t taskCount;
  dorva_threadpool_task* taskSlots[DORVA_THREADPOOL_SLOTS];
  int32_t freeHead;
  int32_t freeTail;
  int32_t freeCount;
  dorva_threadpool_task* freeSlots[DORVA_THREADPOOL_SLOTS];
  dorva_threadpool_task records[DORVA_THREADPOOL_SLOTS];
  uint16_t threadCount;
  std::atomic<uint16_t> stop;  // read by the workers before locking and after every wake-up
  pthread_t* threads;
  pthread_mutex_t freeLock;
  pthread_mutex_t taskLock;
  pthread_cond_t freeCond;
  pthread_cond_t taskCond;
};

namespace dorva {

// True on the threads of a pool: what they keep for their next task goes when the pool ends.
bool onPoolWorker();

}  // namespace dorva
