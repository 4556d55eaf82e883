// libjpeg's component planes and what the library's writers make of them: the oracle of whole
// JPEG decodes into every output format.
#pragma once

#include <cstdint>
#include <vector>

#include "support/oracle_jpeg.h"

namespace dztest {

enum class SampleSpace { Gray, Rgb, Ycbcr, Cmyk, Ycck };

// The samples of every component at full resolution (chroma replicated, no smoothing), as
// libjpeg decodes them with the accurate integer transform; planes[c][y * width + x].
struct ComponentPlanes {
  int width = 0, height = 0;
  SampleSpace space = SampleSpace::Gray;
  std::vector<std::vector<uint8_t>> planes;
};
bool decodeJpegPlanes(const std::vector<uint8_t>& jpeg, ComponentPlanes* out);

// libjpeg's RGB of the same decode (djpeg -dct int -nosmooth).
bool decodeJpegNoSmooth(const std::vector<uint8_t>& jpeg, DecodedImage* out);

// The bytes an unrotated decode of the planes into format (rows of width pixels) must give.
std::vector<uint8_t> expectedOutput(const ComponentPlanes& planes, uint32_t format);

// The exact size of a width x height buffer of format.
uint64_t outputBytes(uint32_t format, uint32_t width, uint32_t height);

}  // namespace dztest
