// libjpeg as the oracle of entropy decoding: the quantized coefficients of any JPEG, and JPEGs
// made from chosen coefficients.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dztest {

struct ComponentCoefficients {
  int id = 0;
  int hSamp = 1, vSamp = 1;
  int widthInBlocks = 0, heightInBlocks = 0;  // the component's real blocks
  uint16_t quant[64] = {};                    // natural order
  std::vector<int16_t> coef;                  // blocks row by row, 64 each in natural order

  int16_t* block(int row, int col) { return coef.data() + (static_cast<size_t>(row) * widthInBlocks + col) * 64; }
  const int16_t* block(int row, int col) const {
    return coef.data() + (static_cast<size_t>(row) * widthInBlocks + col) * 64;
  }
};

struct JpegCoefficients {
  int width = 0, height = 0;
  bool progressive = false;
  std::vector<ComponentCoefficients> components;
};

// Every coefficient of every component equal, and the components alike in shape; the first
// difference told.
::testing::AssertionResult coefficientsEqual(const JpegCoefficients& want, const JpegCoefficients& got);

// One component of widthInBlocks x heightInBlocks zero blocks, all quantization values 1.
JpegCoefficients grayCoefficients(int widthInBlocks, int heightInBlocks);

// Every real block of every component, as libjpeg's jpeg_read_coefficients gives them.
bool readJpegCoefficients(const std::vector<uint8_t>& jpeg, JpegCoefficients* out);

struct CoefJpegOptions {
  bool optimize = false;
  int restartMcus = 0;
  int restartRows = 0;
  bool progressive = false;
  bool ycck = false;  // 4 components as YCCK, else CMYK
  bool rgb = false;   // 3 components stored as RGB
};

// A JPEG holding exactly these coefficients, sampling factors and quantization tables (one per
// component; a value above 255 makes libjpeg write 16-bit tables and an extended frame).
std::vector<uint8_t> writeJpegCoefficients(const JpegCoefficients& coefs, const CoefJpegOptions& options = {});

}  // namespace dztest
