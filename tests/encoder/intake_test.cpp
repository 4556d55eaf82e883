// Frame intake and analysis: pixel conversion, the keying rules against the canvas, the canvas
// itself, the transparency rules of each mode, and the lookups.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "encoder/encoder_harness.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_gif.h"

using enctest::Handle;

namespace {

std::vector<uint8_t> rgba(std::initializer_list<std::array<uint8_t, 4>> pixels) {
  std::vector<uint8_t> out;
  for (const auto& p : pixels) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Intake, Rgb565ExpandsWithoutBitReplicationForBothQuantizers) {
  const uint16_t pixels[] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (bool neuQuant : {true, false}) {
    Handle h;
    h->width = 4;
    h->height = 1;
    if (neuQuant) setQuality(h.get(), 1);
    h->pixels = reinterpret_cast<uint8_t*>(const_cast<uint16_t*>(pixels));
    ASSERT_EQ(getImagePixels(h.get(), DORVA_FORMAT_RGB_565), 1);
    const std::vector<uint8_t> got(h->convertedPixels, h->convertedPixels + (neuQuant ? 12 : 16));
    const std::vector<uint8_t> want =
        neuQuant ? std::vector<uint8_t>{0x00, 0x00, 0xF8, 0x00, 0xFC, 0x00, 0xF8, 0x00, 0x00, 0xF8, 0xFC, 0xF8}
                 : std::vector<uint8_t>{0xF8, 0, 0, 255, 0, 0xFC, 0, 255, 0, 0, 0xF8, 255, 0xF8, 0xFC, 0xF8, 255};
    EXPECT_EQ(got, want) << (neuQuant ? "NeuQuant" : "Wu");
    std::free(h->convertedPixels);
    h->convertedPixels = nullptr;
    h->pixels = nullptr;
  }
}

// A keyed handle whose canvas holds `canvas` (w x 1 pixels at the origin) and whose Wu input is
// `frame`, placed at (left, 0) on a screen of screenW x 1.
struct KeyingCase {
  Handle h;
  std::vector<uint8_t> input;
  KeyingCase(const std::vector<uint8_t>& canvas, const std::vector<uint8_t>& frame, int screenW, int left) {
    h->transparent = 0;
    h->firstFrame = 0;
    EXPECT_EQ(setGlobalSize(h.get(), screenW, 1), 1);
    std::memcpy(h->onScreenPixels, canvas.data(), canvas.size());
    input = frame;
    h->width = int32_t(frame.size() / 4);
    h->height = 1;
    h->left = left;
    h->convertedPixels = input.data();
    makePixelsTransparent(h.get(), h->width);
    h->convertedPixels = nullptr;
  }
};

TEST(Keying, PixelsWithinSevenOfTheCanvasBecomeTheKeyAndNearWhiteMovesOutOfTheKeyCell) {
  const auto canvas = rgba({{100, 100, 100, 255}, {100, 100, 100, 255}, {0, 0, 0, 255}, {0, 0, 0, 255},
                            {250, 250, 250, 255}, {90, 90, 90, 255}});
  const auto frame = rgba({{107, 93, 107, 255}, {108, 100, 100, 255}, {250, 252, 249, 255}, {250, 247, 250, 255},
                           {255, 255, 255, 7}, {90, 90, 90, 9}});
  KeyingCase k(canvas, frame, 6, 0);
  EXPECT_EQ(k.input, rgba({{255, 255, 255, 255}, {108, 100, 100, 255}, {250, 247, 247, 255}, {250, 247, 250, 255},
                           {255, 255, 255, 7}, {255, 255, 255, 9}}));
}

TEST(Keying, ACanvasPixelNeverPaintedIsNeverKeyedWhereverTheFrameLies) {
  const auto canvas = rgba({{10, 10, 10, 0}, {10, 10, 10, 255}, {10, 10, 10, 0}, {10, 10, 10, 255}});
  const auto frame = rgba({{10, 10, 10, 255}, {10, 10, 10, 255}});
  for (int left : {0, 2}) {
    KeyingCase k(canvas, frame, 4, left);
    EXPECT_EQ(k.input, rgba({{10, 10, 10, 255}, {255, 255, 255, 255}})) << "frame at " << left;
  }
}

TEST(Keying, AFrameReachingPastTheScreenIsComparedOnlyWhereItIsOnTheScreen) {
  const auto canvas = rgba({{1, 1, 1, 255}, {2, 2, 2, 255}, {3, 3, 3, 255}});
  const auto frame = rgba({{3, 3, 3, 255}, {3, 3, 3, 255}, {3, 3, 3, 255}});
  KeyingCase k(canvas, frame, 3, 2);
  EXPECT_EQ(k.input, rgba({{255, 255, 255, 255}, {3, 3, 3, 255}, {3, 3, 3, 255}}));
}

// 16 colours, each alone in its histogram cell, so Wu gives them back exactly.
std::vector<uint8_t> tiles(int width, int height, int shift) {
  std::vector<uint8_t> out(size_t(width) * size_t(height) * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int c = ((x + shift) / 3 + y / 2) % 16;
      uint8_t* p = &out[(size_t(y) * size_t(width) + size_t(x)) * 4];
      p[0] = uint8_t(16 * c);
      p[1] = uint8_t(240 - 16 * c);
      p[2] = uint8_t(8 * c);
      p[3] = 255;
    }
  return out;
}

struct Written {
  std::vector<int> results;
  dztest::GifFile gif;
};

// Keyed frames of 20 x 10 on a 50 x 40 screen, frame i at places[i].
Written keyedAt(const std::vector<std::vector<uint8_t>>& frames, const std::vector<std::pair<int, int>>& places) {
  Written w;
  Handle h;
  const std::string path = dztest::tempPath("keyed_at.gif");
  setSize(h.get(), 20, 10);
  setGlobalSize(h.get(), 50, 40);
  setTransparent(h.get(), 0);
  EXPECT_EQ(start(h.get(), path.c_str()), 1);
  for (size_t i = 0; i < frames.size(); ++i) {
    setPosition(h.get(), places[i].first, places[i].second);
    w.results.push_back(addFrameB(h.get(), frames[i].data(), DORVA_FORMAT_RGBA_8888, 20, 10));
  }
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  std::string error;
  EXPECT_TRUE(dztest::readGifFile(path, &w.gif, &error)) << error;
  std::remove(path.c_str());
  return w;
}

size_t countOf(const std::vector<uint8_t>& v, uint8_t value) { return size_t(std::count(v.begin(), v.end(), value)); }

// The canvas rows are as long as the screen: a repeated frame anywhere on it is keyed whole.
TEST(Keying, ARepeatedFrameOffTheOriginIsKeyedWholeAgainstTheCanvas) {
  const auto frame = tiles(20, 10, 0);
  for (auto [left, top] : {std::pair{0, 0}, std::pair{7, 5}, std::pair{30, 30}}) {
    const Written w = keyedAt({frame, frame}, {{left, top}, {left, top}});
    ASSERT_EQ(w.gif.frames.size(), 2u);
    EXPECT_EQ(countOf(w.gif.frames[1].indices, 255), 200u) << "at " << left << ", " << top;
    EXPECT_EQ(w.gif.frames[1].left, left);
  }
}

// A frame partly off the screen: only its visible part is keyed, and the composite shows the source.
// A frame hanging over the screen's edge is refused before it reaches the canvas: the next
// repeat of the first frame is still keyed whole.
TEST(Keying, AFrameHangingOverTheScreenEdgeIsRefusedAndLeavesTheCanvasAlone) {
  const auto frame = tiles(20, 10, 0), other = tiles(20, 10, 5);
  const Written w = keyedAt({frame, other, frame}, {{30, 30}, {31, 30}, {30, 30}});
  EXPECT_EQ(w.results, (std::vector<int>{1, 0, 1}));
  ASSERT_EQ(w.gif.frames.size(), 2u);
  EXPECT_EQ(countOf(w.gif.frames[1].indices, 255), 200u);
}

TEST(Keying, TheCallersPixelsAreNeverWritten) {
  const auto frame = tiles(20, 10, 0);
  dztest::GuardedBuffer caller(frame.data(), frame.size());
  Handle h;
  const std::string path = dztest::tempPath("keyed_caller.gif");
  setSize(h.get(), 20, 10);
  setTransparent(h.get(), 0);
  ASSERT_EQ(start(h.get(), path.c_str()), 1);
  for (bool dither : {false, true, false}) {
    setDither(h.get(), dither);
    EXPECT_EQ(addFrameB(h.get(), caller.data(), DORVA_FORMAT_RGBA_8888, 20, 10), 1);
    EXPECT_EQ(std::memcmp(caller.data(), frame.data(), frame.size()), 0);
  }
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  std::remove(path.c_str());
}

// Colour mode, RGBA_8888 with Wu: clear pixels take 255, named in the graphic control extension;
// opaque ones never do.
TEST(Transparency, ClearPixelsTakeIndex255AndOpaqueOnesNever) {
  auto frame = tiles(20, 10, 0);
  for (size_t i = 0; i < 200; i += 3) frame[4 * i + 3] = 0;
  Handle h;
  const std::string path = dztest::tempPath("clear_pixels.gif");
  setTransparent(h.get(), 0xFF00FF);
  ASSERT_EQ(start(h.get(), path.c_str()), 1);
  ASSERT_EQ(addFrameB(h.get(), frame.data(), DORVA_FORMAT_RGBA_8888, 20, 10), 1);
  ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGifFile(path, &gif));
  ASSERT_EQ(gif.frames.size(), 1u);
  EXPECT_EQ(gif.frames[0].transparentIndex, 255);
  EXPECT_EQ(gif.frames[0].disposal, 2);
  for (size_t i = 0; i < 200; ++i) EXPECT_EQ(gif.frames[0].indices[i] == 255, i % 3 == 0) << i;
  std::remove(path.c_str());
}

