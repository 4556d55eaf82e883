#include "support/alloc_failure.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

namespace {

std::atomic<int> gFailAt{0};  // 0: no failure armed
std::atomic<int> gCalls{0};

}  // namespace

// Same behaviour as the library's own allocator, plus the armed failure.
extern "C" __attribute__((visibility("default"))) void* DORVAZIRK_OsMalloc(size_t size) {
  const int failAt = gFailAt.load();
  if (failAt != 0 && ++gCalls == failAt) return nullptr;
  return std::malloc(size);
}

namespace dztest {

FailingAllocation::FailingAllocation(int nth) {
  gCalls = 0;
  gFailAt = nth;
}

FailingAllocation::~FailingAllocation() { gFailAt = 0; }

int FailingAllocation::calls() const { return gCalls.load(); }

}  // namespace dztest
