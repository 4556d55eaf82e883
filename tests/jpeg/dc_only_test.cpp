// The DC-only decoders of 1/16, 1/32 and 1/64 against a model computed from libjpeg's DC
// coefficients (padding blocks included) by the decoders' rules: exactly equal, into guarded rows
// of exactly each component's width at the scale.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirkj_dc_only.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_scaled.h"
#include "jpeg/decode_helpers.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_dc.h"
#include "support/range_limit.h"
#include "support/zirkj_imcu_harness.h"

namespace dztest {
namespace {

using Call = std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>;

Call member(ZirkjImcuDecodeFunc f) {
  return [f](ZirkjJpegInfo* s, uint8_t*** rows) { return f(s, rows, static_cast<int32_t>(s->scaleMode)); };
}
Call partialMore16() {
  return [](ZirkjJpegInfo* s, uint8_t*** rows) {
    return ZIRKJ_PartialDecodeSingleiMcuResizeMore16(s, rows, ZIRKJ_DecodeMcu_8to1, ZIRKJ_DecodeMcu_8to1Region,
                                                     ZIRKJ_GetDctMethodIndexFirst, ZIRKJ_GetDctMethod8to1, 8, 1, 1,
                                                     1, -2, 0);
  };
}

// One guarded row per output row, exactly as wide as the component's samples at the scale.
struct Rows {
  std::vector<std::unique_ptr<GuardedBuffer>> buffers;
  std::vector<uint8_t*> pointers;
  int width = 0;
  void make(int w, int n) {
    width = w;
    for (int r = 0; r < n; ++r) {
      buffers.push_back(std::make_unique<GuardedBuffer>(static_cast<size_t>(w), 0x5A));
      pointers.push_back(buffers.back()->data());
    }
  }
  uint8_t at(int x, int y) const { return pointers[static_cast<size_t>(y)][x]; }
};

// The library's state of a DC-only decode at 1/2^scale, the rows it writes into, and its calls
// made as the scale dispatch makes them (one per row group; the decoder consumes the MCU rows).
class DcDecode {
 public:
  DcDecode(const std::vector<uint8_t>& jpeg, int scale) : dec_(jpeg), scale_(scale) {}

  ::testing::AssertionResult prepare() {
    if (!dec_.prepare({3, false, {}})) return ::testing::AssertionFailure() << "set-up";
    ZirkjJpegInfo* s = info();
    s->scaleMode = static_cast<uint32_t>(scale_);
    const uint32_t round = (1u << scale_) - 1;
    s->decodedRows = s->outHeightUnrotated = s->outputHeight = static_cast<int32_t>((s->imageHeight + round) >> scale_);
    s->outWidthUnrotated = s->outputWidth = static_cast<int32_t>((s->imageWidth + round) >> scale_);
    dec_.context()->regionWidth = s->outputWidth;
    dec_.context()->regionHeight = s->decodedRows;
    for (int ci = 0; ci < s->numComponents; ++ci) {
      ZirkjComponentInfo& c = s->compInfo[ci];
      c.widthInSamples = static_cast<uint16_t>((s->imageWidth * c.hSamp + s->maxHSamp - 1) / s->maxHSamp);
      c.scaledWidthInSamples = static_cast<uint16_t>((c.widthInSamples + round) >> scale_);
    }
    return ::testing::AssertionSuccess();
  }

  // Rows of each component: `calls` row groups of V rows, `width` samples (0: the component's).
  void makeRows(int calls, const std::vector<int>& widths = {}) {
    ZirkjJpegInfo* s = info();
    rows_.clear();
    rows_.resize(s->numComponents);
    for (int ci = 0; ci < s->numComponents; ++ci) {
      const ZirkjComponentInfo& c = s->compInfo[ci];
      const int v = s->scanCompCount > 1 ? c.vSamp : 1;
      rows_[ci].make(widths.empty() ? c.scaledWidthInSamples : widths[static_cast<size_t>(ci)], calls * v);
    }
  }

