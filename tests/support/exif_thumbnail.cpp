#include "support/exif_thumbnail.h"

#include <cstddef>

namespace dztest {

namespace {

void put16(std::vector<uint8_t>& b, uint32_t v) {  // little-endian, as in an "II" TIFF header
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void entry(std::vector<uint8_t>& b, uint16_t tag, uint16_t type, uint32_t value) {
  put16(b, tag);
  put16(b, type);
  put32(b, 1);
  if (type == 3) {  // a SHORT sits in the first two bytes of the value field
    put16(b, value);
    put16(b, 0);
  } else {
    put32(b, value);
  }
}

}  // namespace

std::vector<uint8_t> withExifThumbnail(const std::vector<uint8_t>& mainJpeg, const std::vector<uint8_t>& thumbJpeg,
                                       uint16_t orientation) {
  if (mainJpeg.size() < 2) return {};
  std::vector<uint8_t> tiff = {'I', 'I', 42, 0};
  put32(tiff, 8);
  const uint32_t ifd0Entries = orientation ? 1 : 0;
  const uint32_t ifd1 = 8 + 2 + 12 * ifd0Entries + 4;
  put16(tiff, ifd0Entries);
  if (orientation) entry(tiff, 0x0112, 3, orientation);
  put32(tiff, ifd1);
  const uint32_t data = ifd1 + 2 + 3 * 12 + 4;
  put16(tiff, 3);
  entry(tiff, 0x0103, 3, 6);  // compression: JPEG
  entry(tiff, 0x0201, 4, data);
  entry(tiff, 0x0202, 4, static_cast<uint32_t>(thumbJpeg.size()));
  put32(tiff, 0);
  tiff.insert(tiff.end(), thumbJpeg.begin(), thumbJpeg.end());
  const size_t length = 2 + 6 + tiff.size();
  if (length > 0xFFFF) return {};
  std::vector<uint8_t> file(mainJpeg.begin(), mainJpeg.begin() + 2);
  file.push_back(0xFF);
  file.push_back(0xE1);
  file.push_back(static_cast<uint8_t>(length >> 8));
  file.push_back(static_cast<uint8_t>(length));
  for (char c : {'E', 'x', 'i', 'f', '\0', '\0'}) file.push_back(static_cast<uint8_t>(c));
  file.insert(file.end(), tiff.begin(), tiff.end());
  file.insert(file.end(), mainJpeg.begin() + 2, mainJpeg.end());
  return file;
}

std::vector<uint8_t> makeQuadrants(int width, int height, const std::array<Rgb, 4>& colours) {
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const Rgb& c = colours[(y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0)];
      pixels.insert(pixels.end(), c.begin(), c.end());
    }
  return pixels;
}

}  // namespace dztest
