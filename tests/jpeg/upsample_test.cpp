// Upsampler set-up (methods, merged-writer choice, IDCT table, row groups) and per-row-group
// emission through the merged writers and the component methods.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_idct.h"
#include "dorvazirkj_output.h"
#include "support/alloc_failure.h"
#include "support/guarded_buffer.h"
#include "support/range_limit.h"

namespace {

// These tests run ZIRKJ_InitUpsampler and the row calls that follow it on decoder states built by
// hand. State supplies the frame, geometry and output request; the set-up then picks the IDCT
// table, a method for each component and either a merged writer or the separate path, which
// mergedMode reports as rows per call, 0 meaning separate. The emission tests fill the main
// controller's sample arrays, call ZIRKJ_SetupUpsample or ZIRKJ_SkipRowUpsample, and check output,
// counters and position. Every State borrows this one range-limit table.
const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

// Horizontal and vertical sampling factors of one component. The largest of each in the frame sets
// the MCU size and the ratio by which the other components are upsampled.
struct Comp {
  int h, v;
};

// A decoder state as the set-up leaves it before the upsampler runs: frame, geometry and output
// request; released through the decoder's own release.
struct State {
  // Members are destroyed after the destructor body, so the context is still alive while the
  // decoder's release works on the info that points to it.
  std::unique_ptr<ZirkDecInfo> ctx = std::make_unique<ZirkDecInfo>();
  ZirkjJpegInfo* info = new ZirkjJpegInfo{};
  State(std::vector<Comp> comps, int width, int height, uint8_t cs, uint32_t format) {
    info->decInfo = ctx.get();
    info->numComponents = static_cast<uint8_t>(comps.size());
    // The maxima must be complete before the next loop, because every component width is a
    // fraction of them.
    for (const Comp& c : comps) {
      info->maxHSamp = std::max<uint8_t>(info->maxHSamp, static_cast<uint8_t>(c.h));
      info->maxVSamp = std::max<uint8_t>(info->maxVSamp, static_cast<uint8_t>(c.v));
    }
    // Component arrays hold four records, as the header parser makes them.
    info->compInfo = static_cast<ZirkjComponentInfo*>(ZIRK_FakeMalloc(nullptr, sizeof(ZirkjComponentInfo) * 4));
    memset(info->compInfo, 0, sizeof(ZirkjComponentInfo) * 4);
    // The release frees compInfo when this is set. A test in which the set-up swaps in a copy
    // therefore has to free this first block itself.
    info->ownsCompInfo = 1;
    for (size_t i = 0; i < comps.size(); ++i) {
      ZirkjComponentInfo& c = info->compInfo[i];
      c.index = static_cast<uint8_t>(i);
      c.hSamp = static_cast<uint8_t>(comps[i].h);
      c.vSamp = static_cast<uint8_t>(comps[i].v);
      const int mcuW = 8 * info->maxHSamp;
      // Rounded up to whole blocks: for a 4:2:0 image 21 wide, luma gets (42 + 15) / 16 = 3 blocks
      // and chroma (21 + 15) / 16 = 2.
      c.widthInBlocks = static_cast<uint32_t>((width * c.hSamp + mcuW - 1) / mcuW);
      // Rounded up to whole samples, without block padding: the same image has (42 + 1) / 2 = 21
      // luma and (21 + 1) / 2 = 11 chroma samples in a row.
      c.widthInSamples = static_cast<uint16_t>((width * c.hSamp + info->maxHSamp - 1) / info->maxHSamp);
      c.scaledWidthInSamples = c.widthInSamples;
      info->scanComps[i] = &c;
    }
    // Taken from the library's allocator, since the decoder's release and not the test gives it
    // back.
    info->colorConverter = static_cast<ZirkjColorConverter*>(ZIRK_FakeMalloc(nullptr, sizeof(ZirkjColorConverter)));
    memset(info->colorConverter, 0, sizeof(ZirkjColorConverter));
    info->markerFlags = static_cast<ZirkjMarkerFlags*>(ZIRK_FakeMalloc(nullptr, sizeof(ZirkjMarkerFlags)));
    memset(info->markerFlags, 0, sizeof(ZirkjMarkerFlags));
    info->markerFlags->sofKind = ZIRKJ_SOF_SEQUENTIAL;
    info->colorSpace = cs;
    info->imageWidth = static_cast<uint16_t>(width);
    info->imageHeight = static_cast<uint16_t>(height);
    info->outputWidth = info->requestedWidth = info->outWidthUnrotated = width;
    info->outputHeight = info->requestedHeight = info->outHeightUnrotated = height;
    info->scaledWidth = static_cast<uint16_t>(width);
    info->scaledHeight = static_cast<uint16_t>(height);
    // Full-size decoding with 8x8 blocks for every component. Tests of other scales overwrite
    // these fields before they run the set-up.
    info->isOneToOne = 1;
    info->threeEighthsNum = 1;
    info->scaleDenom = 1;
    for (uint32_t& s : info->compDctSize) s = 8;
    info->outputFormat = format;
    info->rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
    ctx->options = 0;
    ctx->regionWidth = width;
    ctx->regionHeight = height;
  }
  ~State() {
    info->rangeLimitLuma = nullptr;  // the test's table
    // Releases what info owns; the structure itself came from new and is deleted separately.
    ZIRKJ_DeleteDecoderInfo(info);
    delete info;
  }
};

// The frame and the request go in; the status and, after a successful set-up, the choices come
// out. With rowsPerCall 0 the writer is not compared, as the separate path does not use it.
struct Choice {
  const char* name;
  std::vector<Comp> comps;
  uint8_t cs;
  uint32_t format;
  uint32_t rotation;
  int width;
  int32_t status;
  uint32_t rowsPerCall;  // mergedMode after the choice
  ZirkjRowWriteFunc writer;
  uint32_t alignClass;
};

class UpsamplerChoice : public testing::TestWithParam<Choice> {};

TEST_P(UpsamplerChoice, MethodsAndMergedWriter) {
  const Choice& c = GetParam();
  State s(c.comps, c.width, 16, c.cs, c.format);
  s.info->rotation = c.rotation;
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), c.status);
  // The checks below dereference the upsampler, so a case that expects a refusal ends here.
  if (c.status != ZIRKJ_OK) return;
  EXPECT_EQ(s.info->mergedMode, c.rowsPerCall);
  if (c.rowsPerCall) {
    EXPECT_EQ(s.info->colorConverter->mergedWrite, c.writer);
  }
  EXPECT_EQ(s.info->regionAlignClass, c.alignClass);
  // As in libjpeg, a position equal to the row group's height means that the colour buffer is used
  // up, so the first call must fetch a new row group.
  EXPECT_EQ(s.info->upsampler->nextRowOut, s.info->maxVSamp);
  EXPECT_EQ(s.info->upsampler->rowsLeft, 16u);
  // No case asks for scaling, so the full-size slots all hold the 8x8 routine whatever the
  // sampling.
  for (int i = 0; i < ZIRKJ_IDCT_FULL_SLOTS; ++i) EXPECT_EQ(s.info->idctFuncs[i], ZIRKJ_DoIdct_islow);
}

