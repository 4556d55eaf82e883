// A JPEG's frame size and kind as libjpeg reads its header, for the benchmarks.
#pragma once

#include <csetjmp>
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
  jpeg_decompress_struct info;
  dztest::LibjpegErrors error;
  info.err = error.install();
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  frame->width = static_cast<int>(info.image_width);
  frame->height = static_cast<int>(info.image_height);
  frame->progressive = info.progressive_mode != 0;
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace dzbench
