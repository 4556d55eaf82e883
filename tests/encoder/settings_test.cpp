// Encoder handle: defaults, every setter's range rule, the canvas, start and the wrappers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "encoder/encoder_harness.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

using enctest::Handle;
using H = DorvaAGIFEncoderHandle;

// The fields that start at -1 use it for "not set", because 0 is a real setting for each of them:
// repeat 0 loops forever, transparent 0 turns keying on, and dispose 0 is a disposal a frame can
// carry.
TEST(EncoderHandle, Defaults) {
  Handle h;
  EXPECT_EQ(h->transparent, -1);
  EXPECT_EQ(h->repeat, -1);
  EXPECT_EQ(h->dispose, -1);
  // GIF stores a colour table's size as a power of two: code n means 2^(n+1) entries. Code 7 is
  // 256 entries, or 768 bytes, the length writePalette produces.
  EXPECT_EQ(h->paletteSizeCode, 7);
  EXPECT_EQ(h->firstFrame, 1);
  EXPECT_EQ(h->sampleFactor, 10);
  EXPECT_EQ(h->maxTask, 1);
  EXPECT_EQ(h->useNeuQuant, 0);
  EXPECT_EQ(h->file, nullptr);
  EXPECT_EQ(h->onScreenPixels, nullptr);
  // Zero means no limit has been chosen yet. start puts DORVA_DEFAULT_MAX_RESOLUTION here, while a
  // value set beforehand is kept, as StartNeedsAnOutput checks with 77.
  EXPECT_EQ(h->maxResolution, 0);
  EXPECT_EQ(getDagifVersion(), 10000);
}

