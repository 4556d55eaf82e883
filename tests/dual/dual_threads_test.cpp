// The two-decoder scheme on threads: the run-ahead pass on its own thread while a decoder on the
// caller's thread searches its records, the indexing pass on a thread, and two decoders sharing
// the rows of one image into one buffer (the same bytes as the plain decode, however the rows
// fall to them).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <thread>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_region.h"
#include "jpeg/decode_helpers.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes make(int width, int height, const JpegMakeOptions& o) {
  return makeJpeg(makePattern(width, height, o.components), width, height, o);
}

uint32_t acquireCount(ZirkjJpegInfo* s) { return std::atomic_ref<uint32_t>(s->dualCount).load(std::memory_order_acquire); }
uint8_t acquireMode(ZirkjJpegInfo* s) { return std::atomic_ref<uint8_t>(s->dualScanMode).load(std::memory_order_acquire); }

struct Thread {
  pthread_t id{};
  bool started = false;
  Thread(ZirkThreadFunc fn, void* arg) { started = DORVAZIRK_OsThreadCreate(fn, arg, &id) == 1; }
  void join() {
    if (started) DORVAZIRK_OsThreadWait(id, 0);
    started = false;
  }
  ~Thread() { join(); }
};

// The run-ahead state of a scan_jpeg thread over jpeg: records for every MCU, no stop before the
// end of the stream.
struct RunAhead {
  ZirkjDecoder decoder;
  std::vector<ZirkjDualSnapshot> records;
  ZirkjScanThreadRecord record{};
  RunAhead(const Bytes& jpeg, int width, int height) : decoder(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES) {
    if (!decoder.initialize(width, height)) return;
    ZirkjJpegInfo* s = decoder.info();
    records.resize(size_t{s->mcuRows} * s->mcusPerRow);
    s->dualSnapshotsA = records.data();
    s->dualCapacity = static_cast<uint32_t>(records.size());
    s->preScanStop = s->stream->size;
    record.info = s;
    record.mode = 1;
  }
  ZirkjJpegInfo* info() { return decoder.info(); }
};

bool waitFor(const std::function<bool()>& ready) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(DualThreads, SearchMeetsTheRunAheadPassOnAnotherThread) {
  const Bytes jpeg = make(640, 480, sampledOptions(3, 2, 2, 0, 95));
  RunAhead ahead(jpeg, 640, 480);
  ASSERT_NE(ahead.info(), nullptr);
  Thread scan(scan_jpeg, &ahead.record);
  ASSERT_TRUE(scan.started);
  ZirkjJpegInfo* a = ahead.info();
  // The searcher starts once a few rows of records are there, so that it does not outrun them.
  ASSERT_TRUE(waitFor([&] { return acquireCount(a) >= 2 * a->mcusPerRow + 8 || acquireMode(a) == 3; }));
  ZirkjDecoder searching(jpeg);
  ASSERT_TRUE(searching.parse());
  searching.info()->scaleMode = ZIRKJ_SCALE_HALF;
  ASSERT_TRUE(searching.setupScan());
  ZirkjJpegInfo* s = searching.info();
  s->dualSnapshotsA = ahead.records.data();
  s->dualCapacity = a->dualCapacity;
  s->snapshotStep = 4;
  s->dualScanMode = 1;
  for (uint32_t row = 0; row < s->mcuRows && s->dualScanMode == 1; ++row)
    for (uint32_t col = 0; col < s->mcusPerRow && s->dualScanMode == 1; ++col) {
      s->mcuRow = row;
      s->mcuCol = col;
      s->dualCount = acquireCount(a);
      ASSERT_EQ(ZIRKJ_DecodeMcu_skip_dual(s), 1);
    }
  EXPECT_EQ(s->dualSynced, 1);
  EXPECT_EQ(s->dualSearchIndex, 5u);
  // The stop request, unless the pass has ended already.
  uint8_t running = 0;
  std::atomic_ref<uint8_t>(a->dualScanMode).compare_exchange_strong(running, 4, std::memory_order_acq_rel);
  scan.join();
  EXPECT_EQ(a->dualScanMode, 3);
  EXPECT_LE(a->dualCount, a->dualCapacity);
}

