// Reduced-scale MCU decoders against libjpeg's coefficients: each keeps exactly the coefficients
// whose codes start inside its zig-zag limit, passes over the rest without losing the bit, writes
// the same snapshots as the full-size decoder, and its Region form resumes from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_cursor.h"
#include "support/coef_stuffing.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

constexpr uint8_t kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                 12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct ScaledDecoder {
  const char* name;
  ZirkjMcuDecodeFunc plain;
  ZirkjMcuDecodeFunc region;
  int limit;  // codes starting below this zig-zag position are kept
};

const ScaledDecoder kDecoders[] = {
    {"half", ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_2to1Region, 19},
    {"quarter", ZIRKJ_DecodeMcu_4to1, ZIRKJ_DecodeMcu_4to1Region, 5},
    {"eighth", ZIRKJ_DecodeMcu_8to1, ZIRKJ_DecodeMcu_8to1Region, 1},
    {"three_eighths", ZIRKJ_DecodeMcu_8to3, ZIRKJ_DecodeMcu_8to3, 9},
};

// What a decoder with this limit keeps of a block, following the codes a baseline encoder emits
// (a run of 16 zeros is one ZRL code): the DC and every coefficient whose code starts below the
// limit. Returns the last kept zig-zag position (0 for none).
int keptPart(const int16_t* block, int limit, int16_t* kept) {
  std::memset(kept, 0, 64 * sizeof(int16_t));
  kept[0] = block[0];
  int k = 1, last = 0;
  while (k < limit) {
    int p = k;
    while (p < 64 && block[kZigzag[p]] == 0) ++p;
    if (p == 64) break;  // end of block
    if (p - k >= 16) {
      k += 16;
      continue;
    }
    kept[kZigzag[p]] = block[kZigzag[p]];
    last = p;
    k = p + 1;
  }
  return last;
}

// Parse and scan set-up as for a reduced-scale decode, which builds the skip tables.
bool openScaled(ZirkjDecoder& decoder) {
  if (!decoder.parse()) return false;
  decoder.info()->scaleMode = ZIRKJ_SCALE_HALF;
  return decoder.setupScan();
}

JpegCoefficients keptCoefficients(const JpegCoefficients& all, int limit) {
  JpegCoefficients out = all;
  for (ComponentCoefficients& c : out.components)
    for (size_t b = 0; b < c.coef.size() / 64; ++b) {
      int16_t kept[64];
      keptPart(c.coef.data() + b * 64, limit, kept);
      std::memcpy(c.coef.data() + b * 64, kept, sizeof kept);
    }
  return out;
}

// Every MCU through `decode`; with checkLast, the 1/2 last-position array is checked per block of a
// one-block-per-component image.
void expectKeptPart(const std::vector<uint8_t>& jpeg, const ScaledDecoder& d, StreamKind kind = StreamKind::Memory,
                    bool checkLast = false) {
  JpegCoefficients all;
  ASSERT_TRUE(readJpegCoefficients(jpeg, &all));
  ZirkjDecoder decoder(jpeg, kind);
  ASSERT_TRUE(openScaled(decoder));
  ZirkjJpegInfo* info = decoder.info();
  JpegCoefficients got = decoder.emptyResult();
  for (uint32_t row = 0; row < info->mcuRows; ++row)
    for (uint32_t col = 0; col < info->mcusPerRow; ++col) {
      ASSERT_TRUE(decoder.decodeOneWith(d.plain, row, col, &got)) << "MCU " << row << "," << col;
      if (!checkLast) continue;
      for (uint32_t b = 0; b < info->blocksInMcu; ++b) {
        const ComponentCoefficients& c = all.components[b];
        if (static_cast<int>(col) >= c.widthInBlocks || static_cast<int>(row) >= c.heightInBlocks) continue;
        int16_t kept[64];
        ASSERT_EQ(info->lastZigzag[b], static_cast<uint32_t>(keptPart(c.block(row, col), d.limit, kept)))
            << "MCU " << row << "," << col << " block " << b;
      }
    }
  EXPECT_TRUE(dztest::coefficientsEqual(keptCoefficients(all, d.limit), got));
}

