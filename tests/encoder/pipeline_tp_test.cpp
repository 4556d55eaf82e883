// The thread-pool pipeline, read back with giflib: the same bytes as the basic mode without
// keying, key frames every 8 frames with keying, and every edge and failure path ending in
// bounded time with a valid file or a clean failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorva_agif_encoder.h"
#include "encoder/threadpool.h"
#include "encoder/thread_pool_pipeline.h"
#include "encoder_harness.h"
#include "pipeline_frames.h"
#include "support/bounded.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/oracle_gif.h"
#include "support/thread_failure.h"

namespace {

using Frames = std::vector<std::vector<uint8_t>>;

enum class Sink { File, WriteFunc, MemoryToFile };
const char* sinkName(Sink s) { return s == Sink::File ? "file" : s == Sink::WriteFunc ? "write function" : "memory"; }

// The add-frame call a frame goes through.
enum class Entry { TP, B, MP };

struct Encoding {
  int tasks = 0;  // 0: the basic mode
  bool keying = false;
  Sink sink = Sink::File;
  int maxResolution = 0;
  int final = 1;
  size_t laterFrom = SIZE_MAX;  // frames from this one on go through `later` instead
  Entry later = Entry::B;
  int frameTasks = 0;           // setMaxTask as well, for addFrameMP
};

int addThrough(Entry entry, DorvaAGIFEncoderHandle* h, const std::vector<uint8_t>& frame, int w, int ht) {
  switch (entry) {
    case Entry::TP: return addFrameTP(h, frame.data(), DORVA_FORMAT_RGBA_8888, w, ht);
    case Entry::MP: return addFrameMP(h, frame.data(), DORVA_FORMAT_RGBA_8888, w, ht);
    case Entry::B: break;
  }
  return addFrameB(h, frame.data(), DORVA_FORMAT_RGBA_8888, w, ht);
}

struct Result {
  std::vector<uint8_t> bytes;
  std::vector<int> added;  // each add-frame result
  int finished = -1;
};

std::string scratch(const char* suffix) {
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "_" + info->name() + suffix;
  std::replace(name.begin(), name.end(), '/', '_');
  return dztest::tempPath(name);
}

// Encodes on a thread of its own, so that a hang fails the test instead of blocking it.
Result encode(const Encoding& e, const Frames& frames, int width, int height,
              const std::vector<std::pair<int, int>>& sizes = {}) {
  const std::string path = scratch(".gif");
  return dztest::withinLimit("the encoding", [&] {
    Result r;
    enctest::Handle h;
    enctest::Capture capture;
    enctest::g_capture = &capture;
    if (e.keying) setTransparent(h.get(), 0);
    setRepeat(h.get(), 0);
    setDelay(h.get(), 40);
    if (e.frameTasks) setMaxTask(h.get(), e.frameTasks);
    if (e.tasks) setMaxTaskTP(h.get(), e.tasks);
    if (e.maxResolution) setMaxResolution(h.get(), e.maxResolution);
    if (e.sink != Sink::File) setWriteFunc(h.get(), 0, 0, 0, e.sink == Sink::WriteFunc ? enctest::captureWrite : nullptr);
    if (start(h.get(), e.sink == Sink::WriteFunc ? nullptr : path.c_str()) != 1) return r;
    for (size_t i = 0; i < frames.size(); ++i) {
      const int w = i < sizes.size() ? sizes[i].first : width, ht = i < sizes.size() ? sizes[i].second : height;
      const Entry entry = i >= e.laterFrom ? e.later : e.tasks ? Entry::TP : Entry::B;
      r.added.push_back(addThrough(entry, h.get(), frames[i], w, ht));
    }
    r.finished = finishAGIFEncoder(h.get(), e.final);
    enctest::g_capture = nullptr;
    r.bytes = e.sink == Sink::WriteFunc ? capture.bytes : dztest::readFile(path);
    return r;
  });
}

dztest::GifFile decode(const std::vector<uint8_t>& bytes) {
  dztest::GifFile gif;
  std::string error;
  EXPECT_TRUE(dztest::readGif(bytes, &gif, &error)) << error;
  return gif;
}

double framePsnr(const std::vector<uint8_t>& shown, const std::vector<uint8_t>& source) {
  return dztest::psnrRgb(shown.data(), 4, source.data(), 4, source.size() / 4);
}

constexpr int kW = 48, kH = 40;

TEST(ThreadPoolPipeline, WithoutKeyingWritesTheBytesOfTheBasicMode) {
  const Frames frames = enctest::movingFrames(kW, kH, 21);
  for (Sink sink : {Sink::File, Sink::WriteFunc, Sink::MemoryToFile}) {
    const Result basic = encode({0, false, sink}, frames, kW, kH);
    ASSERT_EQ(basic.finished, 1);
    ASSERT_EQ(decode(basic.bytes).frames.size(), frames.size());
    for (int tasks : {4, 15}) {
      const Result pooled = encode({tasks, false, sink}, frames, kW, kH);
      EXPECT_EQ(pooled.finished, 1);
      EXPECT_EQ(std::count(pooled.added.begin(), pooled.added.end(), 1), long(frames.size()));
      EXPECT_TRUE(pooled.bytes == basic.bytes) << tasks << " tasks, " << sinkName(sink);
    }
  }
}

TEST(ThreadPoolPipeline, KeyingRestartsFromAKeyFrameEveryEightFrames) {
  const Frames frames = enctest::movingFrames(kW, kH, 20);
  const Result basic = encode({0, true, Sink::File}, frames, kW, kH);
  const dztest::GifFile basicGif = decode(basic.bytes);
  for (Sink sink : {Sink::File, Sink::WriteFunc, Sink::MemoryToFile}) {
    const Result pooled = encode({4, true, sink}, frames, kW, kH);
    EXPECT_EQ(pooled.finished, 1);
    ASSERT_GE(pooled.bytes.size(), 6u);
    EXPECT_EQ(std::string(pooled.bytes.begin(), pooled.bytes.begin() + 6), "GIF89a");
    EXPECT_NE(std::string(pooled.bytes.begin() + 6, pooled.bytes.begin() + 12), "GIF89a") << sinkName(sink);
    const dztest::GifFile gif = decode(pooled.bytes);
    ASSERT_EQ(gif.frames.size(), frames.size()) << sinkName(sink);
    EXPECT_EQ(gif.loopCount, 0);
    for (size_t i = 0; i < gif.frames.size(); ++i) {
      EXPECT_EQ(gif.frames[i].transparentIndex == -1, i % 8 == 0) << "frame " << i << ", " << sinkName(sink);
      EXPECT_EQ(gif.frames[i].delay, 4);
    }
    // Keying gathers quality over a run of frames, and each key frame starts again from the
    // quality of a full frame: no frame falls below basic keying's worst, and the mean stays close.
    const auto shown = dztest::compositeGif(gif), basicShown = dztest::compositeGif(basicGif);
    ASSERT_EQ(shown.size(), basicShown.size());
    double worstBasic = 99.0, sum = 0.0, basicSum = 0.0;
    for (size_t i = 0; i < shown.size(); ++i) {
      worstBasic = std::min(worstBasic, framePsnr(basicShown[i], frames[i]));
      basicSum += framePsnr(basicShown[i], frames[i]);
      sum += framePsnr(shown[i], frames[i]);
    }
    for (size_t i = 0; i < shown.size(); ++i)
      EXPECT_GT(framePsnr(shown[i], frames[i]), worstBasic - 0.5) << "frame " << i << ", " << sinkName(sink);
    EXPECT_GT(sum, basicSum - 2.5 * double(shown.size())) << sinkName(sink);
  }
}

// Batches are independent and each frame's image data is coded by whichever worker is free: the
// bytes must not depend on how many workers there are, nor on where they go.
TEST(ThreadPoolPipeline, KeyedBytesDoNotDependOnTheTasksOrTheSink) {
  const Frames frames = enctest::movingFrames(kW, kH, 27);
  const Result first = encode({2, true, Sink::File}, frames, kW, kH);
  ASSERT_EQ(first.finished, 1);
  ASSERT_EQ(decode(first.bytes).frames.size(), frames.size());
  for (int tasks : {2, 4, 15})
    for (Sink sink : {Sink::File, Sink::WriteFunc, Sink::MemoryToFile}) {
      const Result pooled = encode({tasks, true, sink}, frames, kW, kH);
      EXPECT_EQ(pooled.finished, 1);
      EXPECT_TRUE(pooled.bytes == first.bytes) << tasks << " tasks, " << sinkName(sink);
    }
}

// Batch boundaries: none handed over, exactly two, a partial last one, many.
TEST(ThreadPoolPipeline, KeyedEncodingsOfEveryLengthEndWithEveryFrame) {
  for (int count : {1, 7, 8, 16, 203}) {
    const Frames frames = enctest::movingFrames(24, 16, count);
    const Result pooled = encode({3, true, Sink::MemoryToFile}, frames, 24, 16);
    EXPECT_EQ(pooled.finished, 1);
    const dztest::GifFile gif = decode(pooled.bytes);
    ASSERT_EQ(gif.frames.size(), size_t(count));
    for (size_t i = 0; i < gif.frames.size(); ++i) EXPECT_EQ(gif.frames[i].transparentIndex == -1, i % 8 == 0) << i;
  }
}

TEST(ThreadPoolPipeline, ManyFramesWithoutKeying) {
  const Frames frames = enctest::movingFrames(24, 16, 200);
  const Result basic = encode({0, false, Sink::WriteFunc}, frames, 24, 16);
  const Result pooled = encode({8, false, Sink::WriteFunc}, frames, 24, 16);
  EXPECT_EQ(pooled.finished, 1);
  EXPECT_TRUE(pooled.bytes == basic.bytes);
}

// Every frame accepted is written whatever final says: the last partial batch too, and
// batches of any length, through every sink.
TEST(ThreadPoolPipeline, FinishWritesEveryAcceptedFrameWhateverFinalSays) {
  for (int count : {1, 7, 8, 9, 20}) {
    const Frames frames = enctest::movingFrames(kW, kH, count);
    for (bool keying : {true, false}) {
      const Result withFinal = encode({4, keying, Sink::File, 0, 1}, frames, kW, kH);
      ASSERT_EQ(decode(withFinal.bytes).frames.size(), size_t(count)) << count << " frames, keying " << keying;
      for (Sink sink : {Sink::File, Sink::WriteFunc, Sink::MemoryToFile})
        for (int final : {0, 1}) {
          const Result pooled = encode({4, keying, sink, 0, final}, frames, kW, kH);
          EXPECT_EQ(pooled.finished, 1);
          EXPECT_EQ(std::count(pooled.added.begin(), pooled.added.end(), 1), long(count));
          const dztest::GifFile gif = decode(pooled.bytes);
          EXPECT_EQ(gif.frames.size(), size_t(count))
              << count << " frames, keying " << keying << ", final " << final << ", " << sinkName(sink);
          EXPECT_TRUE(pooled.bytes == withFinal.bytes)
              << count << " frames, keying " << keying << ", final " << final << ", " << sinkName(sink);
        }
    }
  }
}

// A handle in the thread-pool mode stays in it: a frame added through addFrameB or addFrameMP
// joins the pool's frames in order, as if added through addFrameTP, and nothing writes beside
// the pool (ThreadSanitizer watches the shared sink).
TEST(ThreadPoolPipeline, OtherAddFrameCallsGoThroughThePool) {
  const Frames frames = enctest::movingFrames(kW, kH, 41);
  for (bool keying : {false, true})
    for (Sink sink : {Sink::File, Sink::WriteFunc, Sink::MemoryToFile}) {
      const Result pooled = encode({4, keying, sink}, frames, kW, kH);
      ASSERT_EQ(decode(pooled.bytes).frames.size(), frames.size());
      for (Entry later : {Entry::B, Entry::MP})
        for (size_t from : {size_t(40), size_t(3)}) {
          Encoding e{4, keying, sink};
          e.laterFrom = from;
          e.later = later;
          e.frameTasks = later == Entry::MP ? 3 : 0;
          const Result mixed = encode(e, frames, kW, kH);
          const char* name = later == Entry::B ? "addFrameB" : "addFrameMP";
          EXPECT_EQ(mixed.finished, 1);
          EXPECT_EQ(std::count(mixed.added.begin(), mixed.added.end(), 1), long(frames.size()));
          EXPECT_EQ(decode(mixed.bytes).frames.size(), frames.size()) << name << " from " << from;
          EXPECT_TRUE(mixed.bytes == pooled.bytes)
              << name << " from frame " << from << ", keying " << keying << ", " << sinkName(sink);
        }
    }
}

// Once frames are written (or in flight on their threads) the encoding keeps its mode: the pool
// is refused, and the frames, added through addFrameTP or not, go on as before.
TEST(ThreadPoolPipeline, PoolIsRefusedOnceFramesAreWritten) {
  const Frames frames = enctest::movingFrames(kW, kH, 10);
  for (bool keying : {false, true}) {
    const Result basic = encode({0, keying, Sink::File}, frames, kW, kH);
    for (Entry before : {Entry::B, Entry::MP}) {
      if (keying && before == Entry::MP) continue;  // keying never runs a thread per frame
      const std::string path = scratch(".gif");
      dztest::withinLimit("the encoding", [&] {
        enctest::Handle h;
        if (keying) setTransparent(h.get(), 0);
        setRepeat(h.get(), 0);
        setDelay(h.get(), 40);
        if (before == Entry::MP) setMaxTask(h.get(), 3);
        ASSERT_EQ(start(h.get(), path.c_str()), 1);
        for (size_t i = 0; i < frames.size(); ++i) {
          if (i == 2) {
            EXPECT_EQ(setMaxTaskTP(h.get(), 4), 0);
          }
          EXPECT_EQ(addThrough(i < 2 ? before : Entry::TP, h.get(), frames[i], kW, kH), 1);
        }
        EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
      });
      EXPECT_TRUE(dztest::readFile(path) == basic.bytes) << "keying " << keying << (before == Entry::MP ? ", addFrameMP" : ", addFrameB");
    }
  }
}

TEST(ThreadPoolPipeline, OneTaskIsTheBasicMode) {
  const Frames frames = enctest::movingFrames(kW, kH, 10);
  for (bool keying : {false, true}) {
    const Result basic = encode({0, keying, Sink::File}, frames, kW, kH);
    const Result pooled = encode({1, keying, Sink::File}, frames, kW, kH);
    EXPECT_EQ(pooled.finished, 1);
    EXPECT_TRUE(pooled.bytes == basic.bytes) << "keying " << keying;
  }
}

TEST(ThreadPoolPipeline, OversizedFirstFrameSwitchesToTheBasicMode) {
  const Frames frames = enctest::movingFrames(kW, kH, 10);
  for (bool keying : {false, true})
    for (Sink sink : {Sink::File, Sink::MemoryToFile}) {
      const Result basic = encode({0, keying, sink}, frames, kW, kH);
      const Result pooled = encode({4, keying, sink, kW * kH - 1}, frames, kW, kH);
      EXPECT_EQ(pooled.finished, 1);
      EXPECT_EQ(std::count(pooled.added.begin(), pooled.added.end(), 1), 10);
      EXPECT_TRUE(pooled.bytes == basic.bytes) << "keying " << keying << ", " << sinkName(sink);
    }
}

TEST(ThreadPoolPipeline, LaterOversizedFrameIsRefusedAndTheNextIsEncoded) {
  Frames frames = enctest::movingFrames(kW, kH, 10);
  std::vector<std::pair<int, int>> sizes(10, {kW, kH});
  frames[3].resize(size_t(kW) * kH * 4 * 2);
  sizes[3] = {kW, kH * 2};
  for (bool keying : {false, true}) {
    const Result pooled = encode({4, keying, Sink::File, kW * kH}, frames, kW, kH, sizes);
    EXPECT_EQ(pooled.finished, 1);
    ASSERT_EQ(pooled.added.size(), 10u);
    for (size_t i = 0; i < 10; ++i) EXPECT_EQ(pooled.added[i], i == 3 ? 0 : 1) << i;
    EXPECT_EQ(decode(pooled.bytes).frames.size(), 9u);
  }
}

// Worker or writer starts that fail leave the basic mode, and the same file.
TEST(ThreadPoolPipeline, FailedThreadStartFallsBackToTheBasicMode) {
  const Frames frames = enctest::movingFrames(kW, kH, 12);
  for (bool keying : {false, true}) {
    const Result basic = encode({0, keying, Sink::File}, frames, kW, kH);
    for (int failing : {1, 3, 5}) {  // a worker; the last worker; the writer (keying)
      testing::internal::CaptureStderr();
      Result pooled;
      {
        dztest::FailingThreadStart fail(failing);
        pooled = encode({4, keying, Sink::File}, frames, kW, kH);
      }
      testing::internal::GetCapturedStderr();
      EXPECT_EQ(pooled.finished, 1);
      EXPECT_TRUE(pooled.bytes == basic.bytes) << "keying " << keying << ", start " << failing;
    }
  }
}

void occupyNextSlot(dorva_threadpool* pool, dorva_threadpool_task* task) {
  pthread_mutex_lock(&pool->taskLock);
  pool->taskSlots[pool->taskTail] = task;
  pthread_mutex_unlock(&pool->taskLock);
}

// A batch the pool refuses is encoded on the caller's thread, and a keyed frame's image data the
// pool refuses is coded by its batch's thread; the writer still gets every batch.
TEST(ThreadPoolPipeline, BatchThePoolRefusesIsEncodedByTheCaller) {
  const Frames frames = enctest::movingFrames(kW, kH, 17);
  const Result queued = encode({2, true, Sink::File}, frames, kW, kH);
  const std::string path = scratch(".gif");
  const int finished = dztest::withinLimit("the encoding", [&] {
    enctest::Handle h;
    setTransparent(h.get(), 0);
    setRepeat(h.get(), 0);
    setDelay(h.get(), 40);
    setMaxTaskTP(h.get(), 2);
    start(h.get(), path.c_str());
    dorva_threadpool* pool = h->threadPool;
    for (size_t i = 0; i < frames.size(); ++i) {
      // The queue's next slot is free until a task goes there: occupying it makes the pool refuse
      // the second batch, and whatever the first batch queues meanwhile.
      if (i == 15) occupyNextSlot(pool, &pool->records[0]);
      EXPECT_EQ(addFrameTP(h.get(), frames[i].data(), DORVA_FORMAT_RGBA_8888, kW, kH), 1);
      if (i == 15) occupyNextSlot(pool, nullptr);
    }
    return finishAGIFEncoder(h.get(), 1);
  });
  EXPECT_EQ(finished, 1);
  EXPECT_TRUE(dztest::readFile(path) == queued.bytes);
}

}  // namespace
