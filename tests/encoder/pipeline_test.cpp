// Whole encodings: frames in, GIF files out, read back by giflib (and ImageMagick); the
// thread-per-frame mode against the basic mode; bad calls and threads that cannot start.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/encoder_harness.h"
#include "encoder/pipeline_frames.h"
#include "encoder/thread_hook.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_gif.h"

using enctest::Handle;

namespace {

constexpr int kWidth = 64, kHeight = 48, kFrames = 5;

enum class Quant { wu, neuQuant };
enum class Mode { basic, threadPerFrame };

struct Config {
  const char* name;
  int32_t format = DORVA_FORMAT_RGBA_8888;
  Quant quant = Quant::wu;
  bool dither = false;
  int32_t transparent = -1;  // -1 none, 0 keying, else a colour
  bool memory = false;       // through the memory sink, then to the file
  double floor = 0.0;        // mean PSNR of the composited frames, dB
};

// Where frame n of an encoding gets its delay: a different one per frame, set just before it.
int32_t delayOf(int n) { return 10 * (n + 2); }

struct Encoding {
  std::vector<uint8_t> bytes;
  std::vector<int> results;  // of every add-frame call
  int finished = -1;
};

// The source frames as the encoder sees them (RGB_565 loses the low bits).
std::vector<std::vector<uint8_t>> sourcesOf(const Config& c, const std::vector<std::vector<uint8_t>>& frames) {
  if (c.format != DORVA_FORMAT_RGB_565) return frames;
  std::vector<std::vector<uint8_t>> out;
  for (const auto& f : frames) out.push_back(enctest::from565(enctest::toRgb565(f)));
  return out;
}

Encoding encode(const Config& c, const std::vector<std::vector<uint8_t>>& frames, Mode mode = Mode::basic,
                int tasks = 1) {
  Handle h;
  const std::string path = dztest::tempPath(std::string("pipeline_") + c.name + ".gif");
  setSize(h.get(), kWidth, kHeight);
  setRepeat(h.get(), 2);
  if (c.quant == Quant::neuQuant) setQuality(h.get(), 10);
  setDither(h.get(), c.dither);
  setTransparent(h.get(), c.transparent);
  if (mode == Mode::threadPerFrame) {
    EXPECT_EQ(setMaxTask(h.get(), tasks), 1);
  }
  if (c.memory) {
    EXPECT_EQ(setWriteFunc(h.get(), 0, 0, 0, nullptr), 1);
  }
  EXPECT_EQ(start(h.get(), path.c_str()), 1);
  Encoding e;
  for (size_t n = 0; n < frames.size(); ++n) {
    setDelay(h.get(), delayOf(int(n)) * 10);
    const std::vector<uint8_t> pixels = c.format == DORVA_FORMAT_RGB_565 ? enctest::toRgb565(frames[n]) : frames[n];
    e.results.push_back(mode == Mode::basic ? addFrameB(h.get(), pixels.data(), c.format, kWidth, kHeight)
                                            : addFrameMP(h.get(), pixels.data(), c.format, kWidth, kHeight));
  }
  e.finished = finishAGIFEncoder(h.get(), 1);
  e.bytes = dztest::readFile(path);
  std::remove(path.c_str());
  return e;
}

void PrintTo(const Config& c, std::ostream* os) { *os << c.name; }

std::string PrintName(const testing::TestParamInfo<Config>& info) { return info.param.name; }

// Floors 2 to 3 dB under what these frames give (Wu about 38 dB, dithered 35, NeuQuant with
// sample factor 10 on so few pixels 28); keyed frames show the canvas where they are transparent.
const Config kConfigs[] = {
    {"rgba_wu", DORVA_FORMAT_RGBA_8888, Quant::wu, false, -1, false, 35.0},
    {"rgba_wu_dither", DORVA_FORMAT_RGBA_8888, Quant::wu, true, -1, false, 33.0},
    {"rgb565_wu", DORVA_FORMAT_RGB_565, Quant::wu, false, -1, false, 35.0},
    {"rgb565_wu_dither_memory", DORVA_FORMAT_RGB_565, Quant::wu, true, -1, true, 33.0},
    {"rgba_neuquant", DORVA_FORMAT_RGBA_8888, Quant::neuQuant, false, -1, false, 26.0},
    {"rgb565_neuquant_memory", DORVA_FORMAT_RGB_565, Quant::neuQuant, false, -1, true, 26.0},
    {"rgba_wu_keying", DORVA_FORMAT_RGBA_8888, Quant::wu, false, 0, false, 35.0},
    {"rgba_wu_keying_dither_memory", DORVA_FORMAT_RGBA_8888, Quant::wu, true, 0, true, 33.0},
    {"rgb565_wu_keying", DORVA_FORMAT_RGB_565, Quant::wu, false, 0, false, 35.0},
    {"rgba_neuquant_keying", DORVA_FORMAT_RGBA_8888, Quant::neuQuant, false, 0, false, 26.0},
    {"rgba_wu_colour", DORVA_FORMAT_RGBA_8888, Quant::wu, false, 0x102030, false, 35.0},
    {"rgb565_neuquant_colour", DORVA_FORMAT_RGB_565, Quant::neuQuant, false, 0x102030, false, 26.0},
};

class EndToEnd : public testing::TestWithParam<Config> {};

TEST_P(EndToEnd, GiflibReadsFramesSettingsAndPixels) {
  const Config& c = GetParam();
  const auto frames = enctest::movingFrames(kWidth, kHeight, kFrames);
  const Encoding e = encode(c, frames);
  EXPECT_EQ(e.results, std::vector<int>(kFrames, 1));
  EXPECT_EQ(e.finished, 1);
  ASSERT_FALSE(e.bytes.empty());
  EXPECT_EQ(e.bytes.back(), 0x3B);

  dztest::GifFile gif;
  std::string error;
  ASSERT_TRUE(dztest::readGif(e.bytes, &gif, &error)) << error;
  EXPECT_EQ(gif.screenWidth, kWidth);
  EXPECT_EQ(gif.screenHeight, kHeight);
  EXPECT_EQ(gif.loopCount, 2);
  ASSERT_EQ(gif.frames.size(), size_t(kFrames));
  // Disposal by transparency mode: none 0, keying 1 (keep), a transparent colour 2 (background).
  const int disposal = c.transparent == -1 ? 0 : c.transparent == 0 ? 1 : 2;
  size_t keyed = 0;
  for (int n = 0; n < kFrames; ++n) {
    const dztest::GifFrame& f = gif.frames[size_t(n)];
    EXPECT_EQ(f.width, kWidth);
    EXPECT_EQ(f.height, kHeight);
    EXPECT_EQ(f.left, 0);
    EXPECT_EQ(f.delay, delayOf(n)) << "frame " << n;
    EXPECT_EQ(f.disposal, disposal) << "frame " << n;
    EXPECT_EQ(f.localPalette.empty(), n == 0) << "frame " << n;
    if (c.transparent == 0 && n > 0 && c.quant == Quant::wu) {
      EXPECT_EQ(f.transparentIndex, 255);
      for (uint8_t i : f.indices) keyed += i == 255;
    }
  }
  // Keyed frames leave the still half to the canvas.
  if (c.transparent == 0 && c.quant == Quant::wu) {
    EXPECT_GT(keyed, size_t(kFrames - 1) * kWidth * kHeight / 4);
  }
  EXPECT_GE(enctest::meanPsnr(gif, sourcesOf(c, frames)), c.floor);
}

INSTANTIATE_TEST_SUITE_P(Encoder, EndToEnd, testing::ValuesIn(kConfigs), PrintName);

TEST(Pipeline, ImageMagickReadsFramesAndDelays) {
  DZ_REQUIRE_TOOL("identify");
  const auto frames = enctest::movingFrames(kWidth, kHeight, kFrames);
  for (const Config& c : {kConfigs[0], kConfigs[5], kConfigs[7]}) {
    const Encoding e = encode(c, frames);
    const std::string path = dztest::tempPath(std::string("identify_") + c.name + ".gif");
    dztest::writeFile(path, e.bytes);
    std::string out;
    ASSERT_EQ(dztest::runCommand("identify -format '%w %h %T\\n' " + path + " 2>&1", &out), 0) << out;
    std::ostringstream expected;
    for (int n = 0; n < kFrames; ++n) expected << kWidth << ' ' << kHeight << ' ' << delayOf(n) << '\n';
    EXPECT_EQ(out, expected.str()) << c.name;
    std::remove(path.c_str());
  }
}

TEST(Pipeline, MemorySinkWritesTheSameFileAsTheFileSink) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 3);
  for (Config c : {kConfigs[0], kConfigs[6]}) {
    const Encoding direct = encode(c, frames);
    c.memory = true;
    const Encoding buffered = encode(c, frames);
    EXPECT_EQ(direct.bytes, buffered.bytes) << c.name;
  }
}