JpegMakeOptions sampled(int components, int h, int v, int restartMcus = 0) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  o.restartMcus = restartMcus;
  return o;
}

// Two snapshots of the same MCU: decoders buffer different amounts, so the entries must agree on
// the bit they stand at, the bits still buffered there, and the counters.
::testing::AssertionResult sameReaderState(const ZirkjEntropySnapshot& a, const ZirkjEntropySnapshot& b) {
  auto bits = [](const ZirkjEntropySnapshot& s) { return static_cast<int32_t>(static_cast<int8_t>(s.bitsLeft)); };
  auto bitPosition = [&](const ZirkjEntropySnapshot& s) {
    return (static_cast<int64_t>(s.streamPosition) - s.bytesLeft) * 8 - bits(s);
  };
  if (bitPosition(a) != bitPosition(b)) return ::testing::AssertionFailure() << "bit position";
  const int32_t held = std::min(bits(a), bits(b));
  if (held > 0) {
    const uint32_t mask = held >= 32 ? ~0u : (1u << held) - 1;
    if (((a.bitBuffer >> (bits(a) - held)) & mask) != ((b.bitBuffer >> (bits(b) - held)) & mask))
      return ::testing::AssertionFailure() << "buffered bits";
  }
  if (a.flags != b.flags || a.unreadMarker != b.unreadMarker || a.restartsToGo != b.restartsToGo ||
      a.nextRestartNum != b.nextRestartNum || std::memcmp(a.lastDc, b.lastDc, sizeof a.lastDc) != 0)
    return ::testing::AssertionFailure() << "counters";
  return ::testing::AssertionSuccess();
}

class ScaledMcu : public ::testing::TestWithParam<ScaledDecoder> {};

TEST_P(ScaledMcu, KeepsTheLowCornerOfPhotographLikeImages) {
  struct Image {
    const char* name;
    JpegMakeOptions options;
  };
  const Image images[] = {{"gray", sampled(1, 1, 1)},        {"444", sampled(3, 1, 1)},
                          {"420", sampled(3, 2, 2)},         {"422_restart_5", sampled(3, 2, 1, 5)},
                          {"cmyk_restart_1", sampled(4, 1, 1, 1)}};
  for (const Image& image : images) {
    SCOPED_TRACE(image.name);
    JpegMakeOptions o = image.options;
    for (int quality : {50, 98}) {
      o.quality = quality;
      const std::vector<uint8_t> jpeg = makeJpeg(makePattern(131, 67, o.components, 7), 131, 67, o);
      expectKeptPart(jpeg, GetParam(), StreamKind::Memory, GetParam().limit == 19 && (o.components != 3 || o.hSamp == 1));
    }
  }
}

TEST_P(ScaledMcu, ChosenCoefficientsAcrossTheLimit) {
  // One block per case: runs that start just below and just above each limit, ZRLs over it,
  // a last coefficient at 63, a block full of large values whose skipping overshoots the end.
  const std::vector<std::vector<std::pair<int, int>>> blocks = {
      {},
      {{4, 3}},
      {{5, -3}},
      {{1, 1}, {3, 2}, {8, -1}, {9, 5}},
      {{17, 7}},
      {{18, -2}, {19, 4}},
      {{20, 1}, {33, 9}},
      {{3, 1}, {36, -12}},
      {{63, 1}},
      {{2, 40}, {62, -1}, {63, 300}},
  };
  std::vector<std::pair<int, int>> dense;
  for (int k = 1; k < 64; ++k) dense.push_back({k, (k % 2 ? 1 : -1) * (100 + 7 * k)});
  std::vector<std::vector<std::pair<int, int>>> all = blocks;
  all.push_back(dense);
  all.push_back(dense);
  JpegCoefficients coefs = grayCoefficients(static_cast<int>(all.size()), 2);
  for (int row = 0; row < 2; ++row)
    for (size_t b = 0; b < all.size(); ++b) {
      int16_t* block = coefs.components[0].block(row, static_cast<int>(b));
      block[0] = static_cast<int16_t>(row ? -600 + 50 * static_cast<int>(b) : 300 - 20 * static_cast<int>(b));
      for (auto [k, v] : all[b]) block[kZigzag[k]] = static_cast<int16_t>(row ? -v : v);
    }
  for (bool optimize : {false, true}) {
    CoefJpegOptions options;
    options.optimize = optimize;
    expectKeptPart(writeJpegCoefficients(coefs, options), GetParam(), StreamKind::Memory, GetParam().limit == 19);
  }
}

