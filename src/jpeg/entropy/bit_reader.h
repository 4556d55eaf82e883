// The byte intake and bit buffer shared by the entropy decoders.
//
// A 32-bit buffer holds the next bits right-aligned; bytes enter at the bottom. 0xFF 0x00 is a
// data byte 0xFF, further 0xFF bytes are fill, any other code is a marker that stops the data:
// bits needed past it read as zeros and set the insufficient-data flag once. The end of the input
// (a read that delivers nothing) is no marker: zeros pad the buffer there too, but a decoder that
// consumes any of them fails its MCU.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dorvazirkj_entropy.h"
#include "dorvazirk_cursor.h"

namespace zirkj {

inline uint32_t shiftLeft(uint32_t value, int32_t count) { return count >= 32 ? 0 : value << count; }

// A value of s (1..15) bits as a signed coefficient: below 2^(s-1) it is negative. Branch-free,
// since the sign of coefficients is not predictable.
inline int32_t extend(uint32_t value, int32_t s) {
  const int32_t v = static_cast<int32_t>(value);
  return v + (((v - (1 << (s - 1))) >> 31) & (static_cast<int32_t>(~0u << s) + 1));
}

// The long-code walk of every decoder: a code that the lookahead did not resolve is taken a bit
// longer at a time, code(l) giving its first l bits, from l = *length until the table takes it.
// The symbol, with *length its length, or -1 for a code over 16 bits (maxcode[17] stops every
// code at 17); -2 when code() fails (a refill of the bit-serial reader), which it reports with a
// negative value.
template <class Code>
inline int32_t walkLongCode(const ZirkjDerivedTbl* tbl, int32_t* length, Code code) {
  int32_t l = *length;
  int32_t c = code(l);
  while (c > tbl->maxcode[l]) {
    c = code(++l);
    if (c < 0) return -2;
  }
  *length = l;
  return l > 16 ? -1 : tbl->pub->huffval[(c + tbl->valoffset[l]) & 255];
}

// The code at the top of the `bits` valid bits of buffer walked from `start` bits; 17 or more
// bits must be held.
inline int32_t walkFrom(const ZirkjDerivedTbl* tbl, uint64_t buffer, int32_t bits, int32_t start, int32_t* length) {
  *length = start;
  return walkLongCode(tbl, length,
                      [&](int32_t l) { return static_cast<int32_t>((buffer >> (bits - l)) & ((1u << l) - 1)); });
}

// The symbol of the code at the top of the `bits` valid bits of buffer (17 or more held) and its
// length; -1 for a code over 16 bits.
inline int32_t peekSymbol(const ZirkjDerivedTbl* tbl, uint64_t buffer, int32_t bits, int32_t* length) {
  const uint32_t look = tbl->lookahead[(buffer >> (bits - 8)) & 255];
  *length = static_cast<int32_t>(look >> 8);
  if (*length <= 8) return static_cast<int32_t>(look & 255);
  return walkFrom(tbl, buffer, bits, 9, length);
}

// The intake rules inside a window, for the readers that take bytes without crossing into the
// next one: the unit at p of the `left` bytes there is a plain data byte (1 byte taken) or a
// stuffed 0xFF 0x00 (2 taken, the data byte 0xFF); 0 where a marker, a fill byte or the window's
// end stands, which only the checked reader deals with.
inline uint32_t unitAt(const uint8_t* p, uint32_t left, uint32_t* value) {
  if (left >= 1 && p[0] != 0xFF) {
    *value = p[0];
    return 1;
  }
  if (left >= 2 && p[1] == 0) {
    *value = 0xFF;
    return 2;
  }
  return 0;
}

// Eight window bytes as one big-endian word; true when none of them is 0xFF, so that all are data
// bytes (a false alarm only sends them through unitAt one by one).
inline bool plainWord(const uint8_t* p, uint64_t* word) {
  uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = w << 8 | p[i];  // compilers turn this into one load and a swap
  *word = w;
  const uint64_t inv = ~w;  // a byte 0xFF becomes 0
  return ((inv - 0x0101010101010101ull) & ~inv & 0x8080808080808080ull) == 0;
}

// The one give-back: registers that took `taken` window bytes hold whole bytes beyond the 32 bits
// of the entropy state; the newest go back to the window (a stuffed 0xFF as its two bytes; a 0x00
// after an 0xFF is always the second byte of one).
inline void giveBack(uint64_t* acc, int32_t* n, const uint8_t** next, uint32_t* left, uint32_t taken) {
  while (*n > 32 && taken > 0) {
    const uint32_t back = taken >= 2 && (*next)[-1] == 0 && (*next)[-2] == 0xFF ? 2 : 1;
    *next -= back;
    *left += back;
    taken -= back;
    *acc >>= 8;
    *n -= 8;
  }
}

// The stream's next `count` bytes at most, read into the state's window: the cursor then holds
// them from their first byte and its loaded offset has moved past them. The count read, 0 at the
// end of the input (the cursor is left empty there), -1 on a read error (the cursor unchanged).
inline int64_t readWindow(ZirkjJpegInfo* info, uint32_t count) {
  const uint32_t got = DORVAZIRK_Read_IO2(info->stream, &info->window, count);
  if (static_cast<int32_t>(got) < 0 || got > count) return -1;
  ZirkStreamCursor* c = info->cursor;
  if (got) c->window = info->window;
  c->index = 0;
  c->available = static_cast<int32_t>(got);
  c->loaded += got;
  return got;
}

// Moves the stream to `offset` with the cursor emptied there; false when the stream cannot move.
inline bool seekInput(ZirkjJpegInfo* info, uint32_t offset) {
  if (offset > INT32_MAX || DORVAZIRK_Seek_IO(info->stream, static_cast<int32_t>(offset), 0) < 0) return false;
  ZirkStreamCursor* c = info->cursor;
  c->loaded = offset;
  c->index = 0;
  c->available = 0;
  return true;
}

// The reader's registers, loaded from the cursor and the entropy state and written back only
// when a decoder commits.
struct BitReader {
  ZirkjJpegInfo* info;
  const uint8_t* next;
  // The skip steps store these one by one; with left next to buffer, compilers load the pair in
  // one piece, which then waits for both stores to retire.
  uint32_t buffer;
  int32_t bits;
  uint32_t left;
  uint8_t insufficient;
  bool overlong = false;  // the last long code ran past 16 bits and decoded as symbol 0
  bool ended = false;     // a read delivered nothing: the input ends at `next`
  int32_t pad = 0;        // zero bits at the bottom of the buffer that lie past the end

