// Iterative decoding: a decode cut into calls of one row (a budget of 0), 2, 6, 16 and 64 rows (odd
// budgets are stop requests) gives DORVAZIRK_DecodeJPEG's
// bytes, baseline and progressive, in several formats, full size and scaled; progressive previews
// after each preparation step; aborting at every stage; and the state on the context never
// mistaken for another kind, never written through a missing coefficient row, never kept with the
// caller's options changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "dorvazirk_handle.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_iter.h"
#include "dorvazirkj_region.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"
#include "support/alloc_failure.h"
#include "support/exif_craft.h"
#include "support/exif_thumbnail.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::GuardedBuffer;

using Image = dztest::SmallJpeg;
constexpr auto& kImages = dztest::kSmallJpegs;
using dztest::makeSmallJpeg;
Bytes makeImage(const Image& image) { return makeSmallJpeg(image); }

// A progressive image of many scans: DC, AC bands per component, then refinements.
Bytes manyScanImage(int width, int height) {
  dztest::JpegMakeOptions o;
  o.progressive = false;
  std::vector<int> all{0, 1, 2};
  o.scans.push_back({all, 0, 0, 0, 1});
  for (int c = 0; c < 3; ++c)
    for (auto [ss, se] : {std::pair{1, 2}, {3, 9}, {10, 63}}) o.scans.push_back({{c}, ss, se, 0, 1});
  o.scans.push_back({all, 0, 0, 1, 0});
  for (int c = 0; c < 3; ++c) o.scans.push_back({{c}, 1, 63, 1, 0});
  return dztest::makeJpeg(dztest::makePattern(width, height, 3, 99), width, height, o);
}

using Context = dztest::BytesContext;

struct IterRun {
  int result = -1;  // the last DORVAZIRK_DecodeJPEGIter result
  int calls = 0;
  bool budgetKept = true;  // every call that returned 4 output at least the rows asked for
  Bytes bytes;
};

// Drives DORVAZIRK_DecodeJPEGIter to its end. With perCallBuffer (packed formats only) every call
// sets its planes to the buffer's row at the counter, so the rows are written where they follow.
IterRun decodeIter(ZirkDecInfo* context, uint32_t format, uint32_t width, uint32_t height, uint32_t rows,
                   bool perCallBuffer = false) {
  IterRun run;
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(format, width, height)), 0xA5);
  const uint64_t rowBytes = dztest::outputBytes(format, width, 1);
  for (;;) {
    const int32_t before = DORVAZIRK_GetCurOutputRow(context);
    uint8_t* at = perCallBuffer ? out.data() + rowBytes * static_cast<uint64_t>(before) : out.data();
    const uint32_t flags = perCallBuffer ? uint32_t{ZIRK_ITER_SET_PLANES} : 0u;
    run.result = DORVAZIRK_DecodeJPEGIter(context, at, width, perCallBuffer ? height - before : height, flags, rows);
    ++run.calls;
    if (run.result != ZIRK_ITER_MORE || run.calls > 100000) break;
    if (DORVAZIRK_GetCurOutputRow(context) - before < static_cast<int32_t>(std::max(rows, 1u))) run.budgetKept = false;
  }
  run.bytes.assign(out.data(), out.data() + out.size());
  return run;
}

std::string caseName(const Image& image, uint32_t format, uint32_t w, uint32_t rows) {
  return std::string(image.name) + " format " + std::to_string(format) + " width " + std::to_string(w) + " rows " +
         std::to_string(rows);
}

