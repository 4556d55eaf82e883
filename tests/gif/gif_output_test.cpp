// Output fitting, resampling, rotation, pixel formats and the single-image decode.
#include "gif/gif_helpers.h"
#include "gif/gif_lzw_helpers.h"

namespace {

using namespace giftest;

// A one-frame file whose pixel (x, y) has index x % 256 of a palette with R = index, G = row.
Bytes columnsFile(int width, int height, bool interlaced = false, int frameLeft = 0, int frameWidth = -1) {
  dztest::GifFile gif;
  gif.screenWidth = width, gif.screenHeight = height;
  gif.globalPalette = distinctPalette(256);
  const int fw = frameWidth < 0 ? width : frameWidth;
  dztest::GifFrame f = makeFrame(frameLeft, 0, fw, height, 256, 1);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < fw; ++x) f.indices[static_cast<size_t>(y * fw + x)] = static_cast<uint8_t>((x + frameLeft) % 256);
  f.interlaced = interlaced;
  gif.frames.push_back(f);
  return dztest::writeGif(gif);
}

struct FitCase {
  uint32_t options;
  int requestWidth, requestHeight;
  int outputWidth, outputHeight, x0, y0;
};

TEST(GifOutput, FitsTheScreenIntoTheRequest) {
  const FitCase cases[] = {
      {0, 200, 200, 100, 50, 50, 75}, {0, 50, 50, 50, 25, 0, 12},     {0, 40, 20, 40, 20, 0, 0},
      {0x700, 300, 300, 300, 300, 0, 0}, {0x300, 100, 10, 20, 10, 40, 0}, {0, 100, 50, 100, 50, 0, 0},
  };
  const Bytes file = columnsFile(100, 50);
  for (const FitCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.options << " " << c.requestWidth << "x" << c.requestHeight);
    Context ctx(file, ZIRK_FMT_RGBA, c.options);
    dztest::GuardedBuffer out(static_cast<size_t>(c.requestWidth * c.requestHeight * 4), 0xAB);
    ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), c.requestWidth, c.requestHeight), 3);
    EXPECT_EQ(ctx.d->outputWidth, c.outputWidth);
    EXPECT_EQ(ctx.d->outputHeight, c.outputHeight);
    int w = 0, h = 0;
    DORVAZIRKI_GetGlobalSize(ctx.d, &w, &h);
    EXPECT_EQ(w, c.outputWidth);
    // The image sits at (x0, y0); everything around it is untouched.
    for (int y = 0; y < c.requestHeight; ++y)
      for (int x = 0; x < c.requestWidth; ++x) {
        const bool inside = x >= c.x0 && x < c.x0 + c.outputWidth && y >= c.y0 && y < c.y0 + c.outputHeight;
        const uint8_t alpha = out.data()[(y * c.requestWidth + x) * 4 + 3];
        ASSERT_EQ(alpha, inside ? 255 : 0xAB) << x << "," << y;
      }
  }
}

// Source columns of output row 0 through the palette (R = source column).
std::vector<int> sampledColumns(int screenWidth, int screenHeight, int outWidth, int outHeight) {
  Context ctx(columnsFile(screenWidth, screenHeight), ZIRK_FMT_RGBA, 0x700);
  dztest::GuardedBuffer out(static_cast<size_t>(outWidth * outHeight * 4));
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), outWidth, outHeight), 3);
  std::vector<int> columns;
  for (int j = 0; j < outWidth; ++j) columns.push_back(out.data()[j * 4]);
  return columns;
}

TEST(GifOutput, ResamplesWithCentredNearestNeighbour) {
  const std::vector<int> shrunk = sampledColumns(100, 4, 30, 4);
  EXPECT_EQ(std::vector<int>(shrunk.begin(), shrunk.begin() + 6), (std::vector<int>{1, 5, 8, 11, 15, 18}));
  EXPECT_EQ(sampledColumns(2, 2, 5, 2), (std::vector<int>{0, 0, 1, 1, 1}));
  // A screen of 3 rows fitted to one shows row 1 (G = 255 - index, rows differ by their frame seed).
  dztest::GifFile gif;
  gif.screenWidth = 1, gif.screenHeight = 3, gif.globalPalette = distinctPalette(4);
  auto f = makeFrame(0, 0, 1, 3, 4, 1);
  f.indices = {0, 1, 2};
  gif.frames.push_back(f);
  Context ctx(dztest::writeGif(gif), ZIRK_FMT_RGBA, 0x700);
  dztest::GuardedBuffer out(4);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 1, 1), 3);
  EXPECT_EQ(out.data()[0], 1);
}

