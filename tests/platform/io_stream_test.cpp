#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirk_error.h"
#include "dorvazirk_io.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"

namespace {

// Ten distinct bytes every stream kind serves; a file for a caller's FILE* wraps them in a
// prefix and a tail so that offsets relative to the start differ from absolute ones.
const std::vector<uint8_t> kContent = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9};
const std::vector<uint8_t> kPrefix = {0x50, 0x51, 0x52, 0x53, 0x54};
const std::vector<uint8_t> kTail = {0x70, 0x71, 0x72};

std::vector<uint8_t> wrapped() {
  std::vector<uint8_t> bytes = kPrefix;
  bytes.insert(bytes.end(), kContent.begin(), kContent.end());
  bytes.insert(bytes.end(), kTail.begin(), kTail.end());
  return bytes;
}

// A caller's source behind the read/skip/rewind callbacks; reads deliver at most `chunk` bytes.
struct CallbackSource {
  std::vector<uint8_t> data = kContent;
  size_t at = 0;
  uint32_t chunk = UINT32_MAX;
  int reads = 0, skips = 0, rewinds = 0;

  static uint32_t read(void* user, void* buffer, uint32_t count) {
    auto* self = static_cast<CallbackSource*>(user);
    ++self->reads;
    const uint32_t n = std::min({count, self->chunk, static_cast<uint32_t>(self->data.size() - self->at)});
    std::memcpy(buffer, self->data.data() + self->at, n);
    self->at += n;
    return n;
  }
  static int32_t skip(void* user, int32_t zero, int32_t count) {
    auto* self = static_cast<CallbackSource*>(user);
    EXPECT_EQ(zero, 0);
    ++self->skips;
    const int64_t target = std::clamp<int64_t>(static_cast<int64_t>(self->at) + count, 0, self->data.size());
    const auto moved = static_cast<int32_t>(target - static_cast<int64_t>(self->at));
    self->at = static_cast<size_t>(target);
    return moved;
  }
  static int32_t rewind(void* user, int32_t zero, int32_t zero2) {
    auto* self = static_cast<CallbackSource*>(user);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(zero2, 0);
    ++self->rewinds;
    self->at = 0;
    return 0;
  }
};

// One opened stream with whatever backs it; `view` is what stream position p reads as byte p.
struct Opened {
  ZirkIoStream* stream = nullptr;
  std::vector<uint8_t> view = kContent;
  std::unique_ptr<dztest::GuardedBuffer> memory;
  void* owned = nullptr;
  FILE* file = nullptr;
  CallbackSource callbacks;

  ~Opened() {
    if (stream) {
      EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
    }
    if (file) fclose(file);
    DORVAZIRK_OsFree(owned);
  }
};

std::string writeWrapped(const char* name) {
  const std::string path = dztest::tempPath(name);
  dztest::writeFile(path, wrapped());
  return path;
}

void openMemory(Opened& o) {
  o.memory = std::make_unique<dztest::GuardedBuffer>(kContent.data(), kContent.size());
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, o.memory->data(), 10);
}

void openOwnedMemory(Opened& o) {
  o.owned = DORVAZIRK_OsMalloc(kContent.size());
  std::memcpy(o.owned, kContent.data(), kContent.size());
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_OWNED_MEMORY, o.owned, 10);
}

void openPath(Opened& o) {
  const std::string path = dztest::tempPath("content.bin");
  dztest::writeFile(path, kContent);
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0);
}

// The caller's FILE* stands at the content; the stream covers exactly the content.
void openStdioWindow(Opened& o) {
  o.file = std::fopen(writeWrapped("window.bin").c_str(), "rb");
  ASSERT_NE(o.file, nullptr);
  ASSERT_EQ(std::fseek(o.file, 5, SEEK_SET), 0);
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_STDIO, o.file, 10);
}

// At the file's first byte with a size shorter than the file: the end is still start + size.
void openStdioHead(Opened& o) {
  const std::string path = dztest::tempPath("head.bin");
  std::vector<uint8_t> bytes = kContent;
  bytes.insert(bytes.end(), kTail.begin(), kTail.end());
  dztest::writeFile(path, bytes);
  o.file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(o.file, nullptr);
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_STDIO, o.file, 10);
}