TEST_P(ScaledMcu, FileAndShortCallbackStreams) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(320, 200, 3, 3), 320, 200, sampled(3, 2, 2));
  expectKeptPart(jpeg, GetParam(), StreamKind::File);
  expectKeptPart(jpeg, GetParam(), StreamKind::ShortCallbacks);
}

// Dense stuffed bytes and restart markers in the kept and the skipped parts, windows ending inside
// MCUs.
TEST_P(ScaledMcu, StuffedBytesMarkersAndWindowEnds) {
  const JpegCoefficients coefs = stuffingCoefficients(64, 64);
  for (int restart : {0, 1, 3}) {
    SCOPED_TRACE(::testing::Message() << "restart " << restart);
    CoefJpegOptions o;
    o.restartMcus = restart;
    const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs, o);
    ASSERT_GT(countStuffedBytes(jpeg), 200);
    expectKeptPart(jpeg, GetParam());
    expectKeptPart(jpeg, GetParam(), StreamKind::ShortCallbacks);
  }
}

// The plain form writes the snapshots the full-size decoder writes; the Region form then decodes a
// row's first MCU from each of them, wherever the reader stood before.
TEST_P(ScaledMcu, SnapshotsAndRegionResume) {
  const ScaledDecoder& d = GetParam();
  for (StreamKind kind : {StreamKind::Memory, StreamKind::File}) {
    const std::vector<uint8_t> jpeg =
        makeJpeg(makePattern(608, 184, 3, 5), 608, 184, sampled(3, 2, 1, d.limit == 5 ? 8 : 0));
    ZirkjDecoder full(jpeg, kind), scaled(jpeg, kind);
    ASSERT_TRUE(openScaled(full) && openScaled(scaled));
    full.attachIndex(8);
    scaled.attachIndex(8);
    JpegCoefficients ignored = full.emptyResult(), got = scaled.emptyResult();
    ZirkjJpegInfo* info = scaled.info();
    for (uint32_t row = 0; row < info->mcuRows; ++row)
      for (uint32_t col = 0; col < info->mcusPerRow; ++col) {
        ASSERT_TRUE(full.decodeOne(row, col, &ignored));
        ASSERT_TRUE(scaled.decodeOneWith(d.plain, row, col, &got));
      }
    for (uint32_t r = 0; r < info->indexRows; ++r)
      for (uint32_t e = 0; e < info->snapshotsPerRow; ++e) {
        const ZirkjEntropySnapshot& a = full.info()->entropyIndex[r][e];
        const ZirkjEntropySnapshot& b = info->entropyIndex[r][e];
        ASSERT_TRUE(sameReaderState(a, b)) << "entry " << r << "," << e;
      }

    // Resume at snapshot columns in a scattered order, as region rows do.
    info->regionRole = ZIRKJ_ROLE_KEPT;  // the 3/8 decoder restores only with a region role
    JpegCoefficients resumed = scaled.emptyResult();
    for (uint32_t row : {5u, 1u, 17u, 17u, 0u, 22u}) {
      for (uint32_t col : {16u, 8u, 0u, 32u, 24u}) {
        ASSERT_LT(col, info->mcusPerRow);
        ASSERT_TRUE(scaled.decodeOneWith(d.region, row, col, &resumed)) << row << "," << col;
        for (uint32_t next = col + 1; next < col + 8 && next < info->mcusPerRow; ++next)
          ASSERT_TRUE(scaled.decodeOneWith(d.plain, row, next, &resumed));
      }
    }
    info->regionRole = ZIRKJ_ROLE_PLAIN;
    for (uint32_t row : {5u, 1u, 17u, 0u, 22u})
      for (int c = 0; c < 3; ++c) {
        const ComponentCoefficients& w = got.components[c];
        const ComponentCoefficients& g = resumed.components[c];
        const size_t rowBlocks = static_cast<size_t>(w.widthInBlocks) * 64 * w.vSamp;
        const size_t first = row * rowBlocks;
        const size_t count = rowBlocks;
        ASSERT_TRUE(std::equal(w.coef.begin() + first, w.coef.begin() + first + count, g.coef.begin() + first))
            << "row " << row << " component " << c;
      }
  }
}