// Every task handle takes the delay, disposal, position, loop count, quantizer, dithering, screen
// size and transparency mode of its frame, so the bytes are the basic mode's for all of those.
// They differ only where task handles do not follow the parent: a transparent index chosen with
// setTransparentIndex, a user colour table, and RGB_565 frames with a transparent colour, whose
// index the basic mode carries from frame to frame (each search avoids the index the frame before
// chose) while every task handle starts from index 0. Keying never runs a frame per thread.
TEST(Pipeline, ThreadPerFrameWritesTheBytesOfTheBasicMode) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 7);
  for (const Config& c : {kConfigs[0], kConfigs[1], kConfigs[3], kConfigs[4], kConfigs[5], kConfigs[10]}) {
    const Encoding basic = encode(c, frames);
    ASSERT_FALSE(basic.bytes.empty());
    for (int tasks : {1, 3, 15}) {
      const Encoding threaded = encode(c, frames, Mode::threadPerFrame, tasks);
      EXPECT_EQ(threaded.results, std::vector<int>(frames.size(), 1)) << c.name << " tasks " << tasks;
      EXPECT_EQ(threaded.finished, 1);
      EXPECT_TRUE(threaded.bytes == basic.bytes) << c.name << " with " << tasks << " tasks";
    }
  }
}

