// The frame getters against giflib, the raw-frame mode, and the block scan's rules.
#include "gif/gif_craft.h"
#include "gif/gif_helpers.h"
#include "gif/gif_lzw_helpers.h"

namespace {

using namespace giftest;

// Checks the getters after every frame against giflib's view of the file.
void expectGettersMatch(const Bytes& file, const std::string& name) {
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGif(file, &gif)) << name;
  Context c(file);
  const size_t bytes = static_cast<size_t>(gif.screenWidth) * static_cast<size_t>(gif.screenHeight) * 4;
  // Values in force before any graphic control extension: a first frame without one must report
  // delay 0, disposal 0 and key -1.
  int dispose = 0, key = -1, delay = 0;
  // Has to see each frame in order, since it remembers the last local table for files that have no
  // global one.
  PaletteInForce palettes(gif.globalPalette);
  size_t count = 0;
  forEachFrame(c.d, gif.screenWidth, gif.screenHeight, bytes, [&](DecodedFrame& f, size_t i) {
    // Leaves only the callback, not the walk; it guards the frame lookup below if the decoder
    // yields more frames than giflib.
    ASSERT_LT(i, gif.frames.size()) << name;
    ++count;
    const dztest::GifFrame& frame = gif.frames[i];
    // A frame without a graphic control extension keeps the values of the last one.
    if (frame.hasGraphicControl) dispose = frame.disposal, key = frame.transparentIndex, delay = frame.delay;
    const Bytes& palette = palettes.next(frame);
    // The file counts hundredths of a second and the getter gives ten times that: a stored 7 reads
    // 70.
    EXPECT_EQ(f.delay, 10 * delay) << name << " frame " << i;
    EXPECT_EQ(f.dispose, dispose) << name << " frame " << i;
    // Tested against 0 or more, because index 0 can be the transparent one.
    EXPECT_EQ(f.transparent, key >= 0 ? 1 : 0) << name << " frame " << i;
    EXPECT_EQ(f.transIndex, key) << name << " frame " << i;
    EXPECT_EQ(f.localTable, palettes.local() ? 1 : 0) << name << " frame " << i;
    // The size is in bytes, not colours: 16 colours give 48.
    EXPECT_EQ(f.colorTableSize, static_cast<int>(palette.size())) << name << " frame " << i;
    EXPECT_EQ(f.colorTable, palette) << name << " frame " << i;
    // giflib's view uses a negative count for a file without a loop extension; the getter reports
    // that as 0, the same as a stored count of 0.
    EXPECT_EQ(f.repeat, gif.loopCount < 0 ? 0 : gif.loopCount) << name;
    // Start values differ from the expected ones, so a getter that writes nothing is noticed.
    int x = -1, y = -1, w = 0, h = 0;
    DORVAZIRKI_GetGlobalSize(c.d, &w, &h);
    EXPECT_EQ(w, gif.screenWidth);
    EXPECT_EQ(h, gif.screenHeight);
    // Composition mode writes the whole screen: no frame rectangle is reported.
    DORVAZIRKI_GetCoordinate(c.d, &x, &y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(f.width, gif.screenWidth);
    EXPECT_EQ(f.height, gif.screenHeight);
  });
  EXPECT_EQ(count, gif.frames.size()) << name;
}

TEST(GifGetters, MatchGiflibOnFixtures) {
  DZ_REQUIRE_FIXTURES();
  for (const std::string& path : dztest::fixtureFiles("gif", ".gif")) {
    const Bytes file = dztest::readFile(path);
    dztest::GifFile gif;
    if (!dztest::readGif(file, &gif) || gif.frames.empty()) continue;
    expectGettersMatch(file, path);
  }
}

TEST(GifGetters, MatchGiflibOnGeneratedFiles) {
  dztest::GifFile gif;
  // The two bytes of the loop count differ, so reading them in the wrong order would give 513
  // instead of 258.
  gif.screenWidth = 30, gif.screenHeight = 20, gif.loopCount = 0x0102;
  gif.globalPalette = distinctPalette(16);
  for (int i = 0; i < 5; ++i) {
    auto f = makeFrame(i, i * 2, 20, 10, 16, static_cast<uint32_t>(i));
    // Frame 3 has no control and must repeat frame 2's values: disposal 2, delay 70 and no key.
    if (i != 3) f.hasGraphicControl = true, f.disposal = i % 4, f.delay = 3 * i + 1, f.transparentIndex = i % 2 ? i : -1;
    // Table sizes run 48, 12, 48, 48, 384 bytes, so the getters have to go back to the global
    // table after a local one. Frame 1 has indices past its 4 colours, which does not matter here
    // as pixels are not compared.
    if (i == 1 || i == 4) f.localPalette = distinctPalette(i == 1 ? 4 : 128);
    gif.frames.push_back(f);
  }
  expectGettersMatch(dztest::writeGif(gif), "generated");
}

TEST(GifGetters, NullContextAndAbort) {
  EXPECT_EQ(DORVAZIRKI_GetAGIFDelayTime(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetAGIFColorTableSize(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetAGIFColorTable(nullptr), nullptr);
  EXPECT_EQ(DORVAZIRKI_GetAGIFColorTableState(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetAGIFRepeat(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetTransparent(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetTransparentIndex(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_GetDispose(nullptr), 0);
  // Given no context, the getters must leave the caller's variables as they were.
  int x = 7, y = 7;
  DORVAZIRKI_GetCoordinate(nullptr, &x, &y);
  DORVAZIRKI_GetImageSize(nullptr, &x, &y);
  DORVAZIRKI_GetGlobalSize(nullptr, &x, &y);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(DORVAZIRKI_AborAGIF(nullptr), 0);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(nullptr, nullptr, 1, 1), 0);

  dztest::GifFile gif;
  gif.screenWidth = 4, gif.screenHeight = 4, gif.globalPalette = distinctPalette(4);
  gif.frames = {makeFrame(0, 0, 4, 4, 4, 1), makeFrame(0, 0, 4, 4, 4, 2)};
  Context c(dztest::writeGif(gif));
  EXPECT_EQ(DORVAZIRKI_AborAGIF(c.d), 1);  // nothing to abort
  dztest::GuardedBuffer out(64);
  // Result 1 means a second frame is still due, so the context now holds decoder state for the
  // abort to release.
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 4, 4), 1);
  EXPECT_EQ(c.d->activeKind, ZIRK_ACTIVE_GIF);
  EXPECT_EQ(DORVAZIRKI_AborAGIF(c.d), 1);
  EXPECT_EQ(c.d->activeDecoder, nullptr);
  // Had the abort kept the position, this call would reach the second and last frame and return 3.
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 4, 4), 1);  // starts again

  // Another decoder's state is neither used nor released.
  DORVAZIRKI_AborAGIF(c.d);
  // Stands in for the state of another decoder. The GIF state was aborted just before, so
  // overwriting the pointer loses nothing.
  int foreign = 0;
  c.d->activeDecoder = &foreign;
  c.d->activeKind = ZIRK_ACTIVE_JPEG_ITER;
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 4, 4), 0);
  EXPECT_EQ(DORVAZIRKI_AborAGIF(c.d), 1);
  EXPECT_EQ(c.d->activeDecoder, &foreign);
  // Must be undone before c goes out of scope: its destructor passes d to both the abort and the
  // destroy call, and foreign is a plain local variable.
  c.d->activeDecoder = nullptr;
  c.d->activeKind = ZIRK_ACTIVE_NONE;
}

