// A heap buffer whose last byte sits right before an inaccessible page, so any overrun faults
// at once (also under qemu, where sanitizers are not available).
#pragma once

#include <cstddef>
#include <cstdint>

namespace dztest {

class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size, uint8_t fill = 0);
  GuardedBuffer(const void* data, size_t size);
  ~GuardedBuffer();
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  uint8_t* base_ = nullptr;
  size_t mapped_ = 0;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace dztest
