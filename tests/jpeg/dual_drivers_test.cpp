// The row drivers of the two-decoder scheme, a whole iMCU row per call: without skipping they
// write what the plain decode writes; skipped rows leave the output alone and keep the reader in
// step, so rows decoded after them come out right. The row skipper alone, over good and cut data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_region.h"
#include "jpeg/decode_helpers.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_craft.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

using Bytes = std::vector<uint8_t>;

struct DriverCase : MadeJpeg {
  uint32_t divisor;  // the requested size is the image's divided by this, rounded up
};

const DriverCase kCases[] = {
    {{"full_420", 97, 75, sampledOptions(3, 2, 2)}, 1},
    {{"full_422", 97, 75, sampledOptions(3, 2, 1)}, 1},
    {{"full_444", 64, 40, sampledOptions(3, 1, 1)}, 1},
    {{"full_gray", 97, 75, sampledOptions(1, 1, 1)}, 1},
    {{"full_420_restarts", 97, 75, sampledOptions(3, 2, 2, 3)}, 1},
    {{"half_420", 97, 75, sampledOptions(3, 2, 2)}, 2},
    {{"quarter_422", 97, 75, sampledOptions(3, 2, 1)}, 4},
    {{"eighth_420", 200, 120, sampledOptions(3, 2, 2)}, 8},
};

Bytes make(const DriverCase& c) { return makeJpeg(c); }

struct DriveResult {
  int32_t last = 0;
  uint32_t calls = 0;
  bool countsReset = true;
};

// Calls the case's driver until the rows end, skipping the iMCU rows skip(row) names.
template <class Skip>
DriveResult drive(ZirkjJpegInfo* info, bool resize, Skip skip) {
  DriveResult r;
  for (uint32_t row = 0; r.calls < 1000 && info->outputRowsDone < info->decodedRows; ++row) {
    uint32_t count = 7;
    const int32_t s = skip(row) ? 1 : 0;
    r.last = resize ? ZIRKJ_ProcessDataMCU_resize(info, nullptr, &count, 1, s) : ZIRKJ_ProcessMCU(info, nullptr, &count, 1, s);
    ++r.calls;
    r.countsReset &= count == 0;
    if (r.last == ZIRKJ_FAIL || r.last == ZIRKJ_LAST_ROW) break;
  }
  return r;
}

// The case decoded into a guarded buffer through the whole-row drivers, beside the plain decode
// of the same request.
struct RowRun {
  const DriverCase& c;
  const Bytes jpeg;
  const uint32_t w, h;
  const Decoded want;
  GuardedBuffer out;
  ZirkjDecoder d;
  bool ready;
  explicit RowRun(const DriverCase& dc)
      : c(dc),
        jpeg(make(dc)),
        w((dc.width + dc.divisor - 1) / dc.divisor),
        h((dc.height + dc.divisor - 1) / dc.divisor),
        want(decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h)),
        out(static_cast<size_t>(outputBytes(ZIRK_FMT_RGBA, w, h)), 0xA5),
        d(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES) {
    ready = want.ok == 1 && d.initialize(dc.width, dc.height, out.data(), w, h);
  }
  template <class Skip>
  DriveResult run(Skip skip) {
    return drive(d.info(), c.divisor != 1, skip);
  }
  size_t stride() const { return size_t{w} * 4; }
  size_t rowsPerImcu() { return d.info()->mcuHeightPx / d.info()->scaleDenom; }
  // Rows [from, to) as the plain decode wrote them; rows [from, to) not written at all.
  ::testing::AssertionResult rowsEqual(size_t from, size_t to) const {
    for (size_t y = from; y < to; ++y)
      if (std::memcmp(out.data() + y * stride(), want.bytes.data() + y * stride(), stride()) != 0)
        return ::testing::AssertionFailure() << "row " << y << " differs";
    return ::testing::AssertionSuccess();
  }
  ::testing::AssertionResult untouched(size_t from, size_t to) const {
    for (size_t i = from * stride(); i < to * stride(); ++i)
      if (out.data()[i] != 0xA5) return ::testing::AssertionFailure() << "byte " << i << " written";
    return ::testing::AssertionSuccess();
  }
};