// Without a size the caller's FILE* is rewound and the stream is the whole file.
void openStdioWhole(Opened& o) {
  o.file = std::fopen(writeWrapped("whole.bin").c_str(), "rb");
  ASSERT_NE(o.file, nullptr);
  ASSERT_EQ(std::fseek(o.file, 5, SEEK_SET), 0);
  o.stream = DORVAZIRK_Open_IO(ZIRK_IO_STDIO, o.file, 0);
  o.view = wrapped();
}

void openCallbacks(Opened& o) {
  o.stream = DORVAZIRK_Open_Stream(&o.callbacks, CallbackSource::read, CallbackSource::skip,
                                   CallbackSource::rewind, 10);
}

void openCallbacksNoRewind(Opened& o) {
  o.stream = DORVAZIRK_Open_Stream(&o.callbacks, CallbackSource::read, CallbackSource::skip, nullptr, 10);
}

void openCallbacksShort(Opened& o) {
  o.callbacks.chunk = 4;
  openCallbacks(o);
}

// One operation and what it must give: a read of `arg` bytes delivering `result` bytes that
// match view[from...], or a seek(arg, whence) returning `result`; then the stream's position.
struct Step {
  enum Op { kRead, kRead2, kSeek } op;
  int64_t arg;
  int32_t whence;
  int64_t result;
  int64_t position;
  int64_t from = 0;
};

Step read(uint32_t count, uint32_t got, int64_t position, int64_t from) {
  return {Step::kRead, count, 0, got, position, from};
}
Step read2(uint32_t count, uint32_t got, int64_t position, int64_t from) {
  return {Step::kRead2, count, 0, got, position, from};
}
Step seek(int32_t offset, int32_t whence, int32_t result, int64_t position) {
  return {Step::kSeek, offset, whence, result, position};
}

struct StreamCase {
  const char* name;
  std::function<void(Opened&)> open;
  std::vector<Step> steps;
};

// Memory streams: reads stop at the size, seeks clamp to it.
const std::vector<Step> kMemorySteps = {
    read(3, 3, 3, 0),
    seek(8, 0, 8, 8),
    read(5, 2, 10, 8),           // only the two bytes left
    read(1, 0, 10, 0),
    seek(3, 0, 3, 3),
    seek(-1, 1, 2, 2),
    read(1, 1, 3, 2),
    seek(-20, 1, 10, 10),        // before the first byte: the end
    seek(2, 0, 2, 2),
    seek(8, 1, 10, 10),          // exactly the end
    seek(11, 0, 10, 10),         // past the end: the end
    seek(-1, 0, -1, 10),
    seek(0, 2, 10, 10),
    seek(1, 2, -1, 10),
    seek(-4, 2, 6, 6),
    seek(-11, 2, -1, 6),
    seek(5, 7, 6, 6),            // unknown whence: nothing moves
    read(UINT32_MAX, 4, 10, 6),  // a count that would wrap position + count
    seek(4, 0, 4, 4),
    read(UINT32_MAX - 3, 6, 10, 4),
    seek(1, 0, 1, 1),
    read2(4, 4, 5, 1),
    read2(UINT32_MAX, 5, 10, 5),
    read2(1, 0, 10, 0),
};

// Files (a path, or a caller's FILE* given a size) seek through stdio; failures are -1.
const std::vector<Step> kFileSteps = {
    read(3, 3, 3, 0),
    seek(8, 0, 8, 8),
    read(2, 2, 10, 8),
    seek(-2, 1, 8, 8),
    read(1, 1, 9, 8),
    seek(0, 2, 10, 10),
    seek(-4, 2, 6, 6),
    read(2, 2, 8, 6),
    read2(2, 2, 10, 8),
    seek(0, 0, 0, 0),
    read(4, 4, 4, 0),
    seek(-1, 0, -1, -1),
    seek(3, 0, 3, 3),
    seek(-20, 1, -1, -1),
    seek(7, 0, 7, 7),
    seek(1, 9, -1, -1),          // unknown whence fails like any bad seek
    seek(1, 0, 1, 1),
    read(2, 2, 3, 1),
};

