// Derived Huffman tables (canonical codes with an 8-bit lookahead) and AC skip tables.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/mcu_common.h"
#include "jpeg/entropy/zigzag.h"
#include "platform/jpeg_internal.h"

// A run added to a position past the end still lands on the last coefficient.
DZ_EXPORT const uint8_t ZIRKJ_NATURAL_ORDER[80] = {ZIRKJ_ZIGZAG_TO_NATURAL};

DZ_EXPORT const int32_t ZIRKJ_HUFF_EXTEND_TEST[16] = {0,     1,     2,     4,     8,     16,    32,    64,
                                                      128,   256,   512,   1024,  2048,  4096,  8192,  16384};

namespace {

constexpr uint32_t kLongCode = 9u << 8;
using zirkj::kFastBits;

// The fast entries of the code of length l (at most kFastBits) and symbol: complete wherever its
// value bits fit the lookahead too (AC codes of run/size 0 stay incomplete). Each entry is worked
// out from its own index in one flat loop: the value bits follow the code in it, and runs of equal
// entries are mostly a single one long.
void fastEntries(zirkj::FastHuff* fast, uint32_t code, uint32_t l, uint32_t symbol, bool isDc) {
  const uint32_t s = symbol & 15, rest = kFastBits - l, count = 1u << rest;
  uint32_t* out = fast->entry + (code << rest);
  if (!(isDc || s != 0) || s > rest) {
    std::fill_n(out, count, l | symbol << 8);
    return;
  }
  const uint32_t head = (l + s) | zirkj::kFastComplete | (isDc ? 0 : symbol >> 4 << 8);
  if (s == 0) {
    std::fill_n(out, count, head);
    return;
  }
  const uint32_t shift = rest - s;
  for (uint32_t i = 0; i < count; ++i)
    out[i] = head | static_cast<uint32_t>(zirkj::extend(i >> shift, static_cast<int32_t>(s))) << 16;
}

// Per lookahead the whole codes it holds, chained until one does not fit or an end of block.
void buildFastSkip(zirkj::DerivedWithFast* both) {
  const zirkj::FastHuff* fast = &both->fast;
  constexpr uint32_t kMask = (1u << kFastBits) - 1;
  for (uint32_t v = 0; v <= kMask; ++v) {
    uint32_t used = 0, positions = 0, end = 0;
    while (used < static_cast<uint32_t>(kFastBits)) {
      const uint32_t e = fast->entry[(v << used) & kMask], length = e & 63, symbol = e >> 8 & 255;
      if (length == 0 || used + length > static_cast<uint32_t>(kFastBits)) break;
      if (e & zirkj::kFastComplete) {
        positions += (e >> 8 & 15) + 1;
      } else if (symbol == 0xF0) {
        positions += 16;
      } else if ((symbol & 15) == 0) {
        end = zirkj::kSkipEnd;
      } else {
        break;  // its value bits do not fit
      }
      used += length;
      if (end) break;
    }
    both->skip[v] = used ? used | positions << 8 | end : 0;
  }
}

// The decoding form of raw; false for counts over 256 or codes that overflow their length. Every
// entry is written once: the canonical codes of up to 8 (kFastBits) bits fill a prefix of the
// lookahead (fast) entries in order, and what follows them is the prefixes of longer codes.
bool derive(zirkj::DerivedWithFast* both, ZirkjHuffTbl* raw, bool isDc, bool fast) {
  ZirkjDerivedTbl* tbl = &both->tbl;
  both->ready = 0;
  both->skipReady = 0;
  tbl->pub = raw;
  std::memset(tbl->valoffset, 0, sizeof tbl->valoffset);
  tbl->maxcode[0] = 0;
  for (int l = 1; l <= 16; ++l) tbl->maxcode[l] = -1;
  tbl->maxcode[17] = 0xFFFFF;

  uint8_t sizes[257];
  uint32_t codes[256];
  int count = 0;
  bool valid = true;
  for (int l = 1; l <= 16 && valid; ++l) {
    const int n = raw->bits[l - 1];
    valid = count + n <= 256;
    if (!valid) break;
    std::memset(sizes + count, l, static_cast<size_t>(n));
    count += n;
  }
  if (valid) {
    sizes[count] = 0;
    uint32_t code = 0;
    int size = count ? sizes[0] : 0;
    for (int p = 0; sizes[p] && valid;) {
      while (sizes[p] == size) codes[p++] = code++;
      valid = code < (1u << size);
      code <<= 1;
      ++size;
    }
  }
  if (!valid) {
    // A table that fails ends every lookup: no lookahead hit, and the sentinel.
    std::fill(std::begin(tbl->lookahead), std::end(tbl->lookahead), kLongCode);
    return false;
  }

  for (int l = 1, p = 0; l <= 16; ++l) {
    const int n = raw->bits[l - 1];
    if (n == 0) continue;
    tbl->valoffset[l] = p - static_cast<int32_t>(codes[p]);
    p += n;
    tbl->maxcode[l] = static_cast<int32_t>(codes[p - 1]);
  }

  uint32_t filled = 0;  // lookahead entries of the codes so far
  for (int l = 1, p = 0; l <= 8; ++l) {
    for (int i = 0; i < raw->bits[l - 1]; ++i, ++p) {
      const uint32_t first = codes[p] << (8 - l);
      filled = first + (1u << (8 - l));
      std::fill_n(tbl->lookahead + first, 1u << (8 - l), static_cast<uint32_t>(l) << 8 | raw->huffval[p]);
    }
  }
  std::fill(tbl->lookahead + filled, std::end(tbl->lookahead), kLongCode);
  if (!fast || !both->hasFast) return true;
  filled = 0;
  for (int l = 1, p = 0; l <= kFastBits; ++l) {
    for (int i = 0; i < raw->bits[l - 1]; ++i, ++p) {
      fastEntries(&both->fast, codes[p], static_cast<uint32_t>(l), raw->huffval[p], isDc);
      filled = (codes[p] + 1) << (kFastBits - l);
    }
  }
  std::fill(both->fast.entry + filled, std::end(both->fast.entry), 0u);  // longer codes
  both->ready = 1;
  return true;
}

bool dcSymbolsFit(const ZirkjHuffTbl* raw) {
  int count = 0;
  for (uint8_t n : raw->bits) count += n;
  for (int i = 0; i < count; ++i)
    if (raw->huffval[i] > 15) return false;
  return true;
}

// Per lookahead value: the bits and coefficient positions of as many codes as the 8 bits hold.
void buildSkip(ZirkjSkipTbl* skip, const ZirkjDerivedTbl* tbl) {
  for (uint32_t v = 0; v < 256; ++v) {
    const uint32_t e = tbl->lookahead[v];
    const uint32_t n = e >> 8, r = (e >> 4) & 15, s = e & 15;
    if (n > 8) {
      skip->entry[v] = 0;
      continue;
    }
    if (s == 0 && r < 15) {
      skip->entry[v] = n | 0x80u << 16;
      continue;
    }
    uint32_t b = n + s, q = s ? r + 1 : 16;
    while (b <= 7 && q <= 63) {
      const uint32_t e2 = tbl->lookahead[(v << b) & 255];
      const uint32_t n2 = e2 >> 8, r2 = (e2 >> 4) & 15, s2 = e2 & 15;
      if (b + n2 > 8) break;
      if (s2 == 0 && r2 < 15) {
        b += n2;
        q += 0x80;
        break;
      }
      b += n2 + s2;
      q += s2 ? r2 + 1 : 16;
    }
    skip->entry[v] = b | q << 16;
  }
}

bool wantsSkipTable(const ZirkjJpegInfo* info, bool everyDecoder) {
  if (!info->markerFlags || info->markerFlags->sofKind != ZIRKJ_SOF_SEQUENTIAL) return false;
  if (info->scaleMode != 0 || info->regionOption != 0) return true;
  if (!everyDecoder || !info->decInfo) return false;
  return info->decInfo->isChild != 0 || (info->decInfo->options & ZIRK_OPT_SKIP_TABLES) != 0;
}

// A state that owns its tables and shares them with no other decode builds its skip tables when a
// decoder first asks: reduced decodes that run the full-size decoder (1/2 and 1/4) and the fast
// paths never do. States of region decoding, children and callers that ask for skip tables build
// them up front, before others borrow them.
bool skipLater(const ZirkjJpegInfo* info) {
  if (info->regionRole != ZIRKJ_ROLE_PLAIN || info->regionOption != 0) return false;
  const ZirkDecInfo* context = info->decInfo;
  return !context || (!context->isChild && !(context->options & ZIRK_OPT_SKIP_TABLES));
}

// The fast entries pay off on sequential frames of some size (progressive scans decode bit by bit).
bool wantsFastTables(const ZirkjJpegInfo* info, uint64_t minSamples) {
  if (!info->markerFlags || info->markerFlags->sofKind != ZIRKJ_SOF_SEQUENTIAL) return false;
  return uint64_t{info->imageWidth} * info->imageHeight * info->numComponents >= minSamples;
}

// What a table is allocated and built with.
struct Form {
  bool fast;       // fast entries
  bool fastSkip;   // fast skip steps (AC tables of skipping decodes only)
};

// The derived table in the slot serves again when it was derived from this very definition (the
// parser gives every definition a block of its own) in the form wanted: deriving it once per
// definition rather than per scan.
bool stillServes(const zirkj::DerivedWithFast* both, const ZirkjHuffTbl* raw, Form form) {
  return both->tbl.pub == raw && both->ready == (form.fast ? 1 : 0) && (!form.fastSkip || both->hasSkip);
}

// A block for a derived table of this form, owned by the state's list; null when out of memory
// (the error word set) or the list is full.
zirkj::DerivedWithFast* newDerived(ZirkjJpegInfo* info, Form form) {
  const size_t size = form.fastSkip ? sizeof(zirkj::DerivedWithFast) : form.fast ? zirkj::kDerivedWithoutSkip
                                                                                : zirkj::kDerivedWithoutFast;
  // Not zeroed: derive clears what is read.
  auto* both = static_cast<zirkj::DerivedWithFast*>(ZIRK_FakeMalloc(info, size));
  if (!both) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  if (!zirkj::appendToList(info->derivedTblList, &info->derivedTblCount, &both->tbl)) {
    ZIRK_FakeFree(both);
    return nullptr;
  }
  both->hasFast = form.fast;
  both->hasSkip = form.fastSkip;
  both->skipLater = 0;
  both->tbl.pub = nullptr;
  return both;
}

// The skip table of AC table number n, built from its derived table (rebuilt in place when the
// table was derived again from a new definition); false when out of memory.
bool skipTable(ZirkjJpegInfo* info, ZirkjEntropyState* entropy, uint32_t n, const ZirkjDerivedTbl* tbl, bool rebuild,
               bool fresh) {
  ZirkjSkipTbl* skip = entropy->acSkip[n];
  if (skip && !rebuild) return true;
  if (!skip && !(skip = zirkj::allocZeroed<ZirkjSkipTbl>(info))) return false;
  buildSkip(skip, tbl);
  entropy->acSkip[n] = skip;
  if (!fresh) entropy->acSkipCopy[n] = skip;
  return true;
}

int32_t prepare(ZirkjJpegInfo* info, int32_t isDc, int32_t tblNo, ZirkjDerivedTbl** slot, ZirkjEntropyState* entropy,
                bool fresh) {
  if (!info || !slot || tblNo < 0 || tblNo > 3) return ZIRKJ_FAIL;
  ZirkjHuffTbl* raw = isDc ? info->dcHuffTbls[tblNo] : info->acHuffTbls[tblNo];
  if (!raw) return ZIRKJ_FAIL;
  // Decodes of DC alone pass every AC code over: their entries pay off only with the skip steps.
  const uint64_t minSamples = info->scaleMode >= ZIRKJ_SCALE_EIGHTH ? zirkj::kFastSkipMinSamples : zirkj::kFastMinSamples;
  const bool skipping = !isDc && entropy && wantsSkipTable(info, !fresh);
  Form form;
  form.fast = wantsFastTables(info, minSamples);
  form.fastSkip = form.fast && skipping && wantsFastTables(info, zirkj::kFastSkipMinSamples);

  auto* both = reinterpret_cast<zirkj::DerivedWithFast*>(*slot);
  const bool reuse = both && stillServes(both, raw, form);
  if (!reuse) {
    // A table of another definition is derived again in place, unless it lacks room for the form
    // wanted now or a progressive scan's resume point holds it: the old one then stays owned by
    // the list, and a scan over a redefined table leaves an earlier scan's as it was.
    if (!both || fresh || (form.fast && !both->hasFast) || (form.fastSkip && !both->hasSkip))
      both = newDerived(info, form);
    if (!both) return ZIRKJ_FAIL;
    // A table that fails stays owned by the list but leaves the slot, so no decoder uses it.
    *slot = nullptr;
    if (!derive(both, raw, isDc != 0, form.fast) || (isDc && !dcSymbolsFit(raw))) return ZIRKJ_FAIL;
    *slot = &both->tbl;
  }

  both->skipLater = 0;
  if (!form.fastSkip) both->skipReady = 0;
  if (!skipping) return ZIRKJ_OK;
  if (form.fastSkip && !both->skipReady) {
    buildFastSkip(both);
    both->skipReady = 1;
  }
  if (skipLater(info) && !entropy->acSkip[tblNo]) {
    both->skipLater = 1;
    return ZIRKJ_OK;
  }
  return skipTable(info, entropy, static_cast<uint32_t>(tblNo), &both->tbl, !reuse, fresh) ? ZIRKJ_OK : ZIRKJ_FAIL;
}

}  // namespace