TEST_P(ScaledMcu, RegionFormRefusesMissingAndIncompleteSnapshots) {
  const ScaledDecoder& d = GetParam();
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(64, 32, 1, 2), 64, 32, sampled(1, 1, 1));
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(openScaled(decoder));
  ZirkjJpegInfo* info = decoder.info();
  info->regionRole = ZIRKJ_ROLE_KEPT;
  JpegCoefficients out = decoder.emptyResult();
  info->snapshotStep = 4;
  EXPECT_FALSE(decoder.decodeOneWith(d.region, 0, 0, &out)) << "no index";
  decoder.attachIndex(4);
  EXPECT_FALSE(decoder.decodeOneWith(d.region, 1, 0, &out)) << "entry never written";
  info->entropyIndex[1][0].flags = ZIRKJ_SNAP_COMPLETE;
  info->entropyIndex[1][0].streamPosition = 100;
  info->entropyIndex[1][0].bytesLeft = 101;  // before the stream's start
  EXPECT_FALSE(decoder.decodeOneWith(d.region, 1, 0, &out)) << "read position before the start";
  info->entropyIndex[1][0].streamPosition = static_cast<uint32_t>(jpeg.size()) + 100;
  info->entropyIndex[1][0].bytesLeft = 10;
  EXPECT_FALSE(decoder.decodeOneWith(d.region, 1, 0, &out)) << "position past the end";
  EXPECT_FALSE(decoder.decodeOneWith(d.region, 4, 0, &out)) << "row outside the index";
  info->regionRole = ZIRKJ_ROLE_PLAIN;
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledMcu, ::testing::ValuesIn(kDecoders),
                         [](const ::testing::TestParamInfo<ScaledDecoder>& p) { return std::string(p.param.name); });

TEST(ScaledMcu, EighthChecksTheDcRangeAndItsRegionFormDoesNot) {
  JpegCoefficients coefs = grayCoefficients(3, 1);
  coefs.components[0].block(0, 0)[0] = 1500;
  coefs.components[0].block(0, 1)[0] = 2048;  // a difference of 548 reaches past the 11-bit range
  coefs.components[0].block(0, 2)[0] = 2000;
  const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs);
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(openScaled(decoder));
  decoder.attachIndex(1);
  JpegCoefficients out = decoder.emptyResult();
  for (uint32_t col = 0; col < 3; ++col) ASSERT_TRUE(decoder.decodeOne(0, col, &out));  // fills the index
  ASSERT_TRUE(decoder.restoreSnapshot(0, 0));
  ASSERT_TRUE(decoder.decodeOneWith(ZIRKJ_DecodeMcu_8to1, 0, 0, &out));
  EXPECT_FALSE(decoder.decodeOneWith(ZIRKJ_DecodeMcu_8to1, 0, 1, &out));
  EXPECT_TRUE(decoder.decodeOneWith(ZIRKJ_DecodeMcu_8to1Region, 0, 1, &out));
  EXPECT_EQ(2048, out.components[0].block(0, 1)[0]);
  ASSERT_TRUE(decoder.decodeOneWith(ZIRKJ_DecodeMcu_8to1, 0, 2, &out));
  EXPECT_EQ(2000, out.components[0].block(0, 2)[0]);
}

