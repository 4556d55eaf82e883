// Region decoding at full precision per component: the first MCU of every region row resumes the
// entropy decoder from the snapshot the whole decode left, and the region equals the same rows and
// columns of the whole decode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_scaled.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_planes.h"
#include "support/zirkj_imcu_harness.h"

namespace dztest {
namespace {

int32_t onepass(ZirkjJpegInfo* info, uint8_t*** rows) { return ZIRKJ_DecompressOnepass(info, rows, 1); }
int32_t regionOnepass(ZirkjJpegInfo* info, uint8_t*** rows) { return ZIRKJ_RegionDecompressOnepass(info, rows, 1); }

TEST(RegionOnepass, EqualsTheWholeDecode) {
  struct Case {
    const char* name;
    int h, v, restartMcus;
    uint32_t mode;
  };
  for (const Case& c : {Case{"420 half", 2, 2, 0, 1}, Case{"420 half restarts", 2, 2, 4, 1},
                        Case{"444 quarter restarts", 1, 1, 5, 2}}) {
    SCOPED_TRACE(c.name);
    JpegMakeOptions o;
    o.hSamp = c.h;
    o.vSamp = c.v;
    o.restartMcus = c.restartMcus;
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(517, 203, 3, 3), 517, 203, o);
    PlaneImage lib;
    ASSERT_TRUE(decodeJpegPlanes(jpeg, 8 >> c.mode, &lib));
    ImcuPlan plan{c.mode, false, {}};
    for (const ComponentPlane& p : lib.planes) plan.blockSizes.push_back(p.blockWidth);

    ImcuDecoder dec(jpeg);
    ASSERT_TRUE(dec.prepare(plan));
    dec.decoder().attachIndex(c.restartMcus ? static_cast<uint32_t>(c.restartMcus) : 16);
    ASSERT_TRUE(dec.run(onepass));  // the whole decode writes the snapshots
    const PlaneImage all = dec.planes();

    ZirkDecInfo* ctx = dec.context();
    ctx->regionX = 97;
    ctx->regionWidth = 61;
    ctx->regionY = 33;
    ctx->regionHeight = 40;
    ZirkjJpegInfo* s = dec.info();
    s->regionRole = ZIRKJ_ROLE_KEPT;
    s->mcuDecRegionCol = ZIRKJ_DecodeMcuRegion;
    s->mcuDecOther = ZIRKJ_DecodeMcu;
    dec.clearPlanes(0x5A);
    const int scale = 1 << c.mode;
    ASSERT_TRUE(dec.runFrom(static_cast<uint32_t>(ctx->regionY * scale / s->mcuHeightPx), regionOnepass));
    s->regionRole = ZIRKJ_ROLE_PLAIN;

    // Every component's blocks are sized to give output pixels, so all share the window.
    const int x0 = ctx->regionX & -2;
    for (size_t p = 0; p < all.planes.size(); ++p) {
      const ComponentPlane& want = all.planes[p];
      const ComponentPlane& got = dec.planes().planes[p];
      const int x1 = std::min(want.width, ctx->regionX + ctx->regionWidth);
      const int y1 = std::min(want.height, ctx->regionY + ctx->regionHeight);
      for (int y = ctx->regionY; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ASSERT_EQ(got.at(x - x0, y), want.at(x, y)) << p << ": " << x << "," << y;
    }
  }
}

// A snapshot the indexing pass did not complete is no state to resume from.
TEST(RegionOnepass, IncompleteSnapshotIsRefused) {
  JpegMakeOptions o;
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(64, 32, 3, 1), 64, 32, o);
  ZirkjDecoder dec(jpeg);
  ASSERT_TRUE(dec.parse() && dec.setupScan());
  dec.attachIndex(2);
  ZirkjJpegInfo* s = dec.info();
  alignas(16) ZirkjCoefBlock blocks[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
  ZirkjCoefBlock* pointers[ZIRKJ_MAX_BLOCKS_IN_MCU];
  for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) pointers[b] = &blocks[b];
  s->mcuRow = 0;
  s->mcuRowInImcu = 0;
  s->mcuCol = 2;
  const int32_t available = s->cursor->available;
  const int32_t bits = s->entropy->bitsLeft;
  EXPECT_EQ(ZIRKJ_DecodeMcuRegion(s, pointers), 0);
  EXPECT_EQ(s->cursor->available, available);
  EXPECT_EQ(s->entropy->bitsLeft, bits);
  // Between snapshot columns the MCU is decoded where the reader stands.
  s->mcuCol = 1;
  EXPECT_EQ(ZIRKJ_DecodeMcuRegion(s, pointers), 1);
}

// The indexing pass stores nothing but writes, at every snapshot column, the entry the full decode
// writes there: 40 MCUs a row with step 16 fill entries 0, 1 and 2 of the rows mcuRow x 2 (the
// first component's two block rows per MCU; the odd rows stay unused).
TEST(RegionOnepass, IndexingPassWritesTheDecodersSnapshots) {
  for (int restartMcus : {0, 6}) {
    SCOPED_TRACE(restartMcus);
    JpegMakeOptions o;
    o.restartMcus = restartMcus;
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(640, 64, 3, 5), 640, 64, o);
    ZirkjDecoder full(jpeg), scan(jpeg);
    ASSERT_TRUE(full.parse() && full.setupScan() && scan.parse());
    scan.info()->regionOption = 1;  // region decoding: the skip tables are built
    ASSERT_TRUE(scan.setupScan());
    full.attachIndex(16);
    scan.attachIndex(16);
    JpegCoefficients coefs;
    ASSERT_TRUE(full.decodeAll(&coefs));
    ZirkjJpegInfo* s = scan.info();
    ASSERT_EQ(s->mcusPerRow, 40u);
    ASSERT_EQ(s->snapshotsPerRow, 3u);
    for (uint32_t row = 0; row < s->mcuRows; ++row)
      for (uint32_t col = 0; col < s->mcusPerRow; ++col) {
        s->mcuRow = row;
        s->mcuCol = col;
        s->mcuRowInImcu = 0;
        ASSERT_EQ(ZIRKJ_DecodeMcuScan(s, nullptr, 0), 1) << row << "," << col;
      }
    for (uint32_t r = 0; r < s->indexRows; ++r)
      for (uint32_t e = 0; e < s->snapshotsPerRow; ++e) {
        const ZirkjEntropySnapshot& got = s->entropyIndex[r][e];
        const ZirkjEntropySnapshot& want = full.info()->entropyIndex[r][e];
        EXPECT_EQ(got.flags & ZIRKJ_SNAP_COMPLETE, r % 2 == 0 ? ZIRKJ_SNAP_COMPLETE : 0) << r << "," << e;
        // The same bit of the stream (the two readers may hold it buffered differently), the same
        // predictors and restart state.
        const auto bit = [](const ZirkjEntropySnapshot& n) {
          const int bits = n.bitsLeft > 32 ? static_cast<int8_t>(n.bitsLeft) : n.bitsLeft;
          return (int64_t{n.streamPosition} - n.bytesLeft) * 8 - bits;
        };
        EXPECT_EQ(bit(got), bit(want)) << r << "," << e;
        EXPECT_EQ(std::memcmp(got.lastDc, want.lastDc, sizeof got.lastDc), 0) << r << "," << e;
        EXPECT_EQ(got.restartsToGo, want.restartsToGo);
        EXPECT_EQ(got.nextRestartNum, want.nextRestartNum);
        EXPECT_EQ(got.flags, want.flags);
      }
  }
}

}  // namespace
}  // namespace dztest
