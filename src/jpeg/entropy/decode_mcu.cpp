// Full-size baseline MCU decoding, MCU skipping, restart-interval jumping and entropy snapshots.

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/clear_blocks.h"
#include "jpeg/entropy/mcu_common.h"
#include "jpeg/entropy/zigzag.h"

using zirkj::BitReader;
using zirkj::McuTables;

namespace zirkj {

ZirkjEntropySnapshot* snapshotEntry(const ZirkjJpegInfo* info) {
  const uint32_t step = info->snapshotStep;
  if (!info->entropyIndex || step == 0 || info->mcuCol % step != 0) return nullptr;
  const uint32_t v = info->scanComps[0] ? info->scanComps[0]->vSamp : 1;
  const uint64_t row = static_cast<uint64_t>(info->mcuRow) * v + info->mcuRowInImcu;
  const uint32_t entry = info->mcuCol / step;
  if (row >= info->indexRows || entry >= info->snapshotsPerRow || !info->entropyIndex[row]) return nullptr;
  return &info->entropyIndex[row][entry];
}

ZirkjEntropySnapshot* takeSnapshot(ZirkjJpegInfo* info) {
  // A state with a region role reads the index the indexing pass made and shares it with other
  // decodes, maybe on other threads: it never writes it.
  if (info->regionRole != ZIRKJ_ROLE_PLAIN) return nullptr;
  ZirkjEntropySnapshot* snap = snapshotEntry(info);
  if (!snap) return nullptr;
  const ZirkjEntropyState* e = info->entropy;
  snap->flags |= e->insufficientData ? ZIRKJ_SNAP_INSUFFICIENT : 0;
  if (info->restartInterval == 0) snap->flags |= ZIRKJ_SNAP_NO_RESTART;
  snap->bitsLeft = static_cast<uint8_t>(e->bitsLeft);
  snap->streamPosition = info->stream->position;
  snap->bitBuffer = e->bitBuffer;
  snap->unreadMarker = info->unreadMarker;
  for (int i = 0; i < 4; ++i) snap->lastDc[i] = static_cast<int16_t>(e->lastDc[i]);
  snap->restartsToGo = static_cast<uint16_t>(e->restartsToGo);
  snap->bytesLeft = static_cast<uint16_t>(info->cursor->available);
  snap->nextRestartNum = info->markerFlags ? info->markerFlags->nextRestartNum : 0;
  return snap;
}

void finishMcu(ZirkjJpegInfo* info, ZirkjEntropySnapshot* snap) {
  --info->entropy->restartsToGo;
  if (snap) snap->flags |= ZIRKJ_SNAP_COMPLETE;
}

}  // namespace zirkj

namespace {

using zirkj::finishMcu;
using zirkj::gatherTables;
using zirkj::takeSnapshot;

// Restart step and interval jumping: 0 failed, 1 go on with this MCU, 2 the MCU is done.
int32_t restartStep(ZirkjJpegInfo* info) {
  if (info->restartInterval == 0) return 1;
  if (info->entropy->restartsToGo == 0 && !ZIRKJ_ProcessRestartMarker(info)) return 0;
  if (info->regionRole == 0 && info->regionOption == 0 && ZIRKJ_SkipMcuUsingRST(info) != 0) return 2;
  return 1;
}

// The checked path: every bit through the intake rules.
bool decodeBlocks(ZirkjJpegInfo* info, const McuTables& t, ZirkjCoefBlock** blocks, BitReader& br, int32_t* dc) {
  for (uint32_t b = 0; b < t.count; ++b) {
    int16_t* block = *blocks[b];
    int32_t s, diff;
    if (!br.dcDifference(t.dc[b], &diff)) return false;
    int32_t& predictor = dc[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + diff);  // stays within the coefficient's range
    block[0] = static_cast<int16_t>(predictor);

    const ZirkjDerivedTbl* ac = t.ac[b];
    uint32_t last = 0;
    for (uint32_t k = 1; k < 64; ++k) {
      if (!br.decode(ac, &s)) return false;
      const uint32_t r = static_cast<uint32_t>(s) >> 4;
      s &= 15;
      if (s) {
        k += r;
        if (!br.ensure(s)) return false;
        block[zirkj::kNaturalOrder[k]] = static_cast<int16_t>(zirkj::extend(br.take(s), s));
        last = k;
      } else {
        if (r != 15) break;
        k += 15;
      }
    }
    info->lastZigzag[b] = last;
  }
  return true;
}

constexpr zirkj::McuPlan kFull{64, true, false};
constexpr zirkj::McuPlan kSkipped{1, false, false, false};

}  // namespace

