// Quarter turns of finished images, shared by the exported in-place turns and the decode entry,
// which turns a thumbnail from a block of its own into the caller's buffer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dorvazirk_context.h"

namespace zirkj {

// The formats whose finished images can be turned: one 16-bit word per pixel.
constexpr bool turnable(uint32_t format) {
  return format == ZIRK_FMT_RGB565 || format == ZIRK_FMT_RGB565_GRAY_RGB;
}

// Copies the width x height image of 16-bit pixels at src, rows packed, turned a quarter turn to
// dst, which then holds a height-wide, width-tall image. The two must not overlap; neither needs
// to be aligned.
void turnQuarter(const uint8_t* src, uint8_t* dst, size_t width, size_t height, bool clockwise);

}  // namespace zirkj