// The pass ends by itself: at the end of the records, past the stop position, or on the cancel
// word; a state without records is left alone.
TEST(DualThreads, RunAheadPassStops) {
  const Bytes jpeg = make(320, 240, sampledOptions(3, 2, 2));
  struct Case {
    const char* name;
    void (*prepare)(RunAhead&);
    bool (*check)(RunAhead&);
  };
  const Case cases[] = {
      {"to_the_end", [](RunAhead&) {}, [](RunAhead& r) { return r.info()->dualCount == r.info()->dualCapacity; }},
      {"stop_position",
       // Already passed: the pass ends after its first row.
       [](RunAhead& r) { r.info()->preScanStop = r.info()->stream->position - 1; },
       [](RunAhead& r) { return r.info()->dualCount == r.info()->mcusPerRow; }},
      {"cancelled", [](RunAhead& r) { r.info()->decInfo->cancel.store(6); },
       [](RunAhead& r) { return r.info()->dualCount == 0; }},
      {"stop_requested", [](RunAhead& r) { r.info()->dualScanMode = 4; },
       [](RunAhead& r) { return r.info()->dualCount == 0; }},
      {"no_records", [](RunAhead& r) { r.info()->dualSnapshotsA = nullptr; },
       [](RunAhead& r) { return r.info()->dualCount == 0 && r.info()->dualScanMode == 0; }},
  };
  for (const Case& c : cases) {
    RunAhead ahead(jpeg, 320, 240);
    ASSERT_NE(ahead.info(), nullptr);
    c.prepare(ahead);
    {
      Thread scan(scan_jpeg, &ahead.record);
      ASSERT_TRUE(scan.started);
    }
    EXPECT_TRUE(c.check(ahead)) << c.name << ": " << ahead.info()->dualCount << " records";
    if (std::strcmp(c.name, "no_records") != 0) {
      EXPECT_EQ(ahead.info()->dualScanMode, 3) << c.name;
    }
  }
}

// The indexing pass on a thread writes the index the caller's thread writes.
TEST(DualThreads, IndexingPassOnAThread) {
  const Bytes jpeg = make(320, 240, sampledOptions(3, 2, 1));
  ZirkjDecoder onThread(jpeg, StreamKind::Memory, ZIRK_OPT_KEPT_REGION), here(jpeg, StreamKind::Memory, ZIRK_OPT_KEPT_REGION);
  ASSERT_TRUE(onThread.initialize(320, 240) && here.initialize(320, 240));
  for (ZirkjDecoder* d : {&onThread, &here}) ASSERT_NE(d->info()->entropyIndex = _createEntropyState(d->info()), nullptr);
  ZirkjScanThreadRecord record{onThread.info(), onThread.context(), 0};
  onThread.info()->dualScanMode = 3;
  {
    Thread t(scan_jpeg_mid_point, &record);
    ASSERT_TRUE(t.started);
  }
  EXPECT_EQ(onThread.info()->dualScanMode, 0);
  ZirkjJpegInfo* s = here.info();
  for (uint32_t row = 0; row <= s->imcuRows; ++row) {
    uint32_t n = 0;
    const int32_t status = ZIRKJ_ProcessDataScan(s, &n, 0, 0);
    if (status == ZIRKJ_LAST_ROW || status == ZIRKJ_FAIL) break;
  }
  ASSERT_EQ(onThread.info()->indexRows, s->indexRows);
  for (uint32_t r = 0; r < s->indexRows; ++r) {
    ASSERT_EQ(std::memcmp(onThread.info()->entropyIndex[r], s->entropyIndex[r],
                          sizeof(ZirkjEntropySnapshot) * s->snapshotsPerRow),
              0)
        << "index row " << r;
    ASSERT_TRUE(s->entropyIndex[r][0].flags & ZIRKJ_SNAP_COMPLETE || r % 2 == 1);
  }
}

// ---- Two decoders sharing the rows of one image -------------------------------------------------

struct ShareCase {
  const char* name;
  int width, height;
  JpegMakeOptions options;
  uint32_t format;
  uint32_t divisor;
};

