// The scope in which the library holds one of its own mutexes (the handle table's, a parent
// context's), taken and released through the OS layer.
#pragma once

#include <pthread.h>

#include "dorvazirk_os.h"

namespace zirk {

class MutexLock {
 public:
  explicit MutexLock(pthread_mutex_t* mutex) : mutex_(mutex) { DORVAZIRK_OsThreadMutex_Lock(mutex_); }
  ~MutexLock() { DORVAZIRK_OsThreadMutex_Unlock(mutex_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

}  // namespace zirk
