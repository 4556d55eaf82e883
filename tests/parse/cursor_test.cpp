// The stream cursor: when it reads, what its window points at, and the integer helpers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#include "dorvazirk_cursor.h"
#include "support/fixtures.h"
#include "support/stream_kinds.h"

namespace {

std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> bytes(n);
  std::iota(bytes.begin(), bytes.end(), uint8_t{0});
  return bytes;
}

// A cursor as the parsers build one: over the stream's current position, nothing loaded. It
// closes the stream after giving its window back.
struct Cursor {
  explicit Cursor(ZirkIoStream* stream) {
    c.stream = stream;
    c.size = stream->size;
    c.window = ZIRKJ_AllocateStreamBuffer(stream);
    c.ownedWindow = stream->kind == ZIRK_IO_MEMORY ? nullptr : c.window;
  }
  ~Cursor() {
    ZIRKJ_ReleaseStreamBuffer(c.stream, c.ownedWindow);
    DORVAZIRK_Close_IO(c.stream);
  }
  ZirkStreamCursor c{};
};

TEST(StreamCursor, ReadsOnlyWhenBytesAreMissing) {
  std::vector<uint8_t> bytes = counting(20000);
  ZirkIoStream* s = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes.data(), static_cast<uint32_t>(bytes.size()));
  Cursor cur(s);
  ZirkStreamCursor& c = cur.c;
  EXPECT_EQ(c.window, bytes.data());
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 8), 1);
  EXPECT_EQ(c.available, 16384);
  EXPECT_EQ(c.loaded, 16384u);

  c.index = 16381;
  c.available = 3;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 2), 2);
  EXPECT_EQ(s->position, 16384u);  // nothing was read

  c.index = 16284;
  c.available = 100;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 16300), 0);
  EXPECT_EQ(s->position, 16384u);

  // The view slides into the caller's memory, copying nothing.
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 200), 1);
  EXPECT_EQ(c.window, bytes.data() + 16284);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.available, 20000 - 16284);
  EXPECT_EQ(c.loaded, 20000u);
  c.index += c.available - 10;
  c.available = 10;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 20), 0);  // the end of the data
  EXPECT_EQ(c.available, 10);
  EXPECT_EQ(std::memcmp(bytes.data(), counting(20000).data(), bytes.size()), 0);
}

TEST(StreamCursor, FileWindowIsRefilledInPlace) {
  const std::string path = dztest::tempPath("cursor.bin");
  const std::vector<uint8_t> bytes = counting(17000);
  dztest::writeFile(path, bytes);
  ZirkIoStream* s = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0);
  Cursor cur(s);
  ZirkStreamCursor& c = cur.c;
  ASSERT_NE(c.window, nullptr);
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 1), 1);
  EXPECT_EQ(c.available, 16384);
  c.index = 16000;
  c.available = 384;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 1000), 1);
  EXPECT_EQ(c.window, c.ownedWindow);
  EXPECT_EQ(c.index, 0);
  EXPECT_EQ(c.available, 1000);
  EXPECT_EQ(c.loaded, 17000u);
  EXPECT_EQ(std::memcmp(c.window, bytes.data() + 16000, 1000), 0);
  c.index = 1000;
  c.available = 0;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 1), 0);  // at the end with nothing left
}

// Callbacks that deliver 1 to 7 bytes per read still fill what is asked for.
TEST(StreamCursor, ShortReadsAreGatheredUntilEnough) {
  dztest::CallbackSource source;
  source.bytes = counting(300);
  ZirkIoStream* s = DORVAZIRK_Open_Stream(&source, dztest::callbackRead, dztest::callbackSkip,
                                          dztest::callbackRewind, 300);
  Cursor cur(s);
  ZirkStreamCursor& c = cur.c;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 29), 1);
  EXPECT_GE(c.available, 29);
  EXPECT_EQ(std::memcmp(c.window, source.bytes.data(), 29), 0);
  c.index = c.available - 1;
  c.available = 1;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 100), 1);
  EXPECT_GE(c.available, 100);
  const uint32_t at = c.loaded - static_cast<uint32_t>(c.available);
  EXPECT_EQ(std::memcmp(c.window, source.bytes.data() + at, 100), 0);
}

// A window the library allocated for a stream whose kind turned into memory is still freed, and
// a view into memory never is.
TEST(StreamCursor, OnlyAllocatedWindowsAreReleased) {
  auto* owned = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(1000));
  std::memset(owned, 7, 1000);
  ZirkIoStream* s = DORVAZIRK_Open_IO(ZIRK_IO_OWNED_MEMORY, owned, 1000);
  ZirkStreamCursor c{};
  c.stream = s;
  c.size = 1000;
  c.ownedWindow = ZIRKJ_AllocateStreamBuffer(s);
  c.window = c.ownedWindow;
  ASSERT_NE(c.window, nullptr);
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 10), 1);
  EXPECT_EQ(c.window, owned);
  c.index = 500;
  c.available = 500;
  EXPECT_EQ(ZIRKJ_CheckBuffer(&c, 600), 0);
  ZIRKJ_ReleaseStreamBuffer(s, c.window + c.index);  // a view: left alone
  ZIRKJ_ReleaseStreamBuffer(s, c.ownedWindow);       // the allocated block: freed
  ZIRKJ_ReleaseStreamBuffer(s, nullptr);
  DORVAZIRK_OsFree(owned);
  DORVAZIRK_Close_IO(s);

  std::vector<uint8_t> caller(50, 1);
  ZirkIoStream* m = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, caller.data(), 50);
  EXPECT_EQ(ZIRKJ_AllocateStreamBuffer(m), caller.data());
  ZIRKJ_ReleaseStreamBuffer(m, caller.data());
  ZIRKJ_ReleaseStreamBuffer(m, caller.data() + 20);
  DORVAZIRK_Close_IO(m);
}

TEST(IntegerHelpers, GcdLcmRoundUp) {
  struct Case {
    int32_t a, b, gcd, lcm;
  };
  const Case cases[] = {
      {12, 18, 6, 36}, {4, 6, 2, 12},   {7, 0, 7, 0},         {0, 0, 0, 0},
      {3, 10, 1, 30},  {1, 1, 1, 1},    {46341, 46340, 1, 46341 * 46340},
      {INT32_MIN, -1, -1, INT32_MIN},  // Euclid keeps the sign of the last divisor
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GCD(c.a, c.b), c.gcd) << c.a << "," << c.b;
    EXPECT_EQ(LCM(c.a, c.b), c.lcm) << c.a << "," << c.b;
  }
  // a / gcd x b stays exact where a x b alone would overflow.
  EXPECT_EQ(LCM(65536, 65536), 65536);
  EXPECT_EQ(round_up_pow2(33, 16), 48);
  EXPECT_EQ(round_up_pow2(48, 16), 48);
  EXPECT_EQ(round_up_pow2(0, 8), 0);
  EXPECT_EQ(round_up_pow2(1, 1), 1);
  EXPECT_EQ(round_up_pow2(INT32_MAX - 2, 4), INT32_MIN);  // wraps as 32-bit words do
}

}  // namespace
