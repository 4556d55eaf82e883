// What counts as a frame: the decoder, DORVAZIRK_Parser, giflib and gifsicle on files whose
// blocks a byte-by-byte scan would misread, and the parser's delay sum.
#include "dorvazirk_parse.h"
#include "gif/gif_craft.h"
#include "gif/gif_helpers.h"

namespace {

using namespace giftest;

Bytes filled(int width, int height, uint8_t index) {
  return Bytes(static_cast<size_t>(width) * static_cast<size_t>(height), index);
}

// A screen of 8 x 4 with four colours; frames of one colour each.
GifCraft screen84() { return GifCraft(8, 4, distinctPalette(4)); }

// The bytes of one whole frame block, to hide inside another frame's data.
Bytes frameBlock(int left, int top, int width, int height, uint8_t index) {
  GifCraft c(1, 1);
  const size_t header = c.bytes().size();
  c.image(left, top, width, height, filled(width, height, index));
  return Bytes(c.bytes().begin() + static_cast<ptrdiff_t>(header), c.bytes().end());
}

struct CountCase {
  const char* name;
  Bytes file;
};

std::vector<CountCase> countCases() {
  std::vector<CountCase> cases;
  {
    // A frame after the trailer, then another trailer: only the first frame is the file's.
    GifCraft c = screen84();
    c.control(1, 5).image(0, 0, 8, 4, filled(8, 4, 1)).trailer();
    c.control(1, 5).image(0, 0, 8, 4, filled(8, 4, 2)).trailer();
    cases.push_back({"frame after the trailer", c.bytes()});
  }
  {
    // A frame wider than the decoder shows, whose data carries two whole frame blocks.
    Bytes hidden = frameBlock(0, 0, 8, 4, 3);
    append(hidden, frameBlock(2, 1, 4, 2, 2));
    GifCraft c = screen84();
    c.image(0, 0, 8, 4, filled(8, 4, 1));
    c.image(0, 0, 10001, 1, filled(10001, 1, 0), {}, hidden);
    c.image(1, 1, 3, 2, filled(3, 2, 2)).trailer();
    cases.push_back({"frames inside a refused frame's data", c.bytes()});
  }
  {
    // The same, with the refused frame first.
    GifCraft c = screen84();
    c.image(0, 0, 3, 10001, filled(3, 10001, 0), {}, frameBlock(0, 0, 8, 4, 3));
    c.image(0, 0, 8, 4, filled(8, 4, 1)).trailer();
    cases.push_back({"refused first frame", c.bytes()});
  }
  {
    // Frames placed beyond the right edge and below the screen.
    GifCraft c = screen84();
    c.image(0, 0, 8, 4, filled(8, 4, 1));
    c.image(11, 0, 2, 2, filled(2, 2, 2), {}, frameBlock(0, 0, 8, 4, 3));
    c.image(0, 9, 2, 2, filled(2, 2, 3));
    c.image(8, 0, 2, 2, filled(2, 2, 2)).trailer();
    cases.push_back({"frames beyond the screen", c.bytes()});
  }
  return cases;
}

int decoderCount(const Bytes& file, uint32_t options) {
  Context c(file, ZIRK_FMT_RGBA, options);
  return static_cast<int>(decodeAll(c.d, 8, 4, 8 * 4 * 4, 64).size());
}

TEST(GifFrameCount, DecoderParserGiflibAndGifsicleAgree) {
  for (const CountCase& t : countCases()) {
    SCOPED_TRACE(t.name);
    Context c(t.file);
    ZirkImageInfo info{};
    const int type = DORVAZIRK_Parser(c.d, &info);
    const int parsed = static_cast<int>(info.frameCount);
    EXPECT_EQ(type, parsed == 1 ? ZIRK_IMAGE_GIF : ZIRK_IMAGE_AGIF);
    EXPECT_EQ(decoderCount(t.file, 0), parsed);
    EXPECT_EQ(decoderCount(t.file, ZIRK_OPT_GIF_RAW), parsed);
    dztest::GifFile gif;
    if (dztest::readGif(t.file, &gif)) {
      EXPECT_EQ(static_cast<int>(gif.frames.size()), parsed) << "giflib";
    }
    const int gifsicle = dztest::gifsicleImageCount(t.file);
    if (gifsicle >= 0) {
      EXPECT_EQ(gifsicle, parsed) << "gifsicle";
    }
  }
}

TEST(GifFrameCount, TheTrailerEndsTheAnimation) {
  const Bytes file = countCases()[0].file;
  Context c(file);
  dztest::GuardedBuffer out(8 * 4 * 4);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 8, 4), 3);
  EXPECT_EQ(out.data()[0], distinctPalette(4)[3]);  // colour 1
  // The next round starts again at the first frame, never at the one after the trailer.
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 8, 4), 3);
  EXPECT_EQ(out.data()[0], distinctPalette(4)[3]);
}

