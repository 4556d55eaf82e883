#include "support/exif_craft.h"

#include <cstdio>

#include "support/fixtures.h"

namespace dztest {

std::vector<uint8_t> withExifOrientation(const std::vector<uint8_t>& jpeg, int orientation) {
  const std::string path = tempPath("exif_orientation_" + std::to_string(orientation) + ".jpg");
  writeFile(path, jpeg);
  std::vector<uint8_t> out;
  if (runCommand("exiftool -q -n -overwrite_original -Orientation=" + std::to_string(orientation) + " '" + path +
                 "'") == 0)
    out = readFile(path);
  std::remove(path.c_str());
  return out;
}

std::vector<uint8_t> exifThumbnail(const std::string& path) {
  std::string bytes;
  if (runCommand("exiftool -b -ThumbnailImage '" + path + "'", &bytes) != 0) return {};
  return {bytes.begin(), bytes.end()};
}

}  // namespace dztest
