// Coefficients whose entropy data is dense in 0xFF bytes (each stuffed as 0xFF 0x00), at every
// alignment against the decoder's refills: long all-ones value bits after long codes, runs of
// zeros and blocks that end at varying positions.
#pragma once

#include <cstdint>
#include <vector>

#include "support/oracle_jpeg_coef.h"

namespace dztest {

// A gray image of widthInBlocks x heightInBlocks such blocks. The decoder takes its fast paths only
// on frames of some size: 64 x 64 blocks are enough for every decoder.
JpegCoefficients stuffingCoefficients(int widthInBlocks, int heightInBlocks);

// The stuffed 0xFF bytes of a file's entropy data (pairs 0xFF 0x00).
int countStuffedBytes(const std::vector<uint8_t>& jpeg);

// A copy of a baseline JPEG with `count` bytes of its entropy data (after the first scan header)
// replaced by pseudo-random ones from seed (marker codes may arise among them), some by runs of
// stuffed 0xFF bytes, which hold codes over 16 bits.
std::vector<uint8_t> damagedEntropyData(const std::vector<uint8_t>& jpeg, uint32_t seed, int count);

}  // namespace dztest
