// The bit-serial reader of the progressive refinement decoders and the restart-marker step.
#include "jpeg/entropy/bit_reader.h"

#include <cstring>

#include "dorvazirkj_entropy.h"

using zirkj::BitReader;

DZ_EXPORT int32_t ZIRKJ_ReadBits(ZirkjBitReadState* state, uint32_t bitBuffer, int32_t bitsLeft, int32_t wanted) {
  ZirkjJpegInfo* info = state->info;
  if (!info || !info->cursor) return 0;
  BitReader br(info, bitBuffer, bitsLeft);
  if (wanted > 25) wanted = 25;
  // A refill leaves 25 to 32 bits; past a marker only what is wanted is made up with zeros.
  if (!info->unreadMarker && br.bits <= 24 && !br.fill()) return 0;
  if (br.bits < wanted) {
    if (br.ended) return 0;  // the input ends short of the bits wanted
    br.zeroFill();
  }
  br.commitCursor();
  if (info->entropy) info->entropy->insufficientData = br.insufficient;
  state->bitBuffer = br.buffer;
  state->bitsLeft = br.bits;
  return 1;
}

DZ_EXPORT int32_t ZIRKJ_DecodeHuffMan(ZirkjBitReadState* state, uint32_t bitBuffer, int32_t bitsLeft,
                                      const ZirkjDerivedTbl* tbl, int32_t minLength) {
  if (!tbl) return -1;
  if (minLength < 1) minLength = 1;
  if (minLength > 16) minLength = 16;
  if (bitsLeft < minLength) {
    if (!ZIRKJ_ReadBits(state, bitBuffer, bitsLeft, minLength)) return -1;
    bitBuffer = state->bitBuffer;
    bitsLeft = state->bitsLeft;
  }
  bitsLeft -= minLength;
  int32_t l = minLength;
  // Bit by bit, refilled whenever the buffer runs dry.
  int32_t code = static_cast<int32_t>((bitBuffer >> bitsLeft) & ((1u << minLength) - 1));
  const int32_t symbol = zirkj::walkLongCode(tbl, &l, [&](int32_t length) -> int32_t {
    if (length == minLength) return code;
    if (bitsLeft <= 0) {
      if (!ZIRKJ_ReadBits(state, bitBuffer, bitsLeft, 1)) return -1;
      bitBuffer = state->bitBuffer;
      bitsLeft = state->bitsLeft;
    }
    --bitsLeft;
    return code = code << 1 | static_cast<int32_t>((bitBuffer >> bitsLeft) & 1);
  });
  if (symbol == -2) return -1;
  state->bitBuffer = bitBuffer;
  state->bitsLeft = bitsLeft;
  return symbol < 0 ? 0 : symbol;
}

DZ_EXPORT int32_t ZIRKJ_ProcessRestartMarker(ZirkjJpegInfo* info) {
  ZirkjEntropyState* e = info->entropy;
  ZirkjMarkerFlags* flags = info->markerFlags;
  if (!e || !flags || !info->cursor) return 0;
  BitReader br(info);
  uint32_t discarded = br.bits > 0 ? static_cast<uint32_t>(br.bits) / 8 : 0;
  br.bits = 0;

  // The data up to the next marker is passed over by the intake rules; stuffed bytes count as
  // two. The end of the input before a marker fails the step.
  while (!info->unreadMarker) {
    // Runs of plain data bytes are passed at once: a band decoder jumps over whole intervals.
    if (br.left > 0 && *br.next != 0xFF) {
      const void* ff = std::memchr(br.next, 0xFF, br.left);
      const uint32_t run = ff ? static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - br.next) : br.left;
      discarded += run;
      br.next += run;
      br.left -= run;
      continue;
    }
    uint32_t b;
    const BitReader::Byte got = br.intake(&b);
    if (got == BitReader::Byte::Data) ++discarded;
    else if (got == BitReader::Byte::Stuffed) discarded += 2;
    else if (got != BitReader::Byte::Stop) return 0;
  }

  flags->discardedBytes += discarded;
  if (info->unreadMarker == 0xD0u + flags->nextRestartNum) info->unreadMarker = 0;
  flags->nextRestartNum = (flags->nextRestartNum + 1) & 7;
  for (uint32_t b = 0; b < info->blocksInMcu && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) e->lastDc[info->mcuMembership[b] & 3] = 0;
  e->restartsToGo = static_cast<int32_t>(info->restartInterval);
  if (!info->unreadMarker) br.insufficient = 0;
  br.commit();
  return 1;
}
