// A small baseline JPEG writer, so that the example has a JPEG to make a contact image of.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes width x height pixels of R, G, B, A (A ignored) as a baseline YCbCr 4:4:4 JPEG.
bool writeJpeg(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, int quality);
