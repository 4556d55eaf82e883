/*
 * Counts thread starts while a failure is armed and refuses the chosen one, passing the others on.
 */
#include "support/thread_failure.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>

namespace {

std::atomic<int> gFailAt{0};  // 0: no failure armed
std::atomic<int> gCalls{0};

bool armedFailure() {
  const int failAt = gFailAt.load();
  if (failAt == 0) return false;
  // Equality makes the failure happen once: armed with 2, calls 1 and 3 go through.
  return ++gCalls == failAt;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int DORVAZIRK_OsThreadCreate(void* (*fn)(void*), void* arg,
                                                                              pthread_t* tid) {
  if (armedFailure()) {
    errno = EAGAIN;
    return 0;
  }
  // Unarmed, the library's own thread start.
  using Start = int (*)(void* (*)(void*), void*, pthread_t*);
  // RTLD_NEXT looks past this object, so the wrapper does not find itself.
  static const Start real = reinterpret_cast<Start>(dlsym(RTLD_NEXT, "DORVAZIRK_OsThreadCreate"));
  return real ? real(fn, arg, tid) : 0;
}

namespace dztest {

FailingThreadStart::FailingThreadStart(int nth) {
  // The count is cleared before arming, so numbering starts at 1.
  gCalls = 0;
  gFailAt = nth;
}

FailingThreadStart::~FailingThreadStart() { gFailAt = 0; }

int FailingThreadStart::calls() const { return gCalls.load(); }

}  // namespace dztest
