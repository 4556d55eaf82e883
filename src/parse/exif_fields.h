// TIFF byte order and IFD entry decoding shared by the EXIF reader, the TIFF walk and the
// file-header scanner.
#pragma once

#include <stdint.h>

#include "dorvazirkj_exif.h"
#include "parse/cursor_moves.h"

namespace zirk {

struct ByteOrder {
  bool little;
  uint32_t u16(const uint8_t* p) const { return little ? le16(p) : be16(p); }
  uint32_t u32(const uint8_t* p) const { return little ? le32(p) : be32(p); }
};

// "II" or "MM", then 42 in that order.
inline bool tiffHeader(const uint8_t* b, bool* littleEndian) {
  if (b[0] == 'I' && b[1] == 'I') {
    *littleEndian = true;
  } else if (b[0] == 'M' && b[1] == 'M') {
    *littleEndian = false;
  } else {
    return false;
  }
  return ByteOrder{*littleEndian}.u16(b + 2) == 42;
}

// Unit size of a TIFF field type, 0 for a type outside 1..12.
uint32_t typeUnitSize(uint32_t type);

// Decodes the 12-byte entry at position of a buffer of bufferLength bytes; data stored by offset
// must end within limit. False when the entry is not usable.
bool readField(const uint8_t* buffer, uint64_t bufferLength, uint64_t position, uint64_t limit,
               bool littleEndian, ZirkjExifEntry* entry);

}  // namespace zirk