// k422 halves the chroma horizontally, k440 vertically and k420 both ways.
const std::vector<Comp> k420 = {{2, 2}, {1, 1}, {1, 1}}, k422 = {{2, 1}, {1, 1}, {1, 1}},
                        k440 = {{1, 2}, {1, 1}, {1, 1}}, k444 = {{1, 1}, {1, 1}, {1, 1}};

// Merged writing shows up only for three components with chroma at full or half resolution. 4:2:0
// and 4:4:0 then write two rows a call, 4:2:2 and 4:4:4 one. Rotation 4, NV21, a width of 2, gray,
// a 3:1 ratio and four components all take the separate path, while rotation 8 still merges.
// Formats 5 and 2 get the generic 4:2:0 writer instead of one of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, UpsamplerChoice,
    testing::Values(
        Choice{"ycc420_rgba", k420, 3, 7, 0, 32, 200, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888, 16},
        Choice{"ycc420_565", k420, 3, 0, 8, 32, 200, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565, 16},
        Choice{"ycc420_argb_generic", k420, 3, 5, 0, 32, 200, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV420, 16},
        Choice{"ycc420_rot90_separate", k420, 3, 7, 4, 32, 200, 0, nullptr, 16},
        Choice{"ycc420_nv21_separate", k420, 3, 18, 0, 32, 200, 0, nullptr, 16},
        Choice{"ycc420_i420_generic", k420, 3, 2, 0, 32, 200, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV420, 16},
        Choice{"ycc422_bgra", k422, 3, 8, 0, 32, 200, 1, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888, 16},
        Choice{"ycc440_rgba", k440, 3, 7, 0, 32, 200, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888, 17},
        Choice{"ycc444_rgba", k444, 3, 7, 0, 32, 200, 1, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888, 17},
        Choice{"cmyk_never_merged", {{2, 2}, {1, 1}, {1, 1}, {2, 2}}, 4, 7, 0, 32, 200, 0, nullptr, 19},
        Choice{"ycck444_never_merged", {{1, 1}, {1, 1}, {1, 1}, {1, 1}}, 5, 7, 0, 32, 200, 0, nullptr, 19},
        Choice{"ycck422_never_merged", {{2, 1}, {1, 1}, {1, 1}, {2, 1}}, 5, 7, 0, 32, 200, 0, nullptr, 18},
        Choice{"gray", {{1, 1}}, 1, 7, 0, 32, 200, 0, nullptr, 0},
        Choice{"narrow_420_integral_chroma", k420, 3, 7, 0, 2, 200, 0, nullptr, 17},
        Choice{"ratio_3_vertical", {{1, 3}, {1, 1}, {1, 1}}, 3, 7, 0, 32, 200, 0, nullptr, 17},
        Choice{"fractional_ratio_fails", {{3, 1}, {2, 1}, {1, 1}}, 3, 7, 0, 32, 201, 0, nullptr, 0},
        Choice{"format_without_layout_fails", k420, 3, 6, 0, 32, 201, 0, nullptr, 0},
        Choice{"rgb888_not_on_jpeg_path", k420, 3, 1, 0, 32, 201, 0, nullptr, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Upsampler, IntegralMethodsAndRepeatedSetUp) {
  State s({{1, 3}, {1, 1}, {1, 1}}, 24, 24, 3, 7);
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  ZirkjUpsampler* up = s.info->upsampler;
  EXPECT_EQ(up->methods[0], ZIRKJ_DoFullsizeUpsample);
  EXPECT_EQ(up->methods[1], ZIRKJ_DoIntegralUpsample);
  // The expansion is the frame's largest factor over the component's own: 3 / 1 vertically and 1 /
  // 1 horizontally. Such ratios must be whole, which is why 3 against 2 is refused in the table
  // above.
  EXPECT_EQ(up->vExpand[1], 3);
  EXPECT_EQ(up->hExpand[1], 1);
  // The input row of a row group lands in all three output rows.
  uint8_t in[32];
  // The largest value is 31 * 7 = 217, so nothing wraps and all the samples differ.
  for (int i = 0; i < 32; ++i) in[i] = static_cast<uint8_t>(i * 7);
  uint8_t* input[1] = {in};
  ZIRKJ_DoIntegralUpsample(s.info, &s.info->compInfo[1], input, &up->colorBuf[1]);
  for (int r = 0; r < 3; ++r) EXPECT_EQ(0, memcmp(up->colorBuf[1][r], in, 24)) << r;

  // A progressive frame runs the set-up before every scan: the buffers stay.
  uint8_t** buf = up->colorBuf[1];
  uint8_t** array = s.info->mainController->sampleArrays[0];
  // Marks the next set-up as one for a later scan; the pointers taken above must survive it.
  s.info->scansStarted = 1;
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  EXPECT_EQ(s.info->upsampler->colorBuf[1], buf);
  EXPECT_EQ(s.info->mainController->sampleArrays[0], array);
}

TEST(Upsampler, H2V1AndH2V2Replicate) {
  State s(k420, 13, 4, 3, 18);  // NV21: the separate path
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  ZirkjUpsampler* up = s.info->upsampler;
  ASSERT_EQ(up->methods[1], ZIRKJ_DoH2V2Upsample);
  uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t* input[1] = {in};
  ZIRKJ_DoH2V2Upsample(s.info, &s.info->compInfo[1], input, &up->colorBuf[1]);
  // Seven chroma samples make 14 outputs, one more than the image width of 13, so the row buffer
  // needs room for the complete last pair. At x = 13 the source is in[6], which is 7.
  for (int r = 0; r < 2; ++r)
    for (int x = 0; x < 14; ++x) EXPECT_EQ(up->colorBuf[1][r][x], in[x / 2]) << r << "," << x;
  // 4:2:2 chroma has full height, so one input row gives one output row and only row 0 is checked.
  State t(k422, 13, 4, 3, 18);
  ASSERT_EQ(ZIRKJ_InitUpsampler(t.info), ZIRKJ_OK);
  ASSERT_EQ(t.info->upsampler->methods[2], ZIRKJ_DoH2V1Upsample);
  ZIRKJ_DoH2V1Upsample(t.info, &t.info->compInfo[2], input, &t.info->upsampler->colorBuf[2]);
  for (int x = 0; x < 14; ++x) EXPECT_EQ(t.info->upsampler->colorBuf[2][0][x], in[x / 2]);
}

TEST(Upsampler, IdctTableOfEachScale) {
  struct Case {
    uint32_t scale, num, options;
    uint8_t sof;
    const ZirkjIdctFunc* table;
    // How many leading entries of the decoder's table are compared.
    int slots;
  };
  // The accurate option changes the table for a sequential frame but not for a progressive one. At
  // scale 3 the numerator decides between the 1/8 and the 3/8 table.
  const Case cases[] = {
      {0, 1, 0, ZIRKJ_SOF_SEQUENTIAL, pIDctFunc, 29},
      {0, 1, ZIRK_OPT_ACCURATE_IDCT, ZIRKJ_SOF_SEQUENTIAL, pIDctFuncIslow, 29},
      {0, 1, ZIRK_OPT_ACCURATE_IDCT, ZIRKJ_SOF_PROGRESSIVE, pIDctFunc, 29},
      {1, 1, 0, ZIRKJ_SOF_SEQUENTIAL, pIDctResizeFunc, 7},
      {2, 1, 0, ZIRKJ_SOF_SEQUENTIAL, pIDctResizeFunc4to1, 7},
      {3, 1, 0, ZIRKJ_SOF_SEQUENTIAL, pIDctResizeFunc8to1, 7},
      {3, 3, 0, ZIRKJ_SOF_SEQUENTIAL, pIDctResizeFunc8to3, 7},
  };
  for (const Case& c : cases) {
    State s({{1, 1}}, 16, 16, 1, 7);
    s.info->scaleMode = c.scale;
    s.info->threeEighthsNum = c.num;
    s.info->markerFlags->sofKind = c.sof;
    s.ctx->options = c.options;
    ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
    EXPECT_EQ(0, memcmp(s.info->idctFuncs, c.table, sizeof(ZirkjIdctFunc) * c.slots)) << c.scale;
  }
  // Per-component scaling at 1/2 of a 4:2:0 frame: 4x4 luma blocks, chroma scaled up to 8x8 so
  // that it needs no upsampling.
  State s(k420, 32, 32, 3, 7);
  s.info->compIdctScale = 1;
  s.info->scaleMode = 1;
  s.info->scaleDenom = 2;
  // The smaller number goes with the larger block here: 8 leads to the 4x4 routine for luma and 4
  // to the 8x8 one for chroma, as the checks below show.
  s.info->compDctSize[0] = 8;
  s.info->compDctSize[1] = s.info->compDctSize[2] = s.info->compDctSize[3] = 4;
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  EXPECT_EQ(s.info->idctFuncs[0], ZIRKJ_DoIdct_4x4);
  EXPECT_EQ(s.info->idctFuncs[1], ZIRKJ_DoIdct_islow);
  EXPECT_EQ(s.info->idctFuncs[2], ZIRKJ_DoIdct_islow);
  // At half size the output is 16 wide, and the two chroma blocks of 8 samples already cover it.
  EXPECT_EQ(s.info->upsampler->methods[1], ZIRKJ_DoFullsizeUpsample);
  EXPECT_EQ(s.info->mergedMode, 0u);
  EXPECT_EQ(s.info->regionAlignClass, 20u);
}

// Fills every row of a component's sample array with random samples.
void fillArrays(ZirkjJpegInfo* info, uint32_t seed) {
  std::mt19937 rng(seed);
  for (int ci = 0; ci < info->numComponents; ++ci) {
    // Ten row groups of vSamp rows each: 20 luma and 10 chroma rows for 4:2:0.
    const uint32_t rows = 10u * info->compInfo[ci].vSamp;
    // Whole blocks are filled, past the image edge: 24 luma samples for a width of 21.
    const uint32_t width = info->compInfo[ci].widthInBlocks * 8;
    for (uint32_t r = 0; r < rows; ++r)
      for (uint32_t x = 0; x < width; ++x)
        info->mainController->sampleArrays[ci][r][x] = static_cast<uint8_t>(rng());
  }
}

TEST(Upsampler, MergedRowGroupsReachTheWriter) {
  // 4:2:0 into RGBA at 1:1: each call writes one row group (two rows) through the merged writer;
  // the same rows written directly must give the same bytes. Odd height: the last call one row.
  const int W = 21, H = 7;
  State s(k420, W, H, 3, 7);
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  ASSERT_EQ(s.info->mergedMode, 2u);
  fillArrays(s.info, 3);
  dztest::GuardedBuffer got(4 * W * H), want(4 * W * H);
  s.info->plane0 = got.data();
  s.info->pixelStep = 4;
  s.info->rowStep = 4 * W;
  // The copy shares the main controller and the converter by pointer, so both paths read the same
  // samples. It is made after the steps are set, which leaves only plane0 to redirect.
  auto direct = std::make_unique<ZirkjJpegInfo>(*s.info);
  direct->plane0 = want.data();
  uint32_t ctr = 0;
  ZirkjMainController* main = s.info->mainController;
  for (int pair = 0; 2 * pair < H; ++pair) {
    // The direct call has no driver to keep its position, so both states are given the first row
    // of the pair: 0, 2, 4, then 6.
    s.info->outputRowsDone = direct->outputRowsDone = static_cast<uint16_t>(2 * pair);
    // The limit of 100 rows is well above the image height, so it never shortens a call.
    ZIRKJ_SetupUpsample(s.info, nullptr, &ctr, 100);
    // Two luma rows share one chroma row. The last pair passes luma rows 6 and 7 with chroma row
    // 3; row 7 exists in the filled array but lies below the image.
    ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888(direct.get(), main->lists[0][0][2 * pair],
                                                 main->lists[0][0][2 * pair + 1],
                                                 main->lists[0][1][pair], main->lists[0][2][pair], W);
    EXPECT_EQ(main->rowGroupCounter, static_cast<uint32_t>(pair + 1));
  }
  // This counts the rows really written, 7, while ctr below grows by two for each of the four
  // calls and ends at 8.
  EXPECT_EQ(s.info->outputRow, H);
  EXPECT_EQ(0, memcmp(got.data(), want.data(), 4 * W * H));
  EXPECT_EQ(ctr, 8u);  // rows per call are counted as the driver expects
}

TEST(Upsampler, SkipOnTheMergedPathRunsMethodsIntoBuffersOfTheirSize) {
  // The skipping driver runs the component methods even where the merged writer would write: the
  // full-resolution buffers must hold a whole row (sanitizers check the writes).
  const int W = 45;
  State s(k420, W, 6, 3, 7);
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  ASSERT_EQ(s.info->mergedMode, 2u);
  fillArrays(s.info, 4);
  uint32_t ctr = 0;
  ZIRKJ_SkipRowUpsample(s.info, nullptr, &ctr, 6);
  // One call skips one row group of two rows, not the six it is allowed.
  EXPECT_EQ(ctr, 2u);
  const uint8_t* chroma = s.info->mainController->lists[0][1][0];
  // Both rows of the group repeat the same chroma row; the last pixel, x = 44, comes from sample
  // 22.
  for (int x = 0; x < W; ++x) {
    EXPECT_EQ(s.info->upsampler->colorBuf[1][0][x], chroma[x / 2]);
    EXPECT_EQ(s.info->upsampler->colorBuf[1][1][x], chroma[x / 2]);
  }
  EXPECT_EQ(s.info->outputRow, 0) << "skipped rows are not written";
}

// The converter is a plain function pointer and can carry no state of its own, so the count is
// global.
int gConvertCalls = 0;
// Does only the bookkeeping of a converter: it advances outputRow and clears the pending rows, and
// leaves the pixels alone.
void countingConverter(ZirkjJpegInfo* info, uint8_t**, int32_t rows) {
  ++gConvertCalls;
  info->outputRow += rows;
  info->converterRowsPending = 0;
}

TEST(Upsampler, SeparatePathConvertsEachRowGroup) {
  State s(k422, 16, 4, 3, 18);
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  // Installed after the set-up, so that nothing the set-up stores in the converter can replace it.
  s.info->colorConverter->convert = countingConverter;
  s.info->vertResample[0] = 5;  // output height + 1
  fillArrays(s.info, 5);
  // The count outlives a test, so it is reset before use.
  gConvertCalls = 0;
  uint32_t ctr = 0;
  // A 4:2:2 row group is one output row, so an image of height 4 takes four calls with one
  // conversion each.
  for (int r = 0; r < 4; ++r) ZIRKJ_SetupUpsample(s.info, nullptr, &ctr, 4);
  EXPECT_EQ(gConvertCalls, 4);
  EXPECT_EQ(ctr, 4u);
  EXPECT_EQ(s.info->upsampler->rowsLeft, 0u);
  EXPECT_EQ(s.info->mainController->rowGroupCounter, 4u);
}

TEST(Upsampler, RegionChildDecidesOnItsOwnComponentCopy) {
  State s(k420, 32, 16, 3, 7);
  int32_t map = 1;
  s.ctx->regionMap = &map;
  // The component records belong to the parent in this role, so the set-up must make its own copy
  // before it changes anything in them.
  s.info->regionRole = ZIRKJ_ROLE_BORROWS;
  ZirkjComponentInfo* parent = s.info->compInfo;
  ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
  EXPECT_NE(s.info->compInfo, parent);
  EXPECT_EQ(s.info->ownsCompInfo, 1) << "the copy is released with the state";
  // The scan pointers have to follow the copy, or the decode would go on using the parent's
  // records.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(s.info->scanComps[i], &s.info->compInfo[i]);
  EXPECT_EQ(s.info->regionAlignClass, 1u) << "a region state takes its scale's sample size (1/1 here)";
  // map is destroyed before s, so the pointer to it is cleared before the state's release runs.
  s.ctx->regionMap = nullptr;
  s.info->regionRole = ZIRKJ_ROLE_PLAIN;  // release the state's own blocks
  // The parent's records are the test's: release them apart from the state's copy.
  ZIRK_FakeFree(parent);
}

// Runs the set-up of a region child (which copies its component records) with `fail` alive, and
// releases everything; the result of the set-up.
template <class Fail>
int32_t regionChildSetUp(Fail&& fail) {
  State s(k420, 40, 16, 3, 7);
  int32_t map = 1;
  s.ctx->regionMap = &map;
  s.ctx->isChild = 1;
  // A child without a sample size is refused, which would end the set-up before the allocations
  // under test.
  s.ctx->sampleSize = 2;
  s.info->regionRole = ZIRKJ_ROLE_BORROWS;
  ZirkjComponentInfo* parent = s.info->compInfo;
  // The failure injection lives inside this call, so the release afterwards runs with normal
  // allocation.
  const int32_t status = fail(s.info);
  s.ctx->regionMap = nullptr;
  s.info->regionRole = ZIRKJ_ROLE_PLAIN;
  // If the set-up failed before it made the copy, compInfo is still the first block and the state
  // frees it; freeing it here as well would be a double free.
  if (s.info->compInfo != parent) ZIRK_FakeFree(parent);
  return status;
}

TEST(Upsampler, EveryAllocationFailureFailsTheSetUpWithoutLeaks) {
  // The region child's component copy included; sanitizers report what a failure path leaks.
  int total = 0;
  EXPECT_EQ(regionChildSetUp([&](ZirkjJpegInfo* info) {
              // A number that is never reached: this run fails nothing and only counts the
              // allocations.
              dztest::FailingAllocation none(1 << 30);
              const int32_t status = ZIRKJ_InitUpsampler(info);
              total = none.calls();
              return status;
            }),
            ZIRKJ_OK);
  // Keeps the loop below from passing merely because few or no allocations were counted.
  ASSERT_GT(total, 5);
  for (int nth = 1; nth <= total; ++nth)
    EXPECT_EQ(regionChildSetUp([&](ZirkjJpegInfo* info) {
                // Fails the nth allocation, so that each step of the set-up has its turn at
                // unwinding what came before it.
                dztest::FailingAllocation fail(nth);
                return ZIRKJ_InitUpsampler(info);
              }),
              ZIRKJ_FAIL)
        << nth;
}

TEST(Upsampler, RegionDecodeWithoutSampleSizeIsRefused) {
  State s(k420, 32, 16, 3, 7);
  s.ctx->isChild = 1;
  s.ctx->sampleSize = 0;
  EXPECT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_FAIL);
  // The same state is used again: a refusal must leave it fit for another set-up.
  s.ctx->sampleSize = 1;
  EXPECT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
}

TEST(Upsampler, SkippedOutputAdvancesByTheRowsOfOneCall) {
  for (const auto& [comps, rows] : {std::pair{k420, 2}, std::pair{k444, 1}}) {
    State s(comps, 16, 8, 3, 7);
    ASSERT_EQ(ZIRKJ_InitUpsampler(s.info), ZIRKJ_OK);
    ASSERT_EQ(s.info->mergedMode, static_cast<uint32_t>(rows));
    // Left unset because nothing is written to it or read from it; it only gives plane0 a real
    // address with room for two steps of 64.
    uint8_t base[256];
    s.info->plane0 = base + 0;
    s.info->rowStep = 64;
    s.info->skipOutput = 1;
    uint32_t ctr = 0;
    ZIRKJ_SetupUpsample(s.info, nullptr, &ctr, 8);
    // The output pointer still moves by one call's rows, 128 bytes for 4:2:0 and 64 for 4:4:4, so
    // that later rows land in their place.
    EXPECT_EQ(s.info->plane0 - base, 64 * rows);
    EXPECT_EQ(ctr, static_cast<uint32_t>(rows));
    EXPECT_EQ(s.info->outputRow, 0) << "nothing written";
  }
}

}  // namespace
