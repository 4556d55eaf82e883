// libjpeg's scaled decode as component planes (raw data, before upsampling and colour
// conversion), for comparison with the library's reduced-scale iMCU decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dztest {

struct ComponentPlane {
  int hSamp = 1, vSamp = 1;
  int blockWidth = 8, blockHeight = 8;  // samples per block side at this scale
  int width = 0, height = 0;            // the component's real samples
  int stride = 0, rows = 0;             // whole blocks of whole MCU rows
  std::vector<uint8_t> samples;

  uint8_t at(int x, int y) const { return samples[static_cast<size_t>(y) * stride + x]; }
};

struct PlaneImage {
  int width = 0, height = 0;  // output size
  int maxHSamp = 1, maxVSamp = 1;
  int minBlock = 8;    // the block size of the components with the largest factors
  int colorSpace = 0;  // libjpeg's J_COLOR_SPACE of the file
  std::vector<ComponentPlane> planes;
};

// Decodes at scale num/8 with the accurate integer transform into one plane per component.
bool decodeJpegPlanes(const std::vector<uint8_t>& jpeg, int scaleNum, PlaneImage* out);

}  // namespace dztest
