// A fixed pool of worker threads fed through two bounded rings: the queue of tasks and the free
// list of task records. Each ring has its own mutex and condition; no thread holds both at once.
#include "encoder/threadpool.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "dorvazirk_os.h"

namespace dorva {
namespace {

using Task = dorva_threadpool_task;
constexpr int32_t kSlots = DORVA_THREADPOOL_SLOTS;

thread_local bool poolWorker = false;

// One of the pool's two rings: the fields of the pool record it lives in.
struct Ring {
  int32_t& head;
  int32_t& tail;
  int32_t& count;
  Task** slots;
};

Ring taskRing(dorva_threadpool* p) { return {p->taskHead, p->taskTail, p->taskCount, p->taskSlots}; }
Ring freeRing(dorva_threadpool* p) { return {p->freeHead, p->freeTail, p->freeCount, p->freeSlots}; }

bool push(Ring r, Task* task) {
  if (r.count >= kSlots || r.slots[r.tail]) return false;
  r.slots[r.tail] = task;
  ++r.count;
  r.tail = (r.tail + 1) % kSlots;
  return true;
}

Task* pop(Ring r) {
  if (r.count <= 0) return nullptr;
  Task* task = r.slots[r.head];
  r.slots[r.head] = nullptr;
  if (--r.count == 0) {
    r.head = 0;
    r.tail = 0;
  } else {
    r.head = (r.head + 1) % kSlots;
  }
  return task;
}

// pthread calls return their error instead of setting errno; perror then names the real cause.
bool failed(int rc, const char* text) {
  if (rc == 0) return false;
  errno = rc;
  std::perror(text);
  return true;
}

bool lock(pthread_mutex_t* m) { return !failed(pthread_mutex_lock(m), "pthread_mutex_lock: "); }
bool unlock(pthread_mutex_t* m) { return !failed(pthread_mutex_unlock(m), "pthread_mutex_unlock: "); }
bool broadcast(pthread_cond_t* c) { return !failed(pthread_cond_broadcast(c), "pthread_cond_broadcast: "); }
bool signal(pthread_cond_t* c) { return !failed(pthread_cond_signal(c), "pthread_cond_signal: "); }
bool wait(pthread_cond_t* c, pthread_mutex_t* m) { return !failed(pthread_cond_wait(c, m), "pthread_cond_wait: "); }

// Hands a record back to the free list and wakes a blocked add; false when the worker must end.
bool recycle(dorva_threadpool* pool, Task* task) {
  task->function = nullptr;
  task->argument = nullptr;
  if (!lock(&pool->freeLock)) return false;
  if (!push(freeRing(pool), task)) {
    unlock(&pool->freeLock);
    return false;
  }
  if (pool->freeCount == 1 && !broadcast(&pool->freeCond)) {
    unlock(&pool->freeLock);
    return false;
  }
  return unlock(&pool->freeLock);
}

void* dorva_threadpool_worker(void* argument) {
  auto* pool = static_cast<dorva_threadpool*>(argument);
  poolWorker = true;
  while (!pool->stop.load()) {
    if (!lock(&pool->taskLock)) break;
    bool waited = true;
    while (pool->taskCount == 0 && !pool->stop.load() && (waited = wait(&pool->taskCond, &pool->taskLock))) {
    }
    if (!waited || pool->stop.load()) {
      unlock(&pool->taskLock);
      break;  // tasks still queued are dropped
    }
    Task* task = pop(taskRing(pool));
    if (!unlock(&pool->taskLock) || !task) break;
    if (task->function) task->function(task->argument);
    // A record without a function goes back as well, so that no record is ever lost.
    if (!recycle(pool, task)) break;
  }
  return nullptr;
}

void destroy(dorva_threadpool* pool) {
  pthread_cond_destroy(&pool->taskCond);
  pthread_cond_destroy(&pool->freeCond);
  pthread_mutex_destroy(&pool->taskLock);
  pthread_mutex_destroy(&pool->freeLock);
  std::free(pool->threads);
  pool->~dorva_threadpool();
  std::free(pool);
}

// Stops the workers after their current task, joins them and releases the pool.
void shutDown(dorva_threadpool* pool) {
  pool->stop.store(1);
  if (!lock(&pool->taskLock)) return;
  if (!broadcast(&pool->taskCond)) {
    unlock(&pool->taskLock);
    return;
  }
  if (!unlock(&pool->taskLock)) return;
  for (uint16_t i = 0; i < pool->threadCount; ++i) failed(pthread_join(pool->threads[i], nullptr), "pthread_join: ");
  destroy(pool);
}

// Nobody joins the thread that shuts a pool down in the background, so it detaches itself.
void* dorva_threadpool_free_thread(void* argument) {
  pthread_detach(pthread_self());
  shutDown(static_cast<dorva_threadpool*>(argument));
  return nullptr;
}

bool initSync(dorva_threadpool* pool) {
  if (failed(pthread_mutex_init(&pool->freeLock, nullptr), "pthread_mutex_init: ")) return false;
  if (failed(pthread_mutex_init(&pool->taskLock, nullptr), "pthread_mutex_init: ")) {
    pthread_mutex_destroy(&pool->freeLock);
    return false;
  }
  if (failed(pthread_cond_init(&pool->freeCond, nullptr), "pthread_mutex_init: ")) {
    pthread_mutex_destroy(&pool->taskLock);
    pthread_mutex_destroy(&pool->freeLock);
    return false;
  }
  if (failed(pthread_cond_init(&pool->taskCond, nullptr), "pthread_mutex_init: ")) {
    pthread_cond_destroy(&pool->freeCond);
    pthread_mutex_destroy(&pool->taskLock);
    pthread_mutex_destroy(&pool->freeLock);
    return false;
  }
  return true;
}

}  // namespace

bool onPoolWorker() { return poolWorker; }

}  // namespace dorva