TEST(JpegIterDecode, RowsPerCallConcatenateToTheWholeDecode) {
  constexpr uint32_t kFormats[] = {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY, ZIRK_FMT_YUV420, ZIRK_FMT_NV21};
  constexpr uint32_t kRows[] = {0, 2, 6, 16, 64};
  for (const Image& image : kImages) {
    const Bytes jpeg = makeImage(image);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    // Full size, 1/2 and 1/8 (the progressive DC-only path).
    const std::pair<uint32_t, uint32_t> sizes[] = {{w, h}, {(w + 1) / 2, (h + 1) / 2}, {(w + 7) / 8, (h + 7) / 8}};
    for (uint32_t format : kFormats) {
      for (auto [ow, oh] : sizes) {
        // A progressive gray image at 1/8 fails as a whole (its first scan has one component):
        // so does its iterative decode.
        const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, ow, oh);
        const bool fails = image.progressive && image.components == 1 && ow == (w + 7) / 8;
        ASSERT_EQ(whole.ok, fails ? 0 : 1) << caseName(image, format, ow, 0);
        for (uint32_t rows : kRows) {
          Context c(jpeg, format);
          ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, ow, oh), 1) << caseName(image, format, ow, rows);
          const IterRun run = decodeIter(c, format, ow, oh, rows);
          EXPECT_EQ(c->activeDecoder, nullptr);
          if (fails) {
            EXPECT_EQ(run.result, 0) << caseName(image, format, ow, rows);
            continue;
          }
          EXPECT_EQ(run.result, 1) << caseName(image, format, ow, rows);
          EXPECT_TRUE(run.budgetKept) << caseName(image, format, ow, rows);
          EXPECT_TRUE(run.bytes == whole.bytes) << caseName(image, format, ow, rows);
          // Finished: released, nothing left to stop.
          EXPECT_EQ(c->activeDecoder, nullptr);
          EXPECT_EQ(DORVAZIRK_GetCurOutputRow(c), 0);
          EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
          if (rows == 16 && oh > 16) {
            EXPECT_GT(run.calls, 1) << caseName(image, format, ow, rows);
          }
        }
      }
    }
  }
}

TEST(JpegIterDecode, EachCallMayHandItsOwnBuffer) {
  for (const Image& image : kImages) {
    const Bytes jpeg = makeImage(image);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565}) {
      const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h);
      for (uint32_t rows : {0u, 2u, 6u, 16u, 64u}) {
        Context c(jpeg, format);
        ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, w, h), 1);
        const IterRun run = decodeIter(c, format, w, h, rows, true);
        EXPECT_EQ(run.result, 1) << caseName(image, format, w, rows);
        EXPECT_TRUE(run.bytes == whole.bytes) << caseName(image, format, w, rows);
      }
    }
  }
}

TEST(JpegIterDecode, RowArgumentWithBitZeroStopsAndReleases) {
  const Bytes jpeg = makeImage(kImages[0]);
  for (uint32_t stop : {1u, 7u, 17u}) {
    Context c(jpeg, ZIRK_FMT_RGBA);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, out.data(), 203, 141), 1);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), ZIRK_ITER_MORE);
    EXPECT_GE(DORVAZIRK_GetCurOutputRow(c), 16);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), ZIRK_ITER_MORE);
    EXPECT_GE(DORVAZIRK_GetCurOutputRow(c), 32);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, stop), 0) << stop;
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_NONE);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), 0);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
  }
}

// Without any preparation a progressive image has no coefficient row yet: the decode prepares
// it. After the first step alone (a row, no scan) it indexes the scans likewise.
TEST(JpegIterDecode, ProgressiveWithoutPreparationDecodesWhole) {
  const Image& image = kImages[3];
  const Bytes jpeg = makeImage(image);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 203, 141);
  for (int steps : {0, 1}) {
    Context c(jpeg, ZIRK_FMT_RGBA);
    if (steps == 0) {
      ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 203, 141), 1);
    } else {
      ASSERT_EQ(DORVAZIRK_PrepareJPEGIter(c, 203, 141), ZIRK_ITER_MORE);
    }
    const IterRun run = decodeIter(c, ZIRK_FMT_RGBA, 203, 141, 16);
    EXPECT_EQ(run.result, 1) << steps;
    EXPECT_TRUE(run.bytes == whole.bytes) << steps;
  }
}

int preparedSteps(ZirkDecInfo* context, uint32_t w, uint32_t h, int steps, std::vector<int>* results) {
  int r = 0;
  for (int i = 0; i < steps; ++i) {
    r = DORVAZIRK_PrepareJPEGIter(context, w, h);
    if (results) results->push_back(r);
    if (r != ZIRK_ITER_MORE) break;
  }
  return r;
}