  explicit BitReader(ZirkjJpegInfo* state, uint32_t bitBuffer, int32_t bitCount)
      : info(state),
        next(state->cursor->window + state->cursor->index),
        buffer(bitBuffer),
        bits(bitCount),
        left(state->cursor->available > 0 ? static_cast<uint32_t>(state->cursor->available) : 0),
        insufficient(state->entropy ? state->entropy->insufficientData : 0) {}
  explicit BitReader(ZirkjJpegInfo* state)
      : BitReader(state, state->entropy->bitBuffer, state->entropy->bitsLeft) {}

  // The cursor's window stays the window; only the read index and the bytes left move.
  void commitCursor() const {
    ZirkStreamCursor* c = info->cursor;
    c->index = static_cast<int32_t>(next - c->window);
    c->available = static_cast<int32_t>(left);
  }
  // True when the decode consumed bits that lie past the end of the input: the MCU fails. (A
  // count below zero before the end only means bits of the bytes still to come.)
  bool pastEnd() const { return ended && bits < pad; }

  // Only real bits reach the state: the caller has checked pastEnd().
  void commit() {
    buffer = pad < 32 ? buffer >> pad : 0;
    bits -= pad;
    pad = 0;
    commitCursor();
    ZirkjEntropyState* e = info->entropy;
    e->bitBuffer = buffer;
    e->bitsLeft = bits;
    e->insufficientData = insufficient;
  }
  // A whole MCU decoded: the reader, the DC predictors it ends with and one MCU less before the
  // next restart reach the state.
  // (The predictors go first: after commit's byte store the state's address would be read again.)
  void commitMcu(const int32_t (&dc)[4]) {
    ZirkjEntropyState* e = info->entropy;
    for (int i = 0; i < 4; ++i) e->lastDc[i] = dc[i];
    --e->restartsToGo;
    commit();
  }

  enum class Byte { Data, Stuffed, Stop, End, Error };

  // The next window of the stream. End when a read delivers nothing, whatever the stream's kind
  // or stated size (a callback may deliver fewer bytes than asked and still have more). The cursor
  // is left at the end: a decoder that fails there and is called again meets the end again,
  // rather than re-reading a window whose buffer a read has meanwhile refilled.
  Byte nextWindow() {
    const int64_t got = readWindow(info, ZIRK_IO_WINDOW_SIZE);
    if (got < 0) return Byte::Error;
    if (got == 0) {
      ended = true;
      next = info->cursor->window;
      left = 0;
      return Byte::End;
    }
    next = info->cursor->window;
    left = static_cast<uint32_t>(got);
    return Byte::Data;
  }