TEST(GifGetters, RawFrameModeReportsAndPacksEachFrame) {
  // Screen 200 x 100 fitted to 100 x 50; the second frame at (20, 10), 40 x 30.
  dztest::GifFile gif;
  gif.screenWidth = 200, gif.screenHeight = 100, gif.globalPalette = distinctPalette(8);
  gif.frames = {makeFrame(0, 0, 200, 100, 8, 1), makeFrame(20, 10, 40, 30, 8, 2)};
  const Bytes file = dztest::writeGif(gif);
  Context c(file, ZIRK_FMT_RGBA, 0x3000);
  dztest::GuardedBuffer out(100 * 50 * 4);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 100, 50), 1);
  int x = -1, y = -1, w = 0, h = 0;
  DORVAZIRKI_GetImageSize(c.d, &w, &h);
  DORVAZIRKI_GetCoordinate(c.d, &x, &y);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({0, 0, 100, 50}));
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 100, 50), 3);
  DORVAZIRKI_GetImageSize(c.d, &w, &h);
  DORVAZIRKI_GetCoordinate(c.d, &x, &y);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({10, 5, 20, 15}));
  // Rows 20 pixels apart from the start; row 0 samples frame row 1 (of 30 rows into 15).
  const dztest::GifFrame& f = gif.frames[1];
  for (int j = 0; j < 20; ++j) {
    // Gives 2j + 1: the centre of output column 10 + j is screen column 21 + 2j, less the frame's
    // left edge 20. It runs from 1 to 39, inside the 40 columns of the frame.
    const int sx = (j * 200 + 100) / 100;  // the screen column sampled, inside the frame's origin
    const int index = f.indices[static_cast<size_t>(1 * 40 + sx)];
    // Red equals the index in distinctPalette, so the first byte of each pixel tells which source
    // pixel was sampled.
    EXPECT_EQ(out.data()[j * 4], index) << j;
  }
}

