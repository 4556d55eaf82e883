// The decoder's sample range-limit tables, built in the test from their definition, so kernels and
// writers can be exercised without the decoder set-up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dztest {

// 1408 bytes; base() is 256 bytes in, so indexes -256..1151 are valid. The luma table clamps
// (0 below 0, i up to 255, 255 up to 639, 0 up to 1023, i - 1024 after); idct() is base() + 128,
// the pointer the IDCT kernels take.
struct RangeLimit {
  std::array<uint8_t, 1408> block{};
  const uint8_t* base() const { return block.data() + 256; }
  const uint8_t* idct() const { return base() + 128; }
};

RangeLimit makeLumaRangeLimit();

}  // namespace dztest
