// JPEGs given EXIF by exiftool, and what exiftool reads back from a file: fixtures for the
// orientation and thumbnail paths. Callers skip with DZ_REQUIRE_TOOL("exiftool") first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

// A copy of jpeg with an EXIF orientation tag of the given value (1 to 8); empty when exiftool
// fails.
std::vector<uint8_t> withExifOrientation(const std::vector<uint8_t>& jpeg, int orientation);

// The bytes of the EXIF thumbnail of the file at path; empty when it has none.
std::vector<uint8_t> exifThumbnail(const std::string& path);

}  // namespace dztest
