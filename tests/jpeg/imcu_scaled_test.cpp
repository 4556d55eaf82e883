// Reduced-scale iMCU decoders against libjpeg's scaled decode (component planes, accurate
// transform), and their region and row-range forms against the whole decode.
//
// Where the kernels and the coefficients they see are the same as libjpeg's, the planes are equal:
// 1/8 of every image (the DC alone); 1/2 and 1/4 of images whose blocks hold nothing past the
// coefficients the reduced MCU decoders keep (band-limited, made with the coefficient helper); and
// 1/2 and 1/4 of colour images, whose per-component IDCT scaling decodes every coefficient and
// sizes each component's blocks as libjpeg does. Elsewhere they differ by what the reduced MCU
// decoders drop (gray photographs at 1/2 and 1/4), by the 3/8 kernel (AAN-based against libjpeg's
// 3 x 3 integer transform) or by the chroma of 4:2:0 at 1/8 (one sample per block against libjpeg's
// 2 x 2), and stay within the PSNR stated at each check.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_idct.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/oracle_jpeg_planes.h"
#include "support/zirkj_imcu_harness.h"

namespace dztest {
namespace {

using Step = std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>;

Step whole(ZirkjImcuDecodeFunc decode, uint32_t mode) {
  return [=](ZirkjJpegInfo* info, uint8_t*** rows) { return decode(info, rows, static_cast<int32_t>(mode)); };
}

// The argument sets of the scale dispatch for the generic and row-range forms.
struct GenericArgs {
  ZirkjMcuDecodeFunc decode, edge;
  ZirkjIdctIndexPickFunc index;
  ZirkjIdctKernelPickFunc kernel;
  int32_t outputBlock, rowShift, blockStep, mask;
  bool clear;
};
const GenericArgs kHalfArgs{ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_2to1, ZIRKJ_GetDctMethodIndex,
                            ZIRKJ_GetDctMethod2to1, 4, 2, 4, -8, true};
const GenericArgs kQuarterArgs{ZIRKJ_DecodeMcu_4to1, ZIRKJ_DecodeMcu_4to1, ZIRKJ_GetDctMethodIndexFirst,
                               ZIRKJ_GetDctMethod4to1, 2, 1, 2, -4, true};
const GenericArgs kEighthArgs{ZIRKJ_DecodeMcu_8to1, ZIRKJ_DecodeMcu_8to1Region, ZIRKJ_GetDctMethodIndexFirst,
                              ZIRKJ_GetDctMethod8to1, 1, 1, 1, -2, false};
const GenericArgs kThreeEighthsArgs{ZIRKJ_DecodeMcu_8to3, ZIRKJ_DecodeMcu_8to3, ZIRKJ_GetDctMethodIndexFirst,
                                    ZIRKJ_GetDctMethod8to3, 3, 1, 3, -2, true};

template <typename F>
Step generic(F decoder, const GenericArgs& a) {
  return [=](ZirkjJpegInfo* info, uint8_t*** rows) {
    return decoder(info, rows, a.decode, a.edge, a.index, a.kernel, 8, a.outputBlock, a.rowShift, a.blockStep, a.mask,
                   a.clear ? info->blocksInMcu * 128 : 0);
  };
}

double planePsnr(const ComponentPlane& want, const ComponentPlane& got, int width, int height) {
  double sum = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const double d = static_cast<double>(want.at(x, y)) - got.at(x, y);
      sum += d * d;
    }
  if (sum == 0) return INFINITY;
  return 10 * std::log10(255.0 * 255.0 * width * height / sum);
}

::testing::AssertionResult samePlane(const ComponentPlane& want, const ComponentPlane& got, int width, int height) {
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (want.at(x, y) != got.at(x, y))
        return ::testing::AssertionFailure() << "sample " << x << "," << y << ": " << int{got.at(x, y)} << ", want "
                                             << int{want.at(x, y)};
  return ::testing::AssertionSuccess();
}

JpegMakeOptions sampled(int components, int h, int v) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  o.quality = 92;
  return o;
}

struct Decoded {
  PlaneImage want;
  std::unique_ptr<ImcuDecoder> got;
};

