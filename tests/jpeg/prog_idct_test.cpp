// The inverse DCT of a progressive image's one row of coefficients: every block of every
// component equals the block kernel's own samples at every scale, block rows below the image are
// left alone on the last iMCU row, the windowed forms write their window from its left edge, and
// every driver moves the iMCU counters on.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "dorvazirkj_idct.h"
#include "dorvazirkj_jpeg.h"
#include "support/guarded_buffer.h"
#include "support/range_limit.h"

namespace {

const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();
constexpr uint8_t kUntouched = 0xA5;

struct Sampling {
  uint8_t h, v;
};

// A hand-made state over a row of random coefficients: components with the given factors, an
// image of width x height, decoded at scaleMode, standing at iMCU row `row`.
class ProgRow {
 public:
  ProgRow(std::vector<Sampling> comps, uint32_t width, uint32_t height, uint32_t scaleMode, uint32_t row)
      : comps_(std::move(comps)) {
    std::memset(&info_, 0, sizeof info_);
    std::memset(&cc_, 0, sizeof cc_);
    info_.numComponents = static_cast<uint8_t>(comps_.size());
    for (const Sampling& s : comps_) {
      info_.maxHSamp = std::max(info_.maxHSamp, s.h);
      info_.maxVSamp = std::max(info_.maxVSamp, s.v);
    }
    info_.mcuWidthPx = static_cast<uint8_t>(8 * info_.maxHSamp);
    info_.mcuHeightPx = static_cast<uint8_t>(8 * info_.maxVSamp);
    info_.imageWidth = static_cast<uint16_t>(width);
    info_.imageHeight = static_cast<uint16_t>(height);
    info_.imcuRows = (height + info_.mcuHeightPx - 1) / info_.mcuHeightPx;
    info_.imcuRowIn = info_.imcuRowOut = row;
    info_.scaleMode = scaleMode;
    info_.rangeLimitLuma = info_.rangeLimitChroma = const_cast<uint8_t*>(kRange.base());
    info_.coefController = &cc_;
    info_.decInfo = &ctx_;
    info_.firstScanCompCount = static_cast<uint32_t>(-1);
    const uint32_t mcus = (width + info_.mcuWidthPx - 1) / info_.mcuWidthPx;
    info_.coefRowStride = mcus * info_.maxHSamp * 64;
    const uint32_t perComp = info_.coefRowStride * info_.maxVSamp;
    coefs_.resize(static_cast<size_t>(perComp) * comps_.size());
    std::mt19937 rng(width * 31 + height);
    for (int16_t& c : coefs_) c = static_cast<int16_t>(static_cast<int32_t>(rng() % 61) - 30);
    info_.progCoefBuf = coefs_.data();
    compInfo_.resize(comps_.size());
    mult_.resize(comps_.size());
    side_ = scaleMode <= 3 ? 8u >> scaleMode : 0;
    for (size_t ci = 0; ci < comps_.size(); ++ci) {
      ZirkjComponentInfo& c = compInfo_[ci];
      c.index = static_cast<uint8_t>(ci);
      c.hSamp = comps_[ci].h;
      c.vSamp = comps_[ci].v;
      c.widthInBlocks = (width * c.hSamp + info_.mcuWidthPx - 1) / info_.mcuWidthPx;
      c.heightInBlocks = (height * c.vSamp + info_.mcuHeightPx - 1) / info_.mcuHeightPx;
      for (int k = 0; k < 64; ++k) mult_[ci][k] = 1 + (k * 7 + static_cast<int>(ci)) % 13;
      c.multiplier = mult_[ci].data();
      info_.progCompStart[ci] = coefs_.data() + ci * perComp;
      scanComps_[ci] = c;
      scanComps_[ci].mcuWidth = c.hSamp;
      info_.scanComps[ci] = &scanComps_[ci];
    }
    info_.compInfo = compInfo_.data();
    // Output rows of each component: as many as the row's block rows fill, each exactly as wide
    // as its blocks, in guarded buffers.
    for (size_t ci = 0; ci < comps_.size(); ++ci) {
      const uint32_t rowsOut = std::max(side_, 1u) * comps_[ci].v;
      const uint32_t widthOut = std::max(side_, 1u) * compInfo_[ci].widthInBlocks;
      planes_.push_back(std::make_unique<dztest::GuardedBuffer>(size_t{rowsOut} * widthOut, kUntouched));
      stride_.push_back(widthOut);
      std::vector<uint8_t*> r(rowsOut);
      for (uint32_t y = 0; y < rowsOut; ++y) r[y] = planes_.back()->data() + size_t{y} * widthOut;
      rowPtrs_.push_back(std::move(r));
    }
    for (auto& r : rowPtrs_) lists_.push_back(r.data());
  }