// A path stream also reads to the file's real end.
std::vector<Step> pathSteps() {
  std::vector<Step> steps = kFileSteps;
  steps.push_back(seek(8, 0, 8, 8));
  steps.push_back(read(16, 2, 10, 8));
  steps.push_back(read(16, 0, 10, 0));
  return steps;
}

// A caller's FILE* without a size: the whole file, positions absolute from its first byte.
const std::vector<Step> kStdioWholeSteps = {
    read(3, 3, 3, 0),
    seek(0, 2, 18, 18),
    read(4, 0, 18, 0),
    seek(-3, 2, 15, 15),
    read(4, 3, 18, 15),
    seek(5, 0, 5, 5),
    read(2, 2, 7, 5),
    seek(-10, 1, -1, -1),
};

// Callbacks with a rewind function: whence 0 rewinds and skips, whence 2 skips to size + offset.
const std::vector<Step> kCallbackSteps = {
    read(3, 3, 3, 0),
    seek(8, 0, 8, 8),
    read(5, 2, 10, 8),
    read(1, 0, 10, 0),
    seek(0, 0, 0, 0),
    read(2, 2, 2, 0),
    seek(-1, 0, -1, 2),
    seek(4, 1, 6, 6),
    read(2, 2, 8, 6),
    seek(-5, 2, 5, 5),
    read(2, 2, 7, 5),
    seek(1, 2, -1, 7),
    seek(3, 9, 7, 7),
    read2(3, 3, 10, 7),
};

// Without a rewind function a seek from the start returns 0 and changes nothing.
const std::vector<Step> kCallbackNoRewindSteps = {
    read(3, 3, 3, 0),
    seek(0, 0, 0, 3),
    seek(-1, 0, 0, 3),
    read(2, 2, 5, 3),
    seek(2, 1, 7, 7),
    read(1, 1, 8, 7),
    seek(-2, 2, 8, 8),
    read(5, 2, 10, 8),
};