TEST(JpegIterDecode, PreviewAfterEveryPreparationStep) {
  const Bytes jpeg = manyScanImage(160, 120);
  ASSERT_LT(jpeg.size(), 0x400001u);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 160, 120);
  ASSERT_EQ(whole.ok, 1);
  // A small file pauses after its first step, after one scan and after four, then completes.
  std::vector<int> results;
  {
    Context c(jpeg, ZIRK_FMT_RGBA);
    preparedSteps(c, 160, 120, 10, &results);
    EXPECT_EQ(results, (std::vector<int>{4, 4, 4, 1}));
    // Once complete it stays complete.
    EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 160, 120), 1);
  }
  Bytes previous;
  for (int steps = 2; steps <= static_cast<int>(results.size()); ++steps) {
    Context c(jpeg, ZIRK_FMT_RGBA);
    preparedSteps(c, 160, 120, steps, nullptr);
    const IterRun run = decodeIter(c, ZIRK_FMT_RGBA, 160, 120, 16);
    EXPECT_EQ(run.result, 1) << steps;
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE) << steps;
    // More scans, another picture, until the last is the whole decode.
    EXPECT_FALSE(run.bytes == previous) << steps;
    previous = run.bytes;
  }
  EXPECT_TRUE(previous == whole.bytes);
}

TEST(JpegIterDecode, PreparationOfASequentialImageIsImmediate) {
  const Bytes jpeg = makeImage(kImages[0]);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGB565, 203, 141);
  Context c(jpeg, ZIRK_FMT_RGB565);
  EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 203, 141), 1);
  EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_JPEG_ITER);
  const IterRun run = decodeIter(c, ZIRK_FMT_RGB565, 203, 141, 6);
  EXPECT_EQ(run.result, 1);
  EXPECT_TRUE(run.bytes == whole.bytes);
}

// The preparation decodes the main image without changing the caller's thumbnail policy, and the
// EXIF orientation turns each decode without piling up in the options.
TEST(JpegIterDecode, OptionsAreTheCallersAfterEveryCall) {
  Context c(manyScanImage(64, 48), ZIRK_FMT_RGBA, ZIRK_THUMB_IF_LARGE_ENOUGH);
  EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 64, 48), ZIRK_ITER_MORE);
  EXPECT_EQ(c->options, 0u);
  EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_MORE);
  EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 64, 48), ZIRK_ITER_MORE);
  EXPECT_EQ(c->options, 0u);
}

TEST(JpegIterDecode, ExifOrientationDoesNotAccumulate) {
  DZ_REQUIRE_TOOL("exiftool");
  const Bytes plain = makeImage(kImages[1]);
  const Bytes jpeg = dztest::withExifOrientation(plain, 6);
  ASSERT_FALSE(jpeg.empty());
  const uint32_t options = uint32_t{ZIRK_OPT_EXIF_ORIENT} | ZIRK_THUMB_NEVER;
  // Turned a quarter: 51 x 101.
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGB565, 51, 101, options);
  ASSERT_EQ(whole.ok, 1);
  Context c(jpeg, ZIRK_FMT_RGB565, options);
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 51, 101), 1) << round;
    EXPECT_EQ(c->options, options) << round;
    const IterRun run = decodeIter(c, ZIRK_FMT_RGB565, 51, 101, 16);
    EXPECT_EQ(run.result, 1) << round;
    EXPECT_TRUE(run.bytes == whole.bytes) << round;
    EXPECT_EQ(c->options, options) << round;
  }
}

// Abort at every stage: nothing, after the set-up, after each preparation step, in the middle of
// the rows, after the end. ASan's leak check sees whatever it left.
TEST(JpegIterDecode, AbortAtEveryStage) {
  const Bytes jpeg = manyScanImage(160, 120);
  {
    Context c(jpeg, ZIRK_FMT_RGBA);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(nullptr), ZIRK_ITER_NOTHING);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 160, 120), 1);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_MORE);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
  }
  for (int steps = 1; steps <= 4; ++steps) {
    Context c(jpeg, ZIRK_FMT_RGBA);
    preparedSteps(c, 160, 120, steps, nullptr);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_MORE) << steps;
    EXPECT_EQ(DORVAZIRK_GetCurOutputRow(c), 0);
  }
  for (const Image& image : kImages) {
    Context c(makeImage(image), ZIRK_FMT_RGBA);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, out.data(), w, h), 1);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), w, h, 0, 8), ZIRK_ITER_MORE) << image.name;
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_MORE) << image.name;
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING) << image.name;
  }
}

TEST(JpegIterDecode, CancelWordEndsWithSixAndReleases) {
  const Bytes jpeg = makeImage(kImages[3]);
  Context c(jpeg, ZIRK_FMT_RGBA);
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
  ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 203, 141), 1);
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), ZIRK_ITER_MORE);
  c->cancel.store(1);
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), ZIRK_ITER_CANCELLED);
  EXPECT_EQ(c->activeDecoder, nullptr);
  EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
}