  ZirkjJpegInfo* info() { return &info_; }
  ZirkDecInfo* context() { return &ctx_; }
  uint8_t*** lists() { return lists_.data(); }
  uint32_t side() const { return side_; }

  // The samples the block kernel of the scale gives for block (r, x) of component ci.
  std::vector<uint8_t> expectedBlock(size_t ci, uint32_t r, uint32_t x, ZirkjIdctFunc kernel) const {
    const uint32_t n = side_;
    std::vector<uint8_t> out(size_t{n} * n);
    std::vector<uint8_t*> rows(n);
    for (uint32_t y = 0; y < n; ++y) rows[y] = out.data() + size_t{y} * n;
    const int16_t* block = info_.progCompStart[ci] + size_t{r} * info_.coefRowStride + size_t{x} * 64;
    kernel(kRange.idct(), mult_[ci].data(), block, rows.data(), 0);
    return out;
  }
  // The samples written for block (r, x) at output column `column`.
  std::vector<uint8_t> writtenBlock(size_t ci, uint32_t r, uint32_t column) const {
    const uint32_t n = side_;
    std::vector<uint8_t> out(size_t{n} * n);
    for (uint32_t y = 0; y < n; ++y)
      std::memcpy(&out[size_t{y} * n], planes_[ci]->data() + size_t{r * n + y} * stride_[ci] + column, n);
    return out;
  }
  bool untouched(size_t ci) const {
    for (size_t i = 0; i < planes_[ci]->size(); ++i)
      if (planes_[ci]->data()[i] != kUntouched) return false;
    return true;
  }
  const ZirkjComponentInfo& comp(size_t ci) const { return compInfo_[ci]; }

 private:
  std::vector<Sampling> comps_;
  ZirkjJpegInfo info_;
  ZirkjCoefController cc_;
  ZirkDecInfo ctx_{};
  std::vector<int16_t> coefs_;
  std::vector<ZirkjComponentInfo> compInfo_;
  ZirkjComponentInfo scanComps_[4] = {};
  std::vector<std::array<int32_t, 64>> mult_;
  std::vector<std::unique_ptr<dztest::GuardedBuffer>> planes_;
  std::vector<uint32_t> stride_;
  std::vector<std::vector<uint8_t*>> rowPtrs_;
  std::vector<uint8_t**> lists_;
  uint32_t side_ = 8;
};

void setRegion(ProgRow& p, int32_t x, int32_t y, int32_t w, int32_t h, int32_t rows) {
  ZirkDecInfo* ctx = p.context();
  ctx->regionX = x;
  ctx->regionY = y;
  ctx->regionWidth = w;
  ctx->regionHeight = h;
  p.info()->decodedRows = p.info()->outHeightUnrotated = rows;
}

constexpr ZirkjIdctFunc kKernels[] = {ZIRKJ_DoIdct_islow, ZIRKJ_DoIdct_4x4, ZIRKJ_DoIdct_2x2, ZIRKJ_DoIdct_1x1};

TEST(ProgIDct, EveryBlockOfEveryComponentAsTheKernelAtEveryScale) {
  const std::vector<std::vector<Sampling>> samplings = {
      {{2, 2}, {1, 1}, {1, 1}}, {{2, 1}, {1, 1}, {1, 1}}, {{1, 1}}, {{1, 2}, {1, 1}, {1, 1}}, {{1, 1}, {1, 1}, {1, 1}, {1, 1}}};
  for (const auto& s : samplings) {
    for (uint32_t scale = 0; scale <= 3; ++scale) {
      SCOPED_TRACE(testing::Message() << "components " << s.size() << " H " << int(s[0].h) << " V " << int(s[0].v)
                                      << " scale " << scale);
      // 43 x 40: the last MCU column holds part of a block; row 0 of 3 or more is a full row.
      ProgRow p(s, 43, 40, scale, 0);
      ASSERT_EQ(ZIRKJ_ProgIDct(p.info(), p.lists()), ZIRKJ_ROW_DONE);
      for (size_t ci = 0; ci < s.size(); ++ci)
        for (uint32_t r = 0; r < s[ci].v; ++r)
          for (uint32_t x = 0; x < p.comp(ci).widthInBlocks; ++x)
            ASSERT_EQ(p.writtenBlock(ci, r, x * p.side()), p.expectedBlock(ci, r, x, kKernels[scale]))
                << "component " << ci << " block row " << r << " column " << x;
      EXPECT_EQ(p.info()->imcuRowIn, 1u);
      EXPECT_EQ(p.info()->imcuRowOut, 1u);
    }
  }
}

TEST(ProgIDct, LastRowLeavesBlockRowsBelowTheImage) {
  // 4:2:0, 24 rows: the second iMCU row holds luma rows 16..23, one block row of two.
  ProgRow p({{2, 2}, {1, 1}, {1, 1}}, 32, 24, 0, 1);
  EXPECT_EQ(ZIRKJ_ProgIDct(p.info(), p.lists()), ZIRKJ_LAST_ROW);
  for (uint32_t x = 0; x < p.comp(0).widthInBlocks; ++x) {
    EXPECT_EQ(p.writtenBlock(0, 0, x * 8), p.expectedBlock(0, 0, x, ZIRKJ_DoIdct_islow));
    EXPECT_EQ(p.writtenBlock(0, 1, x * 8), std::vector<uint8_t>(64, kUntouched)) << "below the image";
  }
  EXPECT_EQ(p.writtenBlock(1, 0, 0), p.expectedBlock(1, 0, 0, ZIRKJ_DoIdct_islow));
}

TEST(ProgIDct, DcOnlyScalesWriteNothingAndStillAdvance) {
  for (uint32_t scale : {4u, 5u, 6u}) {
    ProgRow p({{1, 1}}, 16, 40, scale, 2);
    const uint32_t before = p.info()->imcuRowIn;
    EXPECT_EQ(ZIRKJ_ProgIDct(p.info(), p.lists()), ZIRKJ_ROW_DONE);
    EXPECT_EQ(p.info()->imcuRowIn, before + 1);
    EXPECT_EQ(p.info()->imcuRowOut, before + 1);
    EXPECT_EQ(p.info()->coefController->mcuRowsInImcu, 1u);
  }
}

TEST(ProgIDct, LogarithmOfTheSampleSize) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 1}, {8, 3}, {15, 3}, {16, 4}, {0x80000000u, 31}};
  for (auto [n, want] : cases) EXPECT_EQ(ZIRKJ_LOGN(n), want) << n;
}

