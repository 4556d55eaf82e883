// Builds TIFF data (as found in an EXIF APP1 segment or a TIFF file) entry by entry, so that
// tests can lay out valid and hostile IFDs byte for byte.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace dztest {

struct TiffField {
  uint16_t tag;
  uint16_t type;
  uint32_t count;
  std::vector<uint8_t> data;  // stored in the entry when it fits in 4 bytes, else after the IFD
  bool rawValue = false;      // value is written as given (an offset of the test's choosing)
  uint32_t value = 0;
};

class TiffBuilder {
 public:
  explicit TiffBuilder(bool littleEndian = true) : le_(littleEndian) {
    bytes_ = {static_cast<uint8_t>(le_ ? 'I' : 'M'), static_cast<uint8_t>(le_ ? 'I' : 'M')};
    put16(42);
    put32(8);
  }

  std::vector<uint8_t>& bytes() { return bytes_; }
  uint32_t size() const { return static_cast<uint32_t>(bytes_.size()); }

  // Appends an IFD with its data after it; returns its offset.
  uint32_t addIfd(const std::vector<TiffField>& fields, uint32_t next = 0) {
    const uint32_t at = size();
    put16(static_cast<uint16_t>(fields.size()));
    uint32_t dataAt = at + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    std::vector<uint8_t> data;
    for (const TiffField& f : fields) {
      put16(f.tag);
      put16(f.type);
      put32(f.count);
      if (f.rawValue) {
        put32(f.value);
      } else if (f.data.size() <= 4) {
        std::vector<uint8_t> v = f.data;
        v.resize(4, 0);
        bytes_.insert(bytes_.end(), v.begin(), v.end());
      } else {
        put32(dataAt + static_cast<uint32_t>(data.size()));
        data.insert(data.end(), f.data.begin(), f.data.end());
        if (data.size() % 2) data.push_back(0);
      }
    }
    put32(next);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return at;
  }
  void setLink(uint32_t ifd, uint32_t next) { set32(ifd + 2 + 12 * get16(ifd), next); }
  void setValue(uint32_t ifd, uint32_t entry, uint32_t value) { set32(ifd + 2 + 12 * entry + 8, value); }
  void setIfd0(uint32_t offset) { set32(4, offset); }
  void append(const std::vector<uint8_t>& more) { bytes_.insert(bytes_.end(), more.begin(), more.end()); }

  // Field makers, in this builder's byte order.
  TiffField shortField(uint16_t tag, uint16_t v) const { return {tag, 3, 1, u16(v)}; }
  TiffField longField(uint16_t tag, uint32_t v) const { return {tag, 4, 1, u32(v)}; }
  TiffField ascii(uint16_t tag, const std::string& s) const {
    std::vector<uint8_t> d(s.begin(), s.end());
    d.push_back(0);
    return {tag, 2, static_cast<uint32_t>(d.size()), d};
  }
  TiffField rationals(uint16_t tag, const std::vector<uint32_t>& words, uint16_t type = 5) const {
    std::vector<uint8_t> d;
    for (uint32_t w : words) {
      auto b = u32(w);
      d.insert(d.end(), b.begin(), b.end());
    }
    return {tag, type, static_cast<uint32_t>(words.size() / 2), d};
  }
  static TiffField raw(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    return {tag, type, count, {}, true, value};
  }

  std::vector<uint8_t> u16(uint16_t v) const {
    return le_ ? std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8)} : std::vector<uint8_t>{uint8_t(v >> 8), uint8_t(v)};
  }
  std::vector<uint8_t> u32(uint32_t v) const {
    std::vector<uint8_t> b = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    if (!le_) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    return b;
  }

 private:
  void put16(uint16_t v) {
    auto b = u16(v);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  void put32(uint32_t v) {
    auto b = u32(v);
    bytes_.insert(bytes_.end(), b.begin(), b.end());
  }
  void set32(uint32_t at, uint32_t v) {
    auto b = u32(v);
    for (int i = 0; i < 4; ++i) bytes_[at + i] = b[i];
  }
  uint32_t get16(uint32_t at) const {
    return le_ ? bytes_[at] | bytes_[at + 1] << 8 : bytes_[at] << 8 | bytes_[at + 1];
  }

  bool le_;
  std::vector<uint8_t> bytes_;
};

// A JPEG stream made of SOI, an EXIF APP1 holding tiff, then body (the rest of a JPEG after SOI).
inline std::vector<uint8_t> jpegWithExif(const std::vector<uint8_t>& tiff, const std::vector<uint8_t>& body) {
  const uint32_t length = static_cast<uint32_t>(tiff.size()) + 8;
  const uint8_t head[12] = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
  std::vector<uint8_t> out(sizeof head + tiff.size() + body.size());
  std::copy(head, head + sizeof head, out.begin());
  std::copy(tiff.begin(), tiff.end(), out.begin() + sizeof head);
  std::copy(body.begin(), body.end(), out.begin() + sizeof head + tiff.size());
  return out;
}

}  // namespace dztest
