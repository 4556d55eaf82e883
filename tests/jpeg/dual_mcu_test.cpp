// The decoders of the two-decoder scheme against the plain decoders on the same data: the DC-only
// and skipping forms leave the reader where the plain skipping decoder leaves it, the full-size
// form gives libjpeg's coefficients, the run-ahead pass records the state after every MCU, the
// meeting-point search finds the record that matches the reader; prefixes and damaged data stay
// inside their buffers. Also the decoder that rescales AC values by a ratio table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_entropy.h"
#include "support/coef_stuffing.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

using Bytes = std::vector<uint8_t>;

using Image = MadeJpeg;

Bytes make(const Image& image) { return makeJpeg(image); }

// Without restart intervals: the DC-only and skipping forms have no restart step.
const Image kPlainImages[] = {
    {"ycc420", 97, 75, sampledOptions(3, 2, 2)},
    {"ycc422", 97, 75, sampledOptions(3, 2, 1)},
    {"ycc444", 64, 40, sampledOptions(3, 1, 1)},
    {"gray", 97, 75, sampledOptions(1, 1, 1)},
    // Several windows, ending inside MCUs.
    {"large_q98", 640, 480, sampledOptions(3, 2, 2, 0, 98)},
};

const Image kRestartImages[] = {
    {"restart_every_mcu", 97, 75, sampledOptions(3, 2, 2, 1)},
    {"restart_7", 97, 75, sampledOptions(3, 2, 1, 7)},
    {"gray_restart_5", 97, 75, sampledOptions(1, 1, 1, 5)},
};

// Parse and scan set-up of a reduced-scale decode, which builds the skip tables.
bool openSkipping(ZirkjDecoder& d) {
  if (!d.parse()) return false;
  d.info()->scaleMode = ZIRKJ_SCALE_HALF;
  return d.setupScan();
}

// Bit offset of the reader in the stream.
int64_t bitPosition(ZirkjJpegInfo* s) {
  return (int64_t{s->stream->position} - s->cursor->available) * 8 - s->entropy->bitsLeft;
}

int32_t storedBits(uint8_t b) { return b > 32 ? static_cast<int8_t>(b) : b; }

int64_t recordBitPosition(const ZirkjDualSnapshot& r) {
  return (int64_t{r.streamPosition} - r.bytesLeft) * 8 - storedBits(r.bitsLeft);
}

bool sameHeld(uint32_t a, uint32_t b, int32_t bits) {
  if (bits <= 0) return true;
  const uint32_t mask = bits >= 32 ? ~0u : (1u << bits) - 1;
  return (a & mask) == (b & mask);
}

// Runs fn(row, col) at every MCU in order, with the state's position set.
void eachMcu(ZirkjJpegInfo* s, const std::function<void(uint32_t, uint32_t)>& fn) {
  for (uint32_t row = 0; row < s->mcuRows; ++row)
    for (uint32_t col = 0; col < s->mcusPerRow; ++col) {
      s->mcuRow = row;
      s->mcuCol = col;
      fn(row, col);
    }
}

struct Blocks {
  alignas(16) ZirkjCoefBlock b[ZIRKJ_MAX_BLOCKS_IN_MCU];
  ZirkjCoefBlock* p[ZIRKJ_MAX_BLOCKS_IN_MCU];
  Blocks() {
    for (int i = 0; i < ZIRKJ_MAX_BLOCKS_IN_MCU; ++i) p[i] = &b[i];
    clear();
  }
  void clear() { std::memset(b, 0, sizeof b); }
};

class DualPlain : public ::testing::TestWithParam<Image> {};