int refusingCheck(ZirkDecInfo*, int row) { return row < 20 ? 1 : 0; }

// A progress check that says stop, or data that ends, ends the decode: each call returns, and the
// last with 0 (stopped) or 1 (the rows past the end are filled), never a loop for ever.
TEST(JpegIterDecode, StopsOnAFailedCheckAndOnDataThatEnds) {
  for (const Image& image : kImages) {
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    const Bytes jpeg = makeImage(image);
    {
      Context c(jpeg, ZIRK_FMT_RGBA);
      c->checkFn = refusingCheck;
      ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, w, h), 1) << image.name;
      const IterRun run = decodeIter(c, ZIRK_FMT_RGBA, w, h, 6);
      EXPECT_EQ(run.result, 0) << image.name;
      EXPECT_LT(run.calls, 100) << image.name;
      EXPECT_EQ(c->activeDecoder, nullptr) << image.name;
    }
    for (size_t keep : {jpeg.size() / 2, jpeg.size() - 40, jpeg.size() * 9 / 10}) {
      const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(keep));
      Context c(cut, ZIRK_FMT_RGBA);
      if (DORVAZIRK_InitJPEGIter(c, nullptr, w, h) != 1) continue;
      const IterRun run = decodeIter(c, ZIRK_FMT_RGBA, w, h, 6);
      EXPECT_TRUE(run.result == 0 || run.result == 1) << image.name << " " << keep;
      EXPECT_LT(run.calls, 1000) << image.name;
      EXPECT_EQ(c->activeDecoder, nullptr) << image.name;
    }
  }
}

// Regions of a context holding a kept state, each into an exactly sized guarded buffer.
Bytes regionOf(ZirkDecInfo* context, uint32_t format, uint32_t outW, uint32_t outH, int x, int y, int w, int h,
               int sample) {
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(format, static_cast<uint32_t>(w), static_cast<uint32_t>(h))),
                    0xA5);
  if (DORVAZIRK_DecodeRegion(context, out.data(), outW, outH, x, y, w, h, sample) != 1) return {};
  return Bytes(out.data(), out.data() + out.size());
}

struct Window {
  int x, y, w, h;
};

// Corners, odd edges, one pixel and the whole output, those that lie inside it.
std::vector<Window> windows(int W, int H) {
  std::vector<Window> inside;
  for (const Window& r : {Window{0, 0, W, H}, Window{0, 0, 1, 1}, Window{W - 1, H - 1, 1, 1}, Window{17, 9, 33, 21},
                          Window{W - 37, H - 19, 37, 19}, Window{5, H / 2, W - 5, 7}})
    if (r.x >= 0 && r.y >= 0 && r.x + r.w <= W && r.y + r.h <= H) inside.push_back(r);
  return inside;
}

