// Clearing an MCU's coefficient blocks before the entropy decoder writes the values it finds.
#pragma once

#include <cstdint>
#include <cstring>

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// `bytes` cleared from the first of a run of blocks, a whole block at a time copied from a zero
// block: a copy of a fixed 128 bytes compiles to a few vector stores, where compilers turn a
// clear of a size seen only at run time (and under common tunings a fixed one too) into a string
// store whose start-up costs more than clearing the few blocks of an MCU.
inline void clearBlocks(ZirkjCoefBlock* first, uint64_t bytes) {
  alignas(16) static constexpr uint8_t kZero[sizeof(ZirkjCoefBlock)] = {};
  auto* p = reinterpret_cast<uint8_t*>(first);
  uint64_t done = 0;
  for (; done + sizeof kZero <= bytes; done += sizeof kZero) std::memcpy(p + done, kZero, sizeof kZero);
  if (done < bytes) std::memset(p + done, 0, bytes - done);
}

}  // namespace zirkj
