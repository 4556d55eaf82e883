// Broken and hostile input, every output geometry, all with exactly sized guarded buffers.
#include "gif/gif_helpers.h"

namespace {

using namespace giftest;

constexpr int32_t kFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_RGB888, ZIRK_FMT_ARGB, ZIRK_FMT_RGBA, ZIRK_FMT_BGRA};

size_t bytesPerPixel(int32_t format) {
  return format == ZIRK_FMT_RGB565 ? 2 : format == ZIRK_FMT_RGB888 ? 3 : 4;
}

// Decodes as far as the file lets, both ways, into buffers of exactly width x height pixels.
void decodeEveryWay(const Bytes& file, int width, int height, int32_t format = ZIRK_FMT_RGBA, uint32_t options = 0) {
  const size_t bytes = static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel(format);
  {
    Context c(file, format, options);
    if (!c.d) return;
    for (const DecodedFrame& f : decodeAll(c.d, width, height, bytes, 64)) {
      ASSERT_TRUE(f.result == 0 || f.result == 1 || f.result == 3) << f.result;
    }
  }
  Context c(file, format, options);
  dztest::GuardedBuffer out(bytes);
  const int result = DORVAZIRKI_DecodeGIF(c.d, out.data(), width, height);
  ASSERT_TRUE(result == 0 || result == 1) << result;
}

Bytes threeFrames() {
  dztest::GifFile gif;
  gif.screenWidth = 12, gif.screenHeight = 9, gif.loopCount = 3;
  gif.globalPalette = distinctPalette(16);
  auto a = makeFrame(0, 0, 12, 9, 16, 1);
  a.hasGraphicControl = true, a.disposal = 2, a.transparentIndex = 3, a.delay = 4;
  auto b = makeFrame(2, 3, 7, 6, 64, 2);
  b.interlaced = true, b.localPalette = distinctPalette(64);
  b.hasGraphicControl = true, b.disposal = 3, b.transparentIndex = -1;
  auto c = makeFrame(5, 1, 7, 8, 16, 3);
  c.hasGraphicControl = true, c.disposal = 1, c.transparentIndex = 0;
  gif.frames = {a, b, c};
  return dztest::writeGif(gif);
}

TEST(GifHostile, EveryPrefixOfAThreeFrameFile) {
  const Bytes file = threeFrames();
  for (size_t n = 1; n <= file.size(); ++n) {
    SCOPED_TRACE(n);
    decodeEveryWay(Bytes(file.begin(), file.begin() + static_cast<ptrdiff_t>(n)), 12, 9);
  }
  // The whole file gives its three frames.
  Context c(file);
  const auto frames = decodeAll(c.d, 12, 9, 12 * 9 * 4);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames.back().result, 3);
}

TEST(GifHostile, EveryByteFlippedInAThreeFrameFile) {
  const Bytes file = threeFrames();
  for (size_t i = 0; i < file.size(); ++i) {
    Bytes broken = file;
    broken[i] ^= static_cast<uint8_t>(0x5A + i);
    SCOPED_TRACE(i);
    decodeEveryWay(broken, 12, 9, ZIRK_FMT_RGB565, i % 2 ? 0x3000 : 0x104);
  }
}

TEST(GifHostile, BrokenFixtures) {
  DZ_REQUIRE_FIXTURES();
  struct Case {
    const char* name;
    int width, height;  // the buffer: the screen size, or 1 x 1 where the screen is empty
  };
  for (const Case& c : {Case{"zero_width.gif", 1, 32}, Case{"decompression_bomb.gif", 32, 32},
                        Case{"issue-96-small-codesize.gif", 185, 1}, Case{"issue-117-out-of-range.gif", 3, 23850},
                        Case{"issue-208-block-type.gif", 8, 8}, Case{"no_palette.gif", 1, 1}}) {
    SCOPED_TRACE(c.name);
    const Bytes file = dztest::readFile(dztest::fixturePath(std::string("gif/") + c.name));
    ASSERT_FALSE(file.empty());
    decodeEveryWay(file, c.width, c.height);
    decodeEveryWay(file, 7, 5, ZIRK_FMT_RGB888, 0x700);
  }
  // A screen without width or height is refused.
  const Bytes zero = dztest::readFile(dztest::fixturePath("gif/zero_width.gif"));
  Context c(zero);
  dztest::GuardedBuffer out(4 * 32);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 1, 32), 0);
  EXPECT_EQ(DORVAZIRKI_DecodeGIF(c.d, out.data(), 1, 32), 0);
}

