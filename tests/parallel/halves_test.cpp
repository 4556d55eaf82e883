// The two halves' hand-over, driven one half at a time on the test thread so that each road is
// taken for certain: the first half taking the second over, and the second half jumping to the
// reader state the first half published near the middle.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "dorvazirkj_region.h"
#include "dorvazirkj_thread_param.h"
#include "support/big_jpeg.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/log_capture.h"
#include "support/stream_kinds.h"

namespace dztest {
namespace {

// A parent and its two halves, set up as the two-halves scheme sets them up.
struct Halves {
  Halves(StreamKind kind, const std::string& path, uint32_t w, uint32_t h, int32_t sample)
      : over(kind, path, ZIRK_FMT_RGBA, 1), width(w), height(h) {
    ZirkDecInfo* p = over.get();
    ZirkImageInfo info{};
    DORVAZIRK_JpgParser(p, &info);
    p->regionWidth = static_cast<int32_t>(w);
    p->regionHeight = static_cast<int32_t>(h);
    split = static_cast<uint32_t>(static_cast<float>(h) * 0.6f) / 16u * 16u;
    top = ZIRKJ_CreateTemporaryDecInfo(p, 0, 0, static_cast<int32_t>(w), static_cast<int32_t>(split), sample);
    bottom = ZIRKJ_CreateTemporaryDecInfo(p, 0, static_cast<int32_t>(split), static_cast<int32_t>(w),
                                          static_cast<int32_t>(h - split), sample);
    for (ZirkDecInfo* c : {top, bottom}) {
      c->bandChild = 1;
      c->outputWidth = static_cast<int32_t>(w);
      c->outputHeight = static_cast<int32_t>(h);
    }
    top->threadRole = 1;
    bottom->threadRole = 2;
    top->partner = bottom;
    bottom->partner = top;
  }
  ~Halves() {
    DORVAZIRK_DestroyDecInfo(top);
    DORVAZIRK_DestroyDecInfo(bottom);
  }
  // Decodes one half into a buffer of its own rows (from split for the bottom half).
  std::vector<uint8_t> decode(ZirkDecInfo* half, uint32_t rows, int* ok) {
    GuardedBuffer out(size_t{width} * rows * 4, 0xA5);
    *ok = DORVAZIRK_DecodeJPEG(half, out.data(), width, height);
    return std::vector<uint8_t>(out.data(), out.data() + out.size());
  }