// An iterative decode with the index flag: rows equal to the whole decode, then the state kept
// for regions, and every region equal to the one a map made by the indexing pass gives.
TEST(JpegIterDecode, IndexedDecodeServesRegions) {
  constexpr uint32_t kOptions = ZIRK_THUMB_NEVER;
  for (const Image& image : {kImages[0], kImages[1], kImages[2]}) {
    const Bytes jpeg = makeImage(image);
    const int W = image.width, H = image.height;
    // The same regions from a map built by the indexing pass, the way region decoding does it.
    Context map(jpeg, ZIRK_FMT_RGBA, kOptions | ZIRK_OPT_KEPT_REGION);
    ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(map), 1);
    // Full size, 1/2 and 1/4 outputs of the iterative decode; 1, 16 and 64 rows per call.
    for (int scale : {1, 2, 4}) {
      for (uint32_t rows : {0u, 16u, 64u}) {
        SCOPED_TRACE(testing::Message() << image.name << " 1/" << scale << " rows " << rows);
        const uint32_t ow = static_cast<uint32_t>((W + scale - 1) / scale), oh = static_cast<uint32_t>((H + scale - 1) / scale);
        const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, ow, oh, kOptions);
        Context c(jpeg, ZIRK_FMT_RGBA, kOptions);
        ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, ow, oh), 1);
        GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, ow, oh)), 0xA5);
        int result = ZIRK_ITER_MORE, calls = 0;
        while (result == ZIRK_ITER_MORE && calls++ < 10000)
          result = DORVAZIRK_DecodeJPEGIter(c, out.data(), ow, oh, ZIRK_ITER_INDEX, rows);
        ASSERT_EQ(result, 1) << gDORVAZIRK_Error.load();
        EXPECT_TRUE(Bytes(out.data(), out.data() + out.size()) == whole.bytes);
        // Kept for regions, no longer the active decoder, with the map's word.
        ASSERT_NE(c->jpegInfo, nullptr);
        EXPECT_EQ(c->jpegInfo->regionRole, ZIRKJ_ROLE_KEPT);
        EXPECT_EQ(c->activeDecoder, nullptr);
        EXPECT_EQ(c->jpegInfo->cursor, nullptr);
        ASSERT_NE(c->regionMap, nullptr);
        EXPECT_EQ(*c->regionMap, 1);
        c->options |= ZIRK_OPT_KEPT_REGION;
        for (int sample : {1, 2}) {
          const int sw = (W + sample - 1) / sample, sh = (H + sample - 1) / sample;
          for (const Window& r : windows(sw, sh)) {
            SCOPED_TRACE(testing::Message() << "1/" << sample << " " << r.x << "," << r.y << " " << r.w << "x" << r.h);
            const Bytes want = regionOf(map, ZIRK_FMT_RGBA, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), r.x,
                                        r.y, r.w, r.h, sample);
            ASSERT_FALSE(want.empty());
            EXPECT_TRUE(regionOf(c, ZIRK_FMT_RGBA, static_cast<uint32_t>(sw), static_cast<uint32_t>(sh), r.x, r.y, r.w,
                                 r.h, sample) == want);
          }
        }
        // Complete: the abort says so and releases the kept state and its word.
        EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), 1);
        EXPECT_EQ(c->jpegInfo, nullptr);
        EXPECT_EQ(c->regionMap, nullptr);
        EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
      }
    }
  }
}

// The index flag on frames whose index region decoding cannot serve (progressive, or the EXIF
// thumbnail decoded in place of the main image) decodes as without it; on a decode already under
// way it stops the decode, since the rows above would have no snapshots.
TEST(JpegIterDecode, IndexFlagWhereNoIndexCanBeBuilt) {
  // A 203 x 141 main image whose 102 x 71 thumbnail serves a request of 40 x 30.
  const Bytes thumbnailed = dztest::withExifThumbnail(
      makeImage(kImages[0]), dztest::makeJpeg(dztest::makeQuadrants(102, 71), 102, 71));
  ASSERT_FALSE(thumbnailed.empty());
  struct Case {
    const char* name;
    Bytes jpeg;
    uint32_t width, height, options;
  } const cases[] = {{"progressive", makeImage(kImages[3]), 203, 141, 0},
                     {"thumbnail", thumbnailed, 40, 30, ZIRK_THUMB_IF_LARGE_ENOUGH}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const dztest::Decoded whole = dztest::decodeJpegAs(k.jpeg, ZIRK_FMT_RGBA, k.width, k.height, k.options);
    ASSERT_EQ(whole.ok, 1);
    Context c(k.jpeg, ZIRK_FMT_RGBA, k.options);
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, k.width, k.height), 1);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, k.width, k.height)), 0xA5);
    int result = ZIRK_ITER_MORE;
    for (int i = 0; i < 1000 && result == ZIRK_ITER_MORE; ++i)
      result = DORVAZIRK_DecodeJPEGIter(c, out.data(), k.width, k.height, ZIRK_ITER_INDEX, 16);
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(Bytes(out.data(), out.data() + out.size()) == whole.bytes);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->regionMap, nullptr);
  }
  {
    Context c(makeImage(kImages[0]), ZIRK_FMT_RGBA);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
    ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 203, 141), 1);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, ZIRK_ITER_INDEX, 16), 0);
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->jpegInfo, nullptr);
  }
}

// A tall image decoded centre-cropped to a square (cover fit): the decode stops at the crop's
// bottom, and the index is completed over the rows below by the indexing driver.
using dztest::kCover;
using dztest::tallImage;

