// Huffman tables, the bit reader, the restart step and the MCU decoders on hand-made data.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_entropy.h"
#include "support/coef_stuffing.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

// A bare decoder state whose cursor reads the given bytes; tables are added per test.
class RawState {
 public:
  explicit RawState(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {
    const uint32_t size = static_cast<uint32_t>(bytes_.size());
    bytes_.push_back(0);  // a memory stream is never empty; its size is set back below
    stream_ = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes_.data(), static_cast<uint32_t>(bytes_.size()));
    stream_->size = size;
    info_ = static_cast<ZirkjJpegInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjJpegInfo)));
    std::memset(info_, 0, sizeof *info_);
    cursor_.stream = stream_;
    cursor_.window = bytes_.data();
    cursor_.available = static_cast<int32_t>(stream_->size);
    stream_->position = stream_->size;
    info_->cursor = &cursor_;
    info_->stream = stream_;
    info_->window = bytes_.data();
    info_->entropy = static_cast<ZirkjEntropyState*>(ZIRK_FakeMalloc(info_, sizeof(ZirkjEntropyState)));
    std::memset(info_->entropy, 0, sizeof(ZirkjEntropyState));
    info_->markerFlags = static_cast<ZirkjMarkerFlags*>(ZIRK_FakeMalloc(info_, sizeof(ZirkjMarkerFlags)));
    std::memset(info_->markerFlags, 0, sizeof(ZirkjMarkerFlags));
    info_->markerFlags->sofKind = ZIRKJ_SOF_SEQUENTIAL;
  }
  ~RawState() {
    ZIRKJ_DeleteDecoderInfo(info_);
    DORVAZIRK_OsFree(info_);
    stream_->kind = ZIRK_IO_MEMORY;  // tests may have broken it
    DORVAZIRK_Close_IO(stream_);
  }
  // A raw Huffman table owned by the state.
  ZirkjHuffTbl* table(bool dc, int number, const std::vector<uint8_t>& counts, const std::vector<uint8_t>& symbols) {
    auto* t = static_cast<ZirkjHuffTbl*>(ZIRK_FakeMalloc(info_, sizeof(ZirkjHuffTbl)));
    std::memset(t, 0, sizeof *t);
    for (size_t l = 0; l < counts.size(); ++l) t->bits[l] = counts[l];
    for (size_t i = 0; i < symbols.size() && i < 256; ++i) t->huffval[i] = symbols[i];
    info_->rawHuffTblList[info_->rawHuffTblCount++] = t;
    (dc ? info_->dcHuffTbls : info_->acHuffTbls)[number] = t;
    return t;
  }
  ZirkjJpegInfo* info() { return info_; }
  ZirkjEntropyState* entropy() { return info_->entropy; }
  ZirkStreamCursor& cursor() { return cursor_; }
  const uint8_t* at(size_t offset) const { return bytes_.data() + offset; }

 private:
  std::vector<uint8_t> bytes_;
  ZirkIoStream* stream_;
  ZirkjJpegInfo* info_;
  ZirkStreamCursor cursor_{};
};

TEST(DerivedTable, OneCodeOfLengthOne) {
  RawState s({});
  s.table(true, 0, {1}, {0x00});
  ZirkjDerivedTbl* tbl = nullptr;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 1, 0, &tbl, s.entropy()), 200);
  ASSERT_NE(tbl, nullptr);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(tbl->lookahead[v], v < 128 ? 0x100u : 2304u) << v;
  EXPECT_EQ(tbl->maxcode[1], 0);
  for (int l = 2; l <= 16; ++l) EXPECT_EQ(tbl->maxcode[l], -1);
  EXPECT_EQ(tbl->maxcode[17], 0xFFFFF);
  EXPECT_EQ(s.info()->derivedTblCount, 1u);
}

TEST(DerivedTable, RefusedTablesLeaveTheSlotEmpty) {
  struct Case {
    const char* name;
    bool dc;
    std::vector<uint8_t> counts, symbols;
  };
  const std::vector<uint8_t> many(300, 1);
  const Case cases[] = {
      {"dc_symbol_16", true, {0, 2}, {3, 16}},
      {"counts_over_256", false, {0, 0, 0, 0, 0, 0, 0, 200, 100}, many},
      {"two_codes_of_length_one", false, {2}, {1, 2}},
      {"codes_overflow", false, {1, 3}, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawState s({});
    s.table(c.dc, 2, {0, 1}, {0});
    ZirkjDerivedTbl* slot = nullptr;
    ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), c.dc, 2, &slot, s.entropy()), 200);
    ASSERT_NE(slot, nullptr);
    // The same number redefined badly: the table rebuilt in place leaves the slot.
    s.table(c.dc, 2, c.counts, c.symbols);
    EXPECT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), c.dc, 2, &slot, s.entropy()), 201);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(s.info()->derivedTblCount, 1u);
  }
  RawState s({});
  ZirkjDerivedTbl* slot = nullptr;
  EXPECT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 1, 0, &slot, s.entropy()), 201);  // no raw table
  EXPECT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 1, 4, &slot, s.entropy()), 201);  // no such number
  EXPECT_EQ(s.info()->derivedTblCount, 0u);
}