const ShareCase kShareCases[] = {
    {"ycc420_rgba", 320, 240, sampledOptions(3, 2, 2), ZIRK_FMT_RGBA, 1},
    {"ycc422_rgb565", 320, 240, sampledOptions(3, 2, 1), ZIRK_FMT_RGB565, 1},
    {"ycc444_bgra", 200, 160, sampledOptions(3, 1, 1), ZIRK_FMT_BGRA, 1},
    {"gray_rgba", 300, 200, sampledOptions(1, 1, 1), ZIRK_FMT_RGBA, 1},
    {"ycc420_half", 320, 240, sampledOptions(3, 2, 2), ZIRK_FMT_RGBA, 2},
    {"ycc420_quarter", 320, 240, sampledOptions(3, 2, 2), ZIRK_FMT_RGBA, 4},
};

// Two decoders over one buffer; with one, the other decoder's thread is never started.
struct Shared {
  ZirkDecInfo* parent;
  ZirkjDecoder a, b;
  std::vector<int32_t> claims;
  ZirkjDualDecodeParam pa{}, pb{};
  Shared(const Bytes& jpeg, const ShareCase& c, uint8_t* out, uint32_t w, uint32_t h)
      : parent(DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                       static_cast<uint32_t>(jpeg.size()), static_cast<int32_t>(c.format), 0)),
        a(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES),
        b(jpeg, StreamKind::Memory, ZIRK_OPT_SKIP_TABLES) {
    a.context()->outputFormat = b.context()->outputFormat = static_cast<int32_t>(c.format);
    if (!parent || !a.initialize(c.width, c.height, out, w, h) || !b.initialize(c.width, c.height, out, w, h)) return;
    claims.assign(a.info()->decodedRows + 1, 0);
    pa = {a.info(), parent, claims.data(), c.divisor != 1, static_cast<uint32_t>(claims.size())};
    pb = {b.info(), parent, claims.data(), c.divisor != 1, static_cast<uint32_t>(claims.size())};
  }
  ~Shared() { DORVAZIRK_DestroyDecInfo(parent); }
  bool ready() const { return pa.info && pb.info; }
};

class DualShare : public ::testing::TestWithParam<ShareCase> {};

TEST_P(DualShare, TwoDecodersWriteThePlainDecode) {
  const ShareCase& c = GetParam();
  const Bytes jpeg = make(c.width, c.height, c.options);
  const uint32_t w = (c.width + c.divisor - 1) / c.divisor, h = (c.height + c.divisor - 1) / c.divisor;
  const Decoded want = decodeJpegAs(jpeg, c.format, w, h);
  ASSERT_EQ(want.ok, 1);
  for (int run = 0; run < 12; ++run) {
    GuardedBuffer out(static_cast<size_t>(outputBytes(c.format, w, h)), 0xA5);
    Shared s(jpeg, c, out.data(), w, h);
    ASSERT_TRUE(s.ready());
    {
      Thread first(dualdecode_jpeg, &s.pa);
      ASSERT_TRUE(first.started);
      dualdecode_jpeg(&s.pb);
    }
    for (uint32_t r = 0; r < s.claims.size(); ++r) {
      ASSERT_TRUE(s.claims[r] == 0 || s.claims[r] == 1) << "claim " << r;
    }
    ASSERT_EQ(std::memcmp(out.data(), want.bytes.data(), out.size()), 0) << "run " << run;
  }
}

