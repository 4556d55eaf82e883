#include "support/coef_stuffing.h"

#include "dorvazirkj_entropy.h"

namespace dztest {

JpegCoefficients stuffingCoefficients(int widthInBlocks, int heightInBlocks) {
  JpegCoefficients coefs = grayCoefficients(widthInBlocks, heightInBlocks);
  ComponentCoefficients& c = coefs.components[0];
  const int blocks = widthInBlocks * heightInBlocks;
  for (int i = 0; i < blocks; ++i) {
    int16_t* b = c.coef.data() + static_cast<size_t>(i) * 64;
    // Positive DC steps of all-ones differences, back down every few blocks.
    b[0] = static_cast<int16_t>(i % 4 == 3 ? -1024 : (1 << (1 + i % 10)) - 1);
    const int end = 63 - i % 23;
    for (int p = 1; p <= end; ++p) {
      const int q = p + i;
      if (q % 3 == 0 || (i % 5 == 0 && p > 20 && p < 40)) continue;  // zeros, and in some blocks a run past 16
      b[ZIRKJ_NATURAL_ORDER[p]] = static_cast<int16_t>((1 << (1 + q % 10)) - 1);
    }
  }
  return coefs;
}

int countStuffedBytes(const std::vector<uint8_t>& jpeg) {
  int count = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i) count += jpeg[i] == 0xFF && jpeg[i + 1] == 0x00;
  return count;
}

}  // namespace dztest
