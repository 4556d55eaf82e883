// giflib as the test oracle: reads GIF files back into frames of indices and palettes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

struct GifFrame {
  int left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<uint8_t> indices;       // width x height, in display row order
  std::vector<uint8_t> localPalette;  // RGB triplets; empty when the frame has none
  int delay = 0;                      // hundredths of a second
  int disposal = 0;
  int transparentIndex = -1;
  bool hasGraphicControl = false;
};

struct GifFile {
  int screenWidth = 0, screenHeight = 0;
  int backgroundIndex = 0;
  std::vector<uint8_t> globalPalette;  // RGB triplets
  int loopCount = -1;                  // -1 when there is no NETSCAPE2.0 extension
  std::vector<GifFrame> frames;
};

// DGifSlurp over a file or memory; false with *error set when giflib refuses it.
bool readGif(const std::vector<uint8_t>& bytes, GifFile* out, std::string* error = nullptr);
bool readGifFile(const std::string& path, GifFile* out, std::string* error = nullptr);

// Composites every frame onto an RGBA canvas with GIF disposal rules (transparent start).
std::vector<std::vector<uint8_t>> compositeGif(const GifFile& gif);

// Writes a GIF with giflib from frames of indices (for decoder tests).
std::vector<uint8_t> writeGif(const GifFile& gif);

// Images gifsicle counts in a file (its --info listing); -1 where gifsicle is not installed
// or lists no count.
int gifsicleImageCount(const std::vector<uint8_t>& bytes);

double psnr(const uint8_t* a, const uint8_t* b, size_t count);

}  // namespace dztest