DZ_EXPORT dorva_threadpool* dorva_threadpool_init(int32_t threads) {
  if (threads > UINT16_MAX) return nullptr;  // threadCount could not count them
  void* memory = std::malloc(sizeof(dorva_threadpool));
  if (!memory) {
    std::perror("malloc: ");
    return nullptr;
  }
  auto* pool = new (memory) dorva_threadpool{};  // both rings and all records cleared
  if (!dorva::initSync(pool)) {
    pool->~dorva_threadpool();
    std::free(memory);
    return nullptr;
  }
  for (auto& record : pool->records) dorva::push(dorva::freeRing(pool), &record);
  const int32_t workers = threads < 1 ? 0 : threads;
  pool->threads = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * size_t(workers < 1 ? 1 : workers)));
  if (!pool->threads) {
    std::perror("malloc: ");
    dorva::destroy(pool);
    return nullptr;
  }
  for (int32_t i = 0; i < workers; ++i) {
    if (!DORVAZIRK_OsThreadCreate(dorva::dorva_threadpool_worker, pool, &pool->threads[i])) {
      std::perror("pthread_create:");
      // The workers started so far are idle: end them here, so none outlives the failed call.
      dorva::shutDown(pool);
      return nullptr;
    }
    ++pool->threadCount;
  }
  return pool;
}

DZ_EXPORT int dorva_threadpool_add_task(dorva_threadpool* pool, dorva_threadpool_fn function, void* argument,
                                        int32_t blocking) {
  if (!pool || !dorva::lock(&pool->freeLock)) return -1;
  while (pool->freeCount == 0) {
    if (!blocking) {
      dorva::unlock(&pool->freeLock);
      return -2;
    }
    if (!dorva::wait(&pool->freeCond, &pool->freeLock)) {
      dorva::unlock(&pool->freeLock);
      return -1;
    }
  }
  dorva_threadpool_task* task = dorva::pop(dorva::freeRing(pool));
  if (!dorva::unlock(&pool->freeLock) || !task) return -1;
  task->function = function;
  task->argument = argument;
  if (!dorva::lock(&pool->taskLock)) {
    dorva::recycle(pool, task);
    return -1;
  }
  if (!dorva::push(dorva::taskRing(pool), task)) {
    dorva::unlock(&pool->taskLock);
    dorva::recycle(pool, task);
    return -1;
  }
  // One task, one worker woken: waking them all would only send the rest back to sleep.
  if (!dorva::signal(&pool->taskCond)) {
    dorva::unlock(&pool->taskLock);
    return -1;
  }
  return dorva::unlock(&pool->taskLock) ? 1 : -1;
}

DZ_EXPORT void dorva_threadpool_free(dorva_threadpool* pool, int32_t blocking) {
  if (!pool) return;
  if (blocking) {
    dorva::shutDown(pool);
    return;
  }
  pthread_t thread;
  if (!DORVAZIRK_OsThreadCreate(dorva::dorva_threadpool_free_thread, pool, &thread)) {
    std::perror("pthread_create: ");
    // Workers waiting for a task would never see a bare stop flag: shut down here instead.
    dorva::shutDown(pool);
  }
}
