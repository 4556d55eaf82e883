#include "support/thread_failure.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> gFailAt{0};  // 0: no failure armed
std::atomic<int> gEvery{0};
std::atomic<int> gCalls{0};

bool armedFailure() {
  const int failAt = gFailAt.load();
  if (failAt == 0) return false;
  const int call = ++gCalls;
  if (call == failAt) return true;
  const int every = gEvery.load();
  return every > 0 && call > failAt && (call - failAt) % every == 0;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int DORVAZIRK_OsThreadCreate(void* (*fn)(void*), void* arg,
                                                                              pthread_t* tid) {
  if (armedFailure()) {
    errno = EAGAIN;
    return 0;
  }
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, fn, arg);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    errno = rc;
    return 0;
  }
  *tid = thread;
  return 1;
}

namespace dztest {

FailingThreadStart::FailingThreadStart(int nth, int every) {
  gCalls = 0;
  gEvery = every;
  gFailAt = nth;
}

FailingThreadStart::~FailingThreadStart() { gFailAt = 0; }

int FailingThreadStart::calls() const { return gCalls.load(); }

}  // namespace dztest
