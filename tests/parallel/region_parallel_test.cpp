// Region decoding on two threads: the list of row bands and the two-part split give exactly the
// result and the bytes of the one-thread region decode, fail when one band fails, stop at a
// cancel, and get by when a thread cannot be started.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_parallel_region.h"
#include "dorvazirkj_region.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/log_capture.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"
#include "support/thread_failure.h"

namespace dztest {
namespace {

constexpr uint32_t kRegionOptions = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;
// Tall enough for several 128-row bands at full size, odd in both directions.
constexpr int kWidth = 333, kHeight = 530;

struct Source {
  const char* name;
  int components, h, v;
  int restartMcus, restartRows;
};
constexpr Source kSources[] = {{"4:2:0", 3, 2, 2, 0, 0},
                               {"4:2:0, restart every MCU", 3, 2, 2, 1, 0},
                               {"4:4:4, restart every MCU row", 3, 1, 1, 0, 1},
                               {"4:2:2, restart every 3 MCU rows", 3, 2, 1, 0, 3},
                               {"gray, restart every 7 MCUs", 1, 1, 1, 7, 0}};

std::vector<uint8_t> photo(const Source& s, bool progressive = false) {
  JpegMakeOptions o;
  o.components = s.components;
  o.hSamp = s.h;
  o.vSamp = s.v;
  o.restartMcus = s.restartMcus;
  o.restartRows = s.restartRows;
  o.progressive = progressive;
  return makeJpeg(makePattern(kWidth, kHeight, s.components, 11), kWidth, kHeight, o);
}

// The photo written to a file and read through one kind of stream, indexed for regions unless
// told otherwise.
class IndexedPhoto {
 public:
  IndexedPhoto(const std::vector<uint8_t>& jpeg, uint32_t format, StreamKind kind = StreamKind::kMemory,
               uint32_t options = kRegionOptions, bool index = true)
      : path_(writeTemp(jpeg)), over_(kind, path_, static_cast<int32_t>(format), options), format_(format) {
    indexed_ = index && over_.get() && DORVAZIRK_ScanHuffmanInfo(over_.get()) == 1;
  }
  ~IndexedPhoto() {
    if (over_.get()) DORVAZIRK_DestroyJpegInfo(over_.get());
    std::remove(path_.c_str());
  }
  ZirkDecInfo* context() const { return over_.get(); }
  uint32_t format() const { return format_; }
  bool indexed() const { return indexed_; }