  // Calls from row group `first` (its MCU rows first consumed as `step` rows a group) until the
  // MCU rows run out; every call must return `want` (100 by default). The number of calls made.
  int run(const Call& call, int first = 0, int step = 0, int32_t want = ZIRKJ_ROW_DONE) {
    ZirkjJpegInfo* s = info();
    s->mcuRow = static_cast<uint32_t>(first * step);
    int calls = 0;
    for (int group = first; s->mcuRow < s->imcuRows; ++group, ++calls) {
      s->imcuRowIn = s->imcuRowOut = static_cast<uint32_t>(group);
      s->mainController->imcuRowCounter = static_cast<uint32_t>(group);
      s->outputRowsDone = static_cast<uint16_t>(std::min<int>(group * s->maxVSamp, s->decodedRows));
      s->coefController->resumeMcuCol = s->coefController->resumeMcuRow = 0;
      s->coefController->mcuRowsInImcu = 1;
      uint8_t** rows[4] = {};
      for (int ci = 0; ci < s->numComponents; ++ci) {
        const int v = s->scanCompCount > 1 ? s->compInfo[ci].vSamp : 1;
        const size_t at = static_cast<size_t>(group - first) * static_cast<size_t>(v);
        if (at >= rows_[ci].pointers.size()) return -1;
        rows[ci] = rows_[ci].pointers.data() + at;
      }
      const int32_t got = call(s, rows);
      if (got != want) {
        ADD_FAILURE() << "call " << group << " returned " << got;
        return -1;
      }
      if (want != ZIRKJ_ROW_DONE) return calls + 1;
    }
    return calls;
  }

  ZirkjJpegInfo* info() { return dec_.info(); }
  ZirkDecInfo* context() { return dec_.context(); }
  ImcuDecoder& imcu() { return dec_; }
  const Rows& rows(int ci) const { return rows_[static_cast<size_t>(ci)]; }

