// The byte intake and bit buffer shared by the entropy decoders.
//
// A 32-bit buffer holds the next bits right-aligned; bytes enter at the bottom. 0xFF 0x00 is a
// data byte 0xFF, further 0xFF bytes are fill, any other code is a marker that stops the data.
// The end of the input counts as a marker (EOI): bits needed past either read as zeros and set
// the insufficient-data flag once.
#pragma once

#include <cstdint>

#include "dorvazirkj_entropy.h"
#include "dorvazirk_cursor.h"

namespace zirkj {

inline constexpr uint32_t kEndOfInputMarker = 0xD9;

inline uint32_t shiftLeft(uint32_t value, int32_t count) { return count >= 32 ? 0 : value << count; }

// The reader's registers, loaded from the cursor and the entropy state and written back only
// when a decoder commits.
struct BitReader {
  ZirkjJpegInfo* info;
  const uint8_t* next;
  uint32_t left;
  uint32_t buffer;
  int32_t bits;
  uint8_t insufficient;
  bool overlong = false;  // the last long code ran past 16 bits and decoded as symbol 0

  explicit BitReader(ZirkjJpegInfo* state, uint32_t bitBuffer, int32_t bitCount)
      : info(state),
        next(state->cursor->window),
        left(state->cursor->available > 0 ? static_cast<uint32_t>(state->cursor->available) : 0),
        buffer(bitBuffer),
        bits(bitCount),
        insufficient(state->entropy ? state->entropy->insufficientData : 0) {}
  explicit BitReader(ZirkjJpegInfo* state)
      : BitReader(state, state->entropy->bitBuffer, state->entropy->bitsLeft) {}

  void commitCursor() const {
    info->cursor->window = const_cast<uint8_t*>(next);
    info->cursor->available = static_cast<int32_t>(left);
  }
  void commit() const {
    commitCursor();
    ZirkjEntropyState* e = info->entropy;
    e->bitBuffer = buffer;
    e->bitsLeft = bits;
    e->insufficientData = insufficient;
  }

  enum class Byte { Data, Stop, Error };

  // The next window of the stream. Stop at the end of the input (recorded as a marker).
  Byte nextWindow() {
    const uint32_t got = DORVAZIRK_Read_IO2(info->stream, &info->window, ZIRK_IO_WINDOW_SIZE);
    if (static_cast<int32_t>(got) < 0 || got > ZIRK_IO_WINDOW_SIZE) return Byte::Error;
    if (got == 0) {
      info->unreadMarker = kEndOfInputMarker;
      return Byte::Stop;
    }
    next = info->window;
    left = got;
    return Byte::Data;
  }

  // One data byte by the intake rules; Stop when a marker (now recorded) ends the data.
  Byte readByte(uint32_t* out) {
    if (left == 0 && nextWindow() != Byte::Data) return info->unreadMarker ? Byte::Stop : Byte::Error;
    const uint32_t b = *next++;
    --left;
    if (b != 0xFF) {
      *out = b;
      return Byte::Data;
    }
    uint32_t code;
    do {
      if (left == 0 && nextWindow() != Byte::Data) return info->unreadMarker ? Byte::Stop : Byte::Error;
      code = *next++;
      --left;
    } while (code == 0xFF);
    if (code != 0) {
      info->unreadMarker = code;
      return Byte::Stop;
    }
    *out = 0xFF;
    return Byte::Data;
  }

  // Bytes until more than 24 bits are held or a marker stops the data; false on a read error.
  bool fill() {
    while (bits <= 24 && !info->unreadMarker) {
      uint32_t b;
      const Byte got = readByte(&b);
      if (got == Byte::Error) return false;
      if (got == Byte::Stop) break;
      buffer = buffer << 8 | b;
      bits += 8;
    }
    return true;
  }

  // Past a marker the missing bits are zeros; the shortage is noted once.
  void zeroFill() {
    buffer = shiftLeft(buffer, 25 - bits);
    bits = 25;
    if (info->entropy && !insufficient) insufficient = 1;
  }

  // Makes n (at most 25) bits readable; false on a read error.
  bool ensure(int32_t n) {
    if (bits >= n) return true;
    if (!fill()) return false;
    if (bits < n) zeroFill();
    return true;
  }

  // Unchecked intake for the fast path, whose caller guarantees the bytes. False when a marker
  // or fill byte turns up: the caller then decodes the MCU again on the checked path.
  bool fillFast() {
    while (bits <= 24) {
      const uint32_t b = next[0];
      if (b == 0xFF) {
        if (next[1] != 0) return false;
        next += 2;
        left -= 2;
      } else {
        ++next;
        --left;
      }
      buffer = buffer << 8 | b;
      bits += 8;
    }
    return true;
  }

  template <bool kFast>
  bool need(int32_t n) {
    if (bits >= n) return true;
    if constexpr (kFast) return fillFast();
    return ensure(n);
  }

  // n (1..16) bits as an unsigned value; they must be held.
  uint32_t take(int32_t n) {
    bits -= n;
    return (buffer >> bits) & ((1u << n) - 1);
  }

  // The next Huffman symbol of tbl; false on a read error (or a marker on the fast path).
  template <bool kFast>
  bool decode(const ZirkjDerivedTbl* tbl, int32_t* symbol) {
    if (bits < 17) {
      if constexpr (kFast) {
        if (!fillFast()) return false;
      } else if (!fill()) {
        return false;
      }
    }
    // With fewer than 8 bits left before a marker, the lookahead sees zeros after them.
    const uint32_t peek = bits >= 8   ? (buffer >> (bits - 8)) & 255
                          : bits > 0 ? (buffer << (8 - bits)) & 255
                                     : 0;
    const uint32_t entry = tbl->lookahead[peek];
    const int32_t length = static_cast<int32_t>(entry >> 8);
    if (length <= 8 && length <= bits) {
      bits -= length;
      *symbol = static_cast<int32_t>(entry & 255);
      return true;
    }
    if (!need<kFast>(17)) return false;
    if (length <= 8) {
      bits -= length;
      *symbol = static_cast<int32_t>(entry & 255);
      return true;
    }
    int32_t code = static_cast<int32_t>(take(9));
    int32_t l = 9;
    while (code > tbl->maxcode[l]) {  // maxcode[17] stops every code
      code = code << 1 | static_cast<int32_t>(take(1));
      ++l;
    }
    overlong = l > 16;
    *symbol = overlong ? 0 : tbl->pub->huffval[(code + tbl->valoffset[l]) & 255];
    return true;
  }
};

// A value of s (1..15) bits as a signed coefficient: below 2^(s-1) it is negative. Branch-free,
// since the sign of coefficients is not predictable.
inline int32_t extend(uint32_t value, int32_t s) {
  const int32_t v = static_cast<int32_t>(value);
  return v + (((v - (1 << (s - 1))) >> 31) & (static_cast<int32_t>(~0u << s) + 1));
}

}  // namespace zirkj