TEST(GifGetters, RawFrameModeOneToOneWithTransparency) {
  dztest::GifFile gif;
  gif.screenWidth = 20, gif.screenHeight = 10, gif.globalPalette = distinctPalette(4);
  auto first = makeFrame(0, 0, 20, 10, 4, 3);
  // 5 columns (15 to 19) and 4 rows (6 to 9) remain on the screen.
  auto second = makeFrame(15, 6, 8, 6, 4, 4);  // clipped at the right and at the bottom
  second.hasGraphicControl = true, second.disposal = 1, second.transparentIndex = 2;
  gif.frames = {first, second};
  Context c(dztest::writeGif(gif), ZIRK_FMT_RGBA, 0x3000);
  dztest::GuardedBuffer out(20 * 10 * 4, 0xAB);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 20, 10), 1);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 20, 10), 3);
  int x = -1, y = -1, w = 0, h = 0;
  DORVAZIRKI_GetImageSize(c.d, &w, &h);
  DORVAZIRKI_GetCoordinate(c.d, &x, &y);
  EXPECT_EQ(std::vector<int>({x, y, w, h}), std::vector<int>({15, 6, 5, 4}));
  for (int r = 0; r < 4; ++r)
    for (int j = 0; j < 5; ++j) {
      // Output rows are packed 5 pixels apart, while the source keeps its full width of 8: row 1,
      // column 2 is output pixel 7 but source index 10.
      const uint8_t* p = out.data() + (r * 5 + j) * 4;
      const int index = second.indices[static_cast<size_t>(r * 8 + j)];
      if (index == 2)
        EXPECT_EQ(p[3], 0) << "transparent pixels come out empty";
      else
        EXPECT_EQ(p[0], index);
    }
}

// A minimal file: header, 2-colour global table, then the given blocks and a trailer.
Bytes withBlocks(const Bytes& blocks, int width = 4, int height = 4) {
  // Only the low bytes of the size are filled in, so width and height go up to 255. Flag 0x80
  // announces a global table of two colours, black and white. Tests below patch bytes 4 and 5, the
  // end of the version.
  Bytes f = {'G', 'I', 'F', '8', '9', 'a', static_cast<uint8_t>(width), 0, static_cast<uint8_t>(height), 0, 0x80, 0, 0,
             0, 0, 0, 255, 255, 255};
  append(f, blocks);
  f.push_back(0x3B);
  return f;
}

// A 4 x 4 image of index 1 at the given left edge: descriptor, code size 2, data.
Bytes imageData() {
  // Code size 2 is the smallest GIF allows, even for two colours. The codes of 16 equal pixels fit
  // one sub-block, whose length takes a single byte; the closing 0 ends the chain.
  LzwOptions o;
  o.minCodeSize = 2;
  const Bytes codes = LzwEncoder(o).encode(Bytes(16, 1));
  Bytes data = {2, static_cast<uint8_t>(codes.size())};
  append(data, codes);
  data.push_back(0);
  return data;
}

// Left and width are stored low byte first: 10001 becomes 0x11, 0x27. The data stays at 16 pixels
// whatever width is declared, which is enough for frames whose data is passed over.
Bytes image(int left = 0, int width = 4) {
  Bytes d = {0x2C, static_cast<uint8_t>(left), static_cast<uint8_t>(left >> 8), 0, 0, static_cast<uint8_t>(width),
             static_cast<uint8_t>(width >> 8), 4, 0, 0};
  const Bytes data = imageData();
  append(d, data);
  return d;
}

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) append(out, p);
  return out;
}

// Decodes once in a new context: 3 means the only or last frame, 1 that another follows, 0 that
// decoding failed. The repeat count is read before the context goes away.
int firstResult(const Bytes& file, int* repeat = nullptr) {
  Context c(file);
  dztest::GuardedBuffer out(4 * 4 * 4);
  const int result = DORVAZIRKI_DecodeAGIF(c.d, out.data(), 4, 4);
  if (repeat) *repeat = DORVAZIRKI_GetAGIFRepeat(c.d);
  return result;
}

