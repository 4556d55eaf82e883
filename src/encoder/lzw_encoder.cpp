// GIF LZW coder: variable-width codes up to 12 bits, a 5003-entry open-addressing hash of
// (pixel, prefix) strings, clear codes when the code space is full, codes packed least significant
// bit first into data sub-blocks of at most 254 bytes.
#include <cstdlib>
#include <cstring>

#include "dorva_agif_encoder.h"
#include "encoder/sink.h"

namespace dorva {
namespace {

using State = DorvaLZWEncoder;

// Turns a frame of palette indices into GIF image data. compressFrame extends each string of
// pixels while the hash knows it, putCode packs the string's code into curAccum, putByte gathers
// whole bytes in accum, and flushPacket passes them to emit. All of them share one
// DorvaLZWEncoder, which initDorvaLZWEncoder must set up before encode and finishLZWEncoder
// releases. A write error does not stop the coding; it latches failed, which encode turns into its
// result.
constexpr uint32_t kMasks[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                 0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};
constexpr int32_t kHashShift = 4;

constexpr int32_t maxCodeOf(int32_t bits) { return (1 << bits) - 1; }

void emit(State* s, const uint8_t* data, int32_t length, FILE* file) {
  if (!writeTo(s->writeFunc, s->writeContext, s->useWriteFunc, file, data, length)) s->failed = 1;
}

// One sub-block: its length byte, then its bytes.
void flushPacket(State* s, FILE* file) {
  // A zero length byte ends GIF image data, so an empty packet must write nothing.
  if (s->aCount <= 0) return;
  const uint8_t count = static_cast<uint8_t>(s->aCount);
  emit(s, &count, 1, file);
  emit(s, s->accum, s->aCount, file);
  s->aCount = 0;
}

inline void putByte(State* s, uint8_t byte, FILE* file) {
  s->accum[s->aCount++] = byte;
  if (s->aCount >= DORVA_LZW_SUB_BLOCK) flushPacket(s, file);
}

void clearHash(State* s, int32_t size) {
  const int32_t n = size < s->hashTableSize ? size : s->hashTableSize;
  // -1 marks a free slot, since a stored fcode is never negative. codeTable needs no clearing
  // because it is read only after its hash slot matches.
  for (int32_t i = 0; i < n; ++i) s->hashTable[i] = -1;
}

// With initBits 3, three pixels of index 1 become codes 4, 1, 6 and 5. The first three make 4 | 1
// << 3 | 6 << 6 = 396, so byte 0x8C goes out and one bit stays; the end code 5 joins it as 11,
// flushed as 0x0B.
void putCode(State* s, int32_t code, FILE* file) {
  s->curAccum &= s->masks[s->curBits];
  s->curAccum = s->curBits > 0 ? s->curAccum | (static_cast<uint32_t>(code) << s->curBits)
                               : static_cast<uint32_t>(code);
  s->curBits += s->nBits;
  while (s->curBits >= 8) {
    putByte(s, static_cast<uint8_t>(s->curAccum), file);
    s->curAccum >>= 8;
    s->curBits -= 8;
  }
  // The clear code itself has just gone out at the old width; only the codes after it use
  // initBits.
  if (s->clearFlag) {
    s->nBits = s->initBits;
    s->maxCode = maxCodeOf(s->nBits);
    s->clearFlag = 0;
  } else if (s->freeEnt > s->maxCode) {
    ++s->nBits;
    // At maxBits the limit becomes maxMaxCode, which compressFrame lets freeEnt reach but not
    // pass, so the width stops growing.
    s->maxCode = s->nBits == s->maxBits ? s->maxMaxCode : maxCodeOf(s->nBits);
  }
  if (code == s->eofCode) {
    while (s->curBits > 0) {
      putByte(s, static_cast<uint8_t>(s->curAccum), file);
      s->curAccum >>= 8;
      s->curBits -= 8;
    }
    flushPacket(s, file);
  }
}

// The code table is full: start again from single pixels.
void clearBlock(State* s, FILE* file) {
  clearHash(s, s->hashSize);
  s->freeEnt = s->clearCode + 2;
  s->clearFlag = 1;
  putCode(s, s->clearCode, file);
}

int32_t takePixel(State* s) {
  if (s->remaining == 0) return -1;
  --s->remaining;
  return s->pixels[s->curPixel++];
}

void compressFrame(State* s, int32_t initBits, FILE* file) {
  s->initBits = s->nBits = initBits;
  s->clearFlag = 0;
  s->maxCode = maxCodeOf(s->nBits);
  s->clearCode = 1 << (initBits - 1);
  s->eofCode = s->clearCode + 1;
  s->freeEnt = s->clearCode + 2;
  s->aCount = 0;

  // encode sets remaining to the pixel count plus one, so after this call it equals the count and
  // can serve as the end index: for 8 pixels, 9 becomes 8 and the loop reads indices 1 to 7.
  int32_t ent = takePixel(s);
  clearHash(s, s->hashSize);
  putCode(s, s->clearCode, file);

  const uint8_t* const pixels = s->pixels;
  int32_t* const hashTable = s->hashTable;
  int32_t* const codeTable = s->codeTable;
  const int32_t hashSize = s->hashSize;
  const int64_t end = s->remaining;
  int64_t cur = s->curPixel;
  while (cur < end) {
    const int32_t c = pixels[cur++];
    // ent is a code of at most 12 bits, so pixel and prefix occupy separate bits and equal keys
    // mean equal strings.
    const int32_t fcode = (c << DORVA_LZW_BITS) + ent;
    int32_t i = (c << kHashShift) ^ ent;
    if (hashTable[i] == fcode) {
      ent = codeTable[i];
      continue;
    }
    if (hashTable[i] >= 0) {
      // Secondary probe: a fixed step from the primary slot, wrapping round the prime-sized table.
      const int32_t disp = i == 0 ? 1 : hashSize - i;
      bool found = false;
      do {
        // From slot 100 the step is 4903: 100 - 4903 + 5003 = 200, then 300. The search ends
        // because fewer than 4096 strings are stored between clears, which leaves free slots.
        i -= disp;
        if (i < 0) i += hashSize;
        if (hashTable[i] == fcode) {
          found = true;
          break;
        }
      } while (hashTable[i] >= 0);
      if (found) {
        ent = codeTable[i];
        continue;
      }
    }
    // Written before the new string is added, so putCode tests the width against the table as it
    // was. A decoder's table lags by one entry in the same way and widens at the same code.
    putCode(s, ent, file);
    ent = c;
    if (s->freeEnt < s->maxMaxCode) {
      codeTable[i] = s->freeEnt++;
      hashTable[i] = fcode;
    } else {
      // This string is not stored, but ent already holds c, so no pixel is lost.
      clearBlock(s, file);
    }
  }
  s->curPixel = cur;
  putCode(s, ent, file);
  putCode(s, s->eofCode, file);
}

}  // namespace
}  // namespace dorva