// The 1/8 form keeps the predictors of the full decoder, and both skipping forms leave the reader
// on the bit where the plain skipping decoder leaves it, MCU after MCU.
TEST_P(DualPlain, DcAndSkipFormsFollowThePlainDecoders) {
  const Bytes jpeg = make(GetParam());
  ZirkjDecoder full(jpeg), eighth(jpeg), skip(jpeg), plainSkip(jpeg), searching(jpeg);
  ASSERT_TRUE(full.parse() && full.setupScan());
  ASSERT_TRUE(openSkipping(eighth) && openSkipping(skip) && openSkipping(plainSkip) && openSkipping(searching));
  // A search with no records gives up at the first snapshot column and changes nothing else.
  searching.info()->snapshotStep = 4;
  searching.info()->dualScanMode = 1;
  Blocks a, b;
  ZirkjJpegInfo* f = full.info();
  eachMcu(f, [&](uint32_t row, uint32_t col) {
    a.clear();
    b.clear();
    ASSERT_EQ(ZIRKJ_DecodeMcu(f, a.p), 1);
    eighth.info()->mcuRow = skip.info()->mcuRow = plainSkip.info()->mcuRow = searching.info()->mcuRow = row;
    eighth.info()->mcuCol = skip.info()->mcuCol = plainSkip.info()->mcuCol = searching.info()->mcuCol = col;
    ASSERT_EQ(ZIRKJ_DecodeMcu_8to1_dual(eighth.info(), b.p), 1);
    ASSERT_EQ(ZIRKJ_SkipMcuDual(skip.info()), 1);
    ASSERT_EQ(ZIRKJ_SkipMcu(plainSkip.info()), 1);
    ASSERT_EQ(ZIRKJ_DecodeMcu_skip_dual(searching.info()), 1);
    for (uint32_t k = 0; k < f->blocksInMcu; ++k) {
      ASSERT_EQ(b.b[k][0], a.b[k][0]) << "MCU " << row << "," << col << " block " << k;
      for (int i = 1; i < 64; ++i) ASSERT_EQ(b.b[k][i], 0);
    }
    const int64_t want = bitPosition(plainSkip.info());
    for (ZirkjDecoder* d : {&eighth, &skip, &searching}) {
      ASSERT_EQ(bitPosition(d->info()), want) << "MCU " << row << "," << col;
      ASSERT_EQ(std::memcmp(d->info()->entropy->lastDc, f->entropy->lastDc, sizeof f->entropy->lastDc), 0);
    }
  });
  EXPECT_EQ(searching.info()->dualScanMode, 0);
  EXPECT_EQ(searching.info()->dualSynced, 0);
}

// Full size: libjpeg's coefficients and the plain decoder's last zig-zag positions.
TEST_P(DualPlain, FullSizeFormEqualsLibjpeg) {
  const Bytes jpeg = make(GetParam());
  JpegCoefficients want;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  for (StreamKind kind : {StreamKind::Memory, StreamKind::ShortCallbacks}) {
    ZirkjDecoder dual(jpeg, kind), plain(jpeg, kind);
    ASSERT_TRUE(dual.parse() && dual.setupScan() && plain.parse() && plain.setupScan());
    JpegCoefficients got = dual.emptyResult(), other = plain.emptyResult();
    eachMcu(dual.info(), [&](uint32_t row, uint32_t col) {
      ASSERT_TRUE(dual.decodeOneWith(ZIRKJ_DecodeMcu_1to1_dual, row, col, &got));
      ASSERT_TRUE(plain.decodeOne(row, col, &other));
      ASSERT_EQ(std::memcmp(dual.info()->lastZigzag, plain.info()->lastZigzag, sizeof plain.info()->lastZigzag), 0);
    });
    EXPECT_TRUE(coefficientsEqual(want, got));
  }
}

INSTANTIATE_TEST_SUITE_P(Images, DualPlain, ::testing::ValuesIn(kPlainImages),
                         [](const auto& info) { return std::string(info.param.name); });

class DualRestarts : public ::testing::TestWithParam<Image> {};

