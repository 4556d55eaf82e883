// Decoder contexts: creation over every stream kind, configuration, release of everything a
// context owns, child links, the progress check and the last-error word.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorvazirk_context.h"
#include "support/alloc_failure.h"
#include "support/fixtures.h"
#include "support/stream_kinds.h"

namespace {

using dztest::StreamKind;

std::string sampleFile() {
  const std::string path = dztest::tempPath("sample.bin");
  dztest::writeFile(path, std::vector<uint8_t>(1000, 0x5A));
  return path;
}

void* allocation(size_t size) { return DORVAZIRK_OsMalloc(size); }

// Attaches one of everything the context frees when destroyed (the leak check sees the rest).
void attachEverything(ZirkDecInfo* c) {
  c->extraRecord = static_cast<void**>(std::calloc(ZIRK_EXTRA_RECORD_BUFFER + 1, sizeof(void*)));
  c->extraRecord[ZIRK_EXTRA_RECORD_BUFFER] = allocation(64);
  c->progressListener = static_cast<ZirkProgressListener*>(std::calloc(1, sizeof(ZirkProgressListener)));
  c->ownedBufferA = allocation(16);
  c->ownedBufferB = allocation(16);
  c->gifColorTable = static_cast<uint8_t*>(allocation(1024));
  c->midPoints[0] = allocation(8);
  c->midPoints[1] = allocation(8);
  c->midPointCount = 2;
  c->regionJobs = static_cast<ZirkjRegionJob*>(allocation(32));
  c->regionMap = static_cast<int32_t*>(allocation(sizeof(int32_t)));
}

TEST(DecoderContext, CreateConfigureDestroyOverEveryStreamKind) {
  const std::string path = sampleFile();
  for (StreamKind kind : dztest::kAllStreamKinds) {
    SCOPED_TRACE(dztest::streamKindName(kind));
    dztest::ContextOver over(kind, path, 8, 0x1234);
    ZirkDecInfo* c = over.release();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE);
    EXPECT_EQ(c->outputFormat, 8);
    EXPECT_EQ(c->options, 0x1234u);
    EXPECT_EQ(c->savedOptions, 0x1234u);
    EXPECT_EQ(c->checkFn, &DORVAZIRK_CheckFn);
    EXPECT_EQ(c->parent, nullptr);
    EXPECT_EQ(c->childrenAttached, 0);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->cancel.load(), 0);

    EXPECT_EQ(DORVAZIRK_SetDecOption(c, 0x20003), 1);
    EXPECT_EQ(c->options, 0x20003u);
    EXPECT_EQ(c->savedOptions, 0x20003u);
    for (auto [asked, stored] : {std::pair{-3, 0}, {0, 0}, {2, 2}, {4, 4}, {9, 4}, {INT32_MIN, 0}}) {
      EXPECT_EQ(DORVAZIRK_SetDecMode(c, asked), 1);
      EXPECT_EQ(c->decodeMode, stored) << asked;
    }
    attachEverything(c);
    EXPECT_EQ(DORVAZIRK_DestroyJpegInfo(c), 1);  // nothing kept
    EXPECT_EQ(DORVAZIRK_DestroyDecInfo(c), 1);
  }
}

TEST(DecoderContext, OwnedMemoryStreamIsFreedWithTheRegionMapSet) {
  std::vector<uint8_t> bytes(64, 1);
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), 64, 0, 0);
  ASSERT_NE(c, nullptr);
  // As the JPEG reader does for a progressive frame over callbacks: the input moves into
  // library memory, which the context then owns.
  auto* owned = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(4096));
  DORVAZIRK_Close_IO(c->stream);
  c->stream = DORVAZIRK_Open_IO(ZIRK_IO_OWNED_MEMORY, owned, 4096);
  ASSERT_NE(c->stream, nullptr);
  c->regionMap = static_cast<int32_t*>(DORVAZIRK_OsMalloc(sizeof(int32_t)));
  *c->regionMap = 1;
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(c), 1);  // the leak check fails if the buffer stays
}