// The fitted size a request gets, from a probe decode into a generous buffer.
void fittedSize(const Bytes& file, uint32_t options, int width, int height, int* ow, int* oh) {
  Context c(file, ZIRK_FMT_RGBA, options);
  dztest::GuardedBuffer out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
  DORVAZIRKI_DecodeAGIF(c.d, out.data(), width, height);
  *ow = c.d->outputWidth;
  *oh = c.d->outputHeight;
}

TEST(GifHostile, EveryRotationFitModeAndRawMode) {
  const Bytes file = threeFrames();  // a 12 x 9 screen
  const int requests[][2] = {{12, 9}, {9, 12}, {5, 3}, {3, 17}, {40, 7}, {1, 1}, {25, 30}};
  for (uint32_t fit : {0u, 0x100u, 0x200u, 0x300u, 0x700u})
    for (uint32_t turns = 0; turns < 4; ++turns)
      for (uint32_t raw : {0u, 0x3000u})
        for (const auto& r : requests)
          for (int32_t format : kFormats) {
            const uint32_t options = fit | turns << 2 | raw;
            SCOPED_TRACE(testing::Message() << "options " << std::hex << options << std::dec << " request " << r[0]
                                            << "x" << r[1] << " format " << format);
            int width = r[0], height = r[1];
            if (fit == 0x100) {
              // The buffer holds exactly the fitted image.
              int ow = 0, oh = 0;
              fittedSize(file, options, width, height, &ow, &oh);
              if (ow == 0 || oh == 0) continue;
              const size_t bytes = static_cast<size_t>(ow) * static_cast<size_t>(oh) * bytesPerPixel(format);
              Context c(file, format, options);
              const auto frames = decodeAll(c.d, r[0], r[1], bytes);
              ASSERT_EQ(frames.size(), 3u);
              continue;
            }
            decodeEveryWay(file, width, height, format, options);
          }
}

TEST(GifHostile, RawModeIgnoresRotation) {
  const Bytes file = threeFrames();
  Context plain(file, ZIRK_FMT_RGBA, 0x3000), turned(file, ZIRK_FMT_RGBA, 0x3000 | 4);
  const auto a = decodeAll(plain.d, 12, 9, 12 * 9 * 4), b = decodeAll(turned.d, 12, 9, 12 * 9 * 4);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a[i].pixels, b[i].pixels) << i;
}

}  // namespace

namespace {

// A screen of any size holding one 2 x 2 frame at its top left.
Bytes tinyFrameOn(int screenWidth, int screenHeight) {
  dztest::GifFile gif;
  gif.screenWidth = screenWidth, gif.screenHeight = screenHeight;
  gif.globalPalette = distinctPalette(4);
  gif.frames = {makeFrame(0, 0, 2, 2, 4, 1)};
  return dztest::writeGif(gif);
}

TEST(GifHostile, ScreensTooLargeForACanvasAreRefused) {
  // The animated decode keeps a canvas of the whole screen. A wide banner keeps working; a
  // header that claims more than 5000 x 5000 pixels is refused instead of allocating gigabytes
  // (or, on 32-bit ARM, a wrapped size).
  const struct {
    int width, height, animated;
  } cases[] = {{10000, 100, 3}, {5001, 4999, 3}, {5001, 5000, 0}, {65535, 65535, 0}};
  for (const auto& t : cases) {
    SCOPED_TRACE(testing::Message() << t.width << " x " << t.height);
    const Bytes file = tinyFrameOn(t.width, t.height);
    {
      Context c(file, ZIRK_FMT_RGBA, 0);
      ASSERT_NE(c.d, nullptr);
      dztest::GuardedBuffer out(16 * 16 * 4);
      EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 16, 16), t.animated);
      EXPECT_EQ(c.d->activeDecoder, nullptr);
    }
    // The single-image decode has no canvas: any screen the format can state decodes.
    Context c(file, ZIRK_FMT_RGBA, 0);
    dztest::GuardedBuffer out(16 * 16 * 4);
    EXPECT_EQ(DORVAZIRKI_DecodeGIF(c.d, out.data(), 16, 16), 1);
  }
}

}  // namespace