 private:
  ImcuDecoder dec_;
  int scale_;
  std::vector<Rows> rows_;
};

::testing::AssertionResult equalsModel(const PlaneImage& model, const DcDecode& got, int comps) {
  for (int ci = 0; ci < comps; ++ci) {
    const ComponentPlane& want = model.planes[static_cast<size_t>(ci)];
    const Rows& rows = got.rows(ci);
    if (rows.width != want.width) return ::testing::AssertionFailure() << ci << ": width " << rows.width;
    if (static_cast<int>(rows.pointers.size()) != want.height)
      return ::testing::AssertionFailure() << ci << ": rows " << rows.pointers.size() << ", want " << want.height;
    for (int y = 0; y < want.height; ++y)
      for (int x = 0; x < want.width; ++x)
        if (rows.at(x, y) != want.at(x, y))
          return ::testing::AssertionFailure() << "component " << ci << " sample " << x << "," << y << ": "
                                               << int{rows.at(x, y)} << ", want " << int{want.at(x, y)};
  }
  return ::testing::AssertionSuccess();
}

struct Layout {
  const char* name;
  int components, h, v;
};
const Layout kLayouts[] = {{"gray", 1, 1, 1}, {"444", 3, 1, 1}, {"422", 3, 2, 1}, {"420", 3, 2, 2}, {"440", 3, 1, 2}};

struct Size {
  int w, h;
};
const Size kSizes[] = {{1000, 750}, {67, 45}, {1, 1}, {333, 17}};

std::vector<uint8_t> imageOf(const Layout& l, Size s, uint32_t seed, int restartMcus = 0) {
  JpegMakeOptions o;
  o.components = l.components;
  o.hSamp = l.h;
  o.vSamp = l.v;
  o.quality = 85;
  o.restartMcus = restartMcus;
  return makeJpeg(makePattern(s.w, s.h, l.components, seed), s.w, s.h, o);
}

// Whether the scale dispatch gives this layout the averaging 1/16 decoder.
bool averagedAt16(const Layout& l) { return l.components == 3 && !(l.v == 2 && l.h == 1); }

ZirkjImcuDecodeFunc averagingDecoder(const Layout& l) {
  if (l.v == 1) return l.h == 2 ? ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1 : ZIRKJ_DecodeSingleiMcuResize16_YUV444;
  return ZIRKJ_DecodeSingleiMcuResize16_YUV420;
}

TEST(DcOnly, EveryLayoutScaleAndSizeEqualsTheModel) {
  uint32_t seed = 1;
  for (const Layout& l : kLayouts)
    for (const Size& size : kSizes) {
      const std::vector<uint8_t> jpeg = imageOf(l, size, seed++, size.w > 100 ? 5 : 0);
      JpegDcs dcs;
      ASSERT_TRUE(readJpegDcs(jpeg, &dcs));
      for (int scale = 4; scale <= 6; ++scale)
        for (bool averaged : {false, true}) {
          if (averaged && (scale != 4 || !averagedAt16(l))) continue;
          SCOPED_TRACE(std::string(l.name) + " " + std::to_string(size.w) + "x" + std::to_string(size.h) + " 1/" +
                       std::to_string(1 << scale) + (averaged ? " averaged" : " thinned"));
          const PlaneImage model = dcOnlyModel(dcs, scale, averaged);
          // Sizes as the output-size selection gives them: ceil(W / 2^k) by ceil(H / 2^k).
          EXPECT_EQ(model.height, (size.h + (1 << scale) - 1) >> scale);
          DcDecode d(jpeg, scale);
          ASSERT_TRUE(d.prepare());
          EXPECT_EQ(d.info()->outputWidth, (size.w + (1 << scale) - 1) >> scale);
          const int calls = model.planes[0].height / (l.components > 1 ? l.v : 1);
          d.makeRows(calls);
          const Call call = member(averaged ? averagingDecoder(l) : ZIRKJ_DecodeSingleiMcuResizeMore16);
          ASSERT_EQ(d.run(call), calls);
          EXPECT_TRUE(equalsModel(model, d, l.components));
        }
    }
}

// The 1/8 forms: one sample per block, straight from its DC.
TEST(DcOnly, EighthFormsWriteEveryBlock) {
  const Layout layouts[] = {{"444", 3, 1, 1}, {"422", 3, 2, 1}, {"420", 3, 2, 2}};
  const ZirkjImcuDecodeFunc forms[] = {ZIRKJ_DecodeSingleiMcuResize8to1_YUV444,
                                       ZIRKJ_DecodeSingleiMcuResize8to1_YUV422H2V1,
                                       ZIRKJ_DecodeSingleiMcuResize8to1_YUV420};
  const RangeLimit range = makeLumaRangeLimit();
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(layouts[i].name);
    const std::vector<uint8_t> jpeg = imageOf(layouts[i], {77, 41}, 9);
    JpegDcs dcs;
    ASSERT_TRUE(readJpegDcs(jpeg, &dcs));
    DcDecode d(jpeg, 3);
    ASSERT_TRUE(d.prepare());
    d.makeRows(dcs.mcuRows);
    ASSERT_EQ(d.run(member(forms[i]), 0, 1), dcs.mcuRows);
    for (int ci = 0; ci < 3; ++ci) {
      const DcGrid& g = dcs.comps[static_cast<size_t>(ci)];
      const Rows& rows = d.rows(ci);
      ASSERT_EQ(rows.width, (g.widthInSamples + 7) / 8);
      for (int y = 0; y < dcs.mcuRows * g.vSamp; ++y)
        for (int x = 0; x < rows.width; ++x)
          ASSERT_EQ(rows.at(x, y), range.idct()[static_cast<uint32_t>((g.q0 * g.at(y, x)) >> 3) & 0x3FF])
              << ci << ": " << x << "," << y;
    }
  }
}

// A region (its columns resumed from the snapshots of a whole decode) and a thread's row range
// equal the same rows and columns of the whole decode.
TEST(DcOnly, RegionAndRowRangeEqualTheWholeDecode) {
  for (const Layout& l : {kLayouts[0], kLayouts[3]}) {
    const std::vector<uint8_t> jpeg = imageOf(l, {1000, 750}, 21, l.components == 3 ? 7 : 0);
    for (int scale = 4; scale <= 6; ++scale) {
      SCOPED_TRACE(std::string(l.name) + " 1/" + std::to_string(1 << scale));
      const int step = 1 << (scale - 3);
      DcDecode whole(jpeg, scale);
      ASSERT_TRUE(whole.prepare());
      whole.imcu().decoder().attachIndex(l.components == 3 ? 7 : 16);
      const int calls = (static_cast<int>(whole.info()->imcuRows) + step - 1) / step;
      whole.makeRows(calls);
      ASSERT_EQ(whole.run(member(ZIRKJ_DecodeSingleiMcuResizeMore16)), calls);  // writes the snapshots

      const int regionX = 21, regionW = 17, firstCall = 3;
      const uint32_t vLuma = l.components == 3 ? 2 : 1;
      for (bool region : {true, false}) {
        SCOPED_TRACE(region ? "region" : "row range");
        DcDecode part(jpeg, scale);
        ASSERT_TRUE(part.prepare());
        ZirkDecInfo* ctx = part.context();
        ctx->regionX = regionX;
        ctx->regionWidth = regionW;
        ctx->sampleSize = 1 << scale;
        ctx->regionY = region ? static_cast<int32_t>(firstCall * vLuma) : 0;
        ctx->regionHeight = part.info()->decodedRows - ctx->regionY;
        std::vector<int> widths;
        for (int ci = 0; ci < l.components; ++ci) widths.push_back(ci == 0 ? regionW + 1 : (regionW + 1) / 2 + 1);
        const int first = region ? firstCall : 0;
        part.makeRows(calls - first, widths);
        if (region) {
          part.imcu().decoder().attachIndex(l.components == 3 ? 7 : 16);
          ZirkjJpegInfo* s = part.info();
          // The kept state's index: the whole decode's snapshots.
          for (uint32_t r = 0; r < s->indexRows; ++r)
            std::memcpy(s->entropyIndex[r], whole.info()->entropyIndex[r],
                        sizeof(ZirkjEntropySnapshot) * s->snapshotsPerRow);
          s->regionRole = ZIRKJ_ROLE_KEPT;
          ASSERT_EQ(part.run(member(ZIRKJ_RegionDecodeSingleiMcuResizeMore16), first, step), calls - first);
          s->regionRole = ZIRKJ_ROLE_PLAIN;
        } else {
          ASSERT_EQ(part.run(partialMore16()), calls);
        }
        for (int ci = 0; ci < l.components; ++ci) {
          const int shift = ci > 0 ? 1 : 0;
          const int x0 = (regionX & ~1) >> shift;
          const int x1 = std::min(whole.rows(ci).width, (regionX + regionW + shift) >> shift);
          const int v = l.components == 3 ? (ci == 0 ? 2 : 1) : 1;
          for (int y = first * v; y < calls * v; ++y)
            for (int x = x0; x < x1; ++x)
              ASSERT_EQ(part.rows(ci).at(x - x0, y - first * v), whole.rows(ci).at(x, y)) << ci << ": " << x << "," << y;
        }
      }
    }
  }
}

TEST(DcOnly, RegionFormRefusesAMissingSampleSize) {
  const std::vector<uint8_t> jpeg = imageOf(kLayouts[0], {64, 64}, 3);
  DcDecode d(jpeg, 4);
  ASSERT_TRUE(d.prepare());
  d.makeRows(4);
  d.context()->sampleSize = 0;
  EXPECT_EQ(d.run(member(ZIRKJ_RegionDecodeSingleiMcuResizeMore16), 0, 0, ZIRKJ_FAIL), 1);
}

TEST(DcOnly, RegionTableByScaleMode) {
  EXPECT_EQ(pRegionDecodingResize[0], ZIRKJ_RegionDecodeSingleiMcuResize2to1);
  EXPECT_EQ(pRegionDecodingResize[1], ZIRKJ_RegionDecodeSingleiMcuResize2to1);
  EXPECT_EQ(pRegionDecodingResize[2], ZIRKJ_RegionDecodeSingleiMcuResize4to1);
  EXPECT_EQ(pRegionDecodingResize[3], ZIRKJ_RegionDecodeSingleiMcuResize8to1);
  for (int i = 4; i <= 6; ++i) EXPECT_EQ(pRegionDecodingResize[i], ZIRKJ_RegionDecodeSingleiMcuResizeMore16);
}

// Entropy data that ends: 102 with the resume point while 16 or more rows are still wanted; within
// the last 15 the MCUs stay flat (DC 0) and the step completes; never a write outside the rows.
TEST(DcOnly, TruncatedDataStopsCleanly) {
  for (const Layout& l : {kLayouts[0], kLayouts[1], kLayouts[3]}) {
    SCOPED_TRACE(l.name);
    std::vector<uint8_t> jpeg = imageOf(l, {1000, 750}, 5);
    JpegDcs dcs;
    ASSERT_TRUE(readJpegDcs(jpeg, &dcs));
    for (ZirkjImcuDecodeFunc f : {ZIRKJ_DecodeSingleiMcuResizeMore16, averagingDecoder(l)}) {
      if (f != ZIRKJ_DecodeSingleiMcuResizeMore16 && l.components == 1) continue;
      DcDecode d(jpeg, 4);
      ASSERT_TRUE(d.prepare());
      d.makeRows(64);
      // Every MCU fails from the first.
      ZirkjDerivedTbl* dc = d.info()->entropy->dcTblOfBlock[0];
      d.info()->entropy->dcTblOfBlock[0] = nullptr;
      EXPECT_EQ(d.run(member(f), 0, 0, ZIRKJ_DATA_END), 1);
      EXPECT_EQ(d.info()->coefController->resumeMcuRow, 0u);
      EXPECT_EQ(d.info()->coefController->resumeMcuCol, 0u);
      // Within the last 15 rows every MCU is kept flat and the step is done.
      d.info()->mcuRow = 0;
      d.info()->outputRowsDone = static_cast<uint16_t>(d.info()->decodedRows - 4);
      uint8_t** rows[4] = {};
      for (int ci = 0; ci < l.components; ++ci) rows[ci] = const_cast<uint8_t**>(d.rows(ci).pointers.data());
      EXPECT_EQ(f(d.info(), rows, 4), ZIRKJ_ROW_DONE);
      const uint8_t flat = d.info()->rangeLimitLuma[128];  // the sample of DC 0
      const ZirkjComponentInfo& luma = d.info()->compInfo[0];
      for (uint32_t x = 0; x < luma.scaledWidthInSamples; ++x) EXPECT_EQ(rows[0][0][x], flat) << x;
      d.info()->entropy->dcTblOfBlock[0] = dc;
    }
  }
}

// Through the public decoder, with decode mode 3, which takes a 1/8 choice of a large sequential
// image to 1/16 (a plain decode's size selection reaches no smaller scale: 1/32 and 1/64 serve
// region decodes).
Decoded decodeAtSixteenth(const std::vector<uint8_t>& jpeg, uint32_t format, uint32_t width, uint32_t height) {
  DecodeRequest r;
  r.format = format;
  r.width = width;
  r.height = height;
  r.prepare = [](ZirkDecInfo* c) { DORVAZIRK_SetDecMode(c, 3); };
  return decodeJpegWith(jpeg, r);
}

// Gray output is the luma plane, YUV 4:4:4 output every plane (chroma upsampled by repetition), in
// every layout the dispatch tells apart, equal to the model.
TEST(DcOnly, PublicDecodeAtOneSixteenth) {
  for (const Layout& l : kLayouts) {
    SCOPED_TRACE(l.name);
    const Size size = l.components == 1 ? Size{1041, 1030} : Size{1030, 1090};
    const std::vector<uint8_t> jpeg = imageOf(l, size, 13, 9);
    JpegDcs dcs;
    ASSERT_TRUE(readJpegDcs(jpeg, &dcs));
    const PlaneImage model = dcOnlyModel(dcs, 4, l.components == 3 && averagedAt16(l));
    const uint32_t w = (size.w + 15) / 16, h = (size.h + 15) / 16;
    const Decoded got = decodeAtSixteenth(jpeg, l.components == 1 ? ZIRK_FMT_GRAY : ZIRK_FMT_YUV444, w, h);
    ASSERT_EQ(got.ok, 1);
    ASSERT_EQ(model.planes[0].width, static_cast<int>(w));
    for (int p = 0; p < l.components; ++p) {
      const ComponentPlane& plane = model.planes[static_cast<size_t>(p)];
      const int sx = p == 0 ? 1 : l.h, sy = p == 0 ? 1 : l.v;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
          ASSERT_EQ(got.bytes[p * w * h + y * w + x], plane.at(static_cast<int>(x) / sx, static_cast<int>(y) / sy))
              << p << ": " << x << "," << y;
    }
  }
}

TEST(DcOnly, PublicDecodeOfTruncatedData) {
  std::vector<uint8_t> jpeg = imageOf(kLayouts[3], {1030, 1090}, 17);
  for (size_t keep : {jpeg.size() / 2, jpeg.size() - 40, size_t{700}}) {
    std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(keep));
    const Decoded got = decodeAtSixteenth(cut, ZIRK_FMT_RGBA, 65, 69);  // guarded: a stray write faults
    EXPECT_TRUE(got.ok == 0 || got.ok == 1);
  }
}

}  // namespace
}  // namespace dztest