// Short reads deliver what the callback gives; skipping counts the offset asked for.
const std::vector<Step> kCallbackShortSteps = {
    read(10, 4, 4, 0),
    read(10, 4, 8, 4),
    read(10, 2, 10, 8),
    read(10, 0, 10, 0),
    seek(2, 0, 2, 2),
    read2(10, 4, 6, 2),
    seek(6, 1, 12, 12),          // skip moved 4, the position still grows by 6
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class StreamRules : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamRules, ReadsAndSeeksFollowTheKindsRules) {
  Opened o;
  GetParam().open(o);
  ASSERT_NE(o.stream, nullptr);
  EXPECT_EQ(o.stream->position, 0u);
  EXPECT_EQ(o.stream->windowSize, 16384u);
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++));
    if (step.op == Step::kSeek) {
      EXPECT_EQ(DORVAZIRK_Seek_IO(o.stream, static_cast<int32_t>(step.arg), step.whence), step.result);
    } else {
      // The buffer holds the count asked for, or for a huge count only what can be delivered:
      // a guard page right after it catches any copy past that.
      const int64_t room = step.arg > 4096 ? step.result : step.arg;
      dztest::GuardedBuffer out(static_cast<size_t>(std::max<int64_t>(room, 1)), 0xEE);
      uint8_t* at = out.data();
      const auto count = static_cast<uint32_t>(step.arg);
      const uint32_t got = step.op == Step::kRead ? DORVAZIRK_Read_IO(o.stream, out.data(), count)
                                                  : DORVAZIRK_Read_IO2(o.stream, &at, count);
      ASSERT_EQ(got, static_cast<uint32_t>(step.result));
      if (got > 0) {
        const auto first = o.view.begin() + step.from;
        EXPECT_EQ(std::vector<uint8_t>(at, at + got), std::vector<uint8_t>(first, first + got));
      } else {
        EXPECT_EQ(at, out.data());  // nothing delivered: the caller's pointer is left alone
      }
    }
    EXPECT_EQ(o.stream->position, static_cast<uint32_t>(step.position));
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllKinds, StreamRules,
    testing::Values(StreamCase{"Memory", openMemory, kMemorySteps},
                    StreamCase{"OwnedMemory", openOwnedMemory, kMemorySteps},
                    StreamCase{"Path", openPath, pathSteps()},
                    StreamCase{"StdioAtOffsetWithSize", openStdioWindow, kFileSteps},
                    StreamCase{"StdioAtStartWithSize", openStdioHead, kFileSteps},
                    StreamCase{"StdioWithoutSize", openStdioWhole, kStdioWholeSteps},
                    StreamCase{"Callbacks", openCallbacks, kCallbackSteps},
                    StreamCase{"CallbacksWithoutRewind", openCallbacksNoRewind, kCallbackNoRewindSteps},
                    StreamCase{"CallbacksShortReads", openCallbacksShort, kCallbackShortSteps}),
    [](const testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(StreamOpen, KindsAndSizesThatAreRefused) {
  uint8_t byte = 0;
  const std::string missing = dztest::tempPath("no_such_file.bin");
  struct Case {
    int32_t kind;
    void* source;
    uint32_t size;
    int32_t error;
  };
  for (const Case& c : {Case{ZIRK_IO_FILE_PATH, const_cast<char*>(missing.c_str()), 0, ZIRK_ERR_OPEN},
                        Case{ZIRK_IO_FILE_PATH, nullptr, 0, ZIRK_ERR_OPEN},
                        Case{ZIRK_IO_STDIO, nullptr, 10, ZIRK_ERR_OPEN},
                        Case{ZIRK_IO_MEMORY, &byte, 0, ZIRK_ERR_EMPTY_MEMORY},
                        Case{ZIRK_IO_OWNED_MEMORY, &byte, 0, ZIRK_ERR_EMPTY_MEMORY},
                        Case{3, &byte, 1, ZIRK_ERR_STREAM_KIND},
                        Case{6, &byte, 1, ZIRK_ERR_STREAM_KIND},
                        Case{-1, &byte, 1, ZIRK_ERR_STREAM_KIND}}) {
    SCOPED_TRACE("kind " + std::to_string(c.kind));
    zirkSetError(0);
    EXPECT_EQ(DORVAZIRK_Open_IO(c.kind, c.source, c.size), nullptr);
    EXPECT_EQ(zirkLastError(), c.error);
  }
}

TEST(StreamOpen, SuccessLeavesTheLastErrorAlone) {
  uint8_t bytes[4] = {};
  zirkSetError(77);
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes, 4);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(zirkLastError(), 77);
  EXPECT_EQ(stream->source, bytes);
  EXPECT_EQ(stream->size, 4u);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

TEST(StreamOpen, APathIsMeasuredAndCopied) {
  const std::string path = writeWrapped("measured.bin");
  std::string caller = path;
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, caller.data(), 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->size, 18u);
  EXPECT_EQ(stream->position, 0u);
  ASSERT_NE(stream->pathCopy, nullptr);
  EXPECT_NE(stream->pathCopy, caller.data());
  // The source is the stream's own copy: the caller may release its characters at once.
  EXPECT_EQ(stream->source, stream->pathCopy);
  std::string gone = caller;
  ZirkIoStream* other = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, gone.data(), 0);
  ASSERT_NE(other, nullptr);
  std::fill(gone.begin(), gone.end(), 'x');
  EXPECT_STREQ(static_cast<const char*>(other->source), path.c_str());
  EXPECT_EQ(DORVAZIRK_Close_IO(other), 1);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);

  // A size given is taken as it is.
  stream = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, caller.data(), 7);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->size, 7u);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

TEST(StreamOpen, ACallersFileKeepsItsPlaceOnlyWithASize) {
  FILE* file = std::fopen(writeWrapped("place.bin").c_str(), "rb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fseek(file, 5, SEEK_SET), 0);
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_STDIO, file, 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->startPosition, 5u);
  EXPECT_EQ(stream->size, 10u);
  EXPECT_EQ(std::ftell(file), 5);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);

  stream = DORVAZIRK_Open_IO(ZIRK_IO_STDIO, file, 0);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->startPosition, 5u);
  EXPECT_EQ(stream->size, 0u);
  EXPECT_EQ(std::ftell(file), 0);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);

  // Closing the stream left the caller's FILE* open and usable.
  EXPECT_EQ(std::fgetc(file), 0x50);
  EXPECT_EQ(std::fclose(file), 0);
}