// A table is derived once per definition: scans over the same definition share it. A redefinition
// is derived again, in place for sequential scans, into a table of its own for progressive ones,
// whose resume points keep the earlier scan's table as it was.
TEST(DerivedTable, ReuseAndFreshBuilds) {
  RawState s({});
  const ZirkjHuffTbl* firstDefinition = s.table(false, 1, {0, 2}, {0x00, 0x11});
  ZirkjDerivedTbl* slot = nullptr;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  ZirkjDerivedTbl* first = slot;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  EXPECT_EQ(slot, first);
  ASSERT_EQ(ZIRKJ_P_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  EXPECT_EQ(slot, first) << "the same definition";
  EXPECT_EQ(s.info()->derivedTblCount, 1u);

  s.table(false, 1, {0, 1, 1}, {0x00, 0x11});  // 00 -> 0x00, 010 -> 0x11
  ASSERT_EQ(ZIRKJ_P_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  EXPECT_NE(slot, first);
  EXPECT_EQ(first->pub, firstDefinition) << "the earlier scan's table is left as it was";
  EXPECT_EQ(first->lookahead[0x40], 2u << 8 | 0x11) << "01: 0x11 in the first definition";
  EXPECT_EQ(slot->lookahead[0x40], 3u << 8 | 0x11) << "010: 0x11 in the second";
  ZirkjDerivedTbl* second = slot;
  ASSERT_EQ(ZIRKJ_P_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  EXPECT_EQ(slot, second);
  EXPECT_EQ(s.info()->derivedTblCount, 2u);

  s.table(false, 1, {0, 2}, {0x00, 0x22});
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 1, &slot, s.entropy()), 200);
  EXPECT_EQ(slot, second) << "derived again in place";
  EXPECT_EQ(slot->lookahead[0x40], 2u << 8 | 0x22);
  EXPECT_EQ(s.info()->derivedTblCount, 2u);
}

TEST(DerivedTable, TheListOfTablesNeverOverflows) {
  RawState s({});
  // Two definitions in turn: every progressive scan then derives a table of its own.
  ZirkjHuffTbl* definitions[2] = {s.table(false, 0, {0, 1}, {0x00}), s.table(false, 0, {0, 1}, {0x01})};
  ZirkjDerivedTbl* slot = nullptr;
  for (int i = 0; i < ZIRKJ_TBL_LIST_SIZE; ++i) {
    s.info()->acHuffTbls[0] = definitions[i & 1];
    ASSERT_EQ(ZIRKJ_P_PrepareDerivedTbl(s.info(), 0, 0, &slot, s.entropy()), 200);
  }
  s.info()->acHuffTbls[0] = definitions[0];
  EXPECT_EQ(ZIRKJ_P_PrepareDerivedTbl(s.info(), 0, 0, &slot, s.entropy()), 201);
  EXPECT_EQ(s.info()->derivedTblCount, static_cast<uint32_t>(ZIRKJ_TBL_LIST_SIZE));
}

TEST(SkipTable, StepsOverChainedCodes) {
  RawState s({});
  // EOB 00, 0x01 010, 0x0A 0110: shorter codes first in canonical order.
  s.table(false, 0, {0, 1, 1, 1}, {0x00, 0x01, 0x0A});
  ZirkjDerivedTbl* slot = nullptr;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 0, &slot, s.entropy()), 200);
  EXPECT_EQ(s.entropy()->acSkip[0], nullptr) << "full-size decodes of plain contexts skip nothing";
  s.info()->scaleMode = ZIRKJ_SCALE_HALF;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 0, &slot, s.entropy()), 200);
  EXPECT_EQ(s.entropy()->acSkip[0], nullptr) << "a plain context builds them when a decoder first asks";
  s.info()->regionOption = ZIRK_OPT_KEPT_REGION;  // region decodes build them up front
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 0, &slot, s.entropy()), 200);
  const ZirkjSkipTbl* skip = s.entropy()->acSkip[0];
  ASSERT_NE(skip, nullptr);
  EXPECT_EQ(s.entropy()->acSkipCopy[0], skip);
  EXPECT_EQ(skip->entry[0x00], 2u | 0x80u << 16);          // EOB alone
  EXPECT_EQ(skip->entry[0x40], 6u | (1u + 0x80u) << 16);   // 010 0 00: 0x01 then EOB
  EXPECT_EQ(skip->entry[0x60], 14u | 1u << 16);            // 0110: ten value bits, no chaining
  EXPECT_EQ(skip->entry[0x70], 0u);                        // no code of 8 bits or fewer
  // 010 1 010 1: two coefficients, then the third code does not fit in the byte.
  EXPECT_EQ(skip->entry[0x55], 8u | 2u << 16);
}