  ContextOver over;
  uint32_t width, height, split = 0;
  ZirkDecInfo* top = nullptr;
  ZirkDecInfo* bottom = nullptr;
};

struct HalvesCase {
  const char* name;
  StreamKind kind;
  BigJpeg image;
  int32_t sample;
};
const HalvesCase kHalvesCases[] = {
    {"memory_full", StreamKind::kMemory, {1600, 1296, Sampling::k420}, 1},
    {"path_full", StreamKind::kPath, {1600, 1296, Sampling::k420}, 1},
    {"memory_444", StreamKind::kMemory, {1283, 1100, Sampling::k444}, 1},
    {"path_eighth", StreamKind::kPath, {8240, 8216, Sampling::k420}, 8},
};

class HandOver : public ::testing::TestWithParam<HalvesCase> {};

TEST_P(HandOver, TakeOverThenAdoption) {
  const HalvesCase& c = GetParam();
  const std::vector<uint8_t> jpeg = makeBigJpeg(c.image);
  const std::string path = tempPath(std::string("halves_") + c.name + ".jpg");
  writeFile(path, jpeg);
  const uint32_t w = scaledSide(c.image.width, c.sample), h = scaledSide(c.image.height, c.sample);
  const std::vector<uint8_t> whole = decodeBig(jpeg, w, h, 0).pixels;
  Halves halves(c.kind, path, w, h, c.sample);
  ASSERT_NE(halves.top, nullptr);
  ASSERT_NE(halves.bottom, nullptr);

  // A second half that began keeps its rows: the first half writes its own alone, into a buffer
  // that faults past them.
  int ok = 0;
  halves.bottom->claimFlag = 2;
  const std::vector<uint8_t> mine = halves.decode(halves.top, halves.split, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(halves.top->regionHeight, static_cast<int32_t>(halves.split));
  EXPECT_TRUE(std::equal(mine.begin(), mine.end(), whole.begin())) << "the first half alone differs";
  halves.bottom->claimFlag = 0;

  // The second half never began: past 60 percent the first half claims its rows and writes the
  // whole picture; the second half then writes nothing.
  const std::vector<uint8_t> all = halves.decode(halves.top, h, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(halves.top->regionHeight, static_cast<int32_t>(h));
  EXPECT_EQ(halves.bottom->claimFlag, 1);
  EXPECT_TRUE(all == whole) << "the first half's take-over differs from the one-thread decode";
  const std::vector<uint8_t> none = halves.decode(halves.bottom, h - halves.split, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(none, std::vector<uint8_t>(none.size(), 0xA5));

  // The reader state published near the middle: a second half that begins now passes over the
  // rows before it undecoded, takes the reader there and decodes its own rows from it.
  const ZirkThreadShare published = halves.over.get()->threadShare;
  EXPECT_GT(published.imcuRow, 0);
  halves.bottom->claimFlag = 0;
  const std::vector<uint8_t> own = halves.decode(halves.bottom, h - halves.split, &ok);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(halves.bottom->claimFlag, 2);
  const size_t from = size_t{w} * halves.split * 4;
  EXPECT_TRUE(std::equal(own.begin(), own.end(), whole.begin() + static_cast<ptrdiff_t>(from)))
      << "the second half decoded from the hand-over differs";
  std::remove(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Parallel, HandOver, ::testing::ValuesIn(kHalvesCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A hand-over point whose window would start before the stream's first byte is taken from the
// first byte: the seek never goes below zero.
TEST(HandOverPoint, EarlyPositionsClampAtTheStart) {
  const std::vector<uint8_t> jpeg = makeBigJpeg({1600, 1296, Sampling::k420});
  const std::string path = tempPath("halves_clamp.jpg");
  writeFile(path, jpeg);
  const uint32_t w = 1600, h = 1296;
  const std::vector<uint8_t> whole = decodeBig(jpeg, w, h, 0).pixels;
  for (StreamKind kind : {StreamKind::kMemory, StreamKind::kPath}) {
    SCOPED_TRACE(streamKindName(kind));
    Halves halves(kind, path, w, h, 1);
    int ok = 0;
    halves.decode(halves.top, h, &ok);
    ZirkThreadShare& share = halves.over.get()->threadShare;
    ASSERT_GT(share.imcuRow, 0);
    // The same point described by a larger window: more bytes left before the same end.
    const uint32_t unread = share.windowPosition - share.bytesLeft;
    ASSERT_LT(unread, share.windowPosition);
    halves.bottom->claimFlag = 0;
    const std::vector<uint8_t> own = halves.decode(halves.bottom, h - halves.split, &ok);
    EXPECT_EQ(ok, 1);
    const size_t from = size_t{w} * halves.split * 4;
    EXPECT_TRUE(std::equal(own.begin(), own.end(), whole.begin() + static_cast<ptrdiff_t>(from)));
    // A point whose bytes left exceed its position cannot be taken: the half fails, it never
    // reads before the stream.
    share.bytesLeft = share.windowPosition + 1;
    halves.bottom->claimFlag = 0;
    halves.decode(halves.bottom, h - halves.split, &ok);
    EXPECT_EQ(ok, 0);
  }
  std::remove(path.c_str());
}

// The coordination calls outside a two-halves decode answer "nothing to do".
TEST(HandOverPoint, OutsideTwoHalves) {
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(nullptr), 201);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(nullptr), 201);
  ZirkjJpegInfo info{};
  EXPECT_EQ(ZIRKJ_CheckOtherThreadStatus(&info), 201);
  EXPECT_EQ(ZIRKJ_LookUpOtherThread(&info), 201);
  for (int32_t v : {0, 7, -3}) EXPECT_EQ(SetMidPoint(v), v);
}

// The argument checks of the argument block and of the thread body, each with its own line.
TEST(ThreadParam, ArgumentChecksLogTheirLines) {
  const std::vector<uint8_t> jpeg = makeBigJpeg({64, 64, Sampling::k420});
  ZirkDecInfo* child = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                               static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_RGBA, 1);
  ASSERT_NE(child, nullptr);
  uint8_t pixels[64 * 64 * 4];
  ZirkjThreadParam param{};
  param.index = 77;
  struct Case {
    const char* line;
    void (*call)(ZirkjThreadParam*, ZirkDecInfo*, uint8_t*);
  };
  const Case cases[] = {
      {"[set_parameter:1674]\n", [](ZirkjThreadParam*, ZirkDecInfo* c, uint8_t* o) { set_parameter(nullptr, c, o, 0, 0, 1, 1, 1, 0); }},
      {"[set_parameter:1680]\n", [](ZirkjThreadParam* p, ZirkDecInfo*, uint8_t* o) { set_parameter(p, nullptr, o, 0, 0, 1, 1, 1, 0); }},
      {"[set_parameter:1686]\n", [](ZirkjThreadParam* p, ZirkDecInfo* c, uint8_t*) { set_parameter(p, c, nullptr, 0, 0, 1, 1, 1, 0); }},
      {"[decode_jpeg:1723]\n", [](ZirkjThreadParam*, ZirkDecInfo*, uint8_t*) { decode_jpeg(nullptr); }},
      {"[decode_jpeg:1729]\n", [](ZirkjThreadParam*, ZirkDecInfo*, uint8_t* o) {
         ZirkjThreadParam q{};
         q.output = o;
         q.sampleSize = 1;
         decode_jpeg(&q);
       }},
      {"[decode_jpeg:1735]\n", [](ZirkjThreadParam*, ZirkDecInfo* c, uint8_t* o) {
         ZirkjThreadParam q{};
         set_parameter(&q, c, o, 0, 0, 64, 64, 0, 0);
         decode_jpeg(&q);
       }},
      {"[decode_jpeg:1741]\n", [](ZirkjThreadParam*, ZirkDecInfo* c, uint8_t*) {
         ZirkjThreadParam q{};
         q.context = c;
         q.sampleSize = 1;
         decode_jpeg(&q);
       }},
      {"[decode_jpeg:1752]\n", [](ZirkjThreadParam*, ZirkDecInfo* c, uint8_t* o) {
         ZirkjThreadParam q{};
         set_parameter(&q, c, o, 0, 0, 64, 64, 1, 0);
         c->outputWidth = 0;
         decode_jpeg(&q);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    LogCapture log;
    k.call(&param, child, pixels);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{{4, "JSTAT", k.line}}));
  }
  EXPECT_EQ(param.index, 77);  // the refused calls filled nothing
  EXPECT_EQ(param.context, nullptr);

  // A filled block names the part twice and its worker.
  set_parameter(&param, child, pixels, 3, 40, 64, 24, 2, 5);
  EXPECT_EQ(param.context, child);
  EXPECT_EQ(param.output, pixels);
  EXPECT_EQ((std::vector<int32_t>{param.x, param.y, param.width, param.rows, param.sampleSize, param.index}),
            (std::vector<int32_t>{3, 40, 64, 24, 2, 5}));
  EXPECT_EQ((std::vector<int32_t>{param.x2, param.y2, param.width2, param.rows2}),
            (std::vector<int32_t>{3, 40, 64, 24}));
  DORVAZIRK_DestroyDecInfo(child);
}

}  // namespace
}  // namespace dztest
