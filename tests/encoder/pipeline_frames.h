// Frames for the pipeline tests, encodings of them, and bounded waits for calls that might hang.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dorva_agif_encoder.h"
#include "support/bounded.h"
#include "support/image_metrics.h"
#include "support/oracle_gif.h"
#include "support/oracle_jpeg.h"

namespace enctest {

// An animation whose left part stands still and whose right part moves, so that keying has
// pixels to key and pixels to keep. RGBA, four bytes per pixel.
inline std::vector<std::vector<uint8_t>> movingFrames(int width, int height, int count, uint32_t seed = 3) {
  const std::vector<uint8_t> still = dztest::makePattern(width, height, 3, seed);
  const std::vector<uint8_t> moving = dztest::makePattern(width * 2, height, 3, seed + 1);
  std::vector<std::vector<uint8_t>> frames;
  for (int n = 0; n < count; ++n) {
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const bool moves = x >= width / 2;
        // The moving part wraps around, so that any number of frames stays within the pattern.
        const size_t shifted = size_t((x + 3 * n) % (width * 2));
        const uint8_t* from = moves ? &moving[(size_t(y) * size_t(width) * 2 + shifted) * 3]
                                    : &still[(size_t(y) * size_t(width) + size_t(x)) * 3];
        uint8_t* to = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
        std::memcpy(to, from, 3);
        to[3] = 255;
      }
    frames.push_back(std::move(rgba));
  }
  return frames;
}

// RGBA into native RGB_565 values (as bytes), and those values back into the colours the encoder
// sees (no bit replication).
inline std::vector<uint8_t> toRgb565(const std::vector<uint8_t>& rgba) {
  std::vector<uint8_t> out(rgba.size() / 2);
  for (size_t i = 0; i < rgba.size() / 4; ++i) {
    const uint16_t v = uint16_t(((rgba[4 * i] >> 3) << 11) | ((rgba[4 * i + 1] >> 2) << 5) | (rgba[4 * i + 2] >> 3));
    std::memcpy(&out[2 * i], &v, 2);
  }
  return out;
}
inline std::vector<uint8_t> from565(const std::vector<uint8_t>& rgb565) {
  std::vector<uint8_t> out(rgb565.size() * 2);
  for (size_t i = 0; i < rgb565.size() / 2; ++i) {
    uint16_t v;
    std::memcpy(&v, &rgb565[2 * i], 2);
    out[4 * i] = uint8_t((v >> 11) << 3);
    out[4 * i + 1] = uint8_t((v & 0x7E0) >> 3);
    out[4 * i + 2] = uint8_t(v << 3);
    out[4 * i + 3] = 255;
  }
  return out;
}

// Runs body on its own thread within the shared hang limit; a hang ends the test program with a
// failure, so a call that returns always answers true.
inline bool returnsWithin(std::function<void()> body, std::chrono::seconds limit = dztest::kHangLimit) {
  dztest::withinLimit("a pipeline call", [&] { body(); }, limit);
  return true;
}

// Mean PSNR of the composited frames of a GIF against the source frames (RGBA).
inline double meanPsnr(const dztest::GifFile& gif, const std::vector<std::vector<uint8_t>>& sources) {
  const auto shown = dztest::compositeGif(gif);
  if (shown.size() != sources.size() || shown.empty()) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < shown.size(); ++i) {
    if (shown[i].size() != sources[i].size()) return 0.0;
    sum += std::min(99.0, dztest::psnrRgb(shown[i].data(), 4, sources[i].data(), 4, sources[i].size() / 4));
  }
  return sum / double(shown.size());
}

}  // namespace enctest