TEST(GifOutput, PixelFormats) {
  // One opaque pixel (255, 128, 7) and one never painted (outside the 1-pixel frame).
  dztest::GifFile gif;
  gif.screenWidth = 2, gif.screenHeight = 1, gif.globalPalette = {255, 128, 7, 0, 0, 0};
  auto f = makeFrame(0, 0, 1, 1, 2, 1);
  f.indices = {0};
  gif.frames.push_back(f);
  const Bytes file = dztest::writeGif(gif);
  struct Want {
    int32_t format;
    Bytes pixels;
  };
  const Want wants[] = {
      {ZIRK_FMT_RGB565, {0x00, 0xFC, 0xFF, 0xFF}},
      {ZIRK_FMT_RGB888, {255, 128, 7, 0xFF, 0xFF, 0xFF}},
      {ZIRK_FMT_ARGB, {0xFF, 255, 128, 7, 0xFF, 0xFF, 0xFF, 0xFF}},
      {ZIRK_FMT_RGBA, {255, 128, 7, 0xFF, 0, 0, 0, 0}},
      {ZIRK_FMT_BGRA, {7, 128, 255, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Want& w : wants) {
    Context ctx(file, w.format);
    dztest::GuardedBuffer out(w.pixels.size(), 0xAB);
    ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 2, 1), 3) << w.format;
    uint16_t word = 0xFC00;
    Bytes want = w.pixels;
    if (w.format == ZIRK_FMT_RGB565) std::memcpy(want.data(), &word, 2);  // native 16-bit words
    EXPECT_EQ(Bytes(out.data(), out.data() + out.size()), want) << w.format;
  }
  // A format the GIF decoder does not write: the frame decodes, the buffer is untouched.
  Context gray(file, ZIRK_FMT_GRAY);
  dztest::GuardedBuffer out(2, 0xAB);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(gray.d, out.data(), 2, 1), 3);
  EXPECT_EQ(Bytes(out.data(), out.data() + 2), (Bytes{0xAB, 0xAB}));
}

// out rotated by quarter turns clockwise, as the decoder must write it.
Bytes rotate(const Bytes& rgba, int width, int height, int turns) {
  Bytes r(rgba.size());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int tx = x, ty = y, tw = width;
      if (turns == 1) tx = height - 1 - y, ty = x, tw = height;
      if (turns == 2) tx = width - 1 - x, ty = height - 1 - y;
      if (turns == 3) tx = y, ty = width - 1 - x, tw = height;
      std::memcpy(&r[static_cast<size_t>((ty * tw + tx) * 4)], &rgba[static_cast<size_t>((y * width + x) * 4)], 4);
    }
  return r;
}

TEST(GifOutput, RotationsTurnTheImage) {
  dztest::GifFile gif;
  gif.screenWidth = 13, gif.screenHeight = 7, gif.globalPalette = distinctPalette(64);
  gif.frames = {makeFrame(0, 0, 13, 7, 64, 1), makeFrame(2, 1, 5, 5, 64, 2)};
  const Bytes file = dztest::writeGif(gif);
  ReferenceCompositor reference(gif);
  const std::vector<Bytes> want = {reference.nextRgba(), reference.nextRgba()};
  for (int turns = 0; turns < 4; ++turns) {
    for (uint32_t fit : {0u, 0x100u}) {
      const int bw = turns % 2 ? 7 : 13, bh = turns % 2 ? 13 : 7;
      Context ctx(file, ZIRK_FMT_RGBA, static_cast<uint32_t>(turns) << 2 | fit);
      const auto frames = decodeAll(ctx.d, bw, bh, static_cast<size_t>(13 * 7 * 4));
      ASSERT_EQ(frames.size(), 2u);
      for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(firstDifference(frames[i].pixels, rotate(want[i], 13, 7, turns), bw), "")
            << "turns " << turns << " fit " << fit << " frame " << i;
    }
  }
  // Rotation 90 of a 100 x 50 screen into a 50 x 100 buffer: source row 0 runs down the
  // rightmost column.
  Context ctx(columnsFile(100, 50), ZIRK_FMT_RGBA, 4);
  dztest::GuardedBuffer out(50 * 100 * 4);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 50, 100), 3);
  for (int y = 0; y < 100; ++y) ASSERT_EQ(out.data()[(y * 50 + 49) * 4], y) << y;
}