// Decodes the tall image to its end with the index flag, 16 rows a call: the last result and
// the number of calls.
std::pair<int, int> indexedCoverDecode(ZirkDecInfo* context) {
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 64, 64)));
  if (DORVAZIRK_InitJPEGIter(context, nullptr, 64, 64) != 1) return {-1, 0};
  int result = ZIRK_ITER_MORE, calls = 0;
  while (result == ZIRK_ITER_MORE && calls < 1000) {
    result = DORVAZIRK_DecodeJPEGIter(context, out.data(), 64, 64, ZIRK_ITER_INDEX, 16);
    ++calls;
  }
  return {result, calls};
}

TEST(JpegIterDecode, IndexIsCompletedBelowTheRowsDecoded) {
  const Bytes jpeg = tallImage();
  Context map(jpeg, ZIRK_FMT_RGBA, uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER);
  ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(map), 1);
  Context c(jpeg, ZIRK_FMT_RGBA, kCover);
  const auto [result, calls] = indexedCoverDecode(c);
  ASSERT_EQ(result, 1) << gDORVAZIRK_Error.load();
  ASSERT_NE(c->jpegInfo, nullptr);
  // Regions are decoded unfitted: the kept state serves any window of the image.
  c->options = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;
  for (const Window& r : {Window{0, 0, 64, 256}, Window{3, 200, 50, 56}, Window{0, 240, 64, 16}}) {
    SCOPED_TRACE(testing::Message() << r.x << "," << r.y);
    const Bytes want = regionOf(map, ZIRK_FMT_RGBA, 64, 256, r.x, r.y, r.w, r.h, 1);
    ASSERT_FALSE(want.empty());
    EXPECT_TRUE(regionOf(c, ZIRK_FMT_RGBA, 64, 256, r.x, r.y, r.w, r.h, 1) == want);
  }
}

// Say stop once the rows of the output are through: only the completion of the index sees it.
using dztest::cancelPastOutput;
using dztest::gCheckLimit;
using dztest::stopPastOutput;

// The completion of the index ends on the progress check, the cancel word and data that end,
// with everything released; it never loops for ever.
TEST(JpegIterDecode, IndexCompletionStopsOnCheckCancelAndDataEnd) {
  const Bytes jpeg = tallImage();
  gCheckLimit = 64;
  {
    Context c(jpeg, ZIRK_FMT_RGBA, kCover);
    c->checkFn = stopPastOutput;
    const auto [result, calls] = indexedCoverDecode(c);
    EXPECT_EQ(result, 0);
    EXPECT_LE(calls, 8);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->regionMap, nullptr);
  }
  {
    Context c(jpeg, ZIRK_FMT_RGBA, kCover);
    c->checkFn = cancelPastOutput;
    const auto [result, calls] = indexedCoverDecode(c);
    EXPECT_EQ(result, ZIRK_ITER_CANCELLED);
    EXPECT_LE(calls, 8);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
  }
  // Cut in the rows below the crop: the crop's rows decode, the index reaches the data's end.
  for (size_t keep : {jpeg.size() * 3 / 4, jpeg.size() - 2}) {
    SCOPED_TRACE(keep);
    Context c(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(keep)), ZIRK_FMT_RGBA, kCover);
    const auto [result, calls] = indexedCoverDecode(c);
    EXPECT_TRUE(result == 0 || result == 1) << result;
    EXPECT_LE(calls, 8);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->jpegInfo != nullptr, result == 1);
  }
}

// Every allocation of an indexed decode failing in turn, the index's own and the region-map
// word's among them: the decode fails cleanly with nothing kept, or completes with the kept state.
TEST(JpegIterDecode, IndexedDecodeWithFailedAllocations) {
  const Bytes jpeg = makeImage(kImages[1]);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 101, 51);
  auto run = [&](int nth, int* allocations) {
    Context c(jpeg, ZIRK_FMT_RGBA, ZIRK_THUMB_NEVER);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 101, 51)));
    dztest::FailingAllocation fail(nth);
    int r = DORVAZIRK_InitJPEGIter(c, nullptr, 101, 51) == 1 ? ZIRK_ITER_MORE : 0;
    for (int i = 0; i < 100 && r == ZIRK_ITER_MORE; ++i) r = DORVAZIRK_DecodeJPEGIter(c, out.data(), 101, 51, ZIRK_ITER_INDEX, 16);
    if (allocations) *allocations = fail.calls();
    EXPECT_EQ(c->activeDecoder, nullptr) << nth;
    EXPECT_EQ(c->jpegInfo != nullptr, r == 1) << nth;
    if (r == 1) {
      EXPECT_TRUE(Bytes(out.data(), out.data() + out.size()) == whole.bytes) << nth;
      EXPECT_EQ(*c->regionMap, 1) << nth;
    }
    return r == 1;
  };
  int total = 0;
  ASSERT_TRUE(run(1 << 30, &total));
  ASSERT_GT(total, 3);
  for (int nth = 1; nth <= total; ++nth) run(nth, nullptr);
}