  // The intake rules across windows: one data byte, a stuffed 0xFF (Stuffed: its two bytes were
  // taken), Stop when a marker (now recorded) ends the data, End at the end of the input (an
  // 0xFF just before it is dropped), Error.
  Byte intake(uint32_t* out) {
    if (left == 0) {
      if (const Byte w = nextWindow(); w != Byte::Data) return w;
    }
    const uint32_t b = *next++;
    --left;
    if (b != 0xFF) {
      *out = b;
      return Byte::Data;
    }
    uint32_t code;
    do {
      if (left == 0) {
        if (const Byte w = nextWindow(); w != Byte::Data) return w;
      }
      code = *next++;
      --left;
    } while (code == 0xFF);
    if (code != 0) {
      info->unreadMarker = code;
      return Byte::Stop;
    }
    *out = 0xFF;
    return Byte::Stuffed;
  }

  // Bytes until more than 24 bits are held or a marker or the end stops the data; false on a
  // read error.
  bool fill() {
    if (ended) return true;
    if (!info->unreadMarker) {
      // Units straight from the window; a marker, fill byte or the window's end takes the checks.
      uint32_t b;
      while (bits <= 24) {
        const uint32_t used = unitAt(next, left, &b);
        if (!used) break;
        next += used;
        left -= used;
        buffer = buffer << 8 | b;
        bits += 8;
      }
    }
    while (bits <= 24 && !info->unreadMarker) {
      uint32_t b;
      const Byte got = intake(&b);
      if (got == Byte::Error) return false;
      if (got != Byte::Data && got != Byte::Stuffed) break;
      buffer = buffer << 8 | b;
      bits += 8;
    }
    return true;
  }

  // Past a marker the missing bits are zeros; the shortage is noted once. Past the end they are
  // zeros too, counted as padding.
  void zeroFill() {
    const int32_t added = 25 - bits;
    buffer = shiftLeft(buffer, added);
    bits = 25;
    if (ended) {
      pad += added;
      return;
    }
    if (info->entropy && !insufficient) insufficient = 1;
  }

  // Makes n (at most 25) bits readable; false on a read error.
  bool ensure(int32_t n) {
    if (bits >= n) return true;
    if (!fill()) return false;
    if (bits < n) zeroFill();
    return true;
  }

  // n (1..16) bits as an unsigned value; they must be held.
  uint32_t take(int32_t n) {
    bits -= n;
    return (buffer >> bits) & ((1u << n) - 1);
  }

  // The next Huffman symbol of tbl; false on a read error.
  bool decode(const ZirkjDerivedTbl* tbl, int32_t* symbol) {
    if (bits < 17 && !fill()) return false;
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
    if (!ensure(17)) return false;
    if (length <= 8) {
      bits -= length;
      *symbol = static_cast<int32_t>(entry & 255);
      return true;
    }
    int32_t l;
    const int32_t found = walkFrom(tbl, buffer, bits, 9, &l);
    bits -= l;
    overlong = found < 0;
    *symbol = overlong ? 0 : found;
    return true;
  }

  // The next DC difference of tbl; a code over 16 bits gives 0. False on a read error.
  bool dcDifference(const ZirkjDerivedTbl* tbl, int32_t* diff) {
    int32_t s;
    if (!decode(tbl, &s)) return false;
    s &= 15;  // the sign-extension table stops at 15
    *diff = 0;
    if (s) {
      if (!ensure(s)) return false;
      *diff = extend(take(s), s);
    }
    return true;
  }

