// ImageMagick's identify as the oracle of what a file is and how large.
#pragma once

#include <cstdint>
#include <string>

namespace dztest {

struct Identified {
  bool ok = false;      // identify read the file without an error
  std::string magick;   // "JPEG", "GIF", "PNG", "BMP", "BMP2", "BMP3", "WBMP" ...
  uint32_t width = 0;   // the canvas (GIF logical screen) of the first frame
  uint32_t height = 0;
  uint32_t frames = 0;
  bool interlaced = false;  // progressive JPEG, interlaced PNG or GIF
  // JPEG: the sampling factors of its components.
  uint32_t maxHSamp = 0;
  uint32_t maxVSamp = 0;
  uint32_t components = 0;
};

Identified identify(const std::string& path);

}  // namespace dztest