// A frame larger than the set size gives its top-left part, read with its own row length.
TEST(Intake, ALargerFrameGivesItsTopLeftPartOfTheSetSize) {
  const auto big = tiles(30, 14, 0);
  const std::vector<uint8_t> corner = [&] {
    std::vector<uint8_t> out;
    for (int y = 0; y < 10; ++y) out.insert(out.end(), &big[size_t(y) * 30 * 4], &big[size_t(y) * 30 * 4 + 80]);
    return out;
  }();
  std::vector<std::vector<uint8_t>> shown;
  for (const auto* source : {&big, &corner}) {
    Handle h;
    const std::string path = dztest::tempPath("larger_frame.gif");
    setSize(h.get(), 20, 10);
    ASSERT_EQ(start(h.get(), path.c_str()), 1);
    ASSERT_EQ(addFrameB(h.get(), source->data(), DORVA_FORMAT_RGBA_8888, source == &big ? 30 : 20,
                        source == &big ? 14 : 10), 1);
    ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
    dztest::GifFile gif;
    ASSERT_TRUE(dztest::readGifFile(path, &gif));
    shown.push_back(dztest::compositeGif(gif).at(0));
    std::remove(path.c_str());
  }
  EXPECT_EQ(shown[0], shown[1]);
  EXPECT_EQ(dztest::psnr(shown[1].data(), corner.data(), corner.size()), 99.0);  // 16 colours, exact
}

