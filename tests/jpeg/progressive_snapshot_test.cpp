// The progressive snapshot index: the indexing forms write an entry every snapshot step, the
// region forms on a state that borrows the index resume any scan at any snapshot column and go on
// exactly as a decode from the scan's start, and both stay inside the index whatever they are
// asked for.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_region.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_prog_harness.h"

namespace {

using namespace dztest;  // the harness, the oracle and the picture makers
using Bytes = std::vector<uint8_t>;

Bytes picture(int width, int height, int components, int h, int v, int restartMcus, std::vector<JpegScan> scans = {}) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  o.quality = 80;
  o.restartMcus = restartMcus;
  o.progressive = scans.empty();
  o.scans = std::move(scans);
  return dztest::makeJpeg(dztest::makePattern(width, height, components, 11), width, height, o);
}

// A script whose luma bands and refinements cross many blocks of long EOB runs.
std::vector<JpegScan> splitScript() {
  return {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 3, 0, 2},  {{0}, 4, 63, 0, 2}, {{1}, 1, 63, 0, 1},
          {{2}, 1, 63, 0, 0},       {{0, 1, 2}, 0, 0, 1, 0}, {{0}, 1, 10, 2, 1}, {{0}, 11, 63, 2, 1},
          {{1}, 1, 63, 1, 0},       {{0}, 1, 63, 1, 0}};
}

struct RegionCase {
  const char* name;
  int width, height, components, h, v, restartMcus;
  bool split;
};

class ProgressiveRegion : public ::testing::TestWithParam<RegionCase> {};

// Each scan resumed by a second state at the first, a middle and the last snapshot column of the
// first, a middle and the last MCU row: from there on every coefficient equals the full decode's.
TEST_P(ProgressiveRegion, ResumesEveryScanAtSnapshotColumns) {
  const RegionCase& c = GetParam();
  const Bytes jpeg = picture(c.width, c.height, c.components, c.h, c.v, c.restartMcus,
                             c.split ? splitScript() : std::vector<JpegScan>{});
  ProgressiveRun indexer(jpeg);
  ASSERT_TRUE(indexer.start());
  indexer.setMarking(true);
  JpegCoefficients all = indexer.emptyResult();
  std::vector<JpegCoefficients> after;
  ASSERT_TRUE(indexer.decodeAll(ProgDecoders::Scan, &all, &after));
  JpegCoefficients want;
  ASSERT_TRUE(dztest::readJpegCoefficients(jpeg, &want));
  ASSERT_TRUE(dztest::coefficientsEqual(want, all));

  const JpegCoefficients none = indexer.emptyResult();
  for (size_t s = 0; s < indexer.scanCount(); ++s) {
    ProgressiveRun region(jpeg);
    ASSERT_TRUE(region.start());
    ASSERT_TRUE(region.advanceTo(s));
    region.borrowIndex(indexer);
    const ZirkjJpegInfo* info = region.info();
    const uint32_t step = info->snapshotStep, rows = info->mcuRows, cols = info->mcusPerRow;
    const ZirkjMcuDecodeFunc resume = dztest::progressiveDecoder(info, ProgDecoders::Region);
    const ZirkjMcuDecodeFunc plain = dztest::progressiveDecoder(info, ProgDecoders::Plain);
    for (uint32_t row : {0u, rows / 2, rows - 1})
      for (uint32_t col : {0u, (cols / 2) / step * step, (cols - 1) / step * step}) {
        SCOPED_TRACE("scan " + std::to_string(s) + " row " + std::to_string(row) + " column " + std::to_string(col));
        JpegCoefficients got = s == 0 ? none : after[s - 1];
        JpegCoefficients expected = got;
        region.copyMcusFrom(after[s], &expected, row, col);
        ASSERT_TRUE(region.decodeFrom(resume, plain, row, col, &got));
        EXPECT_TRUE(dztest::coefficientsEqual(expected, got));
      }
  }
}