// A mid point asked for before a sequential decode begins gives it the baseline index, which a
// region decode then finds complete.
TEST(JpegIterDecode, MidPointQueryIndexesADecodeNotYetBegun) {
  const Bytes jpeg = makeImage(kImages[0]);
  Context c(jpeg, ZIRK_FMT_RGBA, ZIRK_THUMB_NEVER);
  ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 203, 141), 1);
  auto* entry = static_cast<int32_t*>(DORVAZIRK_OsMalloc(12 * sizeof(int32_t)));
  std::memset(entry, 0, 12 * sizeof(int32_t));
  entry[11] = 3;
  c->midPoints[1] = entry;
  c->midPointCount = 2;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 1), 0);  // no part decoder
  auto* iter = static_cast<ZirkjJpegInfo*>(c->activeDecoder);
  ASSERT_NE(iter, nullptr);
  EXPECT_NE(iter->entropyIndex, nullptr);
  c->partDecoders[1] = iter;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 1), 16 * 3);
  c->partDecoders[1] = nullptr;
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
  int result = ZIRK_ITER_MORE;
  for (int i = 0; i < 100 && result == ZIRK_ITER_MORE; ++i)
    result = DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 64);
  EXPECT_EQ(result, 1);
  ASSERT_NE(c->jpegInfo, nullptr);
  c->options |= ZIRK_OPT_KEPT_REGION;
  EXPECT_FALSE(regionOf(c, ZIRK_FMT_RGBA, 203, 141, 40, 30, 20, 20, 1).empty());
}

// Another kind of state on the context (a GIF decoder, the image-decoder host's window) is never
// taken for the iterative one: every call leaves it alone.
TEST(JpegIterDecode, OtherKindsOfActiveStateAreLeftAlone) {
  const Bytes jpeg = makeImage(kImages[0]);
  for (int32_t kind : {ZIRK_ACTIVE_GIF, ZIRK_ACTIVE_HOST_WINDOW}) {
    Context c(jpeg, ZIRK_FMT_RGBA);
    GuardedBuffer foreign(64, 0x5A);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
    c->activeDecoder = foreign.data();
    c->activeKind = kind;
    dztest::expectIterativeCallsRefused(c, out.data(), 203, 141);
    EXPECT_EQ(c->activeDecoder, foreign.data());
    EXPECT_EQ(c->activeKind, kind);
    for (size_t i = 0; i < foreign.size(); ++i) ASSERT_EQ(foreign.data()[i], 0x5A);
    c->activeDecoder = nullptr;
    c->activeKind = ZIRK_ACTIVE_NONE;
  }
}

TEST(JpegIterDecode, MidPointChecksDivisorAndEveryIndex) {
  Context c(makeImage(kImages[0]), ZIRK_FMT_RGBA);
  auto* part = static_cast<ZirkjJpegInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjJpegInfo)));
  std::memset(part, 0, sizeof *part);
  part->mcuHeightPx = 16;
  for (int i = 0; i < 4; ++i) {
    auto* entry = static_cast<int32_t*>(DORVAZIRK_OsMalloc(12 * sizeof(int32_t)));  // exactly 12 words
    std::memset(entry, 0, 12 * sizeof(int32_t));
    entry[11] = 10 + i;  // the MCU row
    c->midPoints[i] = entry;
    c->partDecoders[i] = part;
  }
  c->midPointCount = 4;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 0, 1), 0);
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 2, 1), 16 * 11 / 2);
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 2, 0), 16 * 11 / 2);  // 0 counts as 1
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, -3, 3), -(16 * 13 / 3));
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 4), 0);  // one past the four entries
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, -1), 0);
  c->midPointCount = 2;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 2), 0);  // past the count
  c->midPointCount = 9;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 7), 0);  // a count past the list
  c->partDecoders[1] = nullptr;
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(c, 1, 1), 0);
  EXPECT_EQ(DORVAZIRK_GetJPEGMidPoint(nullptr, 1, 1), 0);
  for (auto& p : c->partDecoders) p = nullptr;
  c->midPointCount = 4;  // the context frees its entries
  DORVAZIRK_OsFree(part);
}