// ---- Bad calls ----

struct BadCall {
  const char* name;
  bool started;
  int32_t format;
  int width, height;  // of the frame handed over
  bool nullPixels;
};

const BadCall kBadCalls[] = {
    {"null pixels", true, DORVA_FORMAT_RGBA_8888, kWidth, kHeight, true},
    {"format 2", true, 2, kWidth, kHeight, false},
    {"format 0", true, 0, kWidth, kHeight, false},
    {"before start", false, DORVA_FORMAT_RGBA_8888, kWidth, kHeight, false},
    {"narrower than the set size", true, DORVA_FORMAT_RGBA_8888, kWidth - 1, kHeight, false},
    {"lower than the set size", true, DORVA_FORMAT_RGB_565, kWidth, kHeight - 1, false},
    {"no pixels", true, DORVA_FORMAT_RGBA_8888, 0, 0, false},
};

// A bad call first (so the header blocks are still pending), then good frames; the bad call
// returns 0 within the time limit and the encoding ends readable, with the header.
TEST(Pipeline, BadCallsReturnZeroAndTheHandleStillFinishes) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 2);
  const std::string path = dztest::tempPath("bad_calls.gif");
  for (const BadCall& bad : kBadCalls) {
    for (int tasks : {1, 3}) {
      auto* h = new Handle;  // left alive if a call hangs, since its thread still uses it
      setSize(h->get(), kWidth, kHeight);
      if (tasks > 1) {
        ASSERT_EQ(setMaxTask(h->get(), tasks), 1);
      }
      // Exactly as many bytes as the frame claims, guarded: a read past them faults.
      const size_t bpp = bad.format == DORVA_FORMAT_RGB_565 ? 2 : 4;
      dztest::GuardedBuffer small(size_t(bad.width) * size_t(bad.height) * bpp + 1, 0x40);
      const void* pixels = bad.nullPixels ? nullptr : small.data() + 1;
      int result = -1, finished = -1;
      std::vector<int> good;
      const bool returned = enctest::returnsWithin([&] {
        if (bad.started) start(h->get(), path.c_str());
        result = tasks > 1 ? addFrameMP(h->get(), pixels, bad.format, bad.width, bad.height)
                           : addFrameB(h->get(), pixels, bad.format, bad.width, bad.height);
        if (!bad.started) start(h->get(), path.c_str());
        for (const auto& f : frames) good.push_back(addFrameMP(h->get(), f.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight));
        finished = finishAGIFEncoder(h->get(), 1);
      });
      ASSERT_TRUE(returned) << bad.name << " with " << tasks << " tasks hangs";
      EXPECT_EQ(result, 0) << bad.name << " with " << tasks << " tasks";
      EXPECT_EQ(good, std::vector<int>(frames.size(), 1)) << bad.name;
      EXPECT_EQ(finished, 1);
      dztest::GifFile gif;
      std::string error;
      ASSERT_TRUE(dztest::readGifFile(path, &gif, &error)) << bad.name << ": " << error;
      EXPECT_EQ(gif.screenWidth, kWidth);
      EXPECT_EQ(gif.frames.size(), frames.size()) << bad.name;
      delete h;
    }
  }
  std::remove(path.c_str());
}