// The full-size form takes the restart markers in its stride; the forms without a restart step
// follow the plain decoders through the first interval and then meet the marker as the end of
// the data.
TEST_P(DualRestarts, FullSizeTakesMarkersTheOthersStopAtThem) {
  const Image& image = GetParam();
  const Bytes jpeg = make(image);
  JpegCoefficients want;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  ZirkjDecoder dual(jpeg), full(jpeg), eighth(jpeg), skip(jpeg), plainSkip(jpeg);
  ASSERT_TRUE(dual.parse() && dual.setupScan() && full.parse() && full.setupScan());
  ASSERT_TRUE(openSkipping(eighth) && openSkipping(skip) && openSkipping(plainSkip));
  JpegCoefficients got = dual.emptyResult();
  Blocks a, b;
  const uint32_t interval = static_cast<uint32_t>(image.options.restartMcus);
  uint32_t index = 0;
  eachMcu(dual.info(), [&](uint32_t row, uint32_t col) {
    ASSERT_TRUE(dual.decodeOneWith(ZIRKJ_DecodeMcu_1to1_dual, row, col, &got));
    a.clear();
    b.clear();
    full.info()->mcuRow = eighth.info()->mcuRow = skip.info()->mcuRow = plainSkip.info()->mcuRow = row;
    full.info()->mcuCol = eighth.info()->mcuCol = skip.info()->mcuCol = plainSkip.info()->mcuCol = col;
    ASSERT_EQ(ZIRKJ_DecodeMcu(full.info(), a.p), 1);
    ASSERT_EQ(ZIRKJ_DecodeMcu_8to1_dual(eighth.info(), b.p), 1);
    ASSERT_EQ(ZIRKJ_SkipMcuDual(skip.info()), 1);
    ASSERT_EQ(ZIRKJ_SkipMcu(plainSkip.info()), 1);
    if (index++ < interval) {
      for (uint32_t k = 0; k < full.info()->blocksInMcu; ++k) ASSERT_EQ(b.b[k][0], a.b[k][0]);
      ASSERT_EQ(bitPosition(skip.info()), bitPosition(plainSkip.info()));
    }
  });
  EXPECT_TRUE(coefficientsEqual(want, got));
  EXPECT_EQ(eighth.info()->entropy->insufficientData, 1);
  EXPECT_EQ(skip.info()->entropy->insufficientData, 1);
  // Once the data stopped, the full-size form refuses every further MCU.
  dual.info()->entropy->insufficientData = 1;
  Blocks c;
  EXPECT_EQ(ZIRKJ_DecodeMcu_1to1_dual(dual.info(), c.p), 0);
  EXPECT_EQ(ZIRKJ_DecodeMcu_1to1_dual(dual.info(), c.p), 0);
}

INSTANTIATE_TEST_SUITE_P(Images, DualRestarts, ::testing::ValuesIn(kRestartImages),
                         [](const auto& info) { return std::string(info.param.name); });

// Records of the run-ahead pass over an image, and the state of the plain skipping decoder and
// the plain decoder's DC differences after each MCU.
struct PrePass {
  std::vector<ZirkjDualSnapshot> records;
  std::vector<int64_t> bitAfter;
  std::vector<std::vector<int16_t>> diffs;
  std::vector<uint32_t> heldAfter;
  uint32_t mcusPerRow = 0, blocks = 0;
};

PrePass runPrePass(const Bytes& jpeg, ZirkjDualSnapshot fill) {
  PrePass out;
  ZirkjDecoder pass(jpeg), plain(jpeg), full(jpeg);
  EXPECT_TRUE(openSkipping(pass) && openSkipping(plain) && full.parse() && full.setupScan());
  ZirkjJpegInfo* s = pass.info();
  const uint32_t total = s->mcuRows * s->mcusPerRow;
  out.records.assign(total, fill);
  out.mcusPerRow = s->mcusPerRow;
  out.blocks = s->blocksInMcu;
  s->dualSnapshotsB = out.records.data();
  s->dualSelector = 1;
  s->dualCapacity = total;
  Blocks b;
  uint32_t index = 0;
  eachMcu(s, [&](uint32_t row, uint32_t col) {
    ++index;
    EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, row), index < total ? 1 : 0);
    EXPECT_EQ(s->dualCount, index);
    plain.info()->mcuRow = full.info()->mcuRow = row;
    plain.info()->mcuCol = full.info()->mcuCol = col;
    EXPECT_EQ(ZIRKJ_SkipMcu(plain.info()), 1);
    out.bitAfter.push_back(bitPosition(plain.info()));
    out.heldAfter.push_back(plain.info()->entropy->bitBuffer);
    int32_t before[4];
    std::memcpy(before, full.info()->entropy->lastDc, sizeof before);
    b.clear();
    EXPECT_EQ(ZIRKJ_DecodeMcu(full.info(), b.p), 1);
    std::vector<int16_t> d;
    for (uint32_t k = 0; k < s->blocksInMcu; ++k) {
      int32_t& p = before[s->mcuMembership[k] & 3];
      d.push_back(static_cast<int16_t>(b.b[k][0] - p));
      p = b.b[k][0];
    }
    out.diffs.push_back(d);
  });
  // Full: one more call writes nothing.
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, 0), 0);
  EXPECT_EQ(s->dualCount, total);
  return out;
}