 private:
  static std::string writeTemp(const std::vector<uint8_t>& jpeg) {
    static std::atomic<int> serial{0};
    const std::string path = tempPath("parallel_region_" + std::to_string(serial++) + ".jpg");
    writeFile(path, jpeg);
    return path;
  }
  std::string path_;
  ContextOver over_;
  uint32_t format_;
  bool indexed_ = false;
};

using RegionCall = int (*)(ZirkDecInfo*, uint8_t*, uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t);

// The split run on a region instance the caller made; the instance gives the kept state back, so
// releasing its state afterwards leaves the map's own alone.
int splitOfAnInstance(ZirkDecInfo* c, uint8_t* out, uint32_t outW, uint32_t outH, int32_t x, int32_t y, int32_t w,
                      int32_t h, int32_t sample) {
  ZirkDecInfo* instance = DORVAZIRK_CreateRegionDecoderInstance(c, x, y, w, h, sample);
  if (!instance) return DORVAZIRK_DecodeRegion(c, out, outW, outH, x, y, w, h, sample);
  const int result = DORVAZIRK_PDecodeRegionBase(instance, out, outW, outH, x, y, w, h, sample);
  const int32_t error = gDORVAZIRK_Error.load();
  EXPECT_EQ(instance->jpegInfo, nullptr);
  DORVAZIRK_DestroyJpegInfo(instance);
  DORVAZIRK_DestroyDecInfo(instance);
  gDORVAZIRK_Error.store(error);
  return result;
}

struct Entry {
  const char* name;
  RegionCall call;
};
constexpr Entry kParallelCalls[] = {{"band list", DORVAZIRK_P2DecodeRegion},
                                    {"split", DORVAZIRK_PDecodeRegion},
                                    {"split of an instance", splitOfAnInstance},
                                    {"split of the map's own context", DORVAZIRK_PDecodeRegionBase}};

struct Rect {
  int x, y, w, h;
};

// Whole, tall and narrow, centred, exactly 64 rows at the bottom, 63 rows (one thread), the
// bottom half, the top third, a narrow column across a band boundary, and one inside the first
// 128-row band: the rectangles that fit a W x H output.
std::vector<Rect> rectangles(int W, int H) {
  const std::vector<Rect> all = {{0, 0, W, H},          {W - 37, 3, 37, H - 3},     {W / 5, H / 5, W / 2, H / 2},
                                 {5, H - 64, W - 5, 64}, {1, 9, W - 2, 63},          {0, H / 2, W, H - H / 2},
                                 {3, 1, 40, H / 3 + 1},  {W / 2, 130 % H, 9, H / 4}, {10, 10, 50, 100}};
  std::vector<Rect> fitting;
  for (const Rect& r : all)
    if (r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= W && r.y + r.h <= H) fitting.push_back(r);
  return fitting;
}

struct Outcome {
  int ok = 0;
  int32_t error = 0;
  std::vector<uint8_t> bytes;
};

Outcome decodeWith(RegionCall call, ZirkDecInfo* c, uint32_t format, uint32_t outW, uint32_t outH, const Rect& r,
                   int sample) {
  GuardedBuffer out(static_cast<size_t>(outputBytes(format, static_cast<uint32_t>(r.w), static_cast<uint32_t>(r.h))),
                    0xA5);
  Outcome o;
  o.ok = call(c, out.data(), outW, outH, r.x, r.y, r.w, r.h, sample);
  o.error = gDORVAZIRK_Error.load();
  o.bytes.assign(out.data(), out.data() + out.size());
  return o;
}

size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  return static_cast<size_t>(std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin());
}

uint32_t scaled(int size, int sample) { return static_cast<uint32_t>((size + sample - 1) / sample); }

// Every parallel call over every fitting rectangle gives the one-thread call's result, last
// error and bytes; with mustDecode the one-thread call itself has to succeed. Returns the threads
// the parallel calls started.
int expectOneThreadResults(const IndexedPhoto& p, int sample, bool mustDecode, int width = kWidth,
                           int height = kHeight) {
  const FailingThreadStart counting(1 << 30);
  const uint32_t W = scaled(width, sample), H = scaled(height, sample);
  for (const Rect& r : rectangles(static_cast<int>(W), static_cast<int>(H))) {
    SCOPED_TRACE(testing::Message() << "1/" << sample << " rectangle " << r.x << "," << r.y << " " << r.w << "x"
                                    << r.h);
    const Outcome want = decodeWith(DORVAZIRK_DecodeRegion, p.context(), p.format(), W, H, r, sample);
    EXPECT_TRUE(!mustDecode || want.ok == 1) << gDORVAZIRK_Error.load();
    for (const Entry& e : kParallelCalls) {
      SCOPED_TRACE(e.name);
      const Outcome got = decodeWith(e.call, p.context(), p.format(), W, H, r, sample);
      EXPECT_EQ(got.ok, want.ok);
      EXPECT_EQ(got.error, want.error);
      EXPECT_EQ(firstDifference(got.bytes, want.bytes), got.bytes.size()) << "first difference";
    }
  }
  return counting.calls();
}

TEST(ParallelRegion, FullSizeEqualsTheOneThreadDecode) {
  for (const Source& s : kSources) {
    const std::vector<uint8_t> jpeg = photo(s);
    std::vector<uint32_t> formats = {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_ARGB};
    if (s.components == 1) formats.push_back(ZIRK_FMT_GRAY);
    for (uint32_t format : formats) {
      SCOPED_TRACE(testing::Message() << s.name << " format " << format);
      IndexedPhoto p(jpeg, format);
      ASSERT_TRUE(p.indexed());
      EXPECT_GT(expectOneThreadResults(p, 1, true), 0) << "the calls went parallel";
    }
  }
}

TEST(ParallelRegion, ScaledEqualsTheOneThreadDecode) {
  for (const Source& s : kSources) {
    const std::vector<uint8_t> jpeg = photo(s);
    for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565}) {
      IndexedPhoto p(jpeg, format);
      ASSERT_TRUE(p.indexed());
      for (int sample : {2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << s.name << " format " << format);
        EXPECT_GT(expectOneThreadResults(p, sample, true), 0) << "the calls went parallel";
      }
    }
  }
}

