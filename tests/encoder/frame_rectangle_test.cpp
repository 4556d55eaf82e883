// Frames the decoders could not show are refused at intake, in every add-frame mode: a rectangle
// that leaves the logical screen, or sides and positions above what the GIF decoders read.
// Refused frames return 0 and leave no trace in the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dorva_agif_encoder.h"
#include "encoder/encoder_harness.h"
#include "encoder/pipeline_frames.h"
#include "support/bounded.h"
#include "support/fixtures.h"
#include "support/oracle_gif.h"

namespace {

enum class Mode { basic, basicKeyed, threadPerFrame, pool, poolKeyed };

struct ModeName {
  Mode mode;
  const char* name;
};
constexpr ModeName kModes[] = {{Mode::basic, "basic"},
                               {Mode::basicKeyed, "basic, keyed"},
                               {Mode::threadPerFrame, "thread per frame"},
                               {Mode::pool, "thread pool"},
                               {Mode::poolKeyed, "thread pool, keyed"}};

struct Placement {
  int width, height, left, top;
  int accepted;  // what the add-frame call returns
};

struct RectCase {
  const char* name;
  int screenWidth, screenHeight;  // 0: no global size
  std::vector<Placement> frames;
};

const std::vector<RectCase>& cases() {
  static const std::vector<RectCase> all = {
      {"touching the far edges", 50, 40, {{20, 10, 0, 0, 1}, {20, 10, 30, 30, 1}}},
      {"one column past the right edge", 50, 40, {{20, 10, 0, 0, 1}, {20, 10, 31, 0, 0}, {20, 10, 30, 0, 1}}},
      {"one row past the bottom edge", 50, 40, {{20, 10, 0, 0, 1}, {20, 10, 0, 31, 0}, {20, 10, 0, 30, 1}}},
      // Without a global size the first frame written is the screen, and later, smaller frames
      // are placed on it.
      {"no global size", 0, 0, {{20, 10, 1, 0, 0}, {20, 10, 0, 0, 1}, {10, 5, 10, 5, 1}, {10, 5, 11, 5, 0}}},
      {"width above 10000", 10001, 2, {{10000, 1, 0, 0, 1}, {10001, 1, 0, 0, 0}, {10000, 1, 1, 1, 1}}},
      {"height above 10000", 2, 10001, {{1, 10000, 0, 0, 1}, {1, 10001, 0, 0, 0}}},
      {"position above 10000 on a wider screen", 10002, 1, {{1, 1, 10000, 0, 1}, {1, 1, 10001, 0, 0}}},
  };
  return all;
}

struct Written {
  std::vector<int> results;
  std::vector<uint8_t> bytes;
  int finished = -1;
};

// Encodes the placements (only the accepted ones when `acceptedOnly`) in the mode, each frame of
// its own pattern.
Written encode(Mode mode, const RectCase& c, bool acceptedOnly) {
  const std::string path = dztest::tempPath("frame_rectangle.gif");
  Written w = dztest::withinLimit("the encoding", [&] {
    Written out;
    enctest::Handle h;
    if (mode == Mode::basicKeyed || mode == Mode::poolKeyed) setTransparent(h.get(), 0);
    if (mode == Mode::threadPerFrame) setMaxTask(h.get(), 3);
    if (mode == Mode::pool || mode == Mode::poolKeyed) setMaxTaskTP(h.get(), 4);
    if (c.screenWidth) setGlobalSize(h.get(), c.screenWidth, c.screenHeight);
    if (start(h.get(), path.c_str()) != 1) return out;
    for (size_t i = 0; i < c.frames.size(); ++i) {
      const Placement& p = c.frames[i];
      if (acceptedOnly && !p.accepted) continue;
      const auto pixels = enctest::movingFrames(p.width, p.height, 1, uint32_t(i + 5))[0];
      setSize(h.get(), p.width, p.height);
      setPosition(h.get(), p.left, p.top);
      const void* data = pixels.data();
      const int32_t format = DORVA_FORMAT_RGBA_8888;
      out.results.push_back(mode == Mode::threadPerFrame ? addFrameMP(h.get(), data, format, p.width, p.height)
                            : mode == Mode::pool || mode == Mode::poolKeyed
                                ? addFrameTP(h.get(), data, format, p.width, p.height)
                                : addFrameB(h.get(), data, format, p.width, p.height));
    }
    out.finished = finishAGIFEncoder(h.get(), 1);
    return out;
  });
  w.bytes = dztest::readFile(path);
  std::remove(path.c_str());
  return w;
}

TEST(FrameRectangle, FramesTheDecodersCannotShowAreRefusedInEveryMode) {
  for (const ModeName& m : kModes)
    for (const RectCase& c : cases()) {
      const std::string what = std::string(m.name) + ", " + c.name;
      const Written all = encode(m.mode, c, false);
      std::vector<int> expected;
      std::vector<Placement> shown;
      for (const Placement& p : c.frames) {
        expected.push_back(p.accepted);
        if (p.accepted) shown.push_back(p);
      }
      EXPECT_EQ(all.results, expected) << what;
      EXPECT_EQ(all.finished, 1) << what;
      // Nothing of a refused frame is written.
      const Written reference = encode(m.mode, c, true);
      EXPECT_TRUE(all.bytes == reference.bytes) << what;
      dztest::GifFile gif;
      std::string error;
      ASSERT_TRUE(dztest::readGif(all.bytes, &gif, &error)) << what << ": " << error;
      ASSERT_EQ(gif.frames.size(), shown.size()) << what;
      for (size_t i = 0; i < shown.size(); ++i) {
        const dztest::GifFrame& f = gif.frames[i];
        EXPECT_TRUE(f.left == shown[i].left && f.top == shown[i].top && f.width == shown[i].width &&
                    f.height == shown[i].height)
            << what << ", frame " << i;
        EXPECT_LE(f.left + f.width, gif.screenWidth) << what << ", frame " << i;
        EXPECT_LE(f.top + f.height, gif.screenHeight) << what << ", frame " << i;
      }
    }
}

}  // namespace
