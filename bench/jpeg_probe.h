// A JPEG's frame size and kind as libjpeg reads its header, for the benchmarks.
#pragma once

#include <cstdint>
#include <vector>

#include <jpeglib.h>

#include "support/libjpeg_errors.h"

namespace dzbench {

struct JpegFrame {
  int width = 0, height = 0;
  bool progressive = false;
};

// False when libjpeg cannot read the header.
inline bool probeJpeg(const std::vector<uint8_t>& jpeg, JpegFrame* frame) {
  return dztest::readFromMemory(jpeg, false, [frame](jpeg_decompress_struct& info) {
    frame->width = static_cast<int>(info.image_width);
    frame->height = static_cast<int>(info.image_height);
    frame->progressive = info.progressive_mode != 0;
  });
}

}  // namespace dzbench