TEST(BitReader, StuffedBytesFillBytesAndMarkers) {
  {
    RawState s({0xFF, 0x00, 0x12, 0x34, 0x56, 0x78});
    ZirkjBitReadState st{{0, 0}, 0, 0, s.info()};
    ASSERT_EQ(ZIRKJ_ReadBits(&st, 0, 0, 8), 1);
    EXPECT_EQ(st.bitsLeft, 32);
    EXPECT_EQ(st.bitBuffer, 0xFF123456u);
    EXPECT_EQ(s.info()->unreadMarker, 0u);
    EXPECT_EQ(s.cursor().window + s.cursor().index, s.at(5));
  }
  {
    RawState s({0xAB, 0xFF, 0xFF, 0xFF, 0xD3, 0x99});
    ZirkjBitReadState st{{0, 0}, 0, 0, s.info()};
    ASSERT_EQ(ZIRKJ_ReadBits(&st, 0, 0, 16), 1);
    EXPECT_EQ(s.info()->unreadMarker, 0xD3u);
    EXPECT_EQ(st.bitsLeft, 25);
    EXPECT_EQ(st.bitBuffer & 0x1FFFFFF, 0xABu << 17);
    EXPECT_EQ(s.entropy()->insufficientData, 1);
    EXPECT_EQ(s.cursor().window + s.cursor().index, s.at(5)) << "the cursor stands after the marker";
  }
}

TEST(BitReader, ReadBitsTopsUpOnlyWhatIsNeeded) {
  RawState s({0x11, 0x22, 0x33, 0x44});
  ZirkjBitReadState st{{0, 0}, 0, 0, s.info()};
  ASSERT_EQ(ZIRKJ_ReadBits(&st, 0x3FFFFFFF, 30, 5), 1);
  EXPECT_EQ(st.bitsLeft, 30);
  EXPECT_EQ(s.cursor().available, 4) << "nothing read";

  s.info()->unreadMarker = 0xD9;
  ASSERT_EQ(ZIRKJ_ReadBits(&st, 0x5, 3, 2), 1);  // enough bits: left alone
  EXPECT_EQ(st.bitsLeft, 3);
  EXPECT_EQ(s.entropy()->insufficientData, 0);
  ASSERT_EQ(ZIRKJ_ReadBits(&st, 0x5, 3, 8), 1);
  EXPECT_EQ(st.bitsLeft, 25);
  EXPECT_EQ(st.bitBuffer, 0x5u << 22);
  EXPECT_EQ(s.entropy()->insufficientData, 1);
  ASSERT_EQ(ZIRKJ_ReadBits(&st, 0x5, 3, 8), 1);
  EXPECT_EQ(s.entropy()->insufficientData, 1);
}

// The end of the input is no marker: the bits that are there are delivered, nothing is recorded,
// and a read that wants bits past the end fails. The cursor stays at the end.
TEST(BitReader, EndOfInputIsNoMarker) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t wanted, result, bits;
  };
  const Case cases[] = {
      {{0x12, 0x34}, 16, 1, 16}, {{0x12}, 8, 1, 8},        {{0x12}, 9, 0, 0},
      {{0x12, 0xFF}, 8, 1, 8},   {{0x12, 0xFF}, 16, 0, 0}, {{}, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.bytes.size() << " bytes, " << c.wanted << " bits wanted");
    RawState s(c.bytes);
    ZirkjBitReadState st{{0, 0}, 0, 0, s.info()};
    ASSERT_EQ(ZIRKJ_ReadBits(&st, 0, 0, c.wanted), c.result);
    EXPECT_EQ(s.info()->unreadMarker, 0u);
    EXPECT_EQ(s.entropy()->insufficientData, 0);
    EXPECT_EQ(s.cursor().available, 0);
    if (c.result) {
      EXPECT_EQ(st.bitsLeft, c.bits);
      EXPECT_EQ(st.bitBuffer >> (st.bitsLeft - 8), 0x12u);
    }
  }
  RawState broken({0x12});
  broken.cursor().available = 0;
  broken.info()->stream->kind = 99;  // a stream whose reads fail
  ZirkjBitReadState st{{0, 0}, 0, 0, broken.info()};
  EXPECT_EQ(ZIRKJ_ReadBits(&st, 0, 0, 8), 0);
}

TEST(BitReader, DecodeHuffManBitSerially) {
  RawState s({0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00});
  s.table(false, 0, {1, 1}, {0x05, 0x07});  // 0 -> 5, 10 -> 7
  ZirkjDerivedTbl* tbl = nullptr;
  ASSERT_EQ(ZIRKJ_PrepareDerivedTbl(s.info(), 0, 0, &tbl, s.entropy()), 200);
  ZirkjBitReadState st{{0, 0}, 0, 0, s.info()};
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&st, 0x2, 2, tbl, 1), 7);
  EXPECT_EQ(st.bitsLeft, 0);
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&st, 0x0, 1, tbl, 1), 5);
  // Seventeen ones match no code: symbol 0, and the bits are gone.
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&st, 0, 0, tbl, 1), 0);
  EXPECT_EQ(st.bitsLeft, 32 - 17);
  EXPECT_EQ(ZIRKJ_DecodeHuffMan(&st, 0, 0, nullptr, 1), -1);
}

