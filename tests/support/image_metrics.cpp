/*
 * Measures how close two pictures are and converts between the pixel layouts they come in. Both
 * PSNR functions sum squared channel differences in double and turn the mean into decibels against
 * a peak of 255. boxFilterRgb keeps its averages unrounded, so windowPsnr can compare a picture
 * with them without adding a rounding error to the reference. The remaining functions reorder or
 * expand pixels and move interleaved RGB to and from PPM files.
 */
#include "support/image_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace dztest {

double psnrRgb(const uint8_t* a, int strideA, const uint8_t* b, int strideB, size_t pixels) {
  double sum = 0.0;
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = a + i * static_cast<size_t>(strideA);
    const uint8_t* q = b + i * static_cast<size_t>(strideB);
    for (int c = 0; c < 3; ++c) {
      const double d = static_cast<double>(p[c]) - static_cast<double>(q[c]);
      sum += d * d;
    }
  }
  // Also taken when pixels is 0, so the division below never sees a zero count.
  if (sum == 0.0) return std::numeric_limits<double>::infinity();
  // One pixel off by 3 in a single channel gives sum 9 and mse 3, which is about 43.4 dB.
  const double mse = sum / (3.0 * static_cast<double>(pixels));
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::vector<double> boxFilterRgb(const std::vector<uint8_t>& rgb, int w, int h, int ow, int oh) {
  std::vector<double> out(size_t(ow) * size_t(oh) * 3);
  const double sx = double(w) / ow, sy = double(h) / oh;
  for (int y = 0; y < oh; ++y)
    for (int x = 0; x < ow; ++x) {
      double sum[3] = {0, 0, 0}, weight = 0;
      // From 3 columns to 2, sx is 1.5: output 0 takes column 0 with weight 1 and column 1 with
      // weight 0.5. The min keeps a ceil pushed up by rounding from reading past the last row.
      for (int v = int(y * sy); v < std::min(h, int(std::ceil((y + 1) * sy))); ++v) {
        const double wy = std::min<double>(v + 1, (y + 1) * sy) - std::max<double>(v, y * sy);
        for (int u = int(x * sx); u < std::min(w, int(std::ceil((x + 1) * sx))); ++u) {
          const double wx = std::min<double>(u + 1, (x + 1) * sx) - std::max<double>(u, x * sx);
          for (int c = 0; c < 3; ++c) sum[c] += wx * wy * rgb[(size_t(v) * w + u) * 3 + c];
          weight += wx * wy;
        }
      }
      for (int c = 0; c < 3; ++c) out[(size_t(y) * ow + x) * 3 + c] = sum[c] / weight;
    }
  return out;
}

double windowPsnr(const std::vector<double>& reference, int w, int x, int y, const std::vector<uint8_t>& rgba,
                  int cw, int ch) {
  double sum = 0;
  for (int r = 0; r < ch; ++r)
    for (int c = 0; c < cw; ++c)
      for (int k = 0; k < 3; ++k) {
        const double d = reference[(size_t(y + r) * w + x + c) * 3 + k] - rgba[(size_t(r) * cw + c) * 4 + k];
        sum += d * d;
      }
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * 3 * cw * ch / sum);
}

std::vector<uint8_t> rgbToRgba(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out(rgb.size() / 3 * 4);
  // Testing i + 2 leaves out an incomplete pixel at the end.
  for (size_t i = 0, j = 0; i + 2 < rgb.size(); i += 3, j += 4) {
    out[j] = rgb[i];
    out[j + 1] = rgb[i + 1];
    out[j + 2] = rgb[i + 2];
    out[j + 3] = 255;
  }
  return out;
}

std::vector<uint8_t> rgbToBgr(const std::vector<uint8_t>& rgb) {
  std::vector<uint8_t> out(rgb.size());
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
    out[i] = rgb[i + 2];
    out[i + 1] = rgb[i + 1];
    out[i + 2] = rgb[i];
  }
  return out;
}

std::vector<uint8_t> expandIndices(const uint8_t* indices, size_t pixels, const uint8_t* table,
                                   size_t tableBytes) {
  std::vector<uint8_t> out(pixels * 3, 0);
  for (size_t i = 0; i < pixels; ++i) {
    const size_t at = static_cast<size_t>(indices[i]) * 3;
    // The whole three-byte entry must fit, so a table cut inside an entry does not supply part of
    // a colour.
    if (at + 2 >= tableBytes) continue;  // outside the table: black, and the caller's test fails
    out[3 * i] = table[at];
    out[3 * i + 1] = table[at + 1];
    out[3 * i + 2] = table[at + 2];
  }
  return out;
}

bool writePpm(const std::string& path, const std::vector<uint8_t>& rgb, int width, int height) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", width, height);
  const bool ok = std::fwrite(rgb.data(), 1, rgb.size(), f) == rgb.size();
  // fclose comes first so that the file is closed even after a short write, and a failure to flush
  // counts as well.
  return std::fclose(f) == 0 && ok;
}

bool readPpm(const std::string& path, std::vector<uint8_t>* rgb, int* width, int* height) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  int maxValue = 0;
  // The fgetc takes the single whitespace byte after the maximum value; without it the pixels
  // would be read one byte late.
  const bool header = std::fscanf(f, "P6 %d %d %d", width, height, &maxValue) == 3 &&
                      std::fgetc(f) != EOF && maxValue == 255 && *width > 0 && *height > 0;
  bool ok = false;
  if (header) {
    rgb->resize(static_cast<size_t>(*width) * static_cast<size_t>(*height) * 3);
    ok = std::fread(rgb->data(), 1, rgb->size(), f) == rgb->size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace dztest