TEST(StreamOpen, CallbackStreamsKeepWhatTheyAreGiven) {
  CallbackSource source;
  ZirkIoStream* stream = DORVAZIRK_Open_Stream(&source, CallbackSource::read, CallbackSource::skip,
                                               CallbackSource::rewind, 1234);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->kind, ZIRK_IO_CALLBACKS);
  EXPECT_EQ(stream->source, &source);
  EXPECT_EQ(stream->size, 1234u);
  EXPECT_EQ(stream->readFn, &CallbackSource::read);
  EXPECT_EQ(stream->skipFn, &CallbackSource::skip);
  EXPECT_EQ(stream->rewindFn, &CallbackSource::rewind);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
  EXPECT_EQ(source.reads + source.skips + source.rewinds, 0);
}

TEST(StreamCallbacks, SeeksCallOnlyWhatTheyNeed) {
  CallbackSource source;
  ZirkIoStream* stream = DORVAZIRK_Open_Stream(&source, CallbackSource::read, CallbackSource::skip,
                                               CallbackSource::rewind, 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, 0, 0), 0);  // rewinds, skips nothing
  EXPECT_EQ(source.rewinds, 1);
  EXPECT_EQ(source.skips, 0);
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, -1, 0), -1);  // refused before any call
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, 1, 2), -1);
  EXPECT_EQ(source.rewinds + source.skips, 1);
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, -3, 2), 7);  // one skip of 7 from position 0
  EXPECT_EQ(source.skips, 1);
  EXPECT_EQ(source.at, 7u);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);

  CallbackSource plain;
  stream = DORVAZIRK_Open_Stream(&plain, CallbackSource::read, CallbackSource::skip, nullptr, 10);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, 4, 0), 0);
  EXPECT_EQ(plain.skips + plain.reads, 0);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

// A read callback answering more than was asked (an error code such as -1) delivers nothing,
// so no consumer indexes past its buffer.
TEST(StreamCallbacks, AnOversizedAnswerDeliversNothing) {
  auto liar = [](void*, void*, uint32_t) -> uint32_t { return UINT32_MAX; };
  ZirkIoStream* stream = DORVAZIRK_Open_Stream(nullptr, liar, CallbackSource::skip, nullptr, 10);
  ASSERT_NE(stream, nullptr);
  uint8_t buffer[4];
  EXPECT_EQ(DORVAZIRK_Read_IO(stream, buffer, sizeof buffer), 0u);
  EXPECT_EQ(stream->position, 0u);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

TEST(StreamRead2, MemoryHandsOutPointersIntoTheSource) {
  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes, 6);
  ASSERT_NE(stream, nullptr);
  uint8_t* at = nullptr;
  EXPECT_EQ(DORVAZIRK_Read_IO2(stream, &at, 4), 4u);
  EXPECT_EQ(at, bytes);
  EXPECT_EQ(DORVAZIRK_Read_IO2(stream, &at, 4), 2u);
  EXPECT_EQ(at, bytes + 4);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

TEST(StreamKinds, AnUnknownKindReadsAndSeeksNothing) {
  uint8_t bytes[4] = {1, 2, 3, 4};
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes, 4);
  ASSERT_NE(stream, nullptr);
  stream->kind = 3;
  zirkSetError(55);
  uint8_t out[4] = {};
  uint8_t* at = out;
  EXPECT_EQ(DORVAZIRK_Read_IO(stream, out, 4), UINT32_MAX);
  EXPECT_EQ(DORVAZIRK_Read_IO2(stream, &at, 4), UINT32_MAX);
  EXPECT_EQ(DORVAZIRK_Seek_IO(stream, 0, 0), -1);
  EXPECT_EQ(zirkLastError(), 55);
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 0);  // refuses, frees nothing
  stream->kind = ZIRK_IO_MEMORY;
  EXPECT_EQ(DORVAZIRK_Close_IO(stream), 1);
}

}  // namespace