constexpr RegionCase kRegionCases[] = {
    {"Gray67x45", 67, 45, 1, 1, 1, 0, false},
    {"Yuv420_227x149", 227, 149, 3, 2, 2, 0, false},
    {"Yuv420_227x149Split", 227, 149, 3, 2, 2, 0, true},
    {"Yuv420_227x149SplitRestarts", 227, 149, 3, 2, 2, 6, true},
    {"Yuv444_131x40SplitRestarts", 131, 40, 3, 1, 1, 20, true},
    {"Yuv422_99x61Split", 99, 61, 3, 2, 1, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Files, ProgressiveRegion, ::testing::ValuesIn(kRegionCases),
                         [](const ::testing::TestParamInfo<RegionCase>& info) { return std::string(info.param.name); });

// A state positioned for scan s of the 227 x 149 4:2:0 file, with the index of an indexing pass.
struct Indexed {
  Bytes jpeg = picture(227, 149, 3, 2, 2, 0, splitScript());
  ProgressiveRun indexer{jpeg};
  ProgressiveRun region{jpeg};
  JpegCoefficients coefs;

  bool open(size_t scan) {
    if (!indexer.start()) return false;
    indexer.setMarking(true);
    coefs = indexer.emptyResult();
    if (!indexer.decodeAll(ProgDecoders::Scan, &coefs) || !region.start() || !region.advanceTo(scan)) return false;
    region.borrowIndex(indexer);
    return true;
  }
};

// The reader's whole state, to see that a refused restore changed nothing.
struct ReaderState {
  ZirkjEntropyState entropy;
  uint32_t eobRun, unreadMarker, position;
  const uint8_t* next;
  int32_t available;

  explicit ReaderState(const ZirkjJpegInfo* info)
      : entropy(*info->entropy),
        eobRun(info->eobRun),
        unreadMarker(info->unreadMarker),
        position(info->stream->position),
        next(info->cursor->window + info->cursor->index),
        available(info->cursor->available) {}
  bool operator==(const ReaderState& o) const {
    return std::memcmp(&entropy, &o.entropy, sizeof entropy) == 0 && eobRun == o.eobRun &&
           unreadMarker == o.unreadMarker && position == o.position && next == o.next && available == o.available;
  }
};

// A region form resumes only from an entry the indexing pass completed, inside the table; anything
// else fails the MCU with the reader as it was.
TEST(ProgressiveSnapshots, RegionFormsRefuseWhatTheIndexDoesNotHold) {
  Indexed x;
  ASSERT_TRUE(x.open(2));  // luma AC: two snapshot rows per iMCU row
  ZirkjJpegInfo* info = x.region.info();
  const ZirkjMcuDecodeFunc resume = dztest::progressiveDecoder(info, ProgDecoders::Region);
  ASSERT_EQ(resume, ZIRKJ_ProgDecodeMcu_ACRegion);
  ZirkjEntropySnapshot* entry = x.region.entry(5, 0);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->flags & ZIRKJ_SNAP_COMPLETE);
  JpegCoefficients got = x.region.emptyResult();
  ASSERT_EQ(x.region.decodeMcu(resume, 5, 0, &got), 1);

  using Spoil = void (*)(ZirkjJpegInfo*, ZirkjEntropySnapshot*);
  const struct {
    const char* what;
    Spoil spoil;
  } refusals[] = {
      {"an incomplete entry", [](ZirkjJpegInfo*, ZirkjEntropySnapshot* e) { e->flags &= ~ZIRKJ_SNAP_COMPLETE; }},
      {"an entry past the row",
       [](ZirkjJpegInfo* i, ZirkjEntropySnapshot*) {
         i->mcuCol = (i->mcusPerRow + i->snapshotStep) / i->snapshotStep * i->snapshotStep;
       }},
      {"a row past the iMCU rows", [](ZirkjJpegInfo* i, ZirkjEntropySnapshot*) { i->mcuRow = i->imcuRows; }},
      {"a table number past the index", [](ZirkjJpegInfo* i, ZirkjEntropySnapshot*) { i->currentScan = ZIRKJ_MAX_SCANS; }},
      {"no table", [](ZirkjJpegInfo* i, ZirkjEntropySnapshot*) { i->scanEntropyIndex[i->currentScan] = nullptr; }},
  };
  for (const auto& r : refusals) {
    SCOPED_TRACE(r.what);
    const ZirkjEntropySnapshot kept = *entry;
    x.region.position(5, 0);
    const uint32_t table = info->currentScan;
    ZirkjEntropySnapshot** const tablePointer = info->scanEntropyIndex[table];
    r.spoil(info, entry);
    alignas(16) ZirkjCoefBlock block = {};
    ZirkjCoefBlock* pointers[1] = {&block};
    const ReaderState before(info);
    EXPECT_EQ(resume(info, pointers), 0);
    EXPECT_TRUE(ReaderState(info) == before);
    info->scanEntropyIndex[table] = tablePointer;
    *entry = kept;
  }
}