// libjpeg's planes at num/8 and the library's, decoded by step with the block sizes libjpeg chose
// when perComponent is set.
void decodeBoth(const std::vector<uint8_t>& jpeg, int num, ImcuPlan plan, const Step& step, bool perComponent,
                Decoded* out) {
  ASSERT_TRUE(decodeJpegPlanes(jpeg, num, &out->want));
  if (perComponent)
    for (const ComponentPlane& p : out->want.planes) plan.blockSizes.push_back(p.blockWidth);
  out->got = std::make_unique<ImcuDecoder>(jpeg);
  ASSERT_TRUE(out->got->prepare(plan));
  out->got->clearPlanes(0x5A);
  ASSERT_TRUE(out->got->run(step));
  const PlaneImage& got = out->got->planes();
  // Output sizes: ceil(W x num / 8) by ceil(H x num / 8), as libjpeg's.
  EXPECT_EQ(got.width, out->want.width);
  EXPECT_EQ(got.height, out->want.height);
  ASSERT_EQ(got.planes.size(), out->want.planes.size());
  for (size_t c = 0; c < got.planes.size(); ++c) {
    if (got.planes[c].blockWidth != out->want.planes[c].blockWidth) continue;
    EXPECT_EQ(got.planes[c].width, out->want.planes[c].width) << c;
    EXPECT_EQ(got.planes[c].height, out->want.planes[c].height) << c;
  }
}

struct ScaleCase {
  const char* name;
  int num;  // scale num / 8
  uint32_t mode;
  ZirkjImcuDecodeFunc decode;
};
const ScaleCase kScales[] = {{"half", 4, 1, ZIRKJ_DecodeSingleiMcuResize2to1},
                             {"quarter", 2, 2, ZIRKJ_DecodeSingleiMcuResize4to1},
                             {"eighth", 1, 3, ZIRKJ_DecodeSingleiMcuResize8to1}};

TEST(ImcuScaled, GrayPhotographs) {
  for (const auto& [w, h] : {std::pair{203, 131}, std::pair{64, 8}, std::pair{9, 77}}) {
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(w, h, 1, 3), w, h, sampled(1, 1, 1));
    for (const ScaleCase& s : kScales) {
      SCOPED_TRACE(std::string(s.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      Decoded d;
      decodeBoth(jpeg, s.num, {s.mode, false, {}}, whole(s.decode, s.mode), false, &d);
      const ComponentPlane& want = d.want.planes[0];
      const ComponentPlane& got = d.got->planes().planes[0];
      if (s.mode == 3) {
        EXPECT_TRUE(samePlane(want, got, want.width, want.height));
      } else {
        // Coefficients past the kept zig-zag range are dropped: 1/2 keeps 19 of the 4 x 4 kernel's
        // inputs, 1/4 five of the 2 x 2 kernel's.
        EXPECT_GE(planePsnr(want, got, want.width, want.height), s.mode == 1 ? 38.0 : 36.0);
      }
    }
  }
}

// Blocks whose coefficients end inside the zig-zag range that the reduced MCU decoder keeps decode
// exactly as libjpeg's.
TEST(ImcuScaled, BandLimitedGrayIsExact) {
  constexpr int kBlocksWide = 13, kBlocksHigh = 9;
  for (const ScaleCase& s : kScales) {
    SCOPED_TRACE(s.name);
    JpegCoefficients coefs = grayCoefficients(kBlocksWide, kBlocksHigh);
    ComponentCoefficients& comp = coefs.components[0];
    for (int k = 0; k < 64; ++k) comp.quant[k] = static_cast<uint16_t>(2 + k / 4);
    const int keep = s.mode == 1 ? 19 : s.mode == 2 ? 5 : 1;
    static constexpr uint8_t kZigzag[19] = {0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26};
    uint32_t noise = 12345;
    for (int b = 0; b < kBlocksWide * kBlocksHigh; ++b)
      for (int k = 0; k < keep; ++k) {
        noise = noise * 1664525u + 1013904223u;
        const int range = k == 0 ? 120 : 40 / (1 + k / 3);
        comp.coef[static_cast<size_t>(b) * 64 + kZigzag[k]] =
            static_cast<int16_t>(static_cast<int>(noise >> 16) % (2 * range + 1) - range);
      }
    coefs.width = kBlocksWide * 8 - 3;
    coefs.height = kBlocksHigh * 8 - 5;
    const std::vector<uint8_t> jpeg = writeJpegCoefficients(coefs);
    Decoded d;
    decodeBoth(jpeg, s.num, {s.mode, false, {}}, whole(s.decode, s.mode), false, &d);
    const ComponentPlane& want = d.want.planes[0];
    EXPECT_TRUE(samePlane(want, d.got->planes().planes[0], want.width, want.height));
  }
}

TEST(ImcuScaled, ColourImagesEqualLibjpeg) {
  struct Layout {
    const char* name;
    int h, v;
  };
  for (const Layout& l : {Layout{"444", 1, 1}, Layout{"420", 2, 2}}) {
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(157, 93, 3, 8), 157, 93, sampled(3, l.h, l.v));
    for (const ScaleCase& s : kScales) {
      SCOPED_TRACE(std::string(l.name) + " " + s.name);
      Decoded d;
      if (s.mode == 3) {
        // 1/8 decodes every component at one sample per block.
        decodeBoth(jpeg, s.num, {s.mode, false, {}}, whole(s.decode, s.mode), false, &d);
      } else {
        // Per-component IDCT scaling, with the block sizes libjpeg chose for each component.
        decodeBoth(jpeg, s.num, {s.mode, false, {}}, whole(ZIRKJ_DecompressOnepass, s.mode), true, &d);
      }
      for (size_t c = 0; c < 3; ++c) {
        const ComponentPlane& want = d.want.planes[c];
        const ComponentPlane& got = d.got->planes().planes[c];
        if (s.mode == 3 && l.h == 2 && c > 0) {
          // libjpeg decodes this chroma at 2 x 2 per block: compare its averages.
          double sum = 0;
          for (int y = 0; y < got.height; ++y)
            for (int x = 0; x < got.width; ++x) {
              const int avg = (want.at(2 * x, 2 * y) + want.at(2 * x + 1, 2 * y) + want.at(2 * x, 2 * y + 1) +
                               want.at(2 * x + 1, 2 * y + 1) + 2) / 4;
              sum += (avg - got.at(x, y)) * (avg - got.at(x, y));
            }
          EXPECT_GE(10 * std::log10(255.0 * 255.0 * got.width * got.height / std::max(sum, 1e-9)), 35.0) << c;
        } else {
          EXPECT_TRUE(samePlane(want, got, want.width, want.height)) << "component " << c;
        }
      }
    }
  }
}