TEST(ScaledMcu, SnapshotWindowNearTheStreamStart) {
  // A file stream of under 16384 bytes: the window read again on resume is the whole stream.
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(96, 64, 1, 9), 96, 64, sampled(1, 1, 1));
  ASSERT_LT(jpeg.size(), 16384u);
  ZirkjDecoder decoder(jpeg, StreamKind::File);
  ASSERT_TRUE(openScaled(decoder));
  decoder.attachIndex(4);
  JpegCoefficients first = decoder.emptyResult(), again = decoder.emptyResult();
  ZirkjJpegInfo* info = decoder.info();
  for (uint32_t row = 0; row < info->mcuRows; ++row)
    for (uint32_t col = 0; col < info->mcusPerRow; ++col)
      ASSERT_TRUE(decoder.decodeOneWith(ZIRKJ_DecodeMcu_2to1, row, col, &first));
  for (uint32_t row = info->mcuRows; row-- > 0;)
    for (uint32_t col = 0; col < info->mcusPerRow; ++col)
      ASSERT_TRUE(decoder.decodeOneWith(col % 4 ? ZIRKJ_DecodeMcu_2to1 : ZIRKJ_DecodeMcu_2to1Region, row, col, &again));
  EXPECT_TRUE(dztest::coefficientsEqual(first, again));
}

// Data cut short fails from the MCU that reaches past the end on, every time; data that stops at
// a marker passes every MCU and leaves zero blocks.
TEST(ScaledMcu, CutDataFailsAndDataStoppedByAMarkerEndsInZeroBlocks) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(200, 120, 3, 4), 200, 120, sampled(3, 2, 2));
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(jpeg.size() / 2));
  std::vector<uint8_t> stopped = cut;
  stopped.insert(stopped.end(), {0xFF, 0xD9});
  for (const ScaledDecoder& d : kDecoders) {
    SCOPED_TRACE(d.name);
    {
      ZirkjDecoder decoder(cut);
      ASSERT_TRUE(openScaled(decoder));
      JpegCoefficients out = decoder.emptyResult();
      ZirkjJpegInfo* info = decoder.info();
      uint32_t decoded = 0, failed = 0;
      for (uint32_t row = 0; row < info->mcuRows; ++row)
        for (uint32_t col = 0; col < info->mcusPerRow; ++col) {
          const bool ok = decoder.decodeOneWith(d.plain, row, col, &out);
          decoded += ok && failed == 0;
          failed += !ok;
        }
      EXPECT_GT(decoded, 0u);
      EXPECT_EQ(decoded + failed, info->mcuRows * info->mcusPerRow) << "no MCU passes after the first failure";
      EXPECT_EQ(0, info->entropy->insufficientData);
      EXPECT_EQ(0u, info->unreadMarker);
    }
    ZirkjDecoder decoder(stopped);
    ASSERT_TRUE(openScaled(decoder));
    JpegCoefficients out = decoder.emptyResult();
    ZirkjJpegInfo* info = decoder.info();
    uint32_t failed = 0;
    for (uint32_t row = 0; row < info->mcuRows; ++row)
      for (uint32_t col = 0; col < info->mcusPerRow; ++col) failed += !decoder.decodeOneWith(d.plain, row, col, &out);
    EXPECT_EQ(0u, failed);
    EXPECT_EQ(1, info->entropy->insufficientData);
    EXPECT_EQ(0, out.components[0].coef.back());
  }
}

TEST(ScaledMcu, Fixtures) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"jpeg/flower.jpg", "jpeg/hopper_gray.jpg", "jpeg/cam_Nikon_D70.jpg", "jpeg/testorig.jpg",
                           "jpeg/pil_sample_cmyk.jpg"}) {
    SCOPED_TRACE(name);
    const std::vector<uint8_t> jpeg = readFile(fixturePath(name));
    if (jpeg.empty()) continue;
    JpegCoefficients probe;
    if (!readJpegCoefficients(jpeg, &probe) || probe.progressive) continue;
    for (const ScaledDecoder& d : kDecoders) expectKeptPart(jpeg, d);
  }
}

}  // namespace
}  // namespace dztest