struct Family {
  ZirkDecInfo* parent;
  ZirkDecInfo* child;
};

Family makeFamily(std::vector<uint8_t>& bytes, int32_t slot) {
  Family f{DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0),
           DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0)};
  f.child->parent = f.parent;
  f.child->isChild = 1;
  f.child->ownSlot = slot;
  f.parent->children[slot] = f.child;
  f.parent->childrenAttached = slot + 1;
  return f;
}

TEST(DecoderContext, ChildAndParentLinksAreClearedEitherWay) {
  std::vector<uint8_t> bytes(32, 0);
  Family f = makeFamily(bytes, 3);
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(f.child), 1);
  EXPECT_EQ(f.parent->children[3], nullptr);
  EXPECT_EQ(f.parent->childrenAttached, 4);  // only grows
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(f.parent), 1);

  // Parent first: the child loses its link and later touches nothing of the parent's.
  f = makeFamily(bytes, 255);
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(f.parent), 1);
  EXPECT_EQ(f.child->parent, nullptr);
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(f.child), 1);
}

TEST(DecoderContext, DestroyInputBufferFreesOnlyHandedOverMemory) {
  const std::string path = sampleFile();
  ZirkDecInfo* file = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, 0, 0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DORVAZIRK_DestroyInputBuffer(&file), 0);
  DORVAZIRK_DestroyDecInfo(file);

  auto* copy = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(100));
  std::memset(copy, 0, 100);
  ZirkDecInfo* memory = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, copy, 100, 0, 0);
  ASSERT_NE(memory, nullptr);
  EXPECT_EQ(DORVAZIRK_DestroyInputBuffer(&memory), 1);
  EXPECT_EQ(memory->stream->source, nullptr);
  EXPECT_EQ(DORVAZIRK_DestroyInputBuffer(&memory), 0);  // already given back
  DORVAZIRK_DestroyDecInfo(memory);

  ZirkDecInfo* none = nullptr;
  EXPECT_EQ(DORVAZIRK_DestroyInputBuffer(&none), 0);
  EXPECT_EQ(DORVAZIRK_DestroyInputBuffer(nullptr), 0);
}

// Each failure leaves its own last-error value, and nothing stays allocated.
TEST(DecoderContext, FailuresLeaveTheirErrorValue) {
  uint8_t byte = 0;
  struct Case {
    int32_t kind;
    void* source;
    uint32_t size;
    int32_t error;
  };
  const Case cases[] = {
      {ZIRK_IO_MEMORY, &byte, 0, ZIRK_ERR_EMPTY_MEMORY},
      {ZIRK_IO_OWNED_MEMORY, &byte, 0, ZIRK_ERR_EMPTY_MEMORY},
      {3, &byte, 1, ZIRK_ERR_STREAM_KIND},
      {ZIRK_IO_CALLBACKS, &byte, 1, ZIRK_ERR_STREAM_KIND},  // callbacks come through their own call
      {77, &byte, 1, ZIRK_ERR_STREAM_KIND},
      {ZIRK_IO_FILE_PATH, const_cast<char*>("/nonexistent/input.jpg"), 0, ZIRK_ERR_OPEN},
      {ZIRK_IO_STDIO, nullptr, 0, ZIRK_ERR_OPEN},
  };
  for (const Case& c : cases) {
    gDORVAZIRK_Error = 99;
    EXPECT_EQ(DORVAZIRK_CreateDecInfo(c.kind, c.source, c.size, 0, 0), nullptr) << c.kind;
    EXPECT_EQ(gDORVAZIRK_Error.load(), c.error) << c.kind;
  }

  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(nullptr), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  EXPECT_EQ(DORVAZIRK_DestroyJpegInfo(nullptr), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  EXPECT_EQ(DORVAZIRK_SetDecOption(nullptr, 1), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  EXPECT_EQ(DORVAZIRK_SetDecMode(nullptr, 1), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
}

TEST(DecoderContext, OutOfMemoryIsError4) {
  const std::string path = sampleFile();
  uint8_t bytes[8] = {};
  for (int nth = 1; nth <= 3; ++nth) {  // the context, the stream, the path copy
    SCOPED_TRACE(nth);
    {
      dztest::FailingAllocation failing(nth);
      EXPECT_EQ(DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, 0, 0), nullptr);
    }
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NO_MEMORY);
  }
  for (int nth = 1; nth <= 2; ++nth) {  // the context, the stream
    SCOPED_TRACE(nth);
    {
      dztest::FailingAllocation failing(nth);
      EXPECT_EQ(DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes, 8, 0, 0), nullptr);
    }
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NO_MEMORY);
    {
      dztest::FailingAllocation failing(nth);
      EXPECT_EQ(DORVAZIRK_CreateDecInfoWithStream(nullptr, 8, dztest::callbackRead, dztest::callbackSkip,
                                                  dztest::callbackRewind, 0, 0),
                nullptr);
    }
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NO_MEMORY);
  }
}