bool zirkj::buildDeferredSkip(ZirkjJpegInfo* info, uint32_t b) {
  ZirkjEntropyState* e = info->entropy;
  const ZirkjDerivedTbl* ac = e->acTblOfBlock[b];
  // Only into a state's own tables: a borrowing state frees none of them.
  if (!ac || !fastOf(ac).skipLater || info->regionRole >= ZIRKJ_ROLE_BORROWS) return false;
  for (uint32_t n = 0; n < 4; ++n) {
    if (e->acDerived[n] != ac) continue;
    if (!skipTable(info, e, n, ac, false, false)) return false;
    reinterpret_cast<DerivedWithFast*>(e->acDerived[n])->skipLater = 0;
    for (uint32_t other = 0; other < info->blocksInMcu && other < ZIRKJ_MAX_BLOCKS_IN_MCU; ++other)
      if (e->acTblOfBlock[other] == ac) e->skipTblOfBlock[other] = e->acSkip[n];
    return true;
  }
  return false;
}

DZ_EXPORT int32_t ZIRKJ_PrepareDerivedTbl(ZirkjJpegInfo* info, int32_t isDc, int32_t tblNo, ZirkjDerivedTbl** slot,
                                          ZirkjEntropyState* entropy) {
  return prepare(info, isDc, tblNo, slot, entropy, false);
}

DZ_EXPORT int32_t ZIRKJ_P_PrepareDerivedTbl(ZirkjJpegInfo* info, int32_t isDc, int32_t tblNo, ZirkjDerivedTbl** slot,
                                            ZirkjEntropyState* entropy) {
  return prepare(info, isDc, tblNo, slot, entropy, true);
}