// Every band opens the file again through its own child.
TEST(ParallelRegion, PathSourcesEqualTheOneThreadDecode) {
  for (const Source& s : {kSources[1], kSources[4]}) {
    SCOPED_TRACE(s.name);
    IndexedPhoto p(photo(s), ZIRK_FMT_RGBA, StreamKind::kPath);
    ASSERT_TRUE(p.indexed());
    for (int sample : {1, 4}) EXPECT_GT(expectOneThreadResults(p, sample, true), 0);
  }
}

// Real photographs, with restart intervals, EXIF segments and sizes of their own; those that
// cannot be indexed (progressive, four components, damage) are passed over.
TEST(ParallelRegion, PhotographsEqualTheOneThreadDecode) {
  DZ_REQUIRE_FIXTURES();
  int compared = 0, threads = 0;
  for (const std::string& path : fixtureFiles("jpeg", ".jpg")) {
    SCOPED_TRACE(path);
    const std::vector<uint8_t> jpeg = readFile(path);
    IndexedPhoto p(jpeg, ZIRK_FMT_RGBA);
    if (!p.indexed()) continue;
    // The size that the indexing pass's parse left in the context.
    const int W = p.context()->imageWidth, H = p.context()->imageHeight;
    if (H < 64 || int64_t{W} * H > 4'000'000) continue;
    ++compared;
    for (int sample : {1, 2}) threads += expectOneThreadResults(p, sample, true, W, H);
  }
  EXPECT_GT(compared, 3);
  EXPECT_GT(threads, 0);
}