// Each row runs one call on a new handle, then checks both the return value and the field behind
// it. A result of 1 does not mean the value was stored as given, since some setters bring it into
// range and still succeed. Rows with result 0 check that the refused value left the field as it
// was.
TEST(EncoderHandle, EverySetterKeepsItsRange) {
  struct Case {
    const char* name;
    // Takes the raw handle so that a row can prepare it first, for example with setDelay(h, 500),
    // and return the result of its last setter alone.
    std::function<int(H*)> call;
    int result;
    std::function<bool(const H&)> holds;
  };
  // Static, so the rows can name it without capturing it. It has 769 bytes, one more than 256
  // colours of 3 bytes, so even the length that must be refused lies inside the array. The rows
  // compare addresses: the handle keeps the caller's pointer, so a table has to outlive its use.
  static const uint8_t table[769] = {};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Delays go in as milliseconds and are kept in hundredths of a second, cut down and held to
  // 0..65535: 999 gives 99, -50 gives 0. Frame rates become 100 / fps: 3 gives 33, a tiny rate
  // hits 65535, negative or infinite rates give 0. A rate of 0 succeeds but keeps the old delay,
  // and NaN is refused. Sizes below 1 fall back to 320 x 240, while sizes over 65535 are refused,
  // not cut. Keying, transparent 0, is refused with maxTask 4, but a colour is accepted.
  const std::vector<Case> cases = {
      {"delay 999 ms", [](H* h) { return setDelay(h, 999); }, 1, [](const H& h) { return h.delay == 99; }},
      {"negative delay", [](H* h) { return setDelay(h, -50); }, 1, [](const H& h) { return h.delay == 0; }},
      {"delay past the field", [](H* h) { return setDelay(h, INT32_MAX); }, 1,
       [](const H& h) { return h.delay == 65535; }},
      {"3 fps", [](H* h) { return setFrameRate(h, 3.0f); }, 1, [](const H& h) { return h.delay == 33; }},
      {"0 fps keeps the delay", [](H* h) { setDelay(h, 500); return setFrameRate(h, 0.0f); }, 1,
       [](const H& h) { return h.delay == 50; }},
      {"tiny fps", [](H* h) { return setFrameRate(h, 1e-30f); }, 1, [](const H& h) { return h.delay == 65535; }},
      {"negative fps", [](H* h) { setDelay(h, 500); return setFrameRate(h, -2.0f); }, 1,
       [](const H& h) { return h.delay == 0; }},
      {"infinite fps", [=](H* h) { setDelay(h, 500); return setFrameRate(h, inf); }, 1,
       [](const H& h) { return h.delay == 0; }},
      {"NaN fps", [=](H* h) { setDelay(h, 500); return setFrameRate(h, nan); }, 0,
       [](const H& h) { return h.delay == 50; }},
      {"dispose 2", [](H* h) { return setDispose(h, 2); }, 1, [](const H& h) { return h.dispose == 2; }},
      {"negative dispose", [](H* h) { setDispose(h, 3); return setDispose(h, -1); }, 0,
       [](const H& h) { return h.dispose == 3; }},
      {"repeat forever", [](H* h) { return setRepeat(h, 0); }, 1, [](const H& h) { return h.repeat == 0; }},
      {"repeat cannot be removed", [](H* h) { setRepeat(h, 0); return setRepeat(h, -1); }, 0,
       [](const H& h) { return h.repeat == 0; }},
      {"repeat past the field", [](H* h) { return setRepeat(h, 65536); }, 0,
       [](const H& h) { return h.repeat == -1; }},
      {"dither on", [](H* h) { return setDither(h, 5); }, 1, [](const H& h) { return h.dither == 1; }},
      {"quality 0", [](H* h) { return setQuality(h, 0); }, 1,
       [](const H& h) { return h.sampleFactor == 1 && h.useNeuQuant == 1; }},
      {"huge quality", [](H* h) { return setQuality(h, INT32_MAX); }, 1,
       [](const H& h) { return int64_t(h.sampleFactor) * 3 <= INT32_MAX && h.sampleFactor > 1000000; }},
      {"keying refused with tasks", [](H* h) { h->maxTask = 4; return setTransparent(h, 0); }, 0,
       [](const H& h) { return h.transparent == -1; }},
      {"keying", [](H* h) { return setTransparent(h, 0); }, 1, [](const H& h) { return h.transparent == 0; }},
      {"colour", [](H* h) { h->maxTask = 4; return setTransparent(h, 0xFF00FF); }, 1,
       [](const H& h) { return h.transparent == 0xFF00FF; }},
      {"index 255", [](H* h) { return setTransparentIndex(h, 255); }, 1,
       [](const H& h) { return h.transparentIndex == 255 && h.transparentIndexSet == 1; }},
      {"index 256", [](H* h) { return setTransparentIndex(h, 256); }, 0,
       [](const H& h) { return h.transparentIndex == 0 && h.transparentIndexSet == 0; }},
      {"index -1", [](H* h) { return setTransparentIndex(h, -1); }, 0,
       [](const H& h) { return h.transparentIndexSet == 0; }},
      {"size 0 x -5", [](H* h) { return setSize(h, 0, -5); }, 1,
       [](const H& h) { return h.width == 320 && h.height == 240 && h.sizeSet == 1 && h.onScreenPixels; }},
      {"size 65535 x 1", [](H* h) { return setSize(h, 65535, 1); }, 1,
       [](const H& h) { return h.width == 65535 && h.height == 1; }},
      {"size over 16 bits", [](H* h) { return setSize(h, 65536, 10); }, 0,
       [](const H& h) { return h.width == 0 && h.sizeSet == 0 && !h.onScreenPixels; }},
      {"height over 16 bits", [](H* h) { return setSize(h, 10, 70000); }, 0,
       [](const H& h) { return h.height == 0 && h.sizeSet == 0; }},
      {"global size 0 x 0", [](H* h) { return setGlobalSize(h, 0, 0); }, 1,
       [](const H& h) { return h.globalWidth == 320 && h.globalHeight == 240 && h.onScreenPixels; }},
      {"global size over 16 bits", [](H* h) { return setGlobalSize(h, 100, 65536); }, 0,
       [](const H& h) { return h.globalWidth == 0 && h.globalHeight == 0; }},
      {"position", [](H* h) { return setPosition(h, 10, 65535); }, 1,
       [](const H& h) { return h.left == 10 && h.top == 65535; }},
      {"negative position", [](H* h) { return setPosition(h, -1, 5); }, 0,
       [](const H& h) { return h.left == 0 && h.top == 0; }},
      {"position over 16 bits", [](H* h) { return setPosition(h, 5, 65536); }, 0,
       [](const H& h) { return h.left == 0 && h.top == 0; }},
      {"user table of 4 colours", [](H* h) { return setUserTable(h, table, 12); }, 1,
       [](const H& h) { return h.userTable == table && h.userTableBytes == 12; }},
      {"user table of 256 colours", [](H* h) { return setUserTable(h, table, 768); }, 1,
       [](const H& h) { return h.userTableBytes == 768; }},
      {"user table without a colour", [](H* h) { return setUserTable(h, table, 2); }, 0,
       [](const H& h) { return !h.userTable && h.userTableBytes == 0; }},
      {"user table over 256 colours", [](H* h) { return setUserTable(h, table, 769); }, 0,
       [](const H& h) { return !h.userTable; }},
      {"null user table", [](H* h) { return setUserTable(h, nullptr, 12); }, 0,
       [](const H& h) { return !h.userTable; }},
      {"reset user table", [](H* h) { setUserTable(h, table, 12); return resetUserTable(h); }, 1,
       [](const H& h) { return !h.userTable && h.userTableBytes == 0; }},
      {"max resolution", [](H* h) { return setMaxResolution(h, 1000); }, 1,
       [](const H& h) { return h.maxResolution == 1000; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new handle for each row keeps one row's settings, such as maxTask = 4, from changing the
    // outcome of the next.
    Handle h;
    EXPECT_EQ(c.call(h.get()), c.result);
    EXPECT_TRUE(c.holds(*h.get()));
  }
}

// The canvas must cover both the frame size and the logical screen. It is replaced when too small,
// and setting the screen clears it even when its memory can stay.
TEST(EncoderHandle, CanvasCoversTheLogicalScreen) {
  Handle h;
  ASSERT_EQ(setSize(h.get(), 100, 50), 1);
  EXPECT_EQ(h->canvasWidth, 100);
  EXPECT_EQ(h->canvasHeight, 50);
  // Marks the canvas, so that the zero check after the next call proves the larger one starts
  // cleared and carries nothing over.
  h->onScreenPixels[0] = 9;
  // A larger logical screen replaces the canvas, cleared.
  ASSERT_EQ(setGlobalSize(h.get(), 200, 120), 1);
  EXPECT_EQ(h->canvasWidth, 200);
  EXPECT_EQ(h->canvasHeight, 120);
  // A canvas pixel takes 4 bytes, so 200 x 120 makes 96000 bytes to check.
  for (size_t i = 0; i < 200u * 120u * 4u; ++i) ASSERT_EQ(h->onScreenPixels[i], 0) << i;
  // A frame size within the screen keeps it; setting the screen again clears it.
  h->onScreenPixels[7] = 1;
  // Kept to show that setSize(20, 20) leaves the same block in place; equal dimensions alone would
  // not rule out a new allocation.
  uint8_t* const canvas = h->onScreenPixels;
  ASSERT_EQ(setSize(h.get(), 20, 20), 1);
  EXPECT_EQ(h->onScreenPixels, canvas);
  EXPECT_EQ(h->onScreenPixels[7], 1);
  ASSERT_EQ(setGlobalSize(h.get(), 150, 100), 1);
  EXPECT_EQ(h->onScreenPixels[7], 0);
  // A 150 x 100 screen fits in the 200 x 120 canvas, so the canvas is cleared but not shrunk. Code
  // that walks it has to use canvasWidth, not the current screen width.
  EXPECT_EQ(h->canvasWidth, 200);
}

TEST(EncoderHandle, StartNeedsAnOutput) {
  enctest::Capture capture;
  // captureWrite reports into this global, so it must point at a live Capture before the first
  // write and be reset before that Capture goes out of scope.
  enctest::g_capture = &capture;
  {
    Handle h;
    EXPECT_EQ(start(h.get(), nullptr), 0);
    // The directory does not exist, so the file cannot be opened. A failed start leaves started at
    // 0, and the same handle starts normally further down.
    EXPECT_EQ(start(h.get(), "/nonexistent-dir/x.gif"), 0);
    EXPECT_EQ(h->started, 0);
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
    ASSERT_EQ(start(h.get(), nullptr), 1);
    // start writes the six signature bytes and nothing else. The screen descriptor and colour
    // table follow with the first frame, when its size and palette are known.
    EXPECT_EQ(capture.bytes, (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
    EXPECT_EQ(h->maxResolution, DORVA_DEFAULT_MAX_RESOLUTION);
    EXPECT_EQ(start(h.get(), nullptr), 0);  // already started
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
    // The record went with the finish: without a new write function only a file will do.
    EXPECT_EQ(h->useWriteFunc, 0);
    EXPECT_EQ(start(h.get(), nullptr), 0);
    const std::string path = dztest::tempPath("restart.gif");
    ASSERT_EQ(start(h.get(), path.c_str()), 1);
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
    // Finishing without a frame adds just the trailer byte 0x3B, so the file is 7 bytes long.
    EXPECT_EQ(dztest::readFile(path), (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a', 0x3B}));
    // A null function selects the memory sink, which counts as an output, so start then succeeds
    // without a path.
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, nullptr), 1);
    ASSERT_EQ(start(h.get(), nullptr), 1);
    EXPECT_EQ(h->output->used, 6);
  }
  {
    Handle h;
    setMaxResolution(h.get(), 77);
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
    ASSERT_EQ(start(h.get(), nullptr), 1);
    EXPECT_EQ(h->maxResolution, 77);
  }
  enctest::g_capture = nullptr;
}

// Finishing a handle that was never started succeeds, both before and after a canvas exists. It
// releases the canvas but keeps the size settings.
TEST(EncoderHandle, FinishWithoutStartWritesNothing) {
  const std::string path = dztest::tempPath("never.gif");
  Handle h;
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  ASSERT_EQ(setSize(h.get(), 10, 10), 1);
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  EXPECT_EQ(h->onScreenPixels, nullptr);
  EXPECT_EQ(h->width, 10);  // settings survive
}

TEST(EncoderWrappers, SizesThatCannotBeAllocatedGiveNull) {
  EXPECT_EQ(DorvaIntArraySet(-1), nullptr);
  EXPECT_EQ(DorvaByteArraySet(-1), nullptr);
  int32_t* ints = DorvaIntArraySet(100);
  ASSERT_NE(ints, nullptr);
  ints[99] = 1;
  DorvaFreeArray(ints);
  DorvaFreeArray(nullptr);
  uint8_t* bytes = DorvaByteArraySet(4);
  ASSERT_NE(bytes, nullptr);
  // The result replaces the old pointer, because growing an array may move it. Writing the last
  // byte, 3999, checks that the new length is really there.
  bytes = DorvaByteArrayReset(bytes, 4000);
  ASSERT_NE(bytes, nullptr);
  bytes[3999] = 1;
  // The result is not assigned to bytes: a refused resize returns null without releasing the old
  // array, and overwriting the pointer would leak it.
  EXPECT_EQ(DorvaByteArrayReset(bytes, -1), nullptr);  // the old array stays valid
  DorvaFreeArray(bytes);
  int32_t** grid = DorvaIntTwoDimArraySet(3, 5);
  ASSERT_NE(grid, nullptr);
  grid[2][4] = 7;
  // The row count has to match the one used for allocation, since a bare array of row pointers
  // does not record its length.
  DorvaFreeIntTwoDimArray(grid, 3);
  // Zero rows is a valid request and gives a non-null array that still has to be freed, unlike a
  // negative count.
  int32_t** empty = DorvaIntTwoDimArraySet(0, 5);
  ASSERT_NE(empty, nullptr);
  DorvaFreeIntTwoDimArray(empty, 0);
  EXPECT_EQ(DorvaIntTwoDimArraySet(2, -1), nullptr);

  const std::string path = dztest::tempPath("wrapped.bin");
  FILE* file = DorvaFileOpen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DorvaFileWrite("abc", 1, 3, file), 3u);
  EXPECT_EQ(DorvaFileFlush(file), 0);
  EXPECT_EQ(DorvaFileClose(file), 0);
  file = DorvaFileOpen(path.c_str(), "rb");
  // Zero-filled and one byte longer than the data, so the three bytes read end in a terminator for
  // the string comparison.
  char read[4] = {};
  EXPECT_EQ(DorvaFileRead(read, 1, 3, file), 3u);
  EXPECT_STREQ(read, "abc");
  DorvaFileClose(file);
  // With a null file the wrappers return the usual stdio failure values, 0 items and EOF.
  EXPECT_EQ(DorvaFileWrite("abc", 1, 3, nullptr), 0u);
  EXPECT_EQ(DorvaFileClose(nullptr), EOF);
}