TEST(ImcuScaled, ThreeEighths) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(181, 99, 1, 5), 181, 99, sampled(1, 1, 1));
  Decoded d;
  decodeBoth(jpeg, 3, {3, true, {}}, generic(ZIRKJ_DecodeSingleiMcuResizeNto1, kThreeEighthsArgs), false, &d);
  const ComponentPlane& want = d.want.planes[0];
  EXPECT_EQ(want.width, 68);  // ceil(181 x 3 / 8)
  // The AAN-based 3/8 kernel against libjpeg's 3 x 3 integer transform.
  EXPECT_GE(planePsnr(want, d.got->planes().planes[0], want.width, want.height), 32.0);
}

TEST(ImcuScaled, GenericFormEqualsTheMembers) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(120, 72, 1, 6), 120, 72, sampled(1, 1, 1));
  const GenericArgs* args[] = {&kHalfArgs, &kQuarterArgs, &kEighthArgs};
  for (int i = 0; i < 3; ++i) {
    const ScaleCase& s = kScales[i];
    ImcuDecoder member(jpeg), gen(jpeg);
    ASSERT_TRUE(member.prepare({s.mode, false, {}}) && gen.prepare({s.mode, false, {}}));
    ASSERT_TRUE(member.run(whole(s.decode, s.mode)));
    ASSERT_TRUE(gen.run(generic(ZIRKJ_DecodeSingleiMcuResizeNto1, *args[i])));
    EXPECT_EQ(member.planes().planes[0].samples, gen.planes().planes[0].samples) << s.name;
  }
}

// A region whose top lies below row 100 at 1/8 of a 16-row-MCU image: iMCU rows above it are
// passed with the skipping decoder and not transformed; rows past its bottom end the decode.
TEST(ImcuScaled, RowsAboveTheRegionAreSkipped) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(64, 1024, 3, 2), 64, 1024, sampled(3, 2, 2));
  ImcuDecoder all(jpeg), region(jpeg);
  ASSERT_TRUE(all.prepare({3, false, {}}) && region.prepare({3, false, {}}));
  ASSERT_TRUE(all.run(whole(ZIRKJ_DecodeSingleiMcuResize8to1, 3)));
  region.context()->regionY = 100;
  region.context()->regionHeight = 20;
  region.clearPlanes(0x5A);
  int lastRows = 0;
  ASSERT_TRUE(region.run([&](ZirkjJpegInfo* info, uint8_t*** rows) {
    const int32_t got = ZIRKJ_DecodeSingleiMcuResize8to1(info, rows, 3);
    lastRows += got == ZIRKJ_LAST_ROW;
    return got;
  }));
  EXPECT_GT(lastRows, 0);
  const ComponentPlane& want = all.planes().planes[0];
  const ComponentPlane& got = region.planes().planes[0];
  for (int y = 0; y < 96; ++y) EXPECT_EQ(got.at(0, y), 0x5A) << "row " << y << " was transformed";
  for (int y = 96; y <= 120; ++y)
    for (int x = 0; x < want.width; ++x) ASSERT_EQ(got.at(x, y), want.at(x, y)) << x << "," << y;
}