// An entry the indexing pass never reached (a fresh table, all zero) is no reader state either.
TEST(ProgressiveSnapshots, RegionFormsRefuseANeverWrittenTable) {
  const Bytes jpeg = picture(67, 45, 1, 1, 1, 0);
  ProgressiveRun run(jpeg);
  ASSERT_TRUE(run.start());
  ZirkjJpegInfo* info = run.info();
  run.position(0, 0);
  info->scanEntropyIndex[0] = _createEntropyState(info);
  ASSERT_NE(info->scanEntropyIndex[0], nullptr);
  JpegCoefficients got = run.emptyResult();
  EXPECT_EQ(run.decodeMcu(ZIRKJ_ProgDecodeMcu_DCRegion, 0, 0, &got), 0);
  EXPECT_EQ(run.decodeMcu(ZIRKJ_ProgDecodeMcu_DC, 0, 0, &got), 1);
}

// The indexing forms make a table per number on first use, shaped by the scan, write entries at
// snapshot columns only, and write nothing outside the table: a row or entry beyond it decodes the
// MCU without an entry, a table number beyond the index fails the MCU with nothing made.
TEST(ProgressiveSnapshots, IndexingFormsStayInsideTheIndex) {
  const Bytes jpeg = picture(200, 40, 3, 2, 2, 4);  // 13 MCUs per row, snapshot step 4
  ProgressiveRun run(jpeg);
  ASSERT_TRUE(run.start());
  ZirkjJpegInfo* info = run.info();
  ASSERT_EQ(info->snapshotStep, 4u);
  JpegCoefficients got = run.emptyResult();
  EXPECT_EQ(info->scanEntropyIndex[0], nullptr);
  for (uint32_t col = 0; col < 6; ++col) ASSERT_EQ(run.decodeMcu(ZIRKJ_ProgDecodeMcu_DCScan, 0, col, &got), 1);
  ZirkjEntropySnapshot** table = info->scanEntropyIndex[0];
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(info->scanIndexRows[0], info->imcuRows);  // a table is addressed by iMCU row
  EXPECT_EQ(info->snapshotsPerRow, (13u + 4u) / 4u);
  // Entries 0 and 1 (columns 0 and 4) hold the reader state; column 4 started at byte offset
  // stream position - bytes left, after the first four MCUs' bits.
  EXPECT_NE(table[0][0].streamPosition, 0u);
  EXPECT_NE(table[0][1].streamPosition, 0u);
  EXPECT_EQ(table[0][2].streamPosition, 0u);
  EXPECT_EQ(table[0][1].restartsToGo, 0u);  // the interval of 4 ends just before column 4
  const size_t rowBytes = info->snapshotsPerRow * sizeof(ZirkjEntropySnapshot);
  std::vector<uint8_t> rows(rowBytes * info->scanIndexRows[0]);
  for (uint32_t r = 0; r < info->scanIndexRows[0]; ++r) std::memcpy(&rows[r * rowBytes], table[r], rowBytes);

  const auto unchanged = [&] {
    for (uint32_t r = 0; r < info->scanIndexRows[0]; ++r)
      if (std::memcmp(&rows[r * rowBytes], table[r], rowBytes) != 0) return false;
    return true;
  };
  alignas(16) ZirkjCoefBlock blocks[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
  ZirkjCoefBlock* pointers[ZIRKJ_MAX_BLOCKS_IN_MCU];
  for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) pointers[b] = &blocks[b];
  info->currentScan = 0;
  info->mcuRow = info->imcuRows;  // past the rows the drivers use
  info->mcuCol = 0;
  EXPECT_EQ(ZIRKJ_ProgDecodeMcu_DCScan(info, pointers), 1);
  info->mcuRow = info->scanIndexRows[0] + 7;  // past the table
  EXPECT_EQ(ZIRKJ_ProgDecodeMcu_DCScan(info, pointers), 1);
  info->mcuRow = 1;
  info->mcuCol = info->snapshotsPerRow * 4;  // the entry after the row's last
  EXPECT_EQ(ZIRKJ_ProgDecodeMcu_DCScan(info, pointers), 1);
  EXPECT_TRUE(unchanged());

  for (uint32_t t : {uint32_t{ZIRKJ_MAX_SCANS}, uint32_t{ZIRKJ_MAX_SCANS} + 29, 0xFFFFFFFFu}) {
    info->currentScan = t;
    info->mcuCol = 0;
    EXPECT_EQ(ZIRKJ_ProgDecodeMcu_DCScan(info, pointers), 0);
    EXPECT_EQ(ZIRKJ_ProgDecodeMcuRefine_ACScan(info, pointers), 0);
    EXPECT_EQ(_createEntropyState(info), nullptr);
  }
  for (uint32_t t = 1; t < ZIRKJ_MAX_SCANS; ++t) EXPECT_EQ(info->scanEntropyIndex[t], nullptr);
}

