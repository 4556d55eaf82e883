// Bad and racing cases of the parallel decoder: damaged files, cancels from other threads,
// threads that cannot start, inputs the workers cannot share, refused sample sizes. Each ends
// with the documented result, every worker joined and everything released.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "support/big_jpeg.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/log_capture.h"
#include "support/stream_kinds.h"
#include "support/thread_failure.h"

namespace dztest {
namespace {

constexpr BigJpeg kWithRestarts{2400, 2304, Sampling::k420, 1, 0};
constexpr BigJpeg kWithoutRestarts{2400, 2304, Sampling::k420, 0, 0};

struct Scheme {
  const char* name;
  BigJpeg image;
};
const Scheme kSchemes[] = {{"restart_bands", kWithRestarts}, {"two_halves", kWithoutRestarts}};

const std::vector<uint8_t>& jpegOf(const BigJpeg& image) {
  static const std::vector<uint8_t> with = makeBigJpeg(kWithRestarts);
  static const std::vector<uint8_t> without = makeBigJpeg(kWithoutRestarts);
  return image.restartRows ? with : without;
}

int openFiles() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A file cut inside the scan data: some band's data ends long before its last rows.
TEST(ParallelFaults, TruncatedFilesFail) {
  for (const Scheme& s : kSchemes) {
    for (double keep : {0.3, 0.7}) {
      SCOPED_TRACE(std::string(s.name) + " keeping " + std::to_string(keep));
      const std::vector<uint8_t>& whole = jpegOf(s.image);
      const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(whole.size() * keep));
      const uint32_t w = s.image.width, h = s.image.height;
      EXPECT_EQ(decodeBig(cut, w, h, 0).ok, 0);
      const ParallelResult many = decodeBig(cut, w, h, 1);
      EXPECT_EQ(many.ok, 0);
      EXPECT_GT(many.threadStarts, 0);
      EXPECT_NE(many.error, 0);
    }
  }
}

std::atomic<ZirkDecInfo*> gCancelTarget{nullptr};
std::atomic<int> gChecks{0};
constexpr int kCancelAt = 20;

// A progress check that cancels the parent from inside a worker from its kCancelAt-th call on
// (every later call stores it again, so a worker descheduled before its store cannot let the
// others run on).
int cancellingCheck(ZirkDecInfo*, int) {
  if (gChecks.fetch_add(1) >= kCancelAt) gCancelTarget.load()->cancel.store(6);
  return 1;
}
// A progress check that, from its kCancelAt-th call on, waits for another thread's cancel.
int waitingCheck(ZirkDecInfo*, int) {
  if (gChecks.fetch_add(1) >= kCancelAt) {
    while (gCancelTarget.load()->cancel.load() == 0) std::this_thread::yield();
  }
  return 1;
}

// A cancel stored while the workers run stops every one of them within a row or two, and the
// call reports failure, whether a worker or a thread of the caller's stored it.
TEST(ParallelFaults, CancelDuringTheCallStopsEveryWorker) {
  for (const Scheme& s : kSchemes) {
    for (bool fromWatcher : {false, true}) {
      SCOPED_TRACE(std::string(s.name) + (fromWatcher ? " watcher thread" : " worker's progress check"));
      const std::vector<uint8_t>& jpeg = jpegOf(s.image);
      GuardedBuffer input(jpeg.data(), jpeg.size());
      ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                               ZIRK_FMT_RGBA, 1);
      ASSERT_NE(c, nullptr);
      c->cancel.store(6);  // stored before the call: forgotten, as by a one-thread decode
      gCancelTarget = c;
      gChecks = 0;
      c->checkFn = fromWatcher ? waitingCheck : cancellingCheck;
      std::thread watcher;
      if (fromWatcher) {
        watcher = std::thread([c] {
          while (gChecks.load() < kCancelAt) std::this_thread::yield();
          c->cancel.store(6);
        });
      }
      const ParallelResult r = decodeThrough(c, s.image.width, s.image.height, 1);
      if (watcher.joinable()) watcher.join();
      EXPECT_EQ(r.ok, 0);
      EXPECT_GT(r.threadStarts, 0);
      // Every band decodes and passes over at least the rows above its own: a full run makes
      // hundreds of checks.
      EXPECT_LE(gChecks.load(), kCancelAt + 40);
      for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
      DORVAZIRK_DestroyDecInfo(c);
    }
  }
}

// A thread that cannot start stops and joins the others; the context decodes again afterwards.
TEST(ParallelFaults, ThreadStartFailureFailsCleanly) {
  struct Case {
    const Scheme* scheme;
    int failing;
  };
  const Case cases[] = {{&kSchemes[0], 1}, {&kSchemes[0], 2}, {&kSchemes[1], 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.scheme->name) + " start " + std::to_string(k.failing));
    const std::vector<uint8_t>& jpeg = jpegOf(k.scheme->image);
    const uint32_t w = k.scheme->image.width, h = k.scheme->image.height;
    GuardedBuffer input(jpeg.data(), jpeg.size());
    ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                             ZIRK_FMT_RGBA, 1);
    ASSERT_NE(c, nullptr);
    {
      GuardedBuffer out(size_t{w} * h * 4);
      FailingThreadStart failing(k.failing);
      EXPECT_EQ(DORVAZIRK_PDecodeJPEG(c, out.data(), w, h, 1), 0);
      EXPECT_GE(failing.calls(), k.failing);
    }
    for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
    const ParallelResult again = decodeThrough(c, w, h, 1);
    EXPECT_EQ(again.ok, 1);
    EXPECT_TRUE(again.pixels == decodeBig(jpeg, w, h, 0).pixels);
    DORVAZIRK_DestroyDecInfo(c);
  }
}