// Thread starts that fail on the calls whose numbers are in failOn (from 0).
std::vector<int> g_failOn;
std::atomic<int> g_starts{0};
int failingThreadCreate(ZirkThreadFunc fn, void* arg, pthread_t* tid) {
  const int n = g_starts.fetch_add(1);
  for (int f : g_failOn)
    if (f == n) return 0;
  return DORVAZIRK_OsThreadCreate(fn, arg, tid);
}

TEST(Pipeline, AFrameWhoseThreadCannotStartFailsAloneAndNothingWaitsForIt) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 7);
  const std::string path = dztest::tempPath("thread_start.gif");
  // The first frame (the header must then come with the next), one inside a batch, and the
  // frame that would complete a batch of 3.
  for (const std::vector<int>& failOn : {std::vector<int>{0}, std::vector<int>{1, 4}, std::vector<int>{2, 3}}) {
    g_failOn = failOn;
    g_starts = 0;
    dorva_encoder_thread_create = failingThreadCreate;
    auto* h = new Handle;
    setSize(h->get(), kWidth, kHeight);
    ASSERT_EQ(setMaxTask(h->get(), 3), 1);
    std::vector<int> results;
    int finished = -1;
    const bool returned = enctest::returnsWithin([&] {
      start(h->get(), path.c_str());
      for (size_t n = 0; n < frames.size(); ++n) {
        setDelay(h->get(), delayOf(int(n)) * 10);
        results.push_back(addFrameMP(h->get(), frames[n].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight));
      }
      finished = finishAGIFEncoder(h->get(), 1);
    });
    dorva_encoder_thread_create = DORVAZIRK_OsThreadCreate;
    ASSERT_TRUE(returned) << "an encoding with failing thread starts hangs";
    std::vector<int> expected(frames.size(), 1), delays;
    for (int f : failOn) expected[size_t(f)] = 0;
    for (size_t n = 0; n < frames.size(); ++n)
      if (expected[n]) delays.push_back(delayOf(int(n)));
    EXPECT_EQ(results, expected);
    EXPECT_EQ(finished, 1);
    dztest::GifFile gif;
    std::string error;
    ASSERT_TRUE(dztest::readGifFile(path, &gif, &error)) << error;
    EXPECT_EQ(gif.screenWidth, kWidth);
    std::vector<int> written;
    for (const auto& f : gif.frames) written.push_back(f.delay);
    EXPECT_EQ(written, delays);
    delete h;
  }
  std::remove(path.c_str());
}

// Frame threads that start late, after the caller has set up the next frame: each frame keeps
// the settings it was added with.
struct LateStart {
  ZirkThreadFunc fn;
  void* arg;
};
void* lateBody(void* p) {
  auto* start = static_cast<LateStart*>(p);
  DORVAZIRK_OsSleep(5000);
  start->fn(start->arg);
  delete start;
  return nullptr;
}
int lateThreadCreate(ZirkThreadFunc fn, void* arg, pthread_t* tid) {
  auto* start = new LateStart{fn, arg};
  if (DORVAZIRK_OsThreadCreate(lateBody, start, tid) == 1) return 1;
  delete start;
  return 0;
}