// Thirty luma scans of a 4:2:0 frame would need 60 tables: indexing fails at the first scan row
// beyond the 30 the index holds, after filling every one of them.
TEST(ProgressiveSnapshots, MoreScanRowsThanTablesFailCleanly) {
  std::vector<JpegScan> script{{{0, 1, 2}, 0, 0, 0, 0}};
  for (int k = 1; k <= 16; ++k) script.push_back({{0}, k, k == 16 ? 63 : k, 0, 0});
  script.push_back({{1}, 1, 63, 0, 0});
  script.push_back({{2}, 1, 63, 0, 0});
  const Bytes jpeg = picture(64, 32, 3, 2, 2, 0, script);
  ProgressiveRun run(jpeg);
  ASSERT_TRUE(run.start());
  run.setMarking(true);
  JpegCoefficients got = run.emptyResult();
  EXPECT_FALSE(run.decodeAll(ProgDecoders::Scan, &got));
  EXPECT_EQ(run.scan(), 15u);  // 1 + 14 x 2 tables before it, its second row would be the 31st
  for (uint32_t t = 0; t < ZIRKJ_MAX_SCANS; ++t) EXPECT_NE(run.info()->scanEntropyIndex[t], nullptr) << t;
  // The plain forms, which need no index, decode the same file completely.
  ProgressiveRun plain(jpeg);
  ASSERT_TRUE(plain.start());
  JpegCoefficients all = plain.emptyResult(), want;
  ASSERT_TRUE(plain.decodeAll(ProgDecoders::Plain, &all));
  ASSERT_TRUE(dztest::readJpegCoefficients(jpeg, &want));
  EXPECT_TRUE(dztest::coefficientsEqual(want, all));
}

}  // namespace
