// Region decoding's refusals and failure paths: what the index cannot serve fails cleanly, a
// damaged index is never read as a state, and what a child or a region state borrows is never
// released by it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/alloc_failure.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"
#include "jpeg/decode_helpers.h"

namespace dztest {
namespace {

constexpr uint32_t kRegionOptions = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;

std::vector<uint8_t> photo(int components = 3, int h = 2, int v = 2, int restartMcus = 0) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = h;
  o.vSamp = v;
  o.restartMcus = restartMcus;
  return makeJpeg(makePattern(200, 120, components, 3), 200, 120, o);
}

ZirkDecInfo* memoryContext(const GuardedBuffer& input, uint32_t options = kRegionOptions) {
  return DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(input.data()),
                                 static_cast<uint32_t>(input.size()), ZIRK_FMT_RGBA, options);
}

void release(ZirkDecInfo* context) {
  DORVAZIRK_DestroyJpegInfo(context);
  DORVAZIRK_DestroyDecInfo(context);
}

int decodeRegion(ZirkDecInfo* context, int x, int y, int w, int h, int sample = 1, std::vector<uint8_t>* bytes = nullptr) {
  GuardedBuffer out(static_cast<size_t>(w) * h * 4, 0xA5);
  const int s = sample > 0 ? sample : 1;
  const int ok = DORVAZIRK_DecodeRegion(context, out.data(), (200 + s - 1) / s, (120 + s - 1) / s, x, y, w, h, sample);
  if (bytes) bytes->assign(out.data(), out.data() + out.size());
  return ok;
}

TEST(RegionFaults, ImagesTheIndexCannotServeFailCleanly) {
  JpegMakeOptions cmyk;
  cmyk.components = 4;
  cmyk.hSamp = cmyk.vSamp = 1;
  JpegMakeOptions four;
  four.hSamp = 4;
  four.vSamp = 1;
  // Progressive frames are indexed by their scans, under the same limits.
  JpegMakeOptions progressive = cmyk;
  progressive.progressive = true;
  for (const JpegMakeOptions& o : {cmyk, four, progressive}) {
    SCOPED_TRACE(o.components * 10 + o.hSamp + (o.progressive ? 100 : 0));
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(64, 48, o.components, 2), 64, 48, o);
    GuardedBuffer input(jpeg.data(), jpeg.size());
    ZirkDecInfo* c = memoryContext(input);
    EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 0);
    EXPECT_EQ(c->jpegInfo, nullptr) << "a refused image keeps no state";
    EXPECT_EQ(decodeRegion(c, 0, 0, 8, 8), 0);
    EXPECT_NE(gDORVAZIRK_Error.load(), 0);
    EXPECT_EQ(ZIRKJ_GetMcuHeight(c), -1);
    release(c);
  }
}

TEST(RegionFaults, TheMapIsBuiltOnceAndOnlyOnRequest) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* plain = memoryContext(input, ZIRK_THUMB_NEVER);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(plain), 0);
  EXPECT_EQ(plain->regionMap, nullptr);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(nullptr), 0);
  release(plain);
  ZirkDecInfo* c = memoryContext(input);
  EXPECT_EQ(decodeRegion(c, 0, 0, 8, 8), 0) << "no map yet";
  ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 1);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 0);
  EXPECT_EQ(ZIRKJ_GetMcuHeight(c), 16);
  release(c);
}

// A cancel seen by the indexing pass leaves a partial state that fails every region decode and
// is released as usual.
TEST(RegionFaults, CancelledIndexingLeavesTheContextReleasable) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = memoryContext(input);
  c->checkFn = [](ZirkDecInfo* context, int) {
    context->cancel.store(1);
    return 1;
  };
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 0);
  ASSERT_NE(c->jpegInfo, nullptr);
  EXPECT_EQ(c->jpegInfo->regionRole, ZIRKJ_ROLE_PLAIN);
  c->cancel.store(0);
  EXPECT_EQ(decodeRegion(c, 0, 0, 16, 16), 0);
  release(c);
}