TEST(RestartMarker, UnexpectedMarkerStaysPendingUntilItsTurn) {
  RawState s({0x12, 0xFF, 0x00, 0x34, 0xFF, 0xFF, 0xD5, 0x77});
  ZirkjJpegInfo* info = s.info();
  info->restartInterval = 2;
  info->blocksInMcu = 3;
  info->mcuMembership[1] = 1;
  info->mcuMembership[2] = 2;
  info->markerFlags->nextRestartNum = 4;
  ZirkjEntropyState* e = s.entropy();
  e->bitsLeft = 13;
  e->lastDc[0] = 5, e->lastDc[1] = 6, e->lastDc[2] = 7, e->lastDc[3] = 8;
  e->insufficientData = 1;
  ASSERT_EQ(ZIRKJ_ProcessRestartMarker(info), 1);
  EXPECT_EQ(info->unreadMarker, 0xD5u);
  EXPECT_EQ(info->markerFlags->nextRestartNum, 5);
  EXPECT_EQ(info->markerFlags->discardedBytes, 1u + 1 + 2 + 1);  // 13 bits, 0x12, FF 00, 0x34
  EXPECT_EQ(e->lastDc[0] | e->lastDc[1] | e->lastDc[2], 0);
  EXPECT_EQ(e->lastDc[3], 8) << "not a component of the scan";
  EXPECT_EQ(e->restartsToGo, 2);
  EXPECT_EQ(e->bitsLeft, 0);
  EXPECT_EQ(e->insufficientData, 1);
  // At the next boundary the pending marker is the one due.
  ASSERT_EQ(ZIRKJ_ProcessRestartMarker(info), 1);
  EXPECT_EQ(info->unreadMarker, 0u);
  EXPECT_EQ(info->markerFlags->nextRestartNum, 6);
  EXPECT_EQ(e->insufficientData, 0);
}

// The input ends before a marker: the step fails, every time it is asked again.
TEST(RestartMarker, EndOfInputWhileSearching) {
  RawState s({0x12, 0x34, 0xFF});
  s.info()->restartInterval = 1;
  s.entropy()->restartsToGo = 0;
  for (int call = 0; call < 2; ++call) {
    EXPECT_EQ(ZIRKJ_ProcessRestartMarker(s.info()), 0);
    EXPECT_EQ(s.info()->unreadMarker, 0u);
    EXPECT_EQ(s.info()->markerFlags->nextRestartNum, 0);
    EXPECT_EQ(s.entropy()->restartsToGo, 0);
    EXPECT_EQ(s.cursor().available, 0);
  }
  RawState broken({});
  broken.info()->stream->kind = 99;
  EXPECT_EQ(ZIRKJ_ProcessRestartMarker(broken.info()), 0);
}

// Gray frames with small tables, whose scans are written bit by bit.
// DC: 00 size 0, 01 size 1, 10 size 15, 110 symbol 16 (refused when present).
// AC: 00 EOB, 01 ZRL, 10 0x01, 110 0xF1.
struct CraftedScan {
  BitWriter bits;
  void dc0() { bits.put(0b00, 2); }
  void dc1(int bit) { bits.put(0b01, 2), bits.put(static_cast<uint32_t>(bit), 1); }
  void dc15(uint32_t value) { bits.put(0b10, 2), bits.put(value, 15); }
  void eob() { bits.put(0b00, 2); }
  void zrl() { bits.put(0b01, 2); }
  void one(int bit) { bits.put(0b10, 2), bits.put(static_cast<uint32_t>(bit), 1); }
  void run15(int bit) { bits.put(0b110, 3), bits.put(static_cast<uint32_t>(bit), 1); }
};

std::vector<uint8_t> craftedJpeg(int blocks, std::vector<uint8_t> scan, bool dcSymbol16 = false, int restart = 0) {
  const std::vector<uint8_t> dc = dcSymbol16 ? dhtPayload(0, 0, {0, 3, 1}, {0, 1, 15, 16}) : dhtPayload(0, 0, {0, 3}, {0, 1, 15});
  const std::vector<uint8_t> ac = dhtPayload(1, 0, {0, 3, 1}, {0x00, 0xF0, 0x01, 0xF1});
  return grayJpeg(8 * blocks, 8, dc, ac, scan, restart);
}

struct Decoded {
  bool ok;
  JpegCoefficients coefs;
  std::vector<uint32_t> last;
};

Decoded decodeCrafted(const std::vector<uint8_t>& jpeg) {
  Decoded d{};
  ZirkjDecoder decoder(jpeg);
  if (!decoder.parse() || !decoder.setupScan()) return d;
  d.coefs = decoder.emptyResult();
  d.ok = true;
  for (uint32_t col = 0; col < decoder.info()->mcusPerRow && d.ok; ++col) {
    d.ok = decoder.decodeOne(0, col, &d.coefs);
    d.last.push_back(decoder.info()->lastZigzag[0]);
  }
  return d;
}