  // The same without crossing windows, when data units can top the buffer up to 25 bits and the
  // code is at most 16 bits; false, with nothing consumed, otherwise.
  bool quickDcDifference(const ZirkjDerivedTbl* tbl, int32_t* diff) {
    if (info->unreadMarker || ended) return false;
    uint32_t b = buffer, l = left;
    int32_t n = bits;
    const uint8_t* p = next;
    while (n < 25) {
      uint32_t v;
      const uint32_t used = unitAt(p, l, &v);
      if (!used) return false;
      b = b << 8 | v;
      p += used;
      l -= used;
      n += 8;
    }
    int32_t length;
    const int32_t symbol = peekSymbol(tbl, b, n, &length);
    if (symbol < 0) return false;
    const int32_t s = symbol & 15;
    if (n < length + s) return false;
    n -= length;
    int32_t d = 0;
    if (s) {
      n -= s;
      d = extend((b >> n) & ((1u << s) - 1), s);
    }
    buffer = b;
    left = l;
    next = p;
    bits = n;
    *diff = d;
    return true;
  }
};


// Side tables built with every derived table, in the same allocation right after it: per
// kFastBits-bit lookahead one entry. Bits 0-5 the bits it consumes (0: a longer code), 0x80 when
// the entry is complete: the code and its value bits both fit, bits 8-11 the AC run, bits 16-31 the
// signed value. An incomplete entry holds the symbol in bits 8-15 and consumes the code alone.
inline constexpr int32_t kFastBits = 10;
inline constexpr uint32_t kFastComplete = 0x80;

// Skip steps of AC tables, filled where reduced decodes pass codes over: per lookahead the bits
// (low byte) and zig-zag positions (bits 8-15) of as many whole codes as it holds, bit 16 when an
// end of block closed them; 0 where not even one code fits.
inline constexpr uint32_t kSkipEnd = 1u << 16;

struct FastHuff {
  uint32_t entry[1u << kFastBits];
};

// Frames of fewer samples than this take the checked path: building the entries would cost more
// than they save. Skip steps pay off later still; below their size codes are passed over one at
// a time.
inline constexpr uint64_t kFastMinSamples = 1u << 14;
inline constexpr uint64_t kFastSkipMinSamples = 1u << 18;

// A derived table with its flags; the fast entries and skip steps after them are allocated only
// for the frames that build them (`hasFast`, `hasSkip`), so nothing reads `fast` unless `ready`
// is set, nor `skip` unless `skipReady` is.
struct DerivedWithFast {
  ZirkjDerivedTbl tbl;
  uint8_t ready;      // entries built: small frames decode on the checked path rather than build them
  uint8_t skipReady;  // skip steps built (reduced and skipping decodes of larger frames only)
  uint8_t hasFast;    // allocated with room for `fast`
  uint8_t hasSkip;    // allocated with room for `skip` too
  uint8_t skipLater;  // an AC table whose ZirkjSkipTbl the state builds when a decoder first asks
  FastHuff fast;
  uint32_t skip[1u << kFastBits];
};
// The allocations of a table without the fast entries, and with them but without skip steps.
inline constexpr size_t kDerivedWithoutFast = offsetof(DerivedWithFast, fast);
inline constexpr size_t kDerivedWithoutSkip = offsetof(DerivedWithFast, skip);

inline const DerivedWithFast& fastOf(const ZirkjDerivedTbl* tbl) {
  return *reinterpret_cast<const DerivedWithFast*>(tbl);
}

// The registers of the fast paths: a 64-bit buffer filled several bytes at a time where no 0xFF is
// among them. The window's end, a marker or fill bytes stop the intake; zeros then pad the buffer
// and `pad` counts them, so a caller that consumed padding discards its work and decodes again on
// the checked path, which records the marker. Peeks need `n >= 32`, which `top()` makes sure of.
//
// Unlike the reader's buffer, `acc` holds its n bits at the top (bits below them are zero): a peek
// is one shift of it and a code is consumed by shifting it on, so the lookups of successive codes
// wait for a table load and two shifts rather than for the count as well.
struct FastBits {
  uint64_t acc;
  int32_t n;
  int32_t pad = 0;
  const uint8_t* next;
  uint32_t left;
  uint32_t taken = 0;  // window bytes moved into the buffer
  uint32_t plain = 0;  // bytes of the last refill, when they held no 0xFF
  bool stopped = false;

  // Only readers that hold real bits (at most the 32 of the records) and stand before any marker
  // qualify.
  static bool usable(const BitReader& br) {
    return !br.info->unreadMarker && !br.insufficient && !br.ended && br.bits >= 0 && br.bits <= 32;
  }
  // Chosen up front for an MCU: a usable reader with no restart marker due right after the MCU,
  // which the fast path would run into and hand to the checked path to decode again. Other stops
  // (the window's end, damaged data, blocks of extreme codes) still send the MCU there after the
  // attempt: leaving the fast path for the last 128 bytes per block of every window costs more
  // than the attempts, on small files most of all, where that tail is a large part of the data.
  static bool chosen(const BitReader& br) {
    const ZirkjJpegInfo* info = br.info;
    return usable(br) && (info->restartInterval == 0 || info->entropy->restartsToGo != 1);
  }
  explicit FastBits(const BitReader& br)
      : acc(br.bits > 0 ? static_cast<uint64_t>(br.buffer) << (64 - br.bits) : 0),
        n(br.bits),
        next(br.next),
        left(br.left) {}