// Planar layouts (whose planes a band cannot find by a row offset), callers' streams (which
// children cannot share), progressive frames and contexts without a map all take the one-thread
// call, whatever it gives.
TEST(ParallelRegion, WhatCannotBeSplitGivesTheOneThreadResult) {
  struct Case {
    const char* name;
    uint32_t format;
    StreamKind kind;
    bool progressive;
    uint32_t options;
    bool index;
  };
  const Case cases[] = {
      {"I420", ZIRK_FMT_YUV420, StreamKind::kMemory, false, kRegionOptions, true},
      {"4:4:4 planes", ZIRK_FMT_YUV444, StreamKind::kMemory, false, kRegionOptions, true},
      {"NV12", ZIRK_FMT_NV12, StreamKind::kMemory, false, kRegionOptions, true},
      {"YUYV", ZIRK_FMT_YUYV, StreamKind::kMemory, false, kRegionOptions, true},
      {"FILE*", ZIRK_FMT_RGBA, StreamKind::kStdioSized, false, kRegionOptions, true},
      {"callbacks", ZIRK_FMT_RGBA, StreamKind::kCallbacks, false, kRegionOptions, true},
      {"progressive", ZIRK_FMT_RGBA, StreamKind::kMemory, true, kRegionOptions, true},
      {"not indexed", ZIRK_FMT_RGBA, StreamKind::kMemory, false, kRegionOptions, false},
      {"no region option", ZIRK_FMT_RGBA, StreamKind::kMemory, false, ZIRK_THUMB_NEVER, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedPhoto p(photo(kSources[0], c.progressive), c.format, c.kind, c.options, c.index);
    ASSERT_NE(p.context(), nullptr);
    for (int sample : {1, 2}) EXPECT_EQ(expectOneThreadResults(p, sample, false), 0) << "no thread was started";
  }
}

// Regions under 64 rows never start a thread; one that fits a single band starts none for the
// band list, while the split still halves it.
TEST(ParallelRegion, SmallRegionsStayOnTheCallingThread) {
  IndexedPhoto p(photo(kSources[0]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  struct Case {
    Rect r;
    int sample;
    int bandThreads, splitThreads;
  };
  const Case cases[] = {{{0, 0, kWidth, 63}, 1, 0, 0},
                        {{10, 10, 50, 100}, 1, 0, 1},   // inside the first 128-row band
                        {{0, 130, kWidth, 120}, 1, 0, 1},  // inside the second
                        {{0, 0, 42, 63}, 8, 0, 0},
                        {{0, 3, 42, 64}, 8, 2, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.r.y << "+" << c.r.h << " at 1/" << c.sample);
    const uint32_t W = scaled(kWidth, c.sample), H = scaled(kHeight, c.sample);
    const Outcome want = decodeWith(DORVAZIRK_DecodeRegion, p.context(), ZIRK_FMT_RGBA, W, H, c.r, c.sample);
    ASSERT_EQ(want.ok, 1);
    for (const auto& [call, threads] : {std::pair<RegionCall, int>{DORVAZIRK_P2DecodeRegion, c.bandThreads},
                                        std::pair<RegionCall, int>{DORVAZIRK_PDecodeRegion, c.splitThreads}}) {
      const FailingThreadStart counting(1 << 30);
      const Outcome got = decodeWith(call, p.context(), ZIRK_FMT_RGBA, W, H, c.r, c.sample);
      EXPECT_EQ(counting.calls(), threads);
      EXPECT_EQ(got.bytes, want.bytes);
    }
  }
}

// ---- The band list ---------------------------------------------------------------------------

struct BandCase {
  int sample;
  uint32_t format;
  int y, height;
  std::vector<int> rows;  // empty: no list
};

TEST(RegionJobs, BandsEndAtTheBoundariesOfTheSampleSize) {
  const BandCase cases[] = {
      {1, ZIRK_FMT_RGBA, 100, 300, {28, 128, 128, 16}},
      {1, ZIRK_FMT_RGBA, 10, 100, {}},       // one band
      {1, ZIRK_FMT_RGBA, 0, 128, {}},        // exactly one band
      {1, ZIRK_FMT_RGB565, 0, 129, {128, 1}},
      {2, ZIRK_FMT_RGBA, 30, 100, {34, 64, 2}},
      {4, ZIRK_FMT_GRAY, 16, 40, {16, 16, 8}},
      {8, ZIRK_FMT_BGRA, 5, 40, {11, 16, 13}},
      {3, ZIRK_FMT_ARGB, 47, 17, {1, 16}},
      {1, ZIRK_FMT_YUV420, 100, 300, {}},    // planes: no row offsets
      {1, ZIRK_FMT_NV21, 100, 300, {}},
  };
  const std::vector<uint8_t> jpeg = photo(kSources[0]);
  constexpr int kBandWidth = 500, kX = 7;
  for (const BandCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "1/" << c.sample << " format " << c.format << " rows " << c.y << "+"
                                    << c.height);
    GuardedBuffer input(jpeg.data(), jpeg.size());
    ZirkDecInfo* ctx = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                               static_cast<int32_t>(c.format), kRegionOptions);
    ASSERT_NE(ctx, nullptr);
    ctx->sampleSize = c.sample;
    std::vector<uint8_t> output(16);
    ASSERT_EQ(ZIRKJ_MakeRDJobList(ctx, output.data(), kX, c.y, kBandWidth, c.height), c.rows.empty() ? 0 : 1);
    ASSERT_EQ(ctx->regionJobCount, static_cast<int32_t>(c.rows.size()));
    const size_t rowBytes = c.format == ZIRK_FMT_GRAY ? 1 : c.format == ZIRK_FMT_RGB565 ? 2 : 4;
    int top = c.y;
    for (size_t i = 0; i < c.rows.size(); ++i) {
      const ZirkjRegionJob* job = ZIRKJ_GetOneJob(ctx);
      ASSERT_EQ(job, &ctx->regionJobs[i]);
      EXPECT_EQ(job->taken, 1);
      EXPECT_EQ(job->x, kX);
      EXPECT_EQ(job->y, top);
      EXPECT_EQ(job->width, kBandWidth);
      EXPECT_EQ(job->rows, c.rows[i]);
      EXPECT_EQ(job->output, output.data() + rowBytes * kBandWidth * static_cast<size_t>(top - c.y));
      top += c.rows[i];
    }
    EXPECT_EQ(top, c.rows.empty() ? c.y : c.y + c.height);
    EXPECT_EQ(ZIRKJ_GetOneJob(ctx), nullptr);
    EXPECT_EQ(ctx->regionJobsExhausted, c.rows.empty() ? 0 : 1);
    if (!c.rows.empty()) {
      EXPECT_EQ(ZIRKJ_MakeRDJobList(ctx, output.data(), kX, c.y, kBandWidth, c.height), 0)
          << "a list in place is not replaced";
    }
    DORVAZIRK_DestroyDecInfo(ctx);  // releases the list
  }
}

TEST(RegionJobs, EachBandIsHandedOutOnceAcrossThreads) {
  const std::vector<uint8_t> jpeg = photo(kSources[0]);
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* ctx = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                             ZIRK_FMT_RGBA, kRegionOptions);
  ctx->sampleSize = 8;
  std::vector<uint8_t> output(16);
  ASSERT_EQ(ZIRKJ_MakeRDJobList(ctx, output.data(), 0, 3, 10, 16 * 400), 1);
  const int32_t count = ctx->regionJobCount;
  std::vector<std::atomic<int>> handed(static_cast<size_t>(count));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      while (const ZirkjRegionJob* job = ZIRKJ_GetOneJob(ctx)) ++handed[static_cast<size_t>(job - ctx->regionJobs)];
    });
  for (std::thread& t : threads) t.join();
  for (int32_t i = 0; i < count; ++i) EXPECT_EQ(handed[static_cast<size_t>(i)].load(), 1) << "band " << i;
  EXPECT_EQ(ctx->regionJobsExhausted, 1);
  DORVAZIRK_DestroyDecInfo(ctx);
}