TEST_P(DualShare, OneDecoderAloneWritesThePlainDecode) {
  const ShareCase& c = GetParam();
  const Bytes jpeg = make(c.width, c.height, c.options);
  const uint32_t w = (c.width + c.divisor - 1) / c.divisor, h = (c.height + c.divisor - 1) / c.divisor;
  const Decoded want = decodeJpegAs(jpeg, c.format, w, h);
  GuardedBuffer out(static_cast<size_t>(outputBytes(c.format, w, h)), 0xA5);
  Shared s(jpeg, c, out.data(), w, h);
  ASSERT_TRUE(s.ready());
  dualdecode_jpeg(&s.pa);
  EXPECT_EQ(std::memcmp(out.data(), want.bytes.data(), out.size()), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, DualShare, ::testing::ValuesIn(kShareCases),
                         [](const auto& info) { return std::string(info.param.name); });

std::atomic<int> gRowsStarted{0};
int countRows(ZirkDecInfo*, int) {
  ++gRowsStarted;
  return 1;
}

// The hand-over alone, on one thread: one decoder decodes the first half and publishes where it
// stands; the other passes over its first row, finds the next claimed, jumps to the published
// state and decodes the rest from there, which comes out as the plain decode's rows.
TEST(DualShareHandOver, JumpsToThePublishedState) {
  const ShareCase& c = kShareCases[0];
  const Bytes jpeg = make(c.width, c.height, c.options);
  const Decoded want = decodeJpegAs(jpeg, c.format, c.width, c.height);
  GuardedBuffer out(static_cast<size_t>(outputBytes(c.format, c.width, c.height)), 0xA5);
  Shared s(jpeg, c, out.data(), c.width, c.height);
  ASSERT_TRUE(s.ready());
  ZirkjJpegInfo* a = s.a.info();
  const uint32_t rows = a->imcuRows, t = a->mcuHeightPx;
  s.pa.claimCount = rows / 2 * t;
  dualdecode_jpeg(&s.pa);
  const uint32_t done = static_cast<uint32_t>(s.parent->threadShare.rowsDone), written = a->outputRowsDone;
  ASSERT_GT(done, 1u);
  ASSERT_LT(done, rows);
  gRowsStarted = 0;
  s.b.info()->checkFn = countRows;
  dualdecode_jpeg(&s.pb);
  EXPECT_EQ(s.b.info()->outputRowsDone, s.b.info()->decodedRows);
  // Its first row, then only the rows after the published ones.
  EXPECT_EQ(gRowsStarted.load(), static_cast<int>(1 + rows - done));
  const size_t stride = size_t{static_cast<uint32_t>(c.width)} * 4;
  const size_t from = size_t{done} * t;
  EXPECT_EQ(std::memcmp(out.data() + from * stride, want.bytes.data() + from * stride, out.size() - from * stride), 0);
  // The first decoder's rows up to where it stopped (the rows its last pass held back were never
  // written: it stopped there).
  EXPECT_EQ(std::memcmp(out.data(), want.bytes.data(), size_t{written} * stride), 0);
}

// A cancel word set on the parent stops both decoders before a row; a claim array too short for
// the image ends them at its end; a multi-plane format is refused.
TEST(DualShareStops, CancelShortClaimsAndPlanes) {
  const ShareCase c = kShareCases[0];
  const Bytes jpeg = make(c.width, c.height, c.options);
  {
    GuardedBuffer out(static_cast<size_t>(outputBytes(c.format, c.width, c.height)), 0xA5);
    Shared s(jpeg, c, out.data(), c.width, c.height);
    ASSERT_TRUE(s.ready());
    s.parent->cancel.store(6);
    {
      Thread first(dualdecode_jpeg, &s.pa);
      dualdecode_jpeg(&s.pb);
    }
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out.data()[i], 0xA5);
  }
  {
    GuardedBuffer out(static_cast<size_t>(outputBytes(c.format, c.width, c.height)), 0xA5);
    Shared s(jpeg, c, out.data(), c.width, c.height);
    ASSERT_TRUE(s.ready());
    s.pa.claimCount = s.pb.claimCount = 40;  // the first rows only
    {
      Thread first(dualdecode_jpeg, &s.pa);
      dualdecode_jpeg(&s.pb);
    }
    EXPECT_LE(s.a.info()->outputRowsDone, 40 + s.a.info()->mcuHeightPx);
    EXPECT_LE(s.b.info()->outputRowsDone, 40 + s.b.info()->mcuHeightPx);
  }
  {
    ShareCase planar = c;
    planar.format = ZIRK_FMT_YUV420;
    GuardedBuffer out(static_cast<size_t>(outputBytes(planar.format, c.width, c.height)), 0xA5);
    Shared s(jpeg, planar, out.data(), c.width, c.height);
    ASSERT_TRUE(s.ready());
    dualdecode_jpeg(&s.pa);
    EXPECT_EQ(s.a.info()->outputRowsDone, 0);
  }
}

}  // namespace
}  // namespace dztest