TEST(JpegIterDecode, FailedInitialisationKeepsNothing) {
  Bytes junk(600, 0x11);
  Context c(junk, ZIRK_FMT_RGBA);
  EXPECT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 10, 10), 0);
  EXPECT_NE(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE);
  EXPECT_EQ(c->activeDecoder, nullptr);
  EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 10, 10), 0);
  EXPECT_EQ(DORVAZIRK_InitJPEGIter(nullptr, nullptr, 10, 10), 0);
  Context ok(makeImage(kImages[0]), ZIRK_FMT_RGBA);
  EXPECT_EQ(DORVAZIRK_InitJPEGIter(ok, nullptr, 0, 10), 0);
  ASSERT_EQ(DORVAZIRK_InitJPEGIter(ok, nullptr, 20, 10), 1);
  EXPECT_EQ(DORVAZIRK_InitJPEGIter(ok, nullptr, 20, 10), 0);  // one decode at a time
  EXPECT_EQ(ok->activeKind, ZIRK_ACTIVE_JPEG_ITER);
}

// Every allocation of an iterative decode failing in turn, in the set-up, a preparation step or
// a row: each call fails cleanly or the decode completes as a whole one, and ASan sees no leak.
TEST(JpegIterDecode, EveryFailedAllocationLeavesNothingBehind) {
  for (const Bytes& jpeg : {manyScanImage(64, 48), makeImage(kImages[1])}) {
    const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 64, 48);
    ASSERT_EQ(whole.ok, 1);
    auto run = [&](int nth, int* allocations) {
      Context c(jpeg, ZIRK_FMT_RGBA);
      dztest::FailingAllocation fail(nth);
      int r = ZIRK_ITER_MORE;
      for (int i = 0; i < 50 && r == ZIRK_ITER_MORE; ++i) r = DORVAZIRK_PrepareJPEGIter(c, 64, 48);
      IterRun decoded;
      if (r == 1) decoded = decodeIter(c, ZIRK_FMT_RGBA, 64, 48, 16);
      if (allocations) *allocations = fail.calls();
      if (r != 1 || decoded.result != 1) {
        EXPECT_EQ(c->activeDecoder, nullptr) << nth;
        return false;
      }
      EXPECT_TRUE(decoded.bytes == whole.bytes) << nth;
      return true;
    };
    int total = 0;
    ASSERT_TRUE(run(1 << 30, &total));
    ASSERT_GT(total, 3);
    for (int nth = 1; nth <= total; ++nth) run(nth, nullptr);
  }
}

// Closing a handle whose context is in the middle of an iterative decode releases that decode
// (the handle layer reaches the abort by a weak reference); ASan sees the rest.
TEST(JpegIterDecode, ClosingAHandleReleasesTheDecodeUnderWay) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    GuardedBuffer memory(jpeg.data(), jpeg.size());
    const int32_t handle = DORVAZIRK_OpenDecHandle(memory.data(), static_cast<uint32_t>(jpeg.size()), ZIRK_IO_MEMORY);
    ASSERT_GT(handle, 0);
    ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA);
    ASSERT_NE(context, nullptr);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
    ASSERT_EQ(DORVAZIRK_PrepareJPEGIter(context, w, h), image.progressive ? ZIRK_ITER_MORE : 1);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(context, out.data(), w, h, 0, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 1);
  }
}

// Under the leak checker: destroying the context ends the decode under way with it.
TEST(JpegIterDecode, DestroyingTheContextReleasesTheDecodeUnderWay) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    GuardedBuffer memory(jpeg.data(), jpeg.size());
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, memory.data(), static_cast<uint32_t>(jpeg.size()),
                                                   ZIRK_FMT_RGBA, 0);
    ASSERT_NE(context, nullptr);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
    ASSERT_EQ(DORVAZIRK_PrepareJPEGIter(context, w, h), image.progressive ? ZIRK_ITER_MORE : 1);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(context, out.data(), w, h, 0, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_DestroyDecInfo(context), 1);
  }
}

}  // namespace
