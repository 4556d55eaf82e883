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

std::vector<uint8_t> damagedEntropyData(const std::vector<uint8_t>& jpeg, uint32_t seed, int count) {
  std::vector<uint8_t> out = jpeg;
  size_t start = 0;
  for (size_t i = 0; i + 3 < out.size(); ++i)
    if (out[i] == 0xFF && out[i + 1] == 0xDA) {
      start = i + 2 + (size_t{out[i + 2]} << 8 | out[i + 3]);
      break;
    }
  if (start == 0 || start + 2 >= out.size()) return out;
  const size_t span = out.size() - 2 - start;  // the EOI marker stays
  uint32_t state = seed * 2654435761u + 1;
  for (int i = 0; i < count; ++i) {
    state = state * 1664525u + 1013904223u;
    const size_t at = start + (state >> 8) % span;
    state = state * 1664525u + 1013904223u;
    out[at] = static_cast<uint8_t>(state >> 24);
    // Every fourth change writes 48 one bits (stuffed): whatever code starts in them is over 16
    // bits long.
    if (i % 4 == 3 && at + 12 <= start + span)
      for (int k = 0; k < 12; ++k) out[at + k] = k % 2 ? 0x00 : 0xFF;
  }
  return out;
}

}  // namespace dztest
