// Makes one of the library's allocations fail, to reach its out-of-memory paths. Linking this
// file into a test program puts its DORVAZIRK_OsMalloc in front of the library's.
#pragma once

namespace dztest {

// While alive, the nth call of DORVAZIRK_OsMalloc from now on (1 = the next) returns null; every
// other call allocates as usual.
class FailingAllocation {
 public:
  explicit FailingAllocation(int nth);
  ~FailingAllocation();
  FailingAllocation(const FailingAllocation&) = delete;
  FailingAllocation& operator=(const FailingAllocation&) = delete;

  int calls() const;  // allocations seen since construction
};

}  // namespace dztest
