#include "support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace dztest {

GuardedBuffer::GuardedBuffer(size_t size, uint8_t fill) : size_(size) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const size_t body = (size + page - 1) / page * page;
  mapped_ = body + page;
  void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) std::abort();
  base_ = static_cast<uint8_t*>(base);
  if (mprotect(base_ + body, page, PROT_NONE) != 0) std::abort();
  data_ = base_ + body - size;
  std::memset(data_, fill, size);
}

GuardedBuffer::GuardedBuffer(const void* data, size_t size) : GuardedBuffer(size) {
  if (size) std::memcpy(data_, data, size);
}

GuardedBuffer::~GuardedBuffer() { munmap(base_, mapped_); }

}  // namespace dztest