// ---- Failures, cancels and threads that do not start -----------------------------------------

std::atomic<int> gFailFromRow{0};
std::atomic<ZirkDecInfo*> gCancelTarget{nullptr};

// The progress check of a band or part whose region starts at or below gFailFromRow says stop.
int failingCheck(ZirkDecInfo* context, int) { return context->regionY >= gFailFromRow.load() ? 0 : 1; }

// The first progress check of any band or part cancels the caller's context.
int cancellingCheck(ZirkDecInfo*, int) {
  if (ZirkDecInfo* target = gCancelTarget.exchange(nullptr)) target->cancel.store(1);
  return 1;
}

TEST(ParallelRegion, AFailingBandFailsTheCall) {
  IndexedPhoto p(photo(kSources[1]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  const Rect whole{0, 0, kWidth, kHeight};
  const int firstRows = kHeight / 2 + (kHeight / 2) % 16;  // the split's top part
  struct Case {
    const char* name;
    RegionCall call;
    int failFrom;
  };
  const Case cases[] = {
      {"the band list's third band", DORVAZIRK_P2DecodeRegion, 256},
      {"the band list's last band", DORVAZIRK_P2DecodeRegion, 512},
      {"the band list's first band", DORVAZIRK_P2DecodeRegion, 0},
      {"the split's bottom part", DORVAZIRK_PDecodeRegion, firstRows},
      {"the split's top part", DORVAZIRK_PDecodeRegion, 0},
      {"the bottom part of an instance's split", splitOfAnInstance, firstRows},
      {"the one-thread call", DORVAZIRK_DecodeRegion, 0},
  };
  p.context()->checkFn = failingCheck;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gFailFromRow = c.failFrom;
    const Outcome o = decodeWith(c.call, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, whole, 1);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.error, ZIRK_ERR_DECODE);
  }
  // The same calls succeed once no band fails: the failure was the band's.
  gFailFromRow = kHeight;
  for (const Case& c : cases) EXPECT_EQ(decodeWith(c.call, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, whole, 1).ok, 1);
  p.context()->checkFn = DORVAZIRK_CheckFn;
}