class DualDrivers : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DualDrivers, WholeRowsEqualThePlainDecode) {
  RowRun t(GetParam());
  ASSERT_TRUE(t.ready);
  const DriveResult r = t.run([](uint32_t) { return false; });
  EXPECT_NE(r.last, ZIRKJ_FAIL);
  EXPECT_TRUE(r.countsReset);
  // One call per iMCU row.
  EXPECT_LE(r.calls, t.d.info()->imcuRows + 1);
  EXPECT_TRUE(t.rowsEqual(0, t.h));
}

TEST_P(DualDrivers, SkippedRowsLeaveTheOutputAlone) {
  RowRun t(GetParam());
  ASSERT_TRUE(t.ready);
  const DriveResult r = t.run([](uint32_t) { return true; });
  EXPECT_NE(r.last, ZIRKJ_FAIL);
  EXPECT_GE(t.d.info()->outputRowsDone, t.d.info()->decodedRows);
  EXPECT_TRUE(t.untouched(0, t.h));
}

// Rows passed over keep the predictors and the reader exact: the rows decoded after them are the
// plain decode's, and nothing of the skipped rows is written (the row group held back from the
// last of them neither: its samples were never decoded).
TEST_P(DualDrivers, RowsAfterSkippedOnesComeOutRight) {
  RowRun t(GetParam());
  ASSERT_TRUE(t.ready);
  const uint32_t skipped = t.d.info()->imcuRows / 2;
  ASSERT_GT(skipped, 0u);
  const DriveResult r = t.run([&](uint32_t row) { return row < skipped; });
  EXPECT_NE(r.last, ZIRKJ_FAIL);
  if (t.c.options.restartMcus) {
    // The skipper has no restart step: the first marker it meets ends the data for the rest.
    EXPECT_EQ(t.d.info()->entropy->insufficientData, 1);
    return;
  }
  const size_t from = skipped * t.rowsPerImcu();
  ASSERT_LT(from, t.h);
  EXPECT_TRUE(t.rowsEqual(from, t.h));
  EXPECT_TRUE(t.untouched(0, from));
}

// The other way round: a decoded row is written whole, the rows its pass held back included,
// even when the row after it is only passed over.
TEST_P(DualDrivers, RowsBeforeSkippedOnesAreWrittenWhole) {
  RowRun t(GetParam());
  ASSERT_TRUE(t.ready);
  const uint32_t decoded = (t.d.info()->imcuRows + 1) / 2;
  const DriveResult r = t.run([&](uint32_t row) { return row >= decoded; });
  EXPECT_NE(r.last, ZIRKJ_FAIL);
  const size_t to = std::min<size_t>(decoded * t.rowsPerImcu(), t.h);
  EXPECT_TRUE(t.rowsEqual(0, to));
  EXPECT_TRUE(t.untouched(to, t.h));
}

