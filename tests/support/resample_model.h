// An independent model of the resampling converters: a window of libjpeg's component planes
// mapped onto an output size by the sample-position rules (two rows by two columns at a quarter
// and three quarters of each pixel's span, averaged; or the centre sample), and the placement of
// a finished image inside a larger caller buffer.
#pragma once

#include <cstdint>
#include <vector>

#include "support/jpeg_output_model.h"

namespace dztest {

struct SampleWindow {
  int x0 = 0, y0 = 0, width = 0, height = 0;
};

// CMYK and YCCK become RGB before they are averaged, as the converters do; the others average
// their own components.
ComponentPlanes resamplePlanes(const ComponentPlanes& in, SampleWindow window, int outWidth, int outHeight,
                               bool centre);

// The bytes of a bufferWidth x bufferHeight buffer of format, filled with fill, holding the
// contentWidth x contentHeight image `content` (as expectedOutput lays it out) at (x0, y0); only
// the one-plane RGB-type formats take an offset, the others start at the top left of each plane.
std::vector<uint8_t> placeInto(const std::vector<uint8_t>& content, uint32_t format, uint32_t contentWidth,
                               uint32_t contentHeight, uint32_t bufferWidth, uint32_t bufferHeight, uint32_t x0,
                               uint32_t y0, uint8_t fill);

// An unrotated image of a one-plane RGB-type format turned by rotation (4, 8, 12: quarter turns
// clockwise) into a buffer exactly the turned size.
std::vector<uint8_t> turnPacked(const std::vector<uint8_t>& image, uint32_t format, uint32_t width,
                                uint32_t height, uint32_t rotation);

}  // namespace dztest