TEST(Intake, PrepareIndexedPixelsRefusesWhatItCannotRead) {
  const auto frame = tiles(20, 10, 0);
  Handle h;
  EXPECT_EQ(prepareIndexedPixels(h.get(), frame.data(), DORVA_FORMAT_RGBA_8888, 20, 10), 0);  // not started
  h->started = 1;
  EXPECT_EQ(prepareIndexedPixels(h.get(), nullptr, DORVA_FORMAT_RGBA_8888, 20, 10), 0);
  EXPECT_EQ(prepareIndexedPixels(h.get(), frame.data(), 3, 20, 10), 0);
  EXPECT_EQ(prepareIndexedPixels(h.get(), frame.data(), DORVA_FORMAT_RGBA_8888, 20, 10), 1);
  EXPECT_EQ(h->colorDepth, 8);
  EXPECT_EQ(prepareIndexedPixels(h.get(), frame.data(), DORVA_FORMAT_RGBA_8888, 19, 10), 0);  // smaller than set
  h->started = 0;
}

TEST(Lookups, FindClosestAndFindColorSearchOnlyWhatTheyMay) {
  Handle h;
  EXPECT_EQ(findClosest(h.get(), 0x102030), -1);
  const std::vector<uint8_t> table = {0, 0, 0, 16, 32, 48, 200, 200, 200, 16, 32, 48};
  h->colorTable = static_cast<uint8_t*>(std::malloc(table.size()));
  std::memcpy(h->colorTable, table.data(), table.size());
  h->colorTableBytes = int32_t(table.size());
  h->entryUsed[0] = h->entryUsed[2] = h->entryUsed[3] = 1;  // entry 1 unused
  EXPECT_EQ(findClosest(h.get(), 0x102030), 3);
  EXPECT_EQ(findClosest(h.get(), 0xC0C0C0), 2);

  const uint8_t exact[] = {16, 32, 48};
  EXPECT_EQ(findColor(h.get(), exact), 3);  // the later of equal entries
  h->transparent = 0x102030;
  h->transparentIndex = 3;
  EXPECT_EQ(findColor(h.get(), exact), 1);  // the transparent entry is passed over
}

TEST(Lookups, GetImageDataGivesRunningSumsUpToTheLimit) {
  const uint8_t rgb[] = {1, 2, 3, 0, 0, 1, 255, 255, 255};
  int32_t* sums = getImageData(nullptr, rgb, 2, 3, 1);
  ASSERT_NE(sums, nullptr);
  EXPECT_EQ(sums[0], 0x010203);
  EXPECT_EQ(sums[1], 0x010204);
  std::free(sums);
  EXPECT_EQ(getImageData(nullptr, nullptr, 2, 3, 1), nullptr);
}

}  // namespace