// Borrows pixels, which must stay valid while encoding, and overwrites the whole state, so tables
// from an earlier set-up must be released first.
DZ_EXPORT int initDorvaLZWEncoder(DorvaLZWEncoder* s, int32_t width, int32_t height, const uint8_t* pixels,
                                  int64_t capacity, int32_t colourDepth) {
  *s = DorvaLZWEncoder{};
  s->bits = DORVA_LZW_BITS;
  s->maxBits = DORVA_LZW_BITS;
  s->maxMaxCode = DORVA_LZW_MAX_MAX_CODE;
  s->hashSize = DORVA_LZW_HASH_SIZE;
  std::memcpy(s->masks, dorva::kMasks, sizeof s->masks);
  s->imageWidth = width;
  s->imageHeight = height;
  s->pixels = pixels;
  s->pixelCapacity = capacity;
  // Indices are bytes, so 8 bits always suffice; GIF needs at least 2.
  s->initCodeSize = colourDepth < 2 ? 2 : (colourDepth > 8 ? 8 : colourDepth);
  s->hashTable = static_cast<int32_t*>(std::malloc(DORVA_LZW_HASH_SIZE * sizeof(int32_t)));
  s->codeTable = static_cast<int32_t*>(std::malloc(DORVA_LZW_HASH_SIZE * sizeof(int32_t)));
  if (!s->hashTable || !s->codeTable) {
    finishLZWEncoder(s);
    return 0;
  }
  s->hashTableSize = DORVA_LZW_HASH_SIZE;
  s->codeTableSize = DORVA_LZW_HASH_SIZE;
  return 1;
}

// 0 when the frame is empty, larger than its buffer, or a write failed.
DZ_EXPORT int encode(DorvaLZWEncoder* s, FILE* file) {
  const int64_t count = int64_t(s->imageWidth) * s->imageHeight;
  if (!s->pixels || !s->hashTable || !s->codeTable || s->imageWidth < 1 || s->imageHeight < 1 ||
      count > s->pixelCapacity)
    return 0;
  const uint8_t codeSize = static_cast<uint8_t>(s->initCodeSize);
  dorva::emit(s, &codeSize, 1, file);
  s->remaining = count + 1;
  s->curPixel = 0;
  // Codes start one bit wider than the code size to fit the clear and end codes: size 2 gives
  // indices 0 to 3, clear 4 and end 5.
  dorva::compressFrame(s, s->initCodeSize + 1, file);
  static constexpr uint8_t kTerminator = 0;
  dorva::emit(s, &kTerminator, 1, file);
  return s->failed ? 0 : 1;
}

DZ_EXPORT void finishLZWEncoder(DorvaLZWEncoder* s) {
  std::free(s->hashTable);
  std::free(s->codeTable);
  s->hashTable = nullptr;
  s->codeTable = nullptr;
  s->hashTableSize = 0;
  s->codeTableSize = 0;
}

DZ_EXPORT void compress(DorvaLZWEncoder* s, int32_t initBits, FILE* file) {
  if (!s->pixels || !s->hashTable || !s->codeTable || s->remaining < 1 || s->curPixel < 0 ||
      s->curPixel >= s->pixelCapacity || s->remaining - 1 > s->pixelCapacity || initBits < 3 || initBits > 9)
    return;
  dorva::compressFrame(s, initBits, file);
}

DZ_EXPORT void output(DorvaLZWEncoder* s, int32_t code, FILE* file) { dorva::putCode(s, code, file); }

DZ_EXPORT void cl_block(DorvaLZWEncoder* s, FILE* file) {
  if (s->hashTable) dorva::clearBlock(s, file);
}

DZ_EXPORT void cl_hash(DorvaLZWEncoder* s, int32_t hashSize) {
  if (s->hashTable) dorva::clearHash(s, hashSize);
}

DZ_EXPORT void char_out(DorvaLZWEncoder* s, uint8_t byte, FILE* file) { dorva::putByte(s, byte, file); }

DZ_EXPORT void flush_char(DorvaLZWEncoder* s, FILE* file) { dorva::flushPacket(s, file); }

DZ_EXPORT int32_t MAXCODE(int32_t bits) {
  // 9 bits give 511; from 31 bits up the shift would overflow, so the result is capped.
  if (bits <= 0) return 0;
  return bits >= 31 ? INT32_MAX : dorva::maxCodeOf(bits);
}

DZ_EXPORT int32_t nextPixel(DorvaLZWEncoder* s) {
  if (!s->pixels || s->curPixel >= s->pixelCapacity) return -1;
  return dorva::takePixel(s);
}