TEST(McuDecode, PredictorsWrapTo16Bits) {
  CraftedScan s;
  s.dc15(0x7FFF), s.eob();
  s.dc15(0x7FFF), s.eob();
  s.dc1(1), s.eob();  // +1
  const Decoded d = decodeCrafted(craftedJpeg(3, s.bits.finish()));
  ASSERT_TRUE(d.ok);
  const ComponentCoefficients& c = d.coefs.components[0];
  EXPECT_EQ(c.block(0, 0)[0], 32767);
  EXPECT_EQ(c.block(0, 1)[0], -2);
  EXPECT_EQ(c.block(0, 2)[0], -1);
  EXPECT_EQ(d.last[0], 0u);
}

TEST(McuDecode, RunsAtTheEndOfTheBlock) {
  CraftedScan s;
  // Block 0: 47 coefficients, then a ZRL at 48 ends the block.
  s.dc0();
  for (int k = 1; k <= 47; ++k) s.one(1);
  s.zrl();
  // Block 1: 46 coefficients, a ZRL at 47, then a coefficient at 63.
  s.dc1(1);
  for (int k = 1; k <= 46; ++k) s.one(0);
  s.zrl(), s.one(1);
  // Block 2: a damaged run from 60 points past the block and lands on coefficient 63.
  s.dc0();
  for (int k = 1; k <= 59; ++k) s.one(1);
  s.run15(0);
  // Block 3 proves the reader is in step.
  s.dc1(0), s.one(1), s.eob();
  const Decoded d = decodeCrafted(craftedJpeg(4, s.bits.finish()));
  ASSERT_TRUE(d.ok);
  const ComponentCoefficients& c = d.coefs.components[0];
  EXPECT_EQ(c.block(0, 0)[ZIRKJ_NATURAL_ORDER[47]], 1);
  EXPECT_EQ(c.block(0, 0)[63], 0);
  EXPECT_EQ(d.last[0], 47u);
  EXPECT_EQ(c.block(0, 1)[0], 1);
  EXPECT_EQ(c.block(0, 1)[ZIRKJ_NATURAL_ORDER[46]], -1);
  EXPECT_EQ(c.block(0, 1)[63], 1);
  EXPECT_EQ(d.last[1], 63u);
  EXPECT_EQ(c.block(0, 2)[63], -1);
  EXPECT_EQ(d.last[2], 75u);
  EXPECT_EQ(c.block(0, 3)[0], 1 - 1);  // predictor 1, difference -1
  EXPECT_EQ(c.block(0, 3)[1], 1);
  EXPECT_EQ(d.last[3], 1u);
}

TEST(McuDecode, ADcTableWithSymbolsOver15IsMissing) {
  CraftedScan s;
  s.dc1(1), s.eob();
  ZirkjDecoder decoder(craftedJpeg(1, s.bits.finish(), true));
  ASSERT_TRUE(decoder.parse());
  ASSERT_TRUE(decoder.setupScan());
  JpegCoefficients out = decoder.emptyResult();
  EXPECT_FALSE(decoder.decodeOne(0, 0, &out));
}

// Data that ends (in 0xFF, or with no EOI): the MCUs whose bits are all there decode, the first
// that needs a bit past the end fails and so does every call after it, with nothing recorded. A
// scan whose last MCU ends in its last byte needs no EOI: looking ahead past it consumes nothing.
TEST(McuDecode, DataEndingInFFOrWithoutEoi) {
  CraftedScan s;
  s.dc1(1), s.one(1), s.eob();
  s.dc1(1);
  std::vector<uint8_t> scan = s.bits.finish();
  for (bool endsInFF : {true, false}) {
    SCOPED_TRACE(endsInFF ? "ends in 0xFF" : "ends without EOI");
    std::vector<uint8_t> data = scan;
    if (endsInFF) data.push_back(0xFF);
    ZirkjDecoder decoder(craftedJpeg(4, data));
    ASSERT_TRUE(decoder.parse());
    ASSERT_TRUE(decoder.setupScan());
    JpegCoefficients out = decoder.emptyResult();
    ASSERT_TRUE(decoder.decodeOne(0, 0, &out));
    EXPECT_EQ(out.components[0].block(0, 0)[0], 1);
    EXPECT_EQ(out.components[0].block(0, 0)[1], 1);
    for (uint32_t col = 1; col < 4; ++col) EXPECT_FALSE(decoder.decodeOne(0, col, &out)) << col;
    EXPECT_EQ(decoder.info()->entropy->lastDc[0], 1);
    EXPECT_EQ(decoder.info()->unreadMarker, 0u);
    EXPECT_EQ(decoder.info()->entropy->insufficientData, 0);
  }
  CraftedScan whole;
  for (int b = 0; b < 4; ++b) whole.dc1(1), whole.eob();
  const Decoded d = decodeCrafted(craftedJpeg(4, whole.bits.finish()));
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.coefs.components[0].block(0, 3)[0], 4);
}

std::vector<uint8_t> patternJpeg(int width, int height, JpegMakeOptions o) {
  return makeJpeg(makePattern(width, height, o.components), width, height, o);
}

void expectSameBlocks(const JpegCoefficients& want, const JpegCoefficients& got) {
  ASSERT_EQ(want.components.size(), got.components.size());
  for (size_t c = 0; c < want.components.size(); ++c) EXPECT_EQ(want.components[c].coef, got.components[c].coef) << c;
}