// A cancel stored in the caller's context while the workers run stops them within a row: the call
// says cancelled (0, no error), and the band list hands out nothing after it.
TEST(ParallelRegion, ACancelStopsEveryWorker) {
  IndexedPhoto p(photo(kSources[0]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  ZirkDecInfo* c = p.context();
  c->checkFn = cancellingCheck;
  const Rect whole{0, 0, kWidth, kHeight};
  for (const Entry& e : kParallelCalls) {
    SCOPED_TRACE(e.name);
    c->cancel.store(0);
    gCancelTarget = c;
    const Outcome o = decodeWith(e.call, c, ZIRK_FMT_RGBA, kWidth, kHeight, whole, 1);
    EXPECT_EQ(o.ok, 0);
    EXPECT_EQ(o.error, ZIRK_ERR_NONE);
    EXPECT_EQ(c->cancel.load(), 1);
    if (e.call == DORVAZIRK_P2DecodeRegion) {
      // Bands from the third on start at row 256: at most the two bands taken before the first
      // progress check were decoded.
      const size_t from = size_t{256} * kWidth * 4;
      EXPECT_TRUE(std::all_of(o.bytes.begin() + static_cast<ptrdiff_t>(from), o.bytes.end(),
                              [](uint8_t b) { return b == 0xA5; }));
    }
  }
  // The next call starts afresh.
  c->checkFn = DORVAZIRK_CheckFn;
  for (const Entry& e : kParallelCalls)
    EXPECT_EQ(decodeWith(e.call, c, ZIRK_FMT_RGBA, kWidth, kHeight, whole, 1).ok, 1) << e.name;
}

// A worker that cannot be started leaves its share to the calling thread; every worker that did
// start is joined before the call returns (the guarded output is unmapped right after it).
TEST(ParallelRegion, AThreadThatCannotStartLeavesItsShareToTheCaller) {
  IndexedPhoto p(photo(kSources[2]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  const Rect r{4, 20, kWidth - 8, kHeight - 30};
  const Outcome want = decodeWith(DORVAZIRK_DecodeRegion, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, r, 1);
  ASSERT_EQ(want.ok, 1);
  struct Case {
    const char* name;
    RegionCall call;
    int failingStart;
  };
  const Case cases[] = {{"band list, first worker", DORVAZIRK_P2DecodeRegion, 1},
                        {"band list, second worker", DORVAZIRK_P2DecodeRegion, 2},
                        {"split", DORVAZIRK_PDecodeRegion, 1},
                        {"split of an instance", splitOfAnInstance, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingThreadStart failing(c.failingStart);
    const Outcome got = decodeWith(c.call, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, r, 1);
    EXPECT_GE(failing.calls(), c.failingStart);
    EXPECT_EQ(got.ok, 1);
    EXPECT_EQ(got.bytes, want.bytes);
  }
}

// Several callers on one map at once: a band list in use by one call sends the others to the
// split or to one thread, and every call gets its own rectangle.
TEST(ParallelRegion, CallsOnOneMapFromSeveralThreads) {
  IndexedPhoto p(photo(kSources[3]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  const std::vector<Rect> rects = rectangles(kWidth, kHeight);
  std::vector<Outcome> want;
  for (const Rect& r : rects) want.push_back(decodeWith(DORVAZIRK_DecodeRegion, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, r, 1));
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (size_t i = 0; i < rects.size(); ++i) {
        const size_t k = (i + static_cast<size_t>(t)) % rects.size();
        const RegionCall call = kParallelCalls[(i + static_cast<size_t>(t)) % std::size(kParallelCalls)].call;
        const Outcome got = decodeWith(call, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, rects[k], 1);
        if (got.ok != 1 || got.bytes != want[k].bytes) ++mismatches;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(p.context()->regionJobs, nullptr) << "every call took its list away";
}

// One worker body alone decodes its own part and then takes over its partner's, each claim word
// telling who took the part; a second body then finds nothing left to claim.
TEST(ParallelRegion, ASplitWorkerTakesOverThePartNobodyBegan) {
  IndexedPhoto p(photo(kSources[4]), ZIRK_FMT_RGBA);
  ASSERT_TRUE(p.indexed());
  const Rect r{10, 33, 200, 301};
  const Outcome want = decodeWith(DORVAZIRK_DecodeRegion, p.context(), ZIRK_FMT_RGBA, kWidth, kHeight, r, 1);
  ASSERT_EQ(want.ok, 1);
  for (int starter : {0, 1}) {
    SCOPED_TRACE(starter == 0 ? "the top part's body" : "the bottom part's body");
    const int topRows = 120;
    const size_t offset = size_t{4} * r.w * topRows;
    ZirkDecInfo* parts[2] = {ZIRKJ_CreateTemporaryDecInfo(p.context(), r.x, r.y, r.w, topRows, 1),
                             ZIRKJ_CreateTemporaryDecInfo(p.context(), r.x, r.y + topRows, r.w, r.h - topRows, 1)};
    ASSERT_NE(parts[0], nullptr);
    ASSERT_NE(parts[1], nullptr);
    parts[0]->partner = parts[1];
    parts[1]->partner = parts[0];
    parts[0]->outputOffset = -static_cast<ptrdiff_t>(offset);
    parts[1]->outputOffset = static_cast<ptrdiff_t>(offset);
    GuardedBuffer out(want.bytes.size(), 0xA5);
    ZirkjThreadParam params[2] = {};
    set_parameter(&params[0], parts[0], out.data(), r.x, r.y, r.w, topRows, 1, 0);
    set_parameter(&params[1], parts[1], out.data() + offset, r.x, r.y + topRows, r.w, r.h - topRows, 1, 1);
    for (ZirkDecInfo* part : parts) {
      part->outputWidth = kWidth;
      part->outputHeight = kHeight;
    }
    EXPECT_EQ(decode_jpeg2(&params[starter]), nullptr);
    EXPECT_EQ(params[starter].status, 200);
    EXPECT_EQ(params[starter].decoded, 2);
    EXPECT_EQ(parts[starter]->claimFlag, 2) << "its own";
    EXPECT_EQ(parts[1 - starter]->claimFlag, 1) << "taken over";
    decode_jpeg2(&params[1 - starter]);
    EXPECT_EQ(params[1 - starter].status, 200);
    EXPECT_EQ(params[1 - starter].decoded, 0);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.size()), want.bytes);
    for (ZirkDecInfo* part : parts) {
      part->jpegInfo = nullptr;
      DORVAZIRK_DestroyDecInfo(part);
    }
  }
}

// ---- The worker records ----------------------------------------------------------------------

TEST(ParallelRegion, IncompleteWorkerRecordsAreLoggedAndRefused) {
  const std::vector<uint8_t> jpeg = photo(kSources[0]);
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* ctx = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                             ZIRK_FMT_RGBA, kRegionOptions);
  uint8_t pixel[4] = {};
  {
    LogCapture log;
    ZirkjThreadParam param{};
    set_parameter(nullptr, ctx, pixel, 0, 0, 1, 1, 1, 0);
    set_parameter(&param, nullptr, pixel, 0, 0, 1, 1, 1, 0);
    set_parameter(&param, ctx, nullptr, 0, 0, 1, 1, 1, 0);
    EXPECT_EQ(param.context, nullptr) << "nothing is filled";
    const std::vector<LogLine> want = {{4, "JSTAT", "[set_parameter:1674]\n"},
                                       {4, "JSTAT", "[set_parameter:1680]\n"},
                                       {4, "JSTAT", "[set_parameter:1686]\n"}};
    EXPECT_EQ(log.lines(), want);
    set_parameter(&param, ctx, pixel, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(param.context, ctx);
    EXPECT_EQ(param.output, pixel);
    EXPECT_EQ(param.x2, 1);
    EXPECT_EQ(param.y2, 2);
    EXPECT_EQ(param.width2, 3);
    EXPECT_EQ(param.rows2, 4);
    EXPECT_EQ(param.sampleSize, 5);
    EXPECT_EQ(param.index, 6);
    EXPECT_EQ(param.status, 200);
  }
  struct Case {
    const char* name;
    void* (*body)(void*);
    void (*spoil)(ZirkjThreadParam*);
    const char* line;
  };
  const Case cases[] = {
      {"greedy, no context", decode_jpeg_greedy, [](ZirkjThreadParam* q) { q->context = nullptr; },
       "[decode_jpeg_greedy:2267]\n"},
      {"greedy, sample 0", decode_jpeg_greedy, [](ZirkjThreadParam* q) { q->sampleSize = 0; },
       "[decode_jpeg_greedy:2275]\n"},
      {"greedy, no output size", decode_jpeg_greedy, [](ZirkjThreadParam* q) { q->rows = 0; },
       "[decode_jpeg_greedy:2284]\n"},
      {"split, no context", decode_jpeg2, [](ZirkjThreadParam* q) { q->context = nullptr; }, "[decode_jpeg2:1791]\n"},
      {"split, sample 0", decode_jpeg2, [](ZirkjThreadParam* q) { q->sampleSize = 0; }, "[decode_jpeg2:1797]\n"},
      {"split, no output", decode_jpeg2, [](ZirkjThreadParam* q) { q->output = nullptr; }, "[decode_jpeg2:1803]\n"},
      {"split, no parent", decode_jpeg2, [](ZirkjThreadParam*) {}, "[decode_jpeg2:1811]\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    ZirkjThreadParam param{};
    set_parameter(&param, ctx, pixel, 0, 0, 1, 1, 1, 0);
    c.spoil(&param);
    EXPECT_EQ(c.body(&param), nullptr);
    EXPECT_EQ(param.status, 201);
    EXPECT_EQ(param.decoded, 0);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{4, "JSTAT", c.line}}));
  }
  LogCapture log;
  EXPECT_EQ(decode_jpeg_greedy(nullptr), nullptr);
  EXPECT_EQ(decode_jpeg2(nullptr), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<LogLine>{{4, "JSTAT", "[decode_jpeg_greedy:2261]\n"},
                                                {4, "JSTAT", "[decode_jpeg2:1785]\n"}}));
  DORVAZIRK_DestroyDecInfo(ctx);
}

}  // namespace
}  // namespace dztest