TEST(RegionFaults, SampleSizeZeroAndOutsideRectanglesAreRefused) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = memoryContext(input);
  ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 1);
  EXPECT_EQ(decodeRegion(c, 0, 0, 8, 8, 0), 0);
  EXPECT_EQ(ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 0), nullptr);
  EXPECT_EQ(DORVAZIRK_CreateRegionDecoderInstance(c, 0, 0, 8, 8, -2), nullptr);
  EXPECT_EQ(decodeRegion(c, 195, 0, 8, 8), 0);
  EXPECT_EQ(decodeRegion(c, 0, -1, 8, 8), 0);
  EXPECT_EQ(decodeRegion(c, 0, 0, 0, 8), 0);
  EXPECT_EQ(c->childrenAttached, 0);
  release(c);
}

// Entries the indexing pass never completed are no reader state: the row that needs one fails,
// the others decode.
TEST(RegionFaults, IncompleteOrMissingEntriesFailTheirRows) {
  const std::vector<uint8_t> jpeg = photo(3, 2, 2, 0);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 200, 120, ZIRK_THUMB_NEVER);
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = memoryContext(input);
  ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 1);
  ZirkjJpegInfo* kept = c->jpegInfo;
  ASSERT_EQ(kept->indexRows, 8u * 2);  // 8 MCU rows, two block rows of luma each
  // Row 3 (pixels 48..63): its entry loses the completed flag.
  kept->entropyIndex[3 * 2][0].flags &= static_cast<uint8_t>(~ZIRKJ_SNAP_COMPLETE);
  EXPECT_EQ(decodeRegion(c, 10, 50, 20, 10), 0);
  std::vector<uint8_t> got;
  EXPECT_EQ(decodeRegion(c, 10, 10, 20, 10, 1, &got), 1);
  // A shorter index than the image: rows past it are refused, never read.
  kept->indexRows = 4;
  EXPECT_EQ(decodeRegion(c, 10, 80, 20, 10), 0);
  kept->indexRows = 16;
  kept->entropyIndex[3 * 2][0].flags |= ZIRKJ_SNAP_COMPLETE;
  EXPECT_EQ(decodeRegion(c, 10, 50, 20, 10), 1);
  release(c);
}

// A truncated file cannot be indexed to its end: the pass fails, keeps nothing, and says so.
TEST(RegionFaults, TruncatedDataFailsTheIndex) {
  std::vector<uint8_t> jpeg = photo();
  jpeg.resize(jpeg.size() * 2 / 3);
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = memoryContext(input);
  EXPECT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
  EXPECT_EQ(c->jpegInfo, nullptr);
  release(c);
}

TEST(RegionFaults, IndexAllocationFailuresLeaveNothing) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  // Every allocation of the pass fails in turn; the sanitizers report what a failure leaks.
  ZirkDecInfo* ok = memoryContext(input);
  int total = 0;
  {
    FailingAllocation count(1 << 30);
    ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(ok), 1);
    total = count.calls();
  }
  release(ok);
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    ZirkDecInfo* f = memoryContext(input);
    int result;
    {
      FailingAllocation fail(n);
      result = DORVAZIRK_ScanHuffmanInfo(f);
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(f->jpegInfo, nullptr);
    release(f);
  }
}

TEST(RegionFaults, TheProgressiveWalkStopsAtItsThirtyTables) {
  ZirkjJpegInfo info;
  std::memset(&info, 0, sizeof info);
  ZirkjComponentInfo comp;
  std::memset(&comp, 0, sizeof comp);
  comp.vSamp = 2;
  info.scanComps[0] = &comp;
  info.mcusPerRow = 100;
  info.mcuRows = 3;
  info.snapshotStep = 16;
  for (uint32_t t = 0; t < ZIRKJ_MAX_SCANS; ++t) {
    info.currentScan = t;
    ASSERT_NE(info.scanEntropyIndex[t] = _createEntropyState(&info), nullptr);
  }
  EXPECT_EQ(info.snapshotsPerRow, 7u);
  EXPECT_EQ(info.indexRows, 6u);
  info.currentScan = ZIRKJ_MAX_SCANS;
  EXPECT_EQ(_createEntropyState(&info), nullptr) << "no table number 30";
  // The words after the table are not a 31st table.
  _deleteEntropyStateForProg(&info);
}

}  // namespace
}  // namespace dztest