// A stray marker: libjpeg reads zeros past it too. Data cut short: the MCUs before the cut equal
// libjpeg's, the first that reaches past the end fails, and so does every one after it.
TEST(McuDecode, StrayMarkersAsLibjpegAndCutDataFails) {
  JpegMakeOptions o;
  o.quality = 98;
  const std::vector<uint8_t> jpeg = patternJpeg(320, 240, o);
  JpegParts parts = splitJpeg(jpeg);
  for (size_t cut : {parts.tail.size() / 3, parts.tail.size() / 2 + 1}) {
    SCOPED_TRACE(testing::Message() << "at " << cut);
    // A marker with plenty of data behind it, where the fast path meets it.
    JpegParts p = parts;
    p.tail.insert(p.tail.begin() + static_cast<long>(cut), {0xFF, 0xD5});
    const std::vector<uint8_t> marked = joinJpeg(p);
    JpegCoefficients want, got;
    ASSERT_TRUE(readJpegCoefficients(marked, &want));
    ZirkjDecoder decoder(marked);
    ASSERT_TRUE(decoder.parse());
    ASSERT_TRUE(decoder.setupScan());
    ASSERT_TRUE(decoder.decodeAll(&got));
    expectSameBlocks(want, got);
    EXPECT_EQ(decoder.info()->entropy->insufficientData, 1);

    p = parts;
    p.tail.resize(cut);
    const std::vector<uint8_t> cutShort = joinJpeg(p);
    for (StreamKind kind : {StreamKind::Memory, StreamKind::TinyCallbacks}) {
      ZirkjDecoder cutDecoder(cutShort, kind);
      ASSERT_TRUE(cutDecoder.parse());
      ASSERT_TRUE(cutDecoder.setupScan());
      const ZirkjJpegInfo* info = cutDecoder.info();
      got = cutDecoder.emptyResult();
      uint32_t failedAt = UINT32_MAX;
      for (uint32_t mcu = 0; mcu < info->mcuRows * info->mcusPerRow; ++mcu) {
        const bool ok = cutDecoder.decodeOne(mcu / info->mcusPerRow, mcu % info->mcusPerRow, &got);
        if (failedAt == UINT32_MAX && !ok) failedAt = mcu;
        EXPECT_EQ(ok, failedAt == UINT32_MAX) << "MCU " << mcu;
      }
      ASSERT_LT(failedAt, info->mcuRows * info->mcusPerRow);
      EXPECT_EQ(info->unreadMarker, 0u);
      // Every block of an MCU before the failing one as libjpeg has it; none after.
      ASSERT_TRUE(readJpegCoefficients(cutShort, &want));
      for (uint32_t ci = 0; ci < want.components.size(); ++ci) {
        const ComponentCoefficients& w = want.components[ci];
        const uint32_t h = info->compInfo[ci].hSamp, v = info->compInfo[ci].vSamp;
        for (int by = 0; by < w.heightInBlocks; ++by)
          for (int bx = 0; bx < w.widthInBlocks; ++bx) {
            const uint32_t mcu = static_cast<uint32_t>(by) / v * info->mcusPerRow + static_cast<uint32_t>(bx) / h;
            if (mcu >= failedAt) continue;
            ASSERT_EQ(0, std::memcmp(w.block(by, bx), got.components[ci].block(by, bx), 128)) << ci << ": " << by << "," << bx;
          }
      }
      // The MCU that failed is the one the cut falls in: its successor's data lies past the end.
      EXPECT_GT(failedAt, 0u);
    }
  }
}

