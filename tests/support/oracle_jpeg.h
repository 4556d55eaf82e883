// libjpeg-turbo as the test oracle: makes JPEGs of every kind and decodes them for comparison.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

// One scan of a progressive scan script: frame component indexes, band and successive
// approximation bits.
struct JpegScan {
  std::vector<int> components;
  int ss = 0, se = 63, ah = 0, al = 0;
};

struct JpegMakeOptions {
  int quality = 90;
  int components = 3;        // 1 gray, 3 YCbCr (or RGB with rgb = true), 4 CMYK/YCCK
  int hSamp = 2, vSamp = 2;  // luma sampling factors
  int cbH = 1, cbV = 1, crH = 1, crV = 1;  // chroma sampling factors
  bool progressive = false;
  bool rgb = false;          // store RGB without colour conversion
  bool ycck = false;         // 4 components stored as YCCK
  int restartRows = 0;       // restart interval in MCU rows
  int restartMcus = 0;       // restart interval in MCUs
  bool optimize = false;
  std::vector<JpegScan> scans;  // a scan script of our own (a progressive one makes the frame progressive)
};

// A baseline frame's options: components, luma sampling (chroma 1 x 1), restart interval in MCUs,
// quality.
JpegMakeOptions sampledOptions(int components, int hSamp, int vSamp, int restartMcus = 0, int quality = 90);

// A generated test image: a name for the test's output, its size and the encoder's options.
struct MadeJpeg {
  const char* name;
  int width, height;
  JpegMakeOptions options;
};

// pixels hold width x height x components bytes (RGB, gray or CMYK).
std::vector<uint8_t> makeJpeg(const std::vector<uint8_t>& pixels, int width, int height,
                              const JpegMakeOptions& options = {});

struct DecodedImage {
  int width = 0;
  int height = 0;
  int components = 0;
  std::vector<uint8_t> pixels;  // interleaved
};

// Decodes with libjpeg at scale num/8 (1..16) into RGB (or gray/CMYK when asked with components).
bool decodeJpeg(const std::vector<uint8_t>& jpeg, DecodedImage* out, int scaleNum = 8,
                int outComponents = 3, bool accurateDct = true);
bool decodeJpegFile(const std::string& path, DecodedImage* out, int scaleNum = 8);

// A smooth test pattern of RGB pixels with some edges, so every kind of block appears.
std::vector<uint8_t> makePattern(int width, int height, int components = 3, uint32_t seed = 1);
// The image of makePattern's pixels.
std::vector<uint8_t> makeJpeg(const MadeJpeg& image);

}  // namespace dztest