namespace {

// The body of the full-size decoder; kept in the exported decoder's own code, which is the hot loop.
[[gnu::always_inline]] inline bool fullMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  ZirkjEntropyState* e = info->entropy;
  McuTables t;
  if (!gatherTables<false>(info, &t) || (t.count && !blocks)) return false;

  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  BitReader br(info);
  const bool fast = t.fast && zirkj::FastBits::chosen(br);
  if (!fast || !zirkj::decodeMcuFast<kFull>(info, t, blocks, br, dc)) {
    // A marker or the window's end inside the MCU: decoded again on the checked path, from clean
    // blocks.
    if (fast)
      for (uint32_t b = 0; b < t.count; ++b) zirkj::clearBlocks(blocks[b], sizeof(ZirkjCoefBlock));
    if (!decodeBlocks(info, t, blocks, br, dc) || br.pastEnd()) return false;
  }
  br.commit();
  for (int i = 0; i < 4; ++i) e->lastDc[i] = dc[i];
  return true;
}

}  // namespace

namespace zirkj {

bool decodeFullMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) { return fullMcu(info, blocks); }

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_DecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  ZirkjEntropyState* e = info->entropy;
  if (!e || !info->cursor) return 0;
  const int32_t restart = restartStep(info);
  if (restart != 1) return restart == 2 ? 1 : 0;
  ZirkjEntropySnapshot* snap = takeSnapshot(info);
  if (e->insufficientData) {
    finishMcu(info, snap);
    return 1;
  }
  if (!fullMcu(info, blocks)) return 0;
  finishMcu(info, snap);
  return 1;
}

namespace {

// Steps with the reader in registers, for as long as the window can feed bytes without meeting an
// 0xFF: table steps, and codes the table does not cover decoded one at a time. True when the block
// ended. Anything else (a code over 16 bits, a step past the block's end, the window's end, a
// marker) is left to the checked steps, with nothing of it consumed. A 64-bit buffer takes
// several bytes per refill; plain bytes it holds beyond the reader's 32 bits are given back. The
// buffer is right-aligned like the checked reader's, not top-aligned like the fast registers: a
// table step may take value bits of bytes still to come, leaving the count below zero as the
// checked reader allows, where the fast registers would need a test before every step.
bool fastSkip(BitReader& br, const ZirkjDerivedTbl* ac, const ZirkjSkipTbl* skip, uint32_t* positionsInOut) {
  constexpr uint32_t kEnd = 0x80;
  if (br.info->unreadMarker || br.ended) return false;
  uint64_t buffer = br.buffer;
  uint32_t left = br.left, positions = *positionsInOut, taken = 0;
  int32_t bits = br.bits;
  const uint8_t* next = br.next;
  bool ended = false;
  // Plain bytes until more than 56 bits are held; false when fewer than `need` could be had.
  const auto refill = [&](int32_t need) {
    // Eight bytes at a time where none is 0xFF (a false alarm only sends them one by one); a
    // count below zero, left by padding, goes byte by byte.
    if (bits >= 0 && bits <= 56 && left > 8) {
      const uint32_t k = static_cast<uint32_t>(64 - bits) >> 3;  // 1..8 bytes to pass 56 bits
      uint64_t w;
      if (zirkj::plainWord(next, &w)) {
        buffer = k == 8 ? w : buffer << (8 * k) | w >> (64 - 8 * k);
        next += k;
        left -= k;
        taken += k;
        bits += static_cast<int32_t>(8 * k);
      }
    }
    uint32_t b;
    while (bits <= 56) {
      const uint32_t used = zirkj::unitAt(next, left, &b);
      if (!used) break;
      buffer = buffer << 8 | b;
      next += used;
      left -= used;
      taken += used;
      bits += 8;
    }
    return bits >= need;
  };
  for (;;) {
    if (bits <= 7 && !refill(8)) break;
    const uint32_t entry = skip->entry[(buffer >> (bits - 8)) & 255];
    if (entry) {
      // Most steps stay inside the block with no end of block (the flag makes the sum large).
      const uint32_t reached = positions + (entry >> 16);
      if (reached < 63) {
        positions = reached;
        bits -= static_cast<int32_t>(entry & 0xFFFF);
        continue;
      }
      const uint32_t real = positions + (entry >> 16 & 0x7F);
      const bool end = (entry >> 16 & kEnd) != 0;
      if (end ? real >= 62 : real > 63) break;
      positions = real;
      bits -= static_cast<int32_t>(entry & 0xFFFF);
      ended = true;
      break;
    }
    // One code and its value bits: at most 31 bits.
    if (bits < 31 && !refill(31)) break;
    int32_t length;
    const int32_t code = zirkj::peekSymbol(ac, buffer, bits, &length);
    if (code < 0) break;
    const uint32_t symbol = static_cast<uint32_t>(code);
    const uint32_t r = symbol >> 4, size = symbol & 15;
    if (size == 0 && r < 15) {
      bits -= length;
      ended = true;
      break;
    }
    const uint32_t reached = positions + (size ? r + 1 : 16);
    if (reached > 63) break;
    bits -= length + static_cast<int32_t>(size);
    positions = reached;
    if (reached == 63) {
      ended = true;
      break;
    }
  }
  // The reader holds at most 32 bits: whole bytes taken here go back to the window.
  zirkj::giveBack(&buffer, &bits, &next, &left, taken);
  br.buffer = static_cast<uint32_t>(buffer);
  br.bits = bits;
  br.next = next;
  br.left = left;
  *positionsInOut = positions;
  return ended;
}

}  // namespace