// A skipped MCU keeps the predictors and the reader in step: every decoded MCU after it equals
// libjpeg's.
TEST(SkipMcu, DecodedMcusAroundSkippedOnesEqualLibjpeg) {
  std::vector<std::vector<uint8_t>> images;
  JpegMakeOptions o;
  o.quality = 98;
  images.push_back(patternJpeg(320, 160, o));
  o.restartMcus = 3;
  o.hSamp = o.vSamp = 1;
  images.push_back(patternJpeg(200, 96, o));
  o = {};
  o.components = 1;
  o.quality = 100;
  images.push_back(patternJpeg(160, 96, o));
  // Dense blocks, coefficient 63 and long runs, where table steps run past the block's end.
  JpegCoefficients coefs = grayCoefficients(16, 2);
  ComponentCoefficients& comp = coefs.components[0];
  for (int b = 0; b < 32; ++b)
    for (int k = 0; k < 64; ++k)
      if ((k * 7 + b * 3) % (b % 5 + 1) == 0) comp.coef[static_cast<size_t>(b * 64 + k)] = static_cast<int16_t>((k + b) % 3 - 1);
  comp.coef[63] = 5;
  comp.coef[64 + 62] = 1;
  comp.coef[64 + 63] = 1;
  images.push_back(writeJpegCoefficients(coefs));
  images.push_back(writeJpegCoefficients(coefs, [] {
    CoefJpegOptions c;
    c.optimize = true;
    return c;
  }()));
  // Large enough for the fast path: stuffed bytes, and a restart marker after every MCU.
  images.push_back(writeJpegCoefficients(stuffingCoefficients(64, 64)));
  images.push_back(writeJpegCoefficients(stuffingCoefficients(64, 64), [] {
    CoefJpegOptions c;
    c.restartMcus = 1;
    return c;
  }()));

  for (size_t i = 0; i < images.size(); ++i) {
    SCOPED_TRACE(i);
    JpegCoefficients want;
    ASSERT_TRUE(readJpegCoefficients(images[i], &want));
    ZirkjDecoder decoder(images[i], StreamKind::Memory, ZIRK_OPT_SKIP_TABLES);
    ASSERT_TRUE(decoder.parse());
    ASSERT_TRUE(decoder.setupScan());
    ASSERT_NE(decoder.info()->entropy->acSkip[0], nullptr);
    auto skipped = [](uint32_t row, uint32_t col) { return row == 1 || (col + row) % 3 == 1; };
    JpegCoefficients got;
    ASSERT_TRUE(decoder.decodeAll(&got, skipped));
    for (size_t c = 0; c < want.components.size(); ++c) {
      ComponentCoefficients& w = want.components[c];
      const ZirkjComponentInfo& zc = decoder.info()->compInfo[c];
      const uint32_t mw = decoder.info()->scanCompCount == 1 ? 1 : zc.hSamp;
      const uint32_t mh = decoder.info()->scanCompCount == 1 ? 1 : zc.vSamp;
      for (int by = 0; by < w.heightInBlocks; ++by)
        for (int bx = 0; bx < w.widthInBlocks; ++bx)
          if (skipped(static_cast<uint32_t>(by) / mh, static_cast<uint32_t>(bx) / mw)) std::memset(w.block(by, bx), 0, 128);
    }
    expectSameBlocks(want, got);
  }
}

TEST(SkipMcu, NeedsItsSkipTable) {
  ZirkjDecoder decoder(patternJpeg(32, 16, {}));
  ASSERT_TRUE(decoder.parse());
  ASSERT_TRUE(decoder.setupScan());
  EXPECT_EQ(ZIRKJ_SkipMcu(decoder.info()), 0);
}

// Restoring the reader from any snapshot continues the decode exactly.
TEST(Snapshots, ResumeAnywhereExactly) {
  struct Case {
    JpegMakeOptions options;
    uint32_t step;
  };
  JpegMakeOptions restarts;
  restarts.restartMcus = 4;
  restarts.quality = 97;
  JpegMakeOptions plain;
  plain.quality = 97;
  plain.hSamp = 2, plain.vSamp = 1;
  JpegMakeOptions gray;
  gray.components = 1;
  for (const Case& c : {Case{plain, 16}, Case{restarts, 4}, Case{gray, 3}}) {
    const std::vector<uint8_t> jpeg = patternJpeg(400, 160, c.options);
    JpegCoefficients want;
    ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
    ZirkjDecoder decoder(jpeg);
    ASSERT_TRUE(decoder.parse());
    ASSERT_TRUE(decoder.setupScan());
    decoder.attachIndex(c.step);
    JpegCoefficients first;
    ASSERT_TRUE(decoder.decodeAll(&first));
    ZirkjJpegInfo* s = decoder.info();
    const uint32_t v = s->scanComps[0]->vSamp;
    for (uint32_t row = 0; row < s->mcuRows; ++row)
      for (uint32_t e = 0; e < s->snapshotsPerRow; ++e) {
        const uint8_t flags = s->entropyIndex[row * v][e].flags;
        if (e * c.step < s->mcusPerRow) {
          EXPECT_TRUE(flags & ZIRKJ_SNAP_COMPLETE);
          EXPECT_EQ((flags & ZIRKJ_SNAP_NO_RESTART) != 0, s->restartInterval == 0);
        } else {
          EXPECT_EQ(flags, 0) << "columns between steps write nothing";
        }
      }
    for (uint32_t row : {0u, s->mcuRows / 2, s->mcuRows - 1}) {
      for (uint32_t col = 0; col < s->mcusPerRow; col += c.step * 2) {
        ASSERT_TRUE(decoder.restoreSnapshot(row, col));
        JpegCoefficients resumed = decoder.emptyResult();
        for (uint32_t x = col; x < s->mcusPerRow; ++x) ASSERT_TRUE(decoder.decodeOne(row, x, &resumed));
        for (size_t ci = 0; ci < want.components.size(); ++ci) {
          const ComponentCoefficients& w = want.components[ci];
          const uint32_t mw = s->scanCompCount == 1 ? 1 : s->compInfo[ci].hSamp;
          const uint32_t mh = s->scanCompCount == 1 ? 1 : s->compInfo[ci].vSamp;
          for (uint32_t by = row * mh; by < (row + 1) * mh && by < static_cast<uint32_t>(w.heightInBlocks); ++by)
            for (uint32_t bx = col * mw; bx < static_cast<uint32_t>(w.widthInBlocks); ++bx)
              ASSERT_EQ(0, std::memcmp(w.block(static_cast<int>(by), static_cast<int>(bx)),
                                       resumed.components[ci].block(static_cast<int>(by), static_cast<int>(bx)), 128))
                  << "row " << row << " col " << col << " block " << bx;
        }
      }
    }
  }
}

