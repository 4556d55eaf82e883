// libjpeg's errors as a jump back to the caller, and its warnings silenced, for the oracles.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <jpeglib.h>

namespace dztest {

struct LibjpegErrors {
  jpeg_error_mgr base;
  jmp_buf jump;

  // Installs this manager on a compress or decompress object.
  jpeg_error_mgr* install() {
    jpeg_std_error(&base);
    base.error_exit = [](j_common_ptr info) { longjmp(reinterpret_cast<LibjpegErrors*>(info->err)->jump, 1); };
    base.emit_message = [](j_common_ptr, int) {};
    return &base;
  }
};

// Runs body(info) on a compress object writing into memory, up to jpeg_finish_compress; the bytes,
// or none when libjpeg failed. body must hold nothing that needs destroying.
template <typename Body>
std::vector<uint8_t> compressToMemory(Body&& body) {
  jpeg_compress_struct info;
  LibjpegErrors error;
  info.err = error.install();
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  if (setjmp(error.jump)) {
    jpeg_destroy_compress(&info);
    std::free(out);
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &out, &outSize);
  body(info);
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::vector<uint8_t> bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

// Runs body(info) on a decompress object over jpeg whose header was read, then finishes it (with
// `finish`; without, it is only destroyed, so that body may stop anywhere); false when libjpeg
// failed. body must hold nothing that needs destroying.
template <typename Body>
bool readFromMemory(const std::vector<uint8_t>& jpeg, bool finish, Body&& body) {
  jpeg_decompress_struct info;
  LibjpegErrors error;
  info.err = error.install();
  if (setjmp(error.jump)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  body(info);
  if (finish) jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

template <typename Body>
bool decompressFromMemory(const std::vector<uint8_t>& jpeg, Body&& body) {
  return readFromMemory(jpeg, true, std::forward<Body>(body));
}

}  // namespace dztest