TEST_P(DualPlain, PrePassRecordsTheReaderAfterEveryMcu) {
  ZirkjDualSnapshot fill;
  std::memset(&fill, 0, sizeof fill);
  fill.restartsToGo = 0x1234;
  for (int16_t& d : fill.dcDiff) d = 0x5A5A;
  const PrePass p = runPrePass(make(GetParam()), fill);
  for (size_t i = 0; i < p.records.size(); ++i) {
    const ZirkjDualSnapshot& r = p.records[i];
    ASSERT_EQ(recordBitPosition(r), p.bitAfter[i]) << "record " << i;
    ASSERT_TRUE(sameHeld(r.bitBuffer, p.heldAfter[i], storedBits(r.bitsLeft)));
    ASSERT_EQ(r.flags, ZIRKJ_SNAP_NO_RESTART | ZIRKJ_SNAP_COMPLETE);
    ASSERT_EQ(r.run, 0u);
    ASSERT_EQ(r.restartsToGo, 0x1234);  // the caller's field
    for (uint32_t k = 0; k < p.blocks; ++k) ASSERT_EQ(r.dcDiff[k], p.diffs[i][k]) << "record " << i << " block " << k;
    for (uint32_t k = p.blocks; k < ZIRKJ_MAX_BLOCKS_IN_MCU; ++k) ASSERT_EQ(r.dcDiff[k], 0x5A5A);
  }
}

// The array is never written past its capacity: records in a guarded buffer of exactly three.
TEST(DualPrePass, StopsAtCapacity) {
  const Bytes jpeg = make(kPlainImages[0]);
  ZirkjDecoder d(jpeg);
  ASSERT_TRUE(openSkipping(d));
  GuardedBuffer records(3 * sizeof(ZirkjDualSnapshot));
  ZirkjJpegInfo* s = d.info();
  s->dualSnapshotsA = reinterpret_cast<ZirkjDualSnapshot*>(records.data());
  s->dualSelector = 0;
  s->dualCapacity = 3;
  const int32_t want[] = {1, 1, 0, 0, 0};
  for (int call = 0; call < 5; ++call) {
    s->mcuCol = static_cast<uint32_t>(call);
    EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, 0), want[call]) << "call " << call;
  }
  EXPECT_EQ(s->dualCount, 3u);
  // No array, or one that is not selected, is refused.
  s->dualCount = 0;
  s->dualSelector = 1;
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, 0), 0);
  s->dualSelector = 7;
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, 0), 0);
  EXPECT_EQ(s->dualCount, 0u);
}

TEST(DualPrePass, InsufficientDataRecordsTheStateOnly) {
  const Bytes jpeg = make(kPlainImages[0]);
  ZirkjDecoder d(jpeg);
  ASSERT_TRUE(openSkipping(d));
  ZirkjJpegInfo* s = d.info();
  ZirkjDualSnapshot r[2];
  std::memset(r, 0, sizeof r);
  for (int16_t& v : r[0].dcDiff) v = 0x5A5A;
  s->dualSnapshotsA = r;
  s->dualCapacity = 2;
  s->entropy->insufficientData = 1;
  const int64_t before = bitPosition(s);
  const int32_t restarts = s->entropy->restartsToGo;
  EXPECT_EQ(ZIRKJ_DecodeMcuDualDecodeDC(s, nullptr, 1, 0), 1);
  EXPECT_EQ(r[0].flags, 7);
  for (int16_t v : r[0].dcDiff) EXPECT_EQ(v, 0x5A5A);
  EXPECT_EQ(bitPosition(s), before);
  EXPECT_EQ(s->entropy->restartsToGo, restarts - 1);
}

