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
#include "jpeg/decode_helpers.h"
#include "jpeg/iter_helpers.h"
#include "support/alloc_failure.h"
#include "support/exif_craft.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::GuardedBuffer;

using Image = dztest::IterImage;
using Context = dztest::IterContext;

constexpr const auto& kImages = dztest::kIterImages;

Bytes makeImage(const Image& image) { return dztest::makeIterImage(image, image.width + 7); }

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

// The baseline index serves region decoding, not part of this build: the flag fails cleanly.
TEST(JpegIterDecode, IndexFlagFailsCleanly) {
  Context c(makeImage(kImages[0]), ZIRK_FMT_RGBA);
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
  ASSERT_EQ(DORVAZIRK_InitJPEGIter(c, nullptr, 203, 141), 1);
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, ZIRK_ITER_INDEX, 16), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
  EXPECT_EQ(c->activeDecoder, nullptr);
  EXPECT_EQ(c->jpegInfo, nullptr);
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
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 16), 0);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, out.data(), 203, 141, 0, 17), 0);
    EXPECT_EQ(DORVAZIRK_PrepareJPEGIter(c, 203, 141), 0);
    EXPECT_EQ(DORVAZIRK_InitJPEGIter(c, out.data(), 203, 141), 0);
    EXPECT_EQ(DORVAZIRK_GetCurOutputRow(c), 0);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING);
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

}  // namespace
