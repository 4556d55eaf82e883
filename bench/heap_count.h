// The heap of a benchmark program, counted by wrapping the C allocator of the process: include it
// in the program's one source file.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
}

namespace dzbench {
// Bytes of the heap in use, and the peak since it was last reset.
inline std::atomic<int64_t> gHeap{0}, gPeak{0};
inline void note(int64_t delta) {
  const int64_t now = gHeap.fetch_add(delta, std::memory_order_relaxed) + delta;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {}
}
}  // namespace dzbench

extern "C" {
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  if (p) dzbench::note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  if (p) dzbench::note(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}
void* realloc(void* old, size_t n) {
  const int64_t before = old ? static_cast<int64_t>(malloc_usable_size(old)) : 0;
  void* p = __libc_realloc(old, n);
  if (p) dzbench::note(static_cast<int64_t>(malloc_usable_size(p)) - before);
  else if (n == 0) dzbench::note(-before);
  return p;
}
void free(void* p) {
  if (p) dzbench::note(-static_cast<int64_t>(malloc_usable_size(p)));
  __libc_free(p);
}
}

