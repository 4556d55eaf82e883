// Makes one of the library's thread starts fail, to reach its failure paths. Linking this file
// into a test program puts its DORVAZIRK_OsThreadCreate in front of the library's; unarmed it
// hands every call on to the library's own.
#pragma once

namespace dztest {

// While alive, the nth call of DORVAZIRK_OsThreadCreate from now on (1 = the next) fails with
// EAGAIN.
class FailingThreadStart {
 public:
  explicit FailingThreadStart(int nth);
  ~FailingThreadStart();
  FailingThreadStart(const FailingThreadStart&) = delete;
  FailingThreadStart& operator=(const FailingThreadStart&) = delete;

  int calls() const;  // thread starts seen since construction
};

}  // namespace dztest