TEST(GifFrameCount, RefusedFramesShowNothingAndHideNothing) {
  for (int which : {1, 2}) {
    const Bytes file = countCases()[static_cast<size_t>(which)].file;
    SCOPED_TRACE(countCases()[static_cast<size_t>(which)].name);
    // Composition: the refused frame leaves the screen as it was; nothing from its data shows.
    const auto frames = decodeAllRgba(file);
    ASSERT_GE(frames.size(), 2u);
    const size_t refused = which == 1 ? 1 : 0;
    const Bytes before = refused ? frames[0].pixels : Bytes(8 * 4 * 4, 0);
    EXPECT_EQ(firstDifference(frames[refused].pixels, before, 8), "");
    // Raw frames: an empty rectangle, and nothing written.
    Context c(file, ZIRK_FMT_RGBA, ZIRK_OPT_GIF_RAW);
    forEachFrame(c.d, 8, 4, 8 * 4 * 4, [&](DecodedFrame& f, size_t i) {
      if (i != refused || i == 0) return;  // the first frame is always the whole screen
      EXPECT_EQ(f.width, 0);
      EXPECT_EQ(f.height, 0);
      EXPECT_EQ(f.pixels, frames[0].pixels);
    });
    // The single-image decode of a refused first frame shows an empty screen.
    if (refused == 0) {
      Context s(file);
      dztest::GuardedBuffer out(8 * 4 * 4, 0xAB);
      EXPECT_EQ(DORVAZIRKI_DecodeGIF(s.d, out.data(), 8, 4), 1);
      EXPECT_EQ(Bytes(out.data(), out.data() + 8 * 4 * 4), Bytes(8 * 4 * 4, 0));
    }
  }
}

TEST(GifFrameCount, EachParseSumsTheDelaysAfresh) {
  GifCraft c = screen84();
  c.control(1, 7).image(0, 0, 8, 4, filled(8, 4, 1));
  c.control(1, 12).image(0, 0, 8, 4, filled(8, 4, 2)).trailer();
  Context ctx(c.bytes());
  ZirkImageInfo info{};
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(DORVAZIRK_Parser(ctx.d, &info), ZIRK_IMAGE_AGIF);
    EXPECT_EQ(ctx.d->gifDelay, 190) << "parse " << round;
    EXPECT_EQ(DORVAZIRK_SimpleParserGIF(ctx.d, &info, 100), ZIRK_IMAGE_AGIF);
    EXPECT_EQ(ctx.d->gifDelay, 220) << "parse " << round;
    // A decoded frame reports its own delay; the next parse starts from 0 again.
    dztest::GuardedBuffer out(8 * 4 * 4);
    ASSERT_EQ(DORVAZIRKI_DecodeAGIF(ctx.d, out.data(), 8, 4), 1);
    EXPECT_EQ(DORVAZIRKI_GetAGIFDelayTime(ctx.d), 70);
    DORVAZIRKI_AborAGIF(ctx.d);
  }
}

}  // namespace
