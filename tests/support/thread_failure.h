// Makes one of the library's thread starts fail, to reach its failure paths. Linking this file
// into a test program puts its DORVAZIRK_OsThreadCreate in front of the library's; unarmed it
// starts threads exactly as the library's own does.
#pragma once

namespace dztest {

// While alive, the nth call of DORVAZIRK_OsThreadCreate from now on (1 = the next) fails with
// EAGAIN; with every > 0, also each every-th call after it.
class FailingThreadStart {
 public:
  explicit FailingThreadStart(int nth, int every = 0);
  ~FailingThreadStart();
  FailingThreadStart(const FailingThreadStart&) = delete;
  FailingThreadStart& operator=(const FailingThreadStart&) = delete;

  int calls() const;  // thread starts seen since construction
};

}  // namespace dztest