INSTANTIATE_TEST_SUITE_P(Cases, DualDrivers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

int64_t bitPosition(ZirkjJpegInfo* s) {
  return (int64_t{s->stream->position} - s->cursor->available) * 8 - s->entropy->bitsLeft;
}

// The row skipper passes every MCU of each iMCU row, as the plain skipping decoder does.
TEST(DualSkipRows, PassesEveryMcuOfEachRow) {
  for (const DriverCase& c : {kCases[0], kCases[2], kCases[3]}) {
    const Bytes jpeg = make(c);
    ZirkjDecoder d(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES), plain(jpeg);
    ASSERT_TRUE(d.initialize(c.width, c.height));
    ASSERT_TRUE(plain.parse());
    plain.info()->scaleMode = ZIRKJ_SCALE_HALF;
    ASSERT_TRUE(plain.setupScan());
    ZirkjJpegInfo* s = d.info();
    const uint32_t rows = s->imcuRows;
    for (uint32_t row = 0; row < rows; ++row) {
      const int32_t status = ZIRKJ_SkipSingleiMcu(s);
      ASSERT_EQ(status, row + 1 == rows ? ZIRKJ_LAST_ROW : ZIRKJ_ROW_DONE) << c.name << " row " << row;
      ZirkjJpegInfo* p = plain.info();
      for (uint32_t col = 0; col < p->mcusPerRow; ++col) {
        p->mcuRow = row;
        p->mcuCol = col;
        ASSERT_EQ(ZIRKJ_SkipMcu(p), 1);
      }
      ASSERT_EQ(bitPosition(s), bitPosition(p)) << c.name << " row " << row;
      ASSERT_EQ(std::memcmp(s->entropy->lastDc, p->entropy->lastDc, sizeof p->entropy->lastDc), 0);
    }
    EXPECT_EQ(s->imcuRowIn, rows);
    EXPECT_EQ(ZIRKJ_SkipSingleiMcu(s), ZIRKJ_LAST_ROW);
  }
}

// Cut data: early in the image the skipper stops with the resume point stored; within the last
// 15 rows it ends the image.
TEST(DualSkipRows, CutDataStopsOrEnds) {
  const DriverCase c{{"tall", 64, 200, sampledOptions(3, 2, 2)}, 1};
  const Bytes jpeg = make(c);
  const size_t start = scanDataStart(jpeg);
  struct Cut {
    size_t keep;  // entropy bytes kept
    int32_t want;
  };
  for (const Cut cut : {Cut{40, ZIRKJ_DATA_END}, Cut{jpeg.size() - start - 6, ZIRKJ_LAST_ROW}}) {
    const Bytes cutJpeg(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(start + cut.keep));
    GuardedBuffer data(cutJpeg.data(), cutJpeg.size());
    ZirkjDecoder d(data.data(), data.size());
    d.context()->options = ZIRK_OPT_SKIP_TABLES;
    ASSERT_TRUE(d.initialize(c.width, c.height));
    ZirkjJpegInfo* s = d.info();
    int32_t status = ZIRKJ_ROW_DONE;
    for (uint32_t row = 0; row <= s->imcuRows && status == ZIRKJ_ROW_DONE; ++row) {
      // The row decoders count output rows; here nothing is written, so they are counted by hand.
      status = ZIRKJ_SkipSingleiMcu(s);
      s->outputRowsDone = static_cast<uint16_t>(s->outputRowsDone + s->mcuHeightPx);
    }
    EXPECT_EQ(status, cut.want) << "kept " << cut.keep;
    if (cut.want == ZIRKJ_DATA_END) {
      EXPECT_LT(s->coefController->resumeMcuCol, s->mcusPerRow);
      EXPECT_LT(s->coefController->resumeMcuRow, s->coefController->mcuRowsInImcu);
    }
  }
}

}  // namespace
}  // namespace dztest

namespace dztest {
namespace {

// The indexing step's modes: 0 the snapshot index, 1 the run-ahead records (which needs a
// non-zero argument); anything else is refused before a bit is read.
TEST(DualIndexingModes, RunAheadModeNeedsItsArgument) {
  const DriverCase c = kCases[0];
  const Bytes jpeg = make(c);
  ZirkjDecoder d(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES);
  ASSERT_TRUE(d.initialize(c.width, c.height));
  ZirkjJpegInfo* s = d.info();
  std::vector<ZirkjDualSnapshot> records(size_t{s->mcusPerRow} * s->mcuRows);
  s->dualSnapshotsA = records.data();
  s->dualCapacity = static_cast<uint32_t>(records.size());
  const int64_t start = bitPosition(s);
  EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScan(s, nullptr, 0, 1), ZIRKJ_FAIL);
  EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScan(s, nullptr, 1, 2), ZIRKJ_FAIL);
  EXPECT_EQ(bitPosition(s), start);
  EXPECT_EQ(s->dualCount, 0u);
  EXPECT_EQ(ZIRKJ_RegionDecodeSingleiMcuScan(s, nullptr, 1, 1), ZIRKJ_ROW_DONE);
  EXPECT_EQ(s->dualCount, s->mcusPerRow);
}

}  // namespace
}  // namespace dztest
