// JPEG files carrying an EXIF thumbnail, built byte by byte (no tool needed), and thumbnails whose
// content shows which way up they were decoded.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dztest {

// mainJpeg with an EXIF APP1 segment right after its SOI: IFD0 (with an orientation tag when
// orientation is not 0) linked to an IFD1 that names thumbJpeg, stored after it, as the
// JPEG thumbnail. Empty when the thumbnail does not fit in one segment.
std::vector<uint8_t> withExifThumbnail(const std::vector<uint8_t>& mainJpeg, const std::vector<uint8_t>& thumbJpeg,
                                       uint16_t orientation = 0);

// RGB pixels of four flat quadrants, top left, top right, bottom left, bottom right, in that order:
// cheap to encode at any size, and every quarter turn tells apart.
using Rgb = std::array<uint8_t, 3>;
inline constexpr std::array<Rgb, 4> kQuadrantColours = {Rgb{220, 30, 30}, Rgb{30, 200, 40}, Rgb{30, 40, 220},
                                                        Rgb{235, 235, 235}};
std::vector<uint8_t> makeQuadrants(int width, int height, const std::array<Rgb, 4>& colours = kQuadrantColours);

}  // namespace dztest