namespace zirkj {

int32_t skipAc(BitReader& br, const ZirkjDerivedTbl* ac, const ZirkjSkipTbl* skip, uint32_t start) {
  constexpr uint32_t kEnd = 0x80;
  uint32_t positions = start;
  // One code at a time, for what a table step cannot cover.
  auto single = [&](uint32_t* advance, int32_t* valueBits) -> int32_t {
    int32_t symbol;
    br.overlong = false;
    if (!br.decode(ac, &symbol)) return 0;
    if (br.overlong) return 2;
    const uint32_t r = static_cast<uint32_t>(symbol) >> 4, s = symbol & 15;
    *valueBits = static_cast<int32_t>(s);
    if (s == 0 && r < 15) {
      *advance = kEnd;
      return 1;
    }
    *advance = s ? r + 1 : 16;
    if (s && !br.ensure(static_cast<int32_t>(s))) return 0;
    br.bits -= static_cast<int32_t>(s);
    return 1;
  };

  while (positions < 63) {
    if (fastSkip(br, ac, skip, &positions)) return 1;
    if (br.bits <= 7 && !br.fill()) return 0;
    uint32_t entry = 0;
    if (br.bits > 7) entry = skip->entry[(br.buffer >> (br.bits - 8)) & 255];
    if (entry) {
      const uint32_t used = entry & 0xFFFF, real = positions + (entry >> 16 & 0x7F);
      const bool end = (entry >> 16 & kEnd) != 0;
      if ((!end && real == 63) || (end && real < 62)) {
        br.bits -= static_cast<int32_t>(used);
        return 1;
      }
      if (!end && real < 63) {
        br.bits -= static_cast<int32_t>(used);
        positions = real;
        continue;
      }
      // The chain ran past the block: finish one code at a time.
      while (positions < 63) {
        uint32_t advance;
        int32_t valueBits;
        const int32_t got = single(&advance, &valueBits);
        if (got == 0) return 0;
        positions += got == 2 ? 1 : advance == kEnd ? 1 : advance;
      }
      return 1;
    }
    uint32_t advance;
    int32_t valueBits;
    const int32_t got = single(&advance, &valueBits);
    if (got == 0) return 0;
    // A code over 16 bits ends the block, as in the decoders that keep coefficients: the reader
    // moves on past it, so the next MCU never reads the same bits again.
    if (got == 2 || advance == kEnd) return 1;
    positions += advance;
    // A run past the block (damaged data) ends it with its value bits taken, as the decoders
    // that keep coefficients take them: a snapshot taken by passing the MCU over must be the
    // state that decoding it leaves.
    if (positions > 63) return 1;
  }
  return 1;
}

}  // namespace zirkj

namespace {

// The body of the skipping decoder, kept in the exported decoder's own code.
[[gnu::always_inline]] inline int32_t skipBody(ZirkjJpegInfo* info) {
  ZirkjEntropyState* e = info->entropy;
  if (e->insufficientData) {
    --e->restartsToGo;
    return 1;
  }
  McuTables t;
  if (!gatherTables<true>(info, &t)) return 0;
  BitReader br(info);
  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  if (t.fast && zirkj::FastBits::chosen(br) && zirkj::decodeMcuFast<kSkipped>(info, t, nullptr, br, dc)) {
    br.commitMcu(dc);
    return 1;
  }
  for (uint32_t b = 0; b < t.count; ++b) {
    int32_t diff;
    if (!br.dcDifference(t.dc[b], &diff)) return 0;
    int32_t& predictor = dc[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + diff);
    if (!zirkj::skipAc(br, t.ac[b], t.skip[b], 0)) return 0;
  }
  if (br.pastEnd()) return 0;
  br.commitMcu(dc);
  return 1;
}

}  // namespace

namespace zirkj {

int32_t skipMcuBody(ZirkjJpegInfo* info) { return skipBody(info); }

}  // namespace zirkj

DZ_EXPORT int32_t ZIRKJ_SkipMcu(ZirkjJpegInfo* info) {
  if (!info->entropy || !info->cursor) return 0;
  const int32_t restart = restartStep(info);
  if (restart != 1) return restart == 2 ? 1 : 0;
  return skipBody(info);
}

DZ_EXPORT uint32_t ZIRKJ_SkipMcuUsingRST(ZirkjJpegInfo* info) {
  const ZirkDecInfo* context = info->decInfo;
  if (!context || !context->isChild || info->restartInterval == 0 || info->mcuHeightPx == 0) return 0;
  const uint32_t firstRow = static_cast<uint32_t>(context->regionY) / info->mcuHeightPx;
  if (info->mcuRow >= firstRow) return 0;
  const uint64_t index = static_cast<uint64_t>(info->mcusPerRow) * info->mcuRow + info->mcuCol;
  if (index % info->restartInterval != 0) return 2;
  ZIRKJ_ProcessRestartMarker(info);
  return 1;
}