TEST(Pipeline, FrameThreadsUseTheSettingsTheirFrameWasAddedWith) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 4);
  const std::string path = dztest::tempPath("late_start.gif");
  dorva_encoder_thread_create = lateThreadCreate;
  {
    Handle h;
    setSize(h.get(), kWidth, kHeight);
    // Room for the frames moved right.
    setGlobalSize(h.get(), kWidth + int(frames.size()), kHeight);
    ASSERT_EQ(setMaxTask(h.get(), 4), 1);
    ASSERT_EQ(start(h.get(), path.c_str()), 1);
    for (size_t n = 0; n < frames.size(); ++n) {
      setDelay(h.get(), delayOf(int(n)) * 10);
      setDispose(h.get(), int(n));
      setPosition(h.get(), int(n), 0);
      EXPECT_EQ(addFrameMP(h.get(), frames[n].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight), 1);
    }
    setDelay(h.get(), 990);
    setDispose(h.get(), 7);
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  }
  dorva_encoder_thread_create = DORVAZIRK_OsThreadCreate;
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGifFile(path, &gif));
  ASSERT_EQ(gif.frames.size(), frames.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    EXPECT_EQ(gif.frames[n].delay, delayOf(int(n))) << n;
    EXPECT_EQ(gif.frames[n].disposal, int(n)) << n;
    EXPECT_EQ(gif.frames[n].left, int(n)) << n;
  }
  std::remove(path.c_str());
}

TEST(Pipeline, AFailingWriteFunctionFailsTheFramesAndTheFinish) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 2);
  for (int tasks : {1, 3}) {
    Handle h;
    setSize(h.get(), kWidth, kHeight);
    if (tasks > 1) {
      ASSERT_EQ(setMaxTask(h.get(), tasks), 1);
    }
    enctest::Capture capture;
    enctest::g_capture = &capture;
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
    ASSERT_EQ(start(h.get(), nullptr), 1);
    capture.answer = 0;  // everything after the signature is refused
    const int added = tasks == 1 ? addFrameB(h.get(), frames[0].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight)
                                 : addFrameMP(h.get(), frames[0].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight);
    // The basic mode knows at once; a frame thread reports through the finish.
    EXPECT_EQ(added, tasks == 1 ? 0 : 1);
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 0) << tasks << " tasks";
    enctest::g_capture = nullptr;
  }
}

TEST(Pipeline, FinishingReleasesTheSlotsAndTheHandleRefusesUntilStartedAgain) {
  const auto frames = enctest::movingFrames(kWidth, kHeight, 4);
  const std::string path = dztest::tempPath("release_slots.gif");
  Handle h;
  setSize(h.get(), kWidth, kHeight);
  ASSERT_EQ(setMaxTask(h.get(), 3), 1);
  ASSERT_EQ(start(h.get(), path.c_str()), 1);
  for (const auto& f : frames) EXPECT_EQ(addFrameMP(h.get(), f.data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight), 1);
  EXPECT_EQ(h->mpSlotsUsed, 1);  // frame 3 is still in flight: finishing joins it
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  EXPECT_EQ(h->mpSlots, nullptr);
  EXPECT_EQ(h->maxTask, 1);
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGifFile(path, &gif));
  EXPECT_EQ(gif.frames.size(), frames.size());
  EXPECT_EQ(addFrameMP(h.get(), frames[0].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight), 0);
  // Started again, frame by frame.
  ASSERT_EQ(start(h.get(), path.c_str()), 1);
  EXPECT_EQ(addFrameMP(h.get(), frames[0].data(), DORVA_FORMAT_RGBA_8888, kWidth, kHeight), 1);
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  ASSERT_TRUE(dztest::readGifFile(path, &gif));
  EXPECT_EQ(gif.frames.size(), 1u);
  std::remove(path.c_str());
}

}  // namespace
