// Every frame of real and generated animations against the reference compositor.
#include <functional>

#include "gif/gif_helpers.h"

namespace {

using namespace giftest;

// Decodes every frame and compares it with the reference; also checks the 1, ..., 1, 3 results.
void expectFramesMatch(const Bytes& file, const std::string& name, uint32_t options = 0) {
  // Runs the decoder and giflib's reading of the same bytes side by side. A failed ASSERT leaves
  // this function only, so a caller's loop goes on to its next file.
  dztest::GifFile gif;
  std::string error;
  ASSERT_TRUE(dztest::readGif(file, &gif, &error)) << name << ": " << error;
  ASSERT_FALSE(gif.frames.empty()) << name;
  const int W = gif.screenWidth, H = gif.screenHeight;
  Context c(file, ZIRK_FMT_RGBA, options);
  ASSERT_NE(c.d, nullptr);
  ReferenceCompositor reference(gif);
  size_t count = 0;
  bool reported = false;
  // The buffer holds exactly one RGBA screen. The walk ends at the first result other than 1,
  // whether that is the last frame or a failure.
  forEachFrame(c.d, W, H, static_cast<size_t>(W) * static_cast<size_t>(H) * 4, [&](DecodedFrame& f, size_t i) {
    ++count;
    const int want = i + 1 < gif.frames.size() ? 1 : 3;
    if (f.result != want && !reported) {
      ADD_FAILURE() << name << " frame " << i << ": result " << f.result << ", want " << want;
      reported = true;
    }
    // The reference indexes its frame list without a bound check, so it must not be asked for a
    // frame past the end. After the first mismatch comparing stops too, which keeps the log short;
    // count is raised before this return and stays right.
    if (i >= reference.frameCount() || reported) return;
    // nextRgba() carries canvas, disposal and key from one frame to the next, so it has to run
    // once per decoded frame and in order.
    const std::string difference = firstDifference(f.pixels, reference.nextRgba(), W);
    if (!difference.empty()) {
      ADD_FAILURE() << name << " frame " << i << ": " << difference;
      reported = true;
    }
  });
  EXPECT_EQ(count, gif.frames.size()) << name;
}

TEST(GifFrames, FixtureAnimationsMatchTheReference) {
  DZ_REQUIRE_FIXTURES();
  int checked = 0;
  for (const std::string& path : dztest::fixtureFiles("gif", ".gif")) {
    const Bytes file = dztest::readFile(path);
    dztest::GifFile gif;
    if (!dztest::readGif(file, &gif) || gif.frames.empty()) continue;  // the hostile ones: see the hostile tests
    SCOPED_TRACE(path);
    expectFramesMatch(file, path);
    ++checked;
  }
  // Without a minimum, a fixture set whose files were all skipped above would pass with nothing
  // compared.
  EXPECT_GE(checked, 10);
}

// A screen without frames; the caller adds them. Palette entry i has red i, so entry 2 is (2, 253,
// 17) and a wrong index shows up as a wrong colour.
dztest::GifFile screen(int width, int height, int colours) {
  dztest::GifFile gif;
  gif.screenWidth = width, gif.screenHeight = height;
  gif.globalPalette = distinctPalette(colours);
  return gif;
}

// Works on its own copy of the frame. A key of -1 means no transparent colour, while 0 is a valid
// key. The delay is in hundredths of a second.
dztest::GifFrame withControl(dztest::GifFrame f, int disposal, int key, int delay = 7) {
  f.hasGraphicControl = true;
  f.disposal = disposal, f.transparentIndex = key, f.delay = delay;
  return f;
}

// The animation is built by a call, so the table holds only recipes and each test run makes its
// own frames.
struct AnimationCase {
  const char* name;
  std::function<dztest::GifFile()> make;
};

const AnimationCase kAnimations[] = {
    {"full frames, no control",
     [] {
       auto g = screen(40, 30, 16);
       for (int i = 0; i < 3; ++i) g.frames.push_back(makeFrame(0, 0, 40, 30, 16, i));
       return g;
     }},
    {"sub-rectangles with transparency, disposal 1",
     [] {
       auto g = screen(50, 40, 32);
       g.frames.push_back(withControl(makeFrame(0, 0, 50, 40, 32, 1), 1, -1));
       g.frames.push_back(withControl(makeFrame(5, 7, 20, 13, 32, 2), 1, 3));
       // Ends exactly at the right and bottom edges (30 + 20 = 50, 20 + 20 = 40), and its key 0
       // must not be taken for "no key".
       g.frames.push_back(withControl(makeFrame(30, 20, 20, 20, 32, 3), 1, 0));
       return g;
     }},
    {"disposal 2 with transparency",
     [] {
       auto g = screen(48, 36, 8);
       g.frames.push_back(withControl(makeFrame(4, 4, 30, 20, 8, 4), 2, 2));
       // Overlaps the first frame, whose rectangle is empty again by now: pixels of index 5 must
       // come out as four zero bytes, not as the first frame's colours.
       g.frames.push_back(withControl(makeFrame(10, 10, 30, 20, 8, 5), 2, 5));
       g.frames.push_back(withControl(makeFrame(0, 0, 48, 36, 8, 6), 1, 1));
       return g;
     }},
    {"disposal 2 without transparency paints the background",
     [] {
       auto g = screen(48, 36, 8);
       g.backgroundIndex = 6;
       g.frames.push_back(withControl(makeFrame(0, 0, 48, 36, 8, 7), 1, -1));
       // With no key, disposal 2 fills this rectangle with palette entry 6, (6, 249, 45). The next
       // frame shows that colour through its index 4 where the two overlap, columns 20 to 27 and
       // rows 10 to 25, and the first frame elsewhere.
       g.frames.push_back(withControl(makeFrame(8, 6, 20, 20, 8, 8), 2, -1));
       g.frames.push_back(withControl(makeFrame(20, 10, 20, 20, 8, 9), 0, 4));
       return g;
     }},
    {"disposal 3 restores the previous canvas",
     [] {
       auto g = screen(32, 32, 64);
       g.frames.push_back(withControl(makeFrame(0, 0, 32, 32, 64, 10), 0, -1));
       g.frames.push_back(withControl(makeFrame(3, 3, 20, 20, 64, 11), 3, 9));
       // Second disposal 3 in a row: what comes back afterwards is the first full frame, not the
       // canvas with the frame before this one painted in.
       g.frames.push_back(withControl(makeFrame(10, 1, 20, 30, 64, 12), 3, -1));
       g.frames.push_back(withControl(makeFrame(0, 0, 16, 16, 64, 13), 1, 2));
       return g;
     }},
    {"interlaced frames of every small height",
     [] {
       auto g = screen(23, 40, 16);
       g.frames.push_back(withControl(makeFrame(0, 0, 23, 40, 16, 14), 1, -1));
       // Interlaced rows come in four passes, starting at rows 0, 4, 2 and 1, so small heights
       // leave passes empty: height 3 sends rows 0, 2, 1 and nothing in the second pass. Heights
       // 3, 6 and 9 also carry a key.
       for (int h = 1; h <= 11; ++h) {
         auto f = withControl(makeFrame(h, h * 2, 9, h, 16, 15 + h), 1, h % 3 ? -1 : 1);
         f.interlaced = true;
         g.frames.push_back(f);
       }
       return g;
     }},
    {"local tables of several sizes and inherited control",
     [] {
       auto g = screen(30, 20, 4);
       g.frames.push_back(withControl(makeFrame(0, 0, 30, 20, 4, 30), 1, 1));
       auto local = makeFrame(2, 2, 20, 15, 200, 31);
       local.localPalette = distinctPalette(256);
       g.frames.push_back(local);  // no control of its own: keeps disposal 1 and key 1
       auto small = makeFrame(5, 0, 10, 20, 2, 32);
       small.localPalette = distinctPalette(2);
       g.frames.push_back(withControl(small, 2, 0));
       // No control and no local table: goes back to the global palette but keeps disposal 2 and
       // key 0 from the frame before.
       g.frames.push_back(makeFrame(0, 0, 30, 20, 4, 33));
       return g;
     }},
    {"indices past the colour count",
     [] {
       auto g = screen(16, 16, 4);  // 4 colours, indices up to 15
       g.frames.push_back(withControl(makeFrame(0, 0, 16, 16, 16, 34), 0, -1));
       // Indices 8 to 249 lie past this 8-colour table; the reference paints them opaque black.
       auto local = makeFrame(4, 4, 8, 8, 250, 35);
       local.localPalette = distinctPalette(8);
       g.frames.push_back(local);
       return g;
     }},
    {"frames clipped at the right and the bottom, or wholly outside",
     [] {
       auto g = screen(20, 12, 16);
       g.frames.push_back(withControl(makeFrame(0, 0, 20, 12, 16, 36), 1, -1));
       // Only 6 x 5 of its pixels are on the screen, and disposal 2 must clear just those.
       g.frames.push_back(withControl(makeFrame(14, 7, 10, 9, 16, 37), 2, -1));
       g.frames.push_back(withControl(makeFrame(3, 12, 5, 5, 16, 38), 1, -1));
       g.frames.push_back(withControl(makeFrame(20, 2, 4, 4, 16, 39), 1, 2));
       // Frame rows 0, 1 and 2 are visible, yet they arrive in the order 0, 2, 1 among hidden
       // rows, so clipping has to go by the displayed row and not by the row's place in the data.
       auto interlaced = withControl(makeFrame(2, 9, 6, 11, 16, 40), 0, 1);
       interlaced.interlaced = true;
       g.frames.push_back(interlaced);
       return g;
     }},
    {"looping animation with one-pixel frames",
     [] {
       auto g = screen(3, 2, 2);
       g.loopCount = 5;
       // The six positions cover each pixel of the 3 x 2 screen once, with disposals 0, 1, 2, 3,
       // 0, 1. The loop count must not change the results: the sixth frame still gives 3.
       for (int i = 0; i < 6; ++i) g.frames.push_back(withControl(makeFrame(i % 3, i % 2, 1, 1, 2, 40 + i), i % 4, -1));
       return g;
     }},
};

TEST(GifFrames, GeneratedAnimationsMatchTheReference) {
  for (const AnimationCase& c : kAnimations) {
    SCOPED_TRACE(c.name);
    const Bytes file = dztest::writeGif(c.make());
    ASSERT_FALSE(file.empty());
    expectFramesMatch(file, c.name);
  }
}

TEST(GifFrames, OptimizedByGifsicleMatchTheReference) {
  DZ_REQUIRE_TOOL("gifsicle");
  // gifsicle -O2 turns full frames into sub-rectangles with transparency; --disposal varies it.
  auto g = screen(64, 48, 16);
  for (int i = 0; i < 5; ++i) {
    // The same seed each time, so frames differ only in a 15 x 10 block that moves 8 right and 3
    // down per step; this leaves the optimizer large unchanged areas to drop.
    auto f = makeFrame(0, 0, 64, 48, 16, 50);
    for (int y = 10 + i * 3; y < 20 + i * 3; ++y)
      for (int x = 5 + i * 8; x < 20 + i * 8; ++x) f.indices[static_cast<size_t>(y * 64 + x)] = static_cast<uint8_t>(i + 1);
    g.frames.push_back(withControl(f, 1, -1, 5));
  }
  const std::string source = dztest::tempPath("gifsicle_in.gif");
  dztest::writeFile(source, dztest::writeGif(g));
  for (const char* flags : {"-O2", "-O3 --disposal=background", "-O2 --disposal=previous", "-O1 --interlace"}) {
    const std::string out = dztest::tempPath("gifsicle_out.gif");
    ASSERT_EQ(dztest::runCommand("gifsicle " + std::string(flags) + " " + source + " -o " + out), 0) << flags;
    SCOPED_TRACE(flags);
    // The reference is built from the tool's output, not from g, so frames are compared as
    // gifsicle has cut them.
    expectFramesMatch(dztest::readFile(out), flags);
  }
}

TEST(GifFrames, ImageMagickCoalesceAgreesWhereItsRulesAreTheSame) {
  DZ_REQUIRE_TOOL("convert");
  // Disposals 0, 1 and 3 with transparency: ImageMagick composes them as the reference does.
  auto g = screen(40, 30, 16);
  g.frames.push_back(withControl(makeFrame(0, 0, 40, 30, 16, 60), 1, -1));
  g.frames.push_back(withControl(makeFrame(5, 5, 20, 15, 16, 61), 3, 2));
  g.frames.push_back(withControl(makeFrame(12, 8, 25, 20, 16, 62), 0, 5));
  auto interlaced = withControl(makeFrame(2, 3, 30, 17, 16, 63), 1, 7);
  interlaced.interlaced = true;
  g.frames.push_back(interlaced);
  const Bytes file = dztest::writeGif(g);
  const std::string path = dztest::tempPath("coalesce.gif"), raw = dztest::tempPath("coalesce.rgba");
  dztest::writeFile(path, file);
  ASSERT_EQ(dztest::runCommand("convert " + path + " -coalesce -depth 8 rgba:" + raw), 0);
  const Bytes magick = dztest::readFile(raw);
  const size_t frameBytes = 40 * 30 * 4;
  // Raw output has no header: 4 screens of 4800 bytes make 19200. The check also keeps the slices
  // below inside the data; frame 1 is bytes 4800 to 9599.
  ASSERT_EQ(magick.size(), frameBytes * g.frames.size());
  const auto frames = decodeAllRgba(file);
  ASSERT_EQ(frames.size(), g.frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const Bytes want(magick.begin() + static_cast<ptrdiff_t>(i * frameBytes),
                     magick.begin() + static_cast<ptrdiff_t>((i + 1) * frameBytes));
    EXPECT_EQ(firstDifference(frames[i].pixels, want, 40), "") << "frame " << i;
  }
}

TEST(GifFrames, RoundsRestartAtTheFirstFrame) {
  auto g = screen(10, 10, 4);
  for (int i = 0; i < 3; ++i) g.frames.push_back(withControl(makeFrame(0, 0, 10, 10, 4, 70 + i), 1, -1, 10 * (i + 1)));
  const Bytes file = dztest::writeGif(g);
  Context c(file);
  std::vector<int> results, delays;
  dztest::GuardedBuffer first(400), again(400);
  for (int i = 0; i < 4; ++i) {
    // The fourth call writes to a buffer of its own, so the first frame of the new round can be
    // compared without leftovers of the earlier calls.
    results.push_back(DORVAZIRKI_DecodeAGIF(c.d, i == 3 ? again.data() : first.data(), 10, 10));
    delays.push_back(DORVAZIRKI_GetAGIFDelayTime(c.d));
  }
  EXPECT_EQ(results, (std::vector<int>{1, 1, 3, 1}));
  EXPECT_EQ(delays, (std::vector<int>{100, 200, 300, 100}));
  // A fresh compositor gives the first frame on an empty canvas, so nothing of the finished round
  // may remain.
  EXPECT_EQ(firstDifference(Bytes(again.data(), again.data() + 400), ReferenceCompositor(g).nextRgba(), 10), "");

  // One image: every call gives it again and says it was the last.
  auto single = screen(10, 10, 4);
  single.frames.push_back(makeFrame(0, 0, 10, 10, 4, 80));
  Context s(dztest::writeGif(single));
  dztest::GuardedBuffer out(400);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(s.d, out.data(), 10, 10), 3);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(s.d, out.data(), 10, 10), 3);
}

}  // namespace