TEST(GifGetters, BlockScanRules) {
  // The loop count is the last two bytes of the 3-byte sub-block, low byte first: 0x02, 0x01 is
  // 258.
  const Bytes netscape = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0x02, 0x01, 0};
  int repeat = -1;
  EXPECT_EQ(firstResult(withBlocks(join({netscape, image()})), &repeat), 3);
  EXPECT_EQ(repeat, 258);
  // A sub-block too short for the count carries none.
  const Bytes shortLoop = {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 2, 1, 0x07, 0};
  EXPECT_EQ(firstResult(withBlocks(join({shortLoop, image()})), &repeat), 3);
  // repeat still held 258 from the call before, so 0 shows that the getter was read anew and that
  // the lone byte 7 was not taken as a count.
  EXPECT_EQ(repeat, 0);

  EXPECT_EQ(firstResult(withBlocks(join({{0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0}, image()}))), 0);  // control size 5
  // The image has to be found right behind the label. Taking its first byte, 0x2C, for a sub-block
  // size would skip 44 bytes and run past the end of the file.
  EXPECT_EQ(firstResult(withBlocks(join({{0x21, 0x02}, image()}))), 3);                       // unknown label
  // The comment text is made of the bytes that start an image, an extension and the trailer; it
  // must be skipped by its length and not scanned for blocks.
  EXPECT_EQ(firstResult(withBlocks(join({{0x21, 0xFE, 3, 0x2C, 0x21, 0x3B, 0}, image()}))), 3);  // comment
  // A frame too wide to show, or beyond the screen, is a frame that shows nothing: its data is
  // passed over by the sub-block sizes and the next frame follows.
  Bytes wide = image(0, 10001);
  EXPECT_EQ(firstResult(withBlocks(join({wide, image()}))), 1);
  // A frame that shows nothing still counts, so alone in the file it is the last one and gives 3.
  EXPECT_EQ(firstResult(withBlocks(wide)), 3);
  EXPECT_EQ(firstResult(withBlocks(image(4))), 3);  // left = screen width: clipped away
  EXPECT_EQ(firstResult(withBlocks(image(5))), 3);  // left beyond the screen
  EXPECT_EQ(firstResult(withBlocks(join({image(5), image()}))), 1);

  Bytes v87 = withBlocks(image());
  // Byte 4 turns the signature into GIF87a, which is accepted; the changed byte 5 below is not.
  v87[4] = '7';
  EXPECT_EQ(firstResult(v87), 3);
  Bytes space = withBlocks(image());
  space[5] = ' ';
  EXPECT_EQ(firstResult(space), 0);
  Bytes zeroHeight = withBlocks(image(), 4, 0);
  EXPECT_EQ(firstResult(zeroHeight), 0);

  // No global table, a local one: decodes, and the getters report the local table.
  Bytes local = {'G', 'I', 'F', '8', '9', 'a', 4, 0, 4, 0, 0, 0, 0,
                 0x2C, 0, 0, 0, 0, 4, 0, 4, 0, 0x80, 10, 20, 30, 40, 50, 60};
  const Bytes data = imageData();
  append(local, data);
  local.push_back(0x3B);
  Context c(local);
  dztest::GuardedBuffer out(64);
  ASSERT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 4, 4), 3);
  // Each pixel has index 1, the second local colour. The size below is 2 colours of 3 bytes.
  EXPECT_EQ(Bytes(out.data(), out.data() + 4), (Bytes{40, 50, 60, 255}));
  EXPECT_EQ(DORVAZIRKI_GetAGIFColorTableSize(c.d), 6);
  EXPECT_EQ(DORVAZIRKI_GetAGIFColorTableState(c.d), 1);
}

