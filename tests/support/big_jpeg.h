// Large photo-like JPEGs, and decodes of them through one thread or the parallel decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "support/oracle_jpeg.h"

namespace dztest {

enum class Sampling { k420, k444, kGray };

struct BigJpeg {
  int width, height;
  Sampling sampling = Sampling::k420;
  int restartRows = 0, restartMcus = 0;
  bool progressive = false;
};

// A photo-like image of that size (smooth areas, edges and noise), encoded by libjpeg.
std::vector<uint8_t> makeBigJpeg(const BigJpeg& spec);

struct ParallelResult {
  int ok = 0;
  int32_t error = 0;
  int threadStarts = 0;  // threads the call started
  std::vector<uint8_t> pixels;
};

// One decode of the bytes through a context over memory (or a file at path when given) into a
// guarded buffer of width x height pixels: DORVAZIRK_DecodeJPEG when sampleSize is 0, else
// DORVAZIRK_PDecodeJPEG with that sample size.
ParallelResult decodeBig(const std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height, int32_t sampleSize,
                         int32_t format = ZIRK_FMT_RGBA, const std::string& path = "", uint32_t options = 1);

// The same through a context the caller made (and destroys); the context's format decides the
// buffer's size.
ParallelResult decodeThrough(ZirkDecInfo* context, uint32_t width, uint32_t height, int32_t sampleSize);

// The output size of a decode at 1 / sampleSize.
inline uint32_t scaledSide(int side, int sampleSize) {
  return static_cast<uint32_t>((side + sampleSize - 1) / sampleSize);
}

}  // namespace dztest