// The meeting-point search: a decoder running over the same data from the start stands, at MCU j,
// where the run-ahead pass stood after MCU j - 1.
struct SearchCase {
  const char* name;
  uint32_t step;
  int64_t countLessPerRow;  // records visible to the search: mcusPerRow + this (0: all)
  bool synced;
  uint32_t matchedRecord;   // with synced: the record that matched
};

const SearchCase kSearchCases[] = {
    {"all_records", 4, 0, true, 3},
    // i + mcusPerRow < n - 4 decides: with the match at record 3, n = mcusPerRow + 8 is enough.
    {"just_enough", 4, 8, true, 3},
    {"one_short", 4, 7, false, 0},
    // Two records: the bound goes negative and the search gives up (an unsigned bound would wrap).
    {"two_records", 1, -38, false, 0},
};

class DualSearch : public ::testing::TestWithParam<SearchCase> {};

TEST_P(DualSearch, FindsTheMatchingRecord) {
  const SearchCase& c = GetParam();
  const Bytes jpeg = make(kPlainImages[4]);  // 40 MCUs per row
  ZirkjDualSnapshot fill;
  std::memset(&fill, 0, sizeof fill);
  PrePass p = runPrePass(jpeg, fill);
  ASSERT_EQ(p.mcusPerRow, 40u);
  for (ZirkjMcuDecodeFunc eighthForm : {static_cast<ZirkjMcuDecodeFunc>(nullptr), ZIRKJ_DecodeMcu_8to1_dual}) {
    ZirkjDecoder d(jpeg), plain(jpeg);
    ASSERT_TRUE(openSkipping(d) && openSkipping(plain));
    ZirkjJpegInfo* s = d.info();
    s->dualSnapshotsA = p.records.data();
    s->dualCapacity = static_cast<uint32_t>(p.records.size());
    s->dualCount = c.countLessPerRow ? static_cast<uint32_t>(p.mcusPerRow + c.countLessPerRow)
                                     : static_cast<uint32_t>(p.records.size());
    s->snapshotStep = c.step;
    s->dualScanMode = 1;
    Blocks b;
    uint32_t index = 0, endedAt = UINT32_MAX;
    eachMcu(s, [&](uint32_t row, uint32_t col) {
      plain.info()->mcuRow = row;
      plain.info()->mcuCol = col;
      ASSERT_EQ(ZIRKJ_SkipMcu(plain.info()), 1);
      b.clear();
      ASSERT_EQ(eighthForm ? eighthForm(s, b.p) : ZIRKJ_DecodeMcu_skip_dual(s), 1);
      if (s->dualScanMode == 0 && endedAt == UINT32_MAX) endedAt = index;
      ++index;
      // Searching never moves the reader.
      ASSERT_EQ(bitPosition(s), bitPosition(plain.info()));
    });
    EXPECT_EQ(s->dualScanMode, 0);
    EXPECT_EQ(s->dualSynced, c.synced ? 1 : 0);
    if (c.synced) {
      EXPECT_EQ(endedAt, c.matchedRecord + 1);
      EXPECT_EQ(s->dualSearchIndex, c.matchedRecord + 2);
      EXPECT_EQ(s->dualRestartDelta, 0 - p.records[c.matchedRecord].restartsToGo - int32_t(c.matchedRecord) - 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DualSearch, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A start record in a later window: no result until the reader reaches that window, then the
// match there.
TEST(DualSearchWindows, WaitsForTheStartRecordsWindow) {
  const Bytes jpeg = make(kPlainImages[4]);
  ZirkjDualSnapshot fill;
  std::memset(&fill, 0, sizeof fill);
  PrePass p = runPrePass(jpeg, fill);
  uint32_t start = 0;
  while (start < p.records.size() && p.records[start].streamPosition == p.records[0].streamPosition) ++start;
  ASSERT_LT(start + 200, p.records.size()) << "the image spans several windows";
  start += 3;
  ZirkjDecoder d(jpeg);
  ASSERT_TRUE(openSkipping(d));
  ZirkjJpegInfo* s = d.info();
  s->dualSnapshotsA = p.records.data();
  s->dualCapacity = s->dualCount = static_cast<uint32_t>(p.records.size());
  s->dualSearchIndex = start;
  s->snapshotStep = 1;
  s->dualScanMode = 1;
  uint32_t index = 0;
  eachMcu(s, [&](uint32_t, uint32_t) {
    if (s->dualScanMode == 1 && s->stream->position < p.records[start].streamPosition) {
      EXPECT_EQ(s->dualSearchIndex, start);
    }
    ASSERT_EQ(ZIRKJ_DecodeMcu_skip_dual(s), 1);
    ++index;
    if (index <= start) {
      EXPECT_EQ(s->dualScanMode, 1) << "MCU " << index;
    }
  });
  EXPECT_EQ(s->dualSynced, 1);
  EXPECT_EQ(s->dualSearchIndex, start + 2);
}

// Records of another image never match; the decode goes on unchanged.
TEST(DualSearchWindows, ForeignRecordsNeverMatch) {
  const Bytes jpeg = make(kPlainImages[4]);
  Image other = kPlainImages[4];
  other.options.quality = 80;
  ZirkjDualSnapshot fill;
  std::memset(&fill, 0, sizeof fill);
  PrePass p = runPrePass(make(other), fill);
  ZirkjDecoder d(jpeg), plain(jpeg);
  ASSERT_TRUE(openSkipping(d) && openSkipping(plain));
  ZirkjJpegInfo* s = d.info();
  s->dualSnapshotsA = p.records.data();
  s->dualCapacity = s->dualCount = static_cast<uint32_t>(p.records.size());
  s->snapshotStep = 2;
  s->dualScanMode = 1;
  eachMcu(s, [&](uint32_t row, uint32_t col) {
    plain.info()->mcuRow = row;
    plain.info()->mcuCol = col;
    ASSERT_EQ(ZIRKJ_SkipMcu(plain.info()), 1);
    ASSERT_EQ(ZIRKJ_DecodeMcu_skip_dual(s), 1);
    ASSERT_EQ(bitPosition(s), bitPosition(plain.info()));
  });
  EXPECT_EQ(s->dualSynced, 0);
  EXPECT_LE(s->dualSearchIndex, s->dualCount);
}

// Every decoder of the family over one state, records and ratio tables in guarded buffers.
struct Family {
  ZirkjDecoder decoder;
  GuardedBuffer records;
  GuardedBuffer ratio;
  explicit Family(const uint8_t* data, size_t size)
      : decoder(data, size), records(64 * sizeof(ZirkjDualSnapshot)), ratio(64 * sizeof(int32_t)) {}
};

// Calls every decoder kind over every MCU of data (even after failures, as a caller may retry);
// every result is 0 or 1 and nothing reads or writes outside the buffers.
void runFamily(const uint8_t* data, size_t size, int kind) {
  Family f(data, size);
  if (!openSkipping(f.decoder)) return;
  ZirkjJpegInfo* s = f.decoder.info();
  s->dualSnapshotsA = reinterpret_cast<ZirkjDualSnapshot*>(f.records.data());
  s->dualCapacity = 64;
  auto* ratio = reinterpret_cast<int32_t*>(f.ratio.data());
  for (int k = 0; k < 64; ++k) ratio[k] = 8192 - 64 * k;
  for (uint32_t b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) s->entropy->quantRatioOfBlock[b] = ratio;
  s->snapshotStep = 1;
  // For the search: a run-ahead pass over the same data, one MCU ahead.
  ZirkjDecoder ahead(data, size);
  ZirkjJpegInfo* a = kind == 2 && openSkipping(ahead) ? ahead.info() : nullptr;
  if (a) {
    a->dualSnapshotsA = s->dualSnapshotsA;
    a->dualCapacity = 64;
    s->dualScanMode = 1;
  }
  Blocks blocks;
  eachMcu(s, [&](uint32_t row, uint32_t col) {
    blocks.clear();
    int32_t r = 0;
    switch (kind) {
      case 0:
        if (s->dualCount >= 64) s->dualCount = 0;
        r = ZIRKJ_DecodeMcuDualDecodeDC(s, blocks.p, 1, row);
        break;
      case 1: r = ZIRKJ_SkipMcuDual(s); break;
      case 2:
        if (a) {
          a->mcuRow = row;
          a->mcuCol = col;
          ASSERT_TRUE(ZIRKJ_DecodeMcuDualDecodeDC(a, nullptr, 1, row) <= 1);
          s->dualCount = a->dualCount;
        }
        r = ZIRKJ_DecodeMcu_skip_dual(s);
        ASSERT_LE(s->dualSearchIndex, s->dualCount + 2);
        break;
      case 3: r = ZIRKJ_DecodeMcu_8to1_dual(s, blocks.p); break;
      case 4: r = ZIRKJ_DecodeMcu_1to1_dual(s, blocks.p); break;
      default: r = ZIRKJ_FastDecodeMcu(s, blocks.p); break;
    }
    ASSERT_TRUE(r == 0 || r == 1);
    ASSERT_LE(s->dualCount, s->dualCapacity);
  });
}

constexpr int kKinds = 6;

TEST(DualDamage, EveryPrefixOfASmallFile) {
  for (const Image& image : {Image{"ycc420", 48, 32, sampledOptions(3, 2, 2)}, Image{"restarts", 48, 32, sampledOptions(3, 2, 1, 2)}}) {
    const Bytes jpeg = make(image);
    const size_t start = scanDataStart(jpeg);
    ASSERT_GT(start, 0u);
    for (size_t size = start; size <= jpeg.size(); ++size) {
      GuardedBuffer prefix(jpeg.data(), size);
      for (int kind = 0; kind < kKinds; ++kind) {
        runFamily(prefix.data(), size, kind);
        if (::testing::Test::HasFatalFailure()) FAIL() << image.name << " prefix " << size << " kind " << kind;
      }
    }
  }
}

TEST(DualDamage, BitFlipsStayInBounds) {
  for (const Image& image : {Image{"ycc420", 96, 64, sampledOptions(3, 2, 2, 0, 95)}, Image{"restarts", 96, 64, sampledOptions(3, 2, 2, 3, 95)}}) {
    const Bytes jpeg = make(image);
    for (uint32_t seed = 1; seed <= 40; ++seed) {
      const Bytes damaged = damagedEntropyData(jpeg, seed, 1 + static_cast<int>(seed % 8));
      GuardedBuffer data(damaged.data(), damaged.size());
      for (int kind = 0; kind < kKinds; ++kind) {
        runFamily(data.data(), damaged.size(), kind);
        if (::testing::Test::HasFatalFailure()) FAIL() << image.name << " seed " << seed << " kind " << kind;
      }
    }
  }
}

// ---- Rescaling by the quantizer ratio table ----------------------------------------------------

constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int32_t towardZero(int64_t product) { return static_cast<int32_t>(product / 8192); }

struct RatioCase {
  const char* name;
  int32_t (*ratio)(int k);
};

const RatioCase kRatios[] = {
    {"identity", [](int) { return 8192; }},
    {"half", [](int) { return 4096; }},
    {"falling", [](int k) { return 8192 - 100 * k; }},
    {"doubling_low", [](int k) { return k < 10 ? 16384 : 3000; }},
};

class FastDecode : public ::testing::TestWithParam<RatioCase> {};

// Every AC value becomes ratio[k] x v / 8192, rounded toward zero, and those that become 0 are
// not stored; the last zig-zag index is that of the last one stored.
TEST_P(FastDecode, RescalesEveryAcValue) {
  const Bytes jpeg = make(Image{"ycc420", 97, 75, sampledOptions(3, 2, 2, 0, 95)});
  JpegCoefficients want;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
  int32_t ratio[64];
  for (int k = 0; k < 64; ++k) ratio[k] = GetParam().ratio(k);
  for (ComponentCoefficients& c : want.components)
    for (size_t b = 0; b < c.coef.size() / 64; ++b)
      for (int k = 1; k < 64; ++k) {
        int16_t& v = c.coef[b * 64 + kZigzag[k]];
        v = static_cast<int16_t>(towardZero(int64_t{ratio[k]} * v));
      }
  ZirkjDecoder d(jpeg);
  ASSERT_TRUE(d.parse() && d.setupScan());
  for (uint32_t b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) d.info()->entropy->quantRatioOfBlock[b] = ratio;
  JpegCoefficients got = d.emptyResult();
  eachMcu(d.info(), [&](uint32_t row, uint32_t col) {
    ASSERT_TRUE(d.decodeOneWith(ZIRKJ_FastDecodeMcu, row, col, &got));
  });
  EXPECT_TRUE(coefficientsEqual(want, got));
}

INSTANTIATE_TEST_SUITE_P(Ratios, FastDecode, ::testing::ValuesIn(kRatios),
                         [](const auto& info) { return std::string(info.param.name); });

// Gray frames with small tables, written bit by bit. DC: 00 size 0, 01 size 1. AC: 00 EOB,
// 01 ZRL, 10 0x01, 1100 0x02, 1101 0xF1.
struct Scan {
  BitWriter bits;
  void dc0() { bits.put(0b00, 2); }
  void eob() { bits.put(0b00, 2); }
  void one(int bit) { bits.put(0b10, 2), bits.put(static_cast<uint32_t>(bit), 1); }
  void two(uint32_t value) { bits.put(0b1100, 4), bits.put(value, 2); }
  void run15(int bit) { bits.put(0b1101, 4), bits.put(static_cast<uint32_t>(bit), 1); }
};

Bytes crafted(int blocks, const Bytes& scan) {
  return grayJpeg(8 * blocks, 8, dhtPayload(0, 0, {0, 2}, {0, 1}),
                  dhtPayload(1, 0, {0, 3, 0, 2}, {0x00, 0xF0, 0x01, 0x02, 0xF1}), scan);
}

TEST(FastDecodeCrafted, HalvesAndDropsSmallValues) {
  Scan s;
  // Block 0: 3, -3, 1, -1 at positions 1 to 4.
  s.dc0(), s.two(3), s.two(0), s.one(1), s.one(0), s.eob();
  // Block 1: a damaged run from 60 points to 75, past the block; the ratio table has 64 entries.
  s.dc0();
  for (int k = 1; k <= 59; ++k) s.two(3);
  s.run15(1);
  // Block 2 shows the reader kept its place.
  s.dc0(), s.two(3), s.eob();
  const Bytes jpeg = crafted(3, s.bits.finish());
  ZirkjDecoder d(jpeg);
  ASSERT_TRUE(d.parse() && d.setupScan());
  GuardedBuffer table(64 * sizeof(int32_t));
  auto* ratio = reinterpret_cast<int32_t*>(table.data());
  for (int k = 0; k < 64; ++k) ratio[k] = 4096;
  d.info()->entropy->quantRatioOfBlock[0] = ratio;
  JpegCoefficients got = d.emptyResult();
  std::vector<uint32_t> last;
  for (uint32_t col = 0; col < 3; ++col) {
    ASSERT_TRUE(d.decodeOneWith(ZIRKJ_FastDecodeMcu, 0, col, &got));
    last.push_back(d.info()->lastZigzag[0]);
  }
  const ComponentCoefficients& c = got.components[0];
  EXPECT_EQ(c.block(0, 0)[kZigzag[1]], 1);
  EXPECT_EQ(c.block(0, 0)[kZigzag[2]], -1);
  EXPECT_EQ(c.block(0, 0)[kZigzag[3]], 0);
  EXPECT_EQ(c.block(0, 0)[kZigzag[4]], 0);
  EXPECT_EQ(last[0], 2u);
  EXPECT_EQ(c.block(0, 1)[63], 0);  // the run's value 1, halved, is dropped
  EXPECT_EQ(c.block(0, 1)[kZigzag[59]], 1);
  EXPECT_EQ(last[1], 59u);
  EXPECT_EQ(c.block(0, 2)[kZigzag[1]], 1);
  EXPECT_EQ(last[2], 1u);
  // A block without a ratio table is refused.
  d.info()->entropy->quantRatioOfBlock[0] = nullptr;
  Blocks b;
  d.info()->mcuCol = 0;
  EXPECT_EQ(ZIRKJ_FastDecodeMcu(d.info(), b.p), 0);
}

}  // namespace
}  // namespace dztest