TEST(GifGetters, FramesWithoutATableKeepTheLastLocalOneWhereNoGlobalTableIs) {
  // No global table: frame 1 brings a local table of 4 colours, frames 2 and 3 none.
  const Bytes palette = {200, 10, 10, 10, 200, 10, 10, 10, 200, 90, 90, 90};
  GifCraft craft(8, 4);
  // None of the four colours is black, so a table lost on a later frame cannot go unnoticed.
  craft.image(0, 0, 8, 4, pattern(8, 4, 4, 1), palette);
  craft.image(2, 1, 4, 2, pattern(4, 2, 4, 2));
  craft.image(0, 0, 8, 4, pattern(8, 4, 4, 3)).trailer();
  const Bytes file = craft.bytes();
  expectGettersMatch(file, "no global table");
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGif(file, &gif));
  // The same file in composition and in raw-frame mode: the table rule must hold in both.
  for (uint32_t options : {0u, uint32_t{ZIRK_OPT_GIF_RAW}}) {
    SCOPED_TRACE(options);
    Context c(file, ZIRK_FMT_RGBA, options);
    forEachFrame(c.d, 8, 4, 8 * 4 * 4, [&](DecodedFrame& f, size_t i) {
      EXPECT_EQ(f.colorTable, palette) << "frame " << i;
      EXPECT_EQ(f.localTable, 1) << "frame " << i;
      // Every pixel of the frame in that table's colours, none black.
      const dztest::GifFrame& frame = gif.frames[i];
      // In raw mode the later frames are packed from the start of the buffer at their own width.
      // Pixel (0, 0) of frame 1 is therefore at byte 0 there, but at (1 * 8 + 2) * 4 = 40 in
      // composition mode.
      const size_t stride = options ? static_cast<size_t>(i ? frame.width : 8) : 8;
      const size_t left = options && i ? 0 : static_cast<size_t>(frame.left);
      const size_t top = options && i ? 0 : static_cast<size_t>(frame.top);
      for (size_t y = 0; y < static_cast<size_t>(frame.height); ++y)
        for (size_t x = 0; x < static_cast<size_t>(frame.width); ++x) {
          const uint8_t* p = &f.pixels[((top + y) * stride + left + x) * 4];
          const size_t k = frame.indices[y * static_cast<size_t>(frame.width) + x] * 3u;
          ASSERT_EQ(Bytes(p, p + 3), Bytes(palette.begin() + static_cast<ptrdiff_t>(k),
                                           palette.begin() + static_cast<ptrdiff_t>(k + 3)))
              << "frame " << i << " pixel " << x << ", " << y;
        }
    });
  }
}

TEST(GifGetters, RawFramesOutsideTheScreenReportTheirOwnEmptyRectangle) {
  // A 16 x 12 screen; frames at the right edge (left = 16), below it (top = 12), and one inside.
  GifCraft craft(16, 12, distinctPalette(4));
  craft.image(0, 0, 16, 12, pattern(16, 12, 4, 1));
  // Left equals the screen width, so the clipped width is 0, while position and height are still
  // reported.
  craft.image(16, 3, 4, 4, pattern(4, 4, 4, 2));
  craft.image(2, 12, 4, 4, pattern(4, 4, 4, 3));
  craft.image(16, 0, 5, 12, pattern(5, 12, 4, 4));
  craft.image(4, 2, 8, 6, pattern(8, 6, 4, 5)).trailer();
  const Bytes file = craft.bytes();
  // The second case halves the screen. Odd positions round down: the frame at (16, 3) with height
  // 4 is reported at (8, 1) with width 0 and height 2.
  struct Case {
    int width, height;
    std::vector<std::vector<int>> rectangles;  // x, y, width, height of frames 2 to 5
  };
  const Case cases[] = {
      {16, 12, {{16, 3, 0, 4}, {2, 12, 4, 0}, {16, 0, 0, 12}, {4, 2, 8, 6}}},
      {8, 6, {{8, 1, 0, 2}, {1, 6, 2, 0}, {8, 0, 0, 6}, {2, 1, 4, 3}}},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(testing::Message() << t.width << " x " << t.height);
    Context c(file, ZIRK_FMT_RGBA, ZIRK_OPT_GIF_RAW);
    Bytes previous;
    size_t frames = 0;
    forEachFrame(c.d, t.width, t.height, static_cast<size_t>(t.width * t.height * 4), [&](DecodedFrame& f, size_t i) {
      ++frames;
      if (i > 0 && i < 4) {
        EXPECT_EQ((std::vector<int>{f.x, f.y, f.width, f.height}), t.rectangles[i - 1]) << "frame " << i;
        // forEachFrame reuses one buffer for all calls, so a frame without visible pixels must
        // leave it byte for byte as the call before did.
        EXPECT_EQ(f.pixels, previous) << "frame " << i << " writes nothing";
      } else if (i == 4) {
        EXPECT_EQ((std::vector<int>{f.x, f.y, f.width, f.height}), t.rectangles[3]);
      }
      // Set after the comparison and for each frame, the first included, which gives frame 1
      // something to be compared with.
      previous = f.pixels;
    });
    // The three empty frames are delivered like the others, so none may be dropped or end the
    // walk.
    EXPECT_EQ(frames, 5u);
  }
}

}  // namespace