// The region forms resume every MCU row from its snapshot and write the region's columns from the
// aligned left edge; they equal the same columns of the whole decode.
TEST(ImcuScaled, RegionFormsEqualTheWholeDecode) {
  struct RegionCase {
    const char* name;
    uint32_t mode;
    ZirkjImcuDecodeFunc plain, region;
    int alignment;  // output pixels of a 16-pixel source edge
  };
  const RegionCase cases[] = {
      {"half", 1, ZIRKJ_DecodeSingleiMcuResize2to1, ZIRKJ_RegionDecodeSingleiMcuResize2to1, 8},
      {"quarter", 2, ZIRKJ_DecodeSingleiMcuResize4to1, ZIRKJ_RegionDecodeSingleiMcuResize4to1, 4},
      {"eighth", 3, ZIRKJ_DecodeSingleiMcuResize8to1, ZIRKJ_RegionDecodeSingleiMcuResize8to1, 2},
  };
  for (int components : {1, 3}) {
    JpegMakeOptions o = sampled(components, 2, 2);
    o.restartMcus = components == 3 ? 4 : 0;
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(640, 160, components, 4), 640, 160, o);
    for (const RegionCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(components));
      ImcuDecoder dec(jpeg);
      ASSERT_TRUE(dec.prepare({c.mode, false, {}}));
      dec.decoder().attachIndex(components == 3 ? 4 : 16);
      ASSERT_TRUE(dec.run(whole(c.plain, c.mode)));  // writes the snapshots
      const PlaneImage all = dec.planes();
      const int scale = 1 << c.mode;
      ZirkDecInfo* ctx = dec.context();
      ctx->regionX = 200 / scale + 3;
      ctx->regionWidth = 150 / scale;
      ctx->regionY = 48 / scale;
      ctx->regionHeight = 64 / scale;
      dec.info()->regionRole = ZIRKJ_ROLE_KEPT;
      dec.clearPlanes(0x5A);
      const uint32_t firstImcu = static_cast<uint32_t>(ctx->regionY * scale / dec.info()->mcuHeightPx);
      ASSERT_TRUE(dec.runFrom(firstImcu, whole(c.region, c.mode)));
      dec.info()->regionRole = ZIRKJ_ROLE_PLAIN;
      const int left = ctx->regionX & -c.alignment;
      for (size_t p = 0; p < all.planes.size(); ++p) {
        const int shift = p > 0 && dec.info()->compInfo[0].hSamp == 2 ? 1 : 0;
        const ComponentPlane& want = all.planes[p];
        const ComponentPlane& got = dec.planes().planes[p];
        const int x0 = left >> shift, x1 = std::min(want.width, (ctx->regionX + ctx->regionWidth) >> shift);
        const int y0 = ctx->regionY >> shift, y1 = (ctx->regionY + ctx->regionHeight) >> shift;
        for (int y = y0; y < y1; ++y)
          for (int x = x0; x < x1; ++x) ASSERT_EQ(got.at(x - x0, y), want.at(x, y)) << p << ": " << x << "," << y;
      }
    }
  }
}