TEST(ProgIDct, RegionFormRefusesSampleSizesOtherThanPowersUpToEight) {
  for (int32_t s : {0, 3, 5, 6, 16}) {
    ProgRow p({{1, 1}}, 32, 32, 0, 0);
    p.context()->sampleSize = s;
    EXPECT_EQ(ZIRKJ_RegionProgIDct(p.info(), p.lists()), ZIRKJ_FAIL) << s;
    EXPECT_EQ(p.info()->imcuRowIn, 0u);
  }
}

TEST(ProgIDct, WindowedFormsAboveTheirWindowChangeNothing) {
  // Rows above the iMCU row before the region: 100 and nothing transformed or advanced.
  ProgRow p({{1, 1}, {1, 1}, {1, 1}}, 64, 96, 0, 0);
  setRegion(p, 0, 40, 64, 16, 96);
  p.context()->sampleSize = 1;
  for (auto driver : {ZIRKJ_ProgIDctPartial, ZIRKJ_RegionProgIDct}) {
    EXPECT_EQ(driver(p.info(), p.lists()), ZIRKJ_ROW_DONE);
    EXPECT_EQ(p.info()->imcuRowIn, 0u);
    for (size_t ci = 0; ci < 3; ++ci) EXPECT_TRUE(p.untouched(ci));
  }
  // Below the region's bottom: 101.
  p.info()->outputRowsDone = 80;
  EXPECT_EQ(ZIRKJ_ProgIDctPartial(p.info(), p.lists()), ZIRKJ_LAST_ROW);
}

TEST(ProgIDct, PartialFormWritesItsColumnWindowFromTheLeftEdge) {
  // 1:1:1 of 96 columns (12 blocks); the window starts at column 40, whose 32-aligned start is 32.
  ProgRow p({{1, 1}, {1, 1}, {1, 1}}, 96, 8, 0, 0);
  setRegion(p, 40, 0, 24, 8, 8);
  p.info()->snapshotStep = 16;
  ASSERT_EQ(ZIRKJ_ProgIDctPartial(p.info(), p.lists()), ZIRKJ_LAST_ROW);
  for (size_t ci = 0; ci < 3; ++ci) {
    for (uint32_t x = 4; x < 8; ++x)
      EXPECT_EQ(p.writtenBlock(ci, 0, (x - 4) * 8), p.expectedBlock(ci, 0, x, ZIRKJ_DoIdct_islow)) << ci << " " << x;
    EXPECT_EQ(p.writtenBlock(ci, 0, 4 * 8), std::vector<uint8_t>(64, kUntouched)) << "right of the window";
  }
}

}  // namespace