  // At least 56 bits held afterwards.
  void refill() {
    const int32_t k = (63 - n) >> 3;  // whole bytes that fit
    if (left >= 8 && !stopped) {
      uint64_t w;
      if (plainWord(next, &w)) {
        acc |= w >> (64 - 8 * k) << (64 - n - 8 * k);
        n += 8 * k;
        next += k;
        left -= static_cast<uint32_t>(k);
        taken += static_cast<uint32_t>(k);
        plain = static_cast<uint32_t>(k);
        return;
      }
    }
    plain = 0;
    for (int32_t i = 0; i < k; ++i) {
      uint32_t b = 0;
      // Steps of constant size keep this loop as short as the bytes it moves.
      const uint32_t used = stopped ? 0 : unitAt(next, left, &b);
      if (used == 1) {
        ++next;
        --left;
        ++taken;
      } else if (used == 2) {
        next += 2;
        left -= 2;
        taken += 2;
      } else {
        stopped = true;
        pad += 8;
      }
      acc |= static_cast<uint64_t>(b) << (56 - n);
      n += 8;
    }
  }

  // Before every code.
  void top() {
    if (n < 32) refill();
  }
  uint32_t peek() const { return static_cast<uint32_t>(acc >> (64 - kFastBits)); }
  // s (0..31) bits passed over.
  void consume(uint32_t s) {
    acc <<= s;
    n -= static_cast<int32_t>(s);
  }
  // The bits of a fast entry passed over: its low six. A 64-bit shift on x86-64 masks its count
  // to them by itself, so the next lookup, which waits for the shift, does not wait for a mask too.
  void consumeEntry(uint32_t entry) {
#if defined(__x86_64__) && defined(__GNUC__)
    __asm__("shlq %%cl, %0" : "+r"(acc) : "c"(entry) : "cc");
#else
    acc <<= entry & 63;
#endif
    n -= static_cast<int32_t>(entry & 63);
  }
  // s (1..16) bits as an unsigned value.
  uint32_t take(int32_t s) {
    const uint32_t v = static_cast<uint32_t>(acc >> (64 - s));
    consume(static_cast<uint32_t>(s));
    return v;
  }

  // The symbol of a code longer than the lookahead, its length consumed; -1 for a code over 16
  // bits, after 17 bits, as the checked path reads it.
  int32_t longSymbol(const ZirkjDerivedTbl* tbl) {
    int32_t l;
    const int32_t symbol = walkFrom(tbl, acc, 64, kFastBits + 1, &l);
    consume(static_cast<uint32_t>(l));
    return symbol;
  }

  // The symbol of the next code (an incomplete or long entry); -1 as longSymbol.
  int32_t symbol(const ZirkjDerivedTbl* tbl, uint32_t entry) {
    if (const uint32_t length = entry & 63) {
      consume(length);
      return static_cast<int32_t>(entry >> 8 & 255);
    }
    return longSymbol(tbl);
  }

  // The next DC difference; n >= 32 held.
  int32_t dcDifference(const ZirkjDerivedTbl* tbl) {
    const uint32_t entry = fastOf(tbl).fast.entry[peek()];
    if (entry & kFastComplete) {
      consumeEntry(entry);
      return static_cast<int32_t>(entry) >> 16;
    }
    const int32_t code = symbol(tbl, entry);
    const int32_t s = code < 0 ? 0 : code & 15;  // a code over 16 bits gives 0
    return s ? extend(take(s), s) : 0;
  }

  // True when no padding bit was consumed and no code started near the stop. Within 17 real bits
  // of a marker the checked path would already pad and note the shortage for a code longer than
  // its 8-bit lookahead; such MCUs go to it, so that how much of the stream a window holds cannot
  // change the result. Once the intake has stopped the real bits only shrink, so an MCU that ends
  // with 17 of them left started every code with as many; one that ends with fewer is sent to
  // the checked path whether or not a code started there, rather than testing before every code.
  bool real() const { return pad == 0 || n - pad >= 17; }

  // Back into the reader, whose buffer holds at most 32 bits: whole bytes beyond go back to the
  // window (a stuffed 0xFF as its two bytes). Only when real().
  void commit(BitReader& br) {
    n -= pad;  // the padding lies below the real bits
    uint64_t bitsHeld = n > 0 ? acc >> (64 - n) : 0;
    // Mostly the bytes to give back are plain ones of the last refill.
    const uint32_t back = n > 32 ? static_cast<uint32_t>(n - 25) >> 3 : 0;
    if (back <= plain && pad == 0) {
      next -= back;
      left += back;
      bitsHeld >>= 8 * back;
      n -= static_cast<int32_t>(8 * back);
    }
    giveBack(&bitsHeld, &n, &next, &left, taken);
    br.buffer = static_cast<uint32_t>(bitsHeld);
    br.bits = n;
    br.next = next;
    br.left = left;
  }
};

}  // namespace zirkj
