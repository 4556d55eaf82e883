// Image comparison and pixel-layout helpers shared by the quantizer tests and benchmarks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

// PSNR in dB of b against a over the first three bytes of each pixel; strides are bytes per pixel.
// Identical images give +infinity.
double psnrRgb(const uint8_t* a, int strideA, const uint8_t* b, int strideB, size_t pixels);

// Box filter of interleaved RGB from w x h down to ow x oh: each output pixel averages the source
// area it covers, partial pixels weighted by their share.
std::vector<double> boxFilterRgb(const std::vector<uint8_t>& rgb, int w, int h, int ow, int oh);

// PSNR in dB of an RGBA picture of cw x ch against the window at x, y of a w-wide RGB reference
// (as boxFilterRgb makes it); 99 when they are equal.
double windowPsnr(const std::vector<double>& reference, int w, int x, int y, const std::vector<uint8_t>& rgba,
                  int cw, int ch);

// Interleaved RGB into R, G, B, A (A = 255) and into B, G, R.
std::vector<uint8_t> rgbToRgba(const std::vector<uint8_t>& rgb);
std::vector<uint8_t> rgbToBgr(const std::vector<uint8_t>& rgb);

// Pixels of palette indices into interleaved RGB through an R, G, B table.
std::vector<uint8_t> expandIndices(const uint8_t* indices, size_t pixels, const uint8_t* table,
                                   size_t tableBytes);

// Binary PPM (P6) of interleaved RGB; false on a malformed or unreadable file.
bool writePpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height);
bool readPpm(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height);

}  // namespace dztest