// Paths are reopened per worker and every copy is closed again; a caller's FILE* and callbacks
// cannot be shared and decode on the calling thread.
TEST(ParallelFaults, StreamKinds) {
  for (const Scheme& s : kSchemes) {
    const std::vector<uint8_t>& jpeg = jpegOf(s.image);
    const std::string path = tempPath(std::string("parallel_") + s.name + ".jpg");
    writeFile(path, jpeg);
    const uint32_t w = s.image.width, h = s.image.height;
    const std::vector<uint8_t> expected = decodeBig(jpeg, w, h, 0).pixels;
    for (StreamKind kind : {StreamKind::kPath, StreamKind::kMemory, StreamKind::kStdioSized, StreamKind::kCallbacks}) {
      SCOPED_TRACE(std::string(s.name) + " over " + streamKindName(kind));
      ContextOver over(kind, path, ZIRK_FMT_RGBA, 1);
      ASSERT_NE(over.get(), nullptr);
      const int filesBefore = openFiles();
      const ParallelResult r = decodeThrough(over.get(), w, h, 1);
      EXPECT_EQ(openFiles(), filesBefore);
      EXPECT_EQ(r.ok, 1);
      const bool shared = kind == StreamKind::kPath || kind == StreamKind::kMemory;
      EXPECT_EQ(r.threadStarts > 0, shared);
      EXPECT_TRUE(r.pixels == expected);
    }
    std::remove(path.c_str());
  }
}

// A path that can no longer be opened: no worker gets its own reader, the call fails with the
// scheme's line, and the parent, whose file stays open, still decodes on its own.
TEST(ParallelFaults, PathThatCannotBeReopened) {
  const std::pair<const Scheme*, const char*> cases[] = {{&kSchemes[0], "[DORVAZIRK_PDecodeJPEG_RST:2775]"},
                                                         {&kSchemes[1], "[DORVAZIRK_PDecodeJPEG_No_RST:3087]"}};
  for (const auto& [scheme, line] : cases) {
    SCOPED_TRACE(scheme->name);
    const std::vector<uint8_t>& jpeg = jpegOf(scheme->image);
    const std::string path = tempPath(std::string("gone_") + scheme->name + ".jpg");
    writeFile(path, jpeg);
    ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, ZIRK_FMT_RGBA, 1);
    ASSERT_NE(c, nullptr);
    ZirkImageInfo info{};
    ASSERT_EQ(DORVAZIRK_JpgParser(c, &info), 1);
    std::remove(path.c_str());
    const uint32_t w = scheme->image.width, h = scheme->image.height;
    {
      LogCapture log;
      GuardedBuffer out(size_t{w} * h * 4);
      EXPECT_EQ(DORVAZIRK_PDecodeJPEG(c, out.data(), w, h, 1), 0);
      // The file layer's own line on the failed open comes first.
      const std::vector<LogLine> lines = log.lines();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.back(), (LogLine{4, "JSTAT", line}));
    }
    for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
    EXPECT_TRUE(decodeThrough(c, w, h, 0).pixels == decodeBig(jpeg, w, h, 0).pixels);
    DORVAZIRK_DestroyDecInfo(c);
  }
}

// Sample sizes the decoders cannot serve are refused before anything is written.
TEST(ParallelFaults, BadSampleSizesAreRefused) {
  const std::vector<uint8_t>& jpeg = jpegOf(kWithRestarts);
  const uint32_t w = kWithRestarts.width, h = kWithRestarts.height;
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                           static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_RGBA, 1);
  ASSERT_NE(c, nullptr);
  for (int32_t sample : {0, -1, 3, 16}) {
    SCOPED_TRACE(sample);
    GuardedBuffer out(size_t{w} * h * 4, 0xA5);
    FailingThreadStart counter(1 << 30);
    EXPECT_EQ(DORVAZIRK_PDecodeJPEG(c, out.data(), w, h, sample), 0);
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
    EXPECT_EQ(counter.calls(), 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.size()), std::vector<uint8_t>(out.size(), 0xA5));
  }
  DORVAZIRK_DestroyDecInfo(c);
  GuardedBuffer out(16);
  EXPECT_EQ(DORVAZIRK_PDecodeJPEG(nullptr, out.data(), 2000, 2000, 1), 0);
}

// The caller's context stays an ordinary context: the call's rectangle and roles are put back
// and its children are gone.
TEST(ParallelFaults, ParentIsLeftAsItWas) {
  for (const Scheme& s : kSchemes) {
    SCOPED_TRACE(s.name);
    const std::vector<uint8_t>& jpeg = jpegOf(s.image);
    ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                             static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_RGBA, 1);
    ASSERT_NE(c, nullptr);
    const ParallelResult r = decodeThrough(c, s.image.width, s.image.height, 1);
    EXPECT_EQ(r.ok, 1);
    EXPECT_EQ(c->isChild, 0);
    EXPECT_EQ(c->regionX | c->regionY | c->regionWidth | c->regionHeight | c->sampleSize | c->threadRole, 0);
    for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
    // An ordinary decode of the same context afterwards writes the whole picture.
    EXPECT_TRUE(decodeThrough(c, s.image.width, s.image.height, 0).pixels == r.pixels);
    DORVAZIRK_DestroyDecInfo(c);
  }
}

}  // namespace
}  // namespace dztest