struct ListenerLog {
  std::vector<int> percents;
  int answer = 1;
};

int listen(void* user, int percent) {
  auto* log = static_cast<ListenerLog*>(user);
  log->percents.push_back(percent);
  return log->answer;
}

// The counter is process-wide: each test program runs this case in a process of its own, and the
// case starts from wherever the counter stands.
TEST(ProgressCheck, ListenerOnTheFourthCallThenEveryThird) {
  uint8_t bytes[4] = {};
  ZirkDecInfo* quiet = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes, 4, 0, 0);
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes, 4, 0, 0);
  ASSERT_NE(c, nullptr);
  gDORVAZIRK_CheckCount = 0;  // as at load
  // Without a listener the counter is never touched.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(DORVAZIRK_CheckFn(quiet, i), 1);
  EXPECT_EQ(gDORVAZIRK_CheckCount.load(), 0u);

  ListenerLog log;
  c->progressListener = static_cast<ZirkProgressListener*>(std::malloc(sizeof(ZirkProgressListener)));
  c->progressListener->user = &log;
  c->progressListener->fn = listen;
  c->outputHeight = 200;
  std::vector<int> calledOn;
  for (int call = 1; call <= 13; ++call) {
    const size_t before = log.percents.size();
    EXPECT_EQ(DORVAZIRK_CheckFn(c, 50), 1);
    if (log.percents.size() > before) calledOn.push_back(call);
  }
  EXPECT_EQ(calledOn, (std::vector<int>{4, 7, 10, 13}));
  EXPECT_EQ(log.percents.front(), 25);

  // A listener that says stop makes the check say stop, and leaves the counter where it was.
  log.answer = 0;
  EXPECT_EQ(DORVAZIRK_CheckFn(c, 10), 1);
  EXPECT_EQ(DORVAZIRK_CheckFn(c, 10), 1);
  EXPECT_EQ(DORVAZIRK_CheckFn(c, 10), 0);
  EXPECT_EQ(gDORVAZIRK_CheckCount.load(), 3u);
  EXPECT_EQ(DORVAZIRK_CheckFn(c, 10), 0);

  // A height of 0 reports 0 percent.
  log.answer = 1;
  log.percents.clear();
  c->outputHeight = 0;
  EXPECT_EQ(DORVAZIRK_CheckFn(c, 77), 1);
  EXPECT_EQ(log.percents, std::vector<int>{0});

  // A listener record without a function still counts, and never stops.
  c->progressListener->fn = nullptr;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(DORVAZIRK_CheckFn(c, 1), 1);

  EXPECT_EQ(DORVAZIRK_ZoomCheckFn(nullptr, -5), 1);
  EXPECT_EQ(DORVAZIRK_ZoomCheckFn(c, 1 << 30), 1);
  DORVAZIRK_DestroyDecInfo(c);
  DORVAZIRK_DestroyDecInfo(quiet);
}

}  // namespace