TEST(GifOutput, EveryCallMayBringAnotherBufferButNotAnotherSize) {
  dztest::GifFile gif;
  gif.screenWidth = 8, gif.screenHeight = 8, gif.globalPalette = distinctPalette(16);
  for (int i = 0; i < 3; ++i) gif.frames.push_back(makeFrame(i, i, 8 - i, 8 - i, 16, static_cast<uint32_t>(i)));
  const Bytes file = dztest::writeGif(gif);
  ReferenceCompositor reference(gif);
  Context ctx(file);
  for (int i = 0; i < 3; ++i) {
    dztest::GuardedBuffer out(8 * 8 * 4, static_cast<uint8_t>(i));  // a fresh buffer per call
    ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 8, 8), i < 2 ? 1 : 3);
    EXPECT_EQ(firstDifference(Bytes(out.data(), out.data() + out.size()), reference.nextRgba(), 8), "") << i;
  }
  dztest::GuardedBuffer out(8 * 8 * 4);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 8, 8), 1);
  dztest::GuardedBuffer smaller(4 * 4 * 4);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, smaller.data(), 4, 4), 0);
  EXPECT_EQ(ctx.d->activeDecoder, nullptr);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 0, 8), 0);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 8, -1), 0);
}

TEST(GifOutput, SingleImageDecode) {
  // A frame narrower than the screen and away from its left edge is placed there; the rest of
  // the screen is empty.
  const Bytes file = columnsFile(10, 4, false, 3, 5);
  Context ctx(file);
  dztest::GuardedBuffer out(10 * 4 * 4, 0xAB);
  ASSERT_EQ(DORVAZIRKI_DecodeGIF(ctx.d, out.data(), 10, 4), 1);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 10; ++x) {
      const uint8_t* p = out.data() + (y * 10 + x) * 4;
      if (x >= 3 && x < 8)
        EXPECT_EQ(Bytes(p, p + 4), (Bytes{static_cast<uint8_t>(x), static_cast<uint8_t>(255 - x),
                                          static_cast<uint8_t>(x * 7 + 3), 255}));
      else
        EXPECT_EQ(Bytes(p, p + 4), (Bytes{0, 0, 0, 0}));
    }
  EXPECT_EQ(ctx.d->activeDecoder, nullptr);

  // An interlaced image cut in its last pass keeps the rows of the earlier passes.
  dztest::GifFile gif;
  gif.screenWidth = 16, gif.screenHeight = 16, gif.globalPalette = distinctPalette(256);
  auto f = makeFrame(0, 0, 16, 16, 256, 3);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) f.indices[static_cast<size_t>(y * 16 + x)] = static_cast<uint8_t>(y + 1);
  // Interlaced order stores rows 0, 8, 4, 12, 2, 6, 10, 14, then the odd rows.
  Bytes stored;
  for (int y : {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15})
    for (int x = 0; x < 16; ++x) stored.push_back(static_cast<uint8_t>(y + 1));
  LzwOptions o;
  o.minCodeSize = 8, o.clearEvery = 1;  // one code per pixel: the cut position is easy to place
  const Bytes codes = LzwEncoder(o).encode(stored);
  Bytes whole = lzwGif(16, 16, 8, codes, distinctPalette(256), 255, true);
  // Keep the data of the first 10 rows stored (passes 1 to 3 and two odd rows) and cut there.
  const size_t dataStart = 13 + 768 + 10 + 1, keep = codes.size() * 10 / 16 + 4;
  Bytes cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(dataStart + 1 + keep));
  Context c2(cut);
  dztest::GuardedBuffer out2(16 * 16 * 4, 0xAB);
  ASSERT_EQ(DORVAZIRKI_DecodeGIF(c2.d, out2.data(), 16, 16), 1);
  for (int y : {0, 2, 4, 6, 8, 10, 12, 14, 1, 3}) EXPECT_EQ(out2.data()[y * 64], y + 1) << "row " << y;
  for (int y : {13, 15}) EXPECT_EQ(Bytes(out2.data() + y * 64, out2.data() + y * 64 + 64), Bytes(64, 0)) << y;
}

}  // namespace