// An MCU decoded while the data has stopped at a marker leaves its blocks zero, counts the
// interval down and completes its snapshot.
TEST(Snapshots, InsufficientDataStillCompletesTheEntry) {
  JpegMakeOptions o;
  o.restartMcus = 50;
  JpegParts parts = splitJpeg(patternJpeg(256, 64, o));
  parts.tail.resize(parts.tail.size() / 4);
  parts.tail.insert(parts.tail.end(), {0xFF, 0xD9});
  ZirkjDecoder decoder(joinJpeg(parts));
  ASSERT_TRUE(decoder.parse());
  ASSERT_TRUE(decoder.setupScan());
  decoder.attachIndex(1);
  JpegCoefficients out;
  ASSERT_TRUE(decoder.decodeAll(&out));
  const ZirkjJpegInfo* s = decoder.info();
  const uint32_t lastRow = (s->mcuRows - 1) * s->scanComps[0]->vSamp;
  const ZirkjEntropySnapshot& last = s->entropyIndex[lastRow][s->mcusPerRow - 1];
  EXPECT_EQ(last.flags & (ZIRKJ_SNAP_COMPLETE | ZIRKJ_SNAP_INSUFFICIENT), ZIRKJ_SNAP_COMPLETE | ZIRKJ_SNAP_INSUFFICIENT);
  const uint32_t total = s->mcuRows * s->mcusPerRow;
  EXPECT_EQ(s->entropy->restartsToGo, static_cast<int32_t>(50 - total % 50) % 50);
  for (int16_t v : std::vector<int16_t>(out.components[0].coef.end() - 64, out.components[0].coef.end())) EXPECT_EQ(v, 0);
}

// A restart interval beyond 32767 MCUs counts down unsigned, also through a snapshot.
TEST(Snapshots, RestartIntervalsOver32767) {
  JpegMakeOptions o;
  o.components = 1;
  o.quality = 30;
  o.restartMcus = 40000;
  const std::vector<uint8_t> jpeg = patternJpeg(1456, 1456, o);
  JpegCoefficients want, got;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(decoder.parse());
  ASSERT_TRUE(decoder.setupScan());
  EXPECT_EQ(decoder.info()->restartInterval, 40000u);
  decoder.attachIndex(16);
  ASSERT_TRUE(decoder.decodeAll(&got));
  expectSameBlocks(want, got);
  const uint32_t row = 30;  // 34540 MCUs still to go
  ASSERT_TRUE(decoder.restoreSnapshot(row, 0));
  EXPECT_EQ(decoder.info()->entropy->restartsToGo, static_cast<int32_t>(40000 - row * decoder.info()->mcusPerRow));
  JpegCoefficients resumed = decoder.emptyResult();
  for (uint32_t x = 0; x < decoder.info()->mcusPerRow; ++x) ASSERT_TRUE(decoder.decodeOne(row, x, &resumed));
  EXPECT_EQ(0, std::memcmp(want.components[0].block(static_cast<int>(row), 0), resumed.components[0].block(static_cast<int>(row), 0),
                           128 * static_cast<size_t>(want.components[0].widthInBlocks)));
}

// A child whose region starts below the top passes the intervals above it by marker search.
TEST(IntervalJumping, ChildStartsAtItsFirstRegionRow) {
  JpegMakeOptions o;
  o.restartRows = 1;
  o.quality = 95;
  const std::vector<uint8_t> jpeg = patternJpeg(200, 120, o);
  JpegCoefficients want;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  for (uint32_t firstRow : {1u, 3u}) {
    ZirkjDecoder decoder(jpeg);
    ASSERT_TRUE(decoder.parse());
    ASSERT_TRUE(decoder.setupScan());
    ZirkjJpegInfo* s = decoder.info();
    decoder.context()->isChild = 1;
    decoder.context()->regionY = static_cast<int32_t>(firstRow * s->mcuHeightPx);
    JpegCoefficients got = decoder.emptyResult();
    for (uint32_t row = 0; row < s->mcuRows; ++row)
      for (uint32_t col = 0; col < s->mcusPerRow; ++col) {
        if (row == firstRow && col == 0) {
          EXPECT_EQ(s->entropy->restartsToGo, static_cast<int32_t>(s->restartInterval));
        }
        ASSERT_TRUE(decoder.decodeOne(row, col, &got));
      }
    const ComponentCoefficients& w = want.components[0];
    const ComponentCoefficients& g = got.components[0];
    for (int by = 0; by < w.heightInBlocks; ++by)
      for (int bx = 0; bx < w.widthInBlocks; ++bx) {
        const bool decoded = static_cast<uint32_t>(by) / 2 >= firstRow;
        const int16_t* expected = w.block(by, bx);
        static const int16_t zero[64] = {};
        ASSERT_EQ(0, std::memcmp(decoded ? expected : zero, g.block(by, bx), 128)) << by << "," << bx;
      }
  }
}

}  // namespace
}  // namespace dztest
