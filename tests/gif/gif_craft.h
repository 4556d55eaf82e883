// Byte-level GIF files for the shapes giflib will not write: blocks after the trailer, frames
// beyond the screen or above the decoder's largest side, data sub-blocks that hide other blocks,
// files without a global colour table.
#pragma once

#include <cstdint>
#include <vector>

#include "gif/gif_lzw_helpers.h"

namespace giftest {

class GifCraft {
 public:
  using Bytes = std::vector<uint8_t>;

  // A GIF89a header; the global table is written when the palette is not empty.
  GifCraft(int width, int height, const Bytes& globalPalette = {}, int background = 0) {
    bytes_ = {'G', 'I', 'F', '8', '9', 'a'};
    le16(width);
    le16(height);
    bytes_.push_back(static_cast<uint8_t>(globalPalette.empty() ? 0 : 0x80 | tableExponent(globalPalette)));
    bytes_.push_back(static_cast<uint8_t>(background));
    bytes_.push_back(0);
    table(globalPalette);
  }

  GifCraft& control(int disposal, int delayHundredths, int key = -1) {
    for (int b : {0x21, 0xF9, 4, (disposal & 7) << 2 | (key >= 0 ? 1 : 0)}) bytes_.push_back(static_cast<uint8_t>(b));
    le16(delayHundredths);
    bytes_.push_back(static_cast<uint8_t>(key >= 0 ? key : 0));
    bytes_.push_back(0);
    return *this;
  }

  // A frame of width x height indices (row order), LZW-coded with the smallest code size that
  // holds them; `hidden` goes into further data sub-blocks after the codes' own, where decoders
  // that follow the sub-block sizes never look.
  GifCraft& image(int left, int top, int width, int height, const Bytes& indices, const Bytes& localPalette = {},
                  const Bytes& hidden = {}) {
    bytes_.push_back(0x2C);
    le16(left), le16(top), le16(width), le16(height);
    bytes_.push_back(static_cast<uint8_t>(localPalette.empty() ? 0 : 0x80 | tableExponent(localPalette)));
    table(localPalette);
    int minCodeSize = 2;
    for (uint8_t i : indices)
      while (i >= (1u << minCodeSize)) ++minCodeSize;
    LzwOptions o;
    o.minCodeSize = minCodeSize;
    bytes_.push_back(static_cast<uint8_t>(minCodeSize));
    subBlocks(LzwEncoder(o).encode(indices));
    subBlocks(hidden);
    bytes_.push_back(0);
    return *this;
  }

  GifCraft& raw(const Bytes& more) {
    for (uint8_t b : more) bytes_.push_back(b);
    return *this;
  }
  GifCraft& trailer() {
    bytes_.push_back(0x3B);
    return *this;
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  static int tableExponent(const Bytes& palette) {
    int k = 0;
    while ((2u << k) * 3 < palette.size()) ++k;
    return k;
  }
  void table(const Bytes& palette) {
    if (palette.empty()) return;
    const size_t size = (2u << tableExponent(palette)) * 3;
    for (size_t i = 0; i < size; ++i) bytes_.push_back(i < palette.size() ? palette[i] : 0);
  }
  void subBlocks(const Bytes& data) {
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = data.size() - at < 255 ? data.size() - at : 255;
      bytes_.push_back(static_cast<uint8_t>(n));
      for (size_t i = 0; i < n; ++i) bytes_.push_back(data[at + i]);
    }
  }
  void le16(int v) {
    bytes_.push_back(static_cast<uint8_t>(v));
    bytes_.push_back(static_cast<uint8_t>(v >> 8));
  }

  Bytes bytes_;
};

}  // namespace giftest