// The row-range forms decode every MCU of their rows and transform the window's columns, shifted
// to its aligned left edge, and only the rows from the window's top.
TEST(ImcuScaled, RowRangeFormsEqualTheWholeDecode) {
  struct RangeCase {
    const char* name;
    uint32_t mode;
    bool threeEighths;
    const GenericArgs* args;
    int alignment;
  };
  const RangeCase cases[] = {{"half", 1, false, &kHalfArgs, 8},
                             {"quarter", 2, false, &kQuarterArgs, 4},
                             {"eighth", 3, false, &kEighthArgs, 2},
                             {"three_eighths", 3, true, &kThreeEighthsArgs, 2}};
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(320, 240, 1, 7), 320, 240, sampled(1, 1, 1));
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ImcuPlan plan{c.mode, c.threeEighths, {}};
    ImcuDecoder all(jpeg), part(jpeg);
    ASSERT_TRUE(all.prepare(plan) && part.prepare(plan));
    part.decoder().attachIndex(16);  // the 1/8 edge decoder resumes from snapshots
    ASSERT_TRUE(all.run(generic(ZIRKJ_DecodeSingleiMcuResizeNto1, *c.args)));
    ASSERT_TRUE(part.run(generic(ZIRKJ_DecodeSingleiMcuResizeNto1, *c.args)));  // fills the index
    ZirkDecInfo* ctx = part.context();
    const int width = all.planes().planes[0].width;
    ctx->regionX = c.threeEighths ? 0 : width / 4 + 1;
    ctx->regionWidth = width / 2;
    ctx->regionY = 32;
    ctx->regionHeight = all.planes().height - 32;
    ASSERT_TRUE(part.decoder().restoreSnapshot(0, 0));  // back to the scan's first MCU
    part.clearPlanes(0x5A);
    ASSERT_TRUE(part.run(generic(ZIRKJ_PartialDecodeSingleiMcuResizeNto1, *c.args)));
    const ComponentPlane& want = all.planes().planes[0];
    const ComponentPlane& got = part.planes().planes[0];
    const int x0 = ctx->regionX & -c.alignment;
    const int x1 = std::min(want.width, ctx->regionX + ctx->regionWidth);
    const int firstRow = static_cast<int>(part.info()->mcuHeightPx) * (ctx->regionY / part.info()->mcuHeightPx);
    const int rowsPerImcu = static_cast<int>(part.rowsPerImcu());
    // Rows of iMCU rows from the one holding the window's top (by the whole decode's row count).
    const int y0 = (firstRow + rowsPerImcu - 1) / rowsPerImcu * rowsPerImcu;
    for (int y = std::max(y0, 0); y < want.height; ++y)
      for (int x = x0; x < x1; ++x) ASSERT_EQ(got.at(x - x0, y), want.at(x, y)) << x << "," << y;
    EXPECT_EQ(got.at(0, 0), 0x5A) << "rows above the window are not transformed";
  }
}

TEST(ImcuScaled, DataThatCannotBeDecodedStopsOrFlattensTheRow) {
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(96, 96, 1, 1), 96, 96, sampled(1, 1, 1));
  ImcuDecoder dec(jpeg);
  ASSERT_TRUE(dec.prepare({1, false, {}}));
  ZirkjJpegInfo* info = dec.info();
  ZirkjDerivedTbl* ac = info->entropy->acTblOfBlock[0];
  uint8_t** rows[4] = {};
  std::vector<uint8_t*> pointers;
  for (int r = 0; r < 8; ++r) pointers.push_back(dec.planes().planes[0].samples.data() + r * dec.planes().planes[0].stride);
  rows[0] = pointers.data();
  info->coefController->mcuRowsInImcu = 1;
  info->entropy->acTblOfBlock[0] = nullptr;  // every MCU now fails
  info->outputRowsDone = 0;
  EXPECT_EQ(ZIRKJ_DecodeSingleiMcuResize2to1(info, rows, 1), ZIRKJ_DATA_END);
  EXPECT_EQ(info->coefController->resumeMcuRow, 0u);
  EXPECT_EQ(info->coefController->resumeMcuCol, 0u);
  // Within the last 15 rows the failed MCUs become flat blocks and the row completes.
  info->outputRowsDone = static_cast<uint16_t>(info->decodedRows - 4);
  EXPECT_EQ(ZIRKJ_DecodeSingleiMcuResize2to1(info, rows, 1), ZIRKJ_ROW_DONE);
  EXPECT_EQ(dec.planes().planes[0].at(5, 2), 128);
  info->entropy->acTblOfBlock[0] = ac;
}

TEST(ImcuScaled, Pickers) {
  EXPECT_EQ(ZIRKJ_GetDctMethodIndex(9), 6u);
  EXPECT_EQ(ZIRKJ_GetDctMethodIndex(3), 3u);
  EXPECT_EQ(ZIRKJ_GetDctMethodIndexFirst(40), 0u);
  EXPECT_EQ(ZIRKJ_GetDctMethod8to1(nullptr, 5), ZIRKJ_DoIdct_1x1);
  EXPECT_EQ(ZIRKJ_GetDctMethod4to1(nullptr, 0), ZIRKJ_DoIdct_2x2);
  EXPECT_EQ(ZIRKJ_GetDctMethod2to1(nullptr, 6), ZIRKJ_DoIdct_4x4);
  EXPECT_EQ(ZIRKJ_GetDctMethod8to3(nullptr, 0), ZIRKJ_DoIdct_8to3);
}

}  // namespace
}  // namespace dztest
