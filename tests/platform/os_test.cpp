/*
 * Runs the OS layer against the real file system, heap, threads and clock. Tests that need a file
 * or directory first make it under the temp path. Those that care about logging hold a LogCapture
 * while they call and then compare its lines. The handle calls and the FILE* calls are checked
 * side by side, since failures look different on each: ZIRK_NO_FILE or -1 on one, null or -1 on
 * the other. The mutex test lets several threads update one plain counter, so the total is right
 * only if the lock excludes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_os.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

std::string makeFile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dztest::tempPath(name);
  dztest::writeFile(path, bytes);
  return path;
}

TEST(OsFopen, RefusesADirectoryWithoutLogging) {
  const std::string dir = dztest::tempPath("a_directory");
  // A directory left by an earlier run is accepted, otherwise a second run would fail in its
  // setup.
  ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST);
  dztest::LogCapture log;
  EXPECT_EQ(DORVAZIRK_OsFopen(dir.c_str(), "rb"), nullptr);
  // Both ways of opening must refuse the directory, and the empty log below covers the two calls
  // together.
  EXPECT_EQ(DORVAZIRK_OpenFile(dir.c_str()), ZIRK_NO_FILE);
  EXPECT_TRUE(log.lines().empty());
}

// lstat judges the link itself: a link to a directory is not a directory, so it is handed to fopen.
TEST(OsFopen, JudgesALinkByItselfNotItsTarget) {
  const std::string dir = dztest::tempPath("link_target");
  const std::string link = dztest::tempPath("link_to_dir");
  ASSERT_TRUE(mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST);
  // symlink fails if the name is already taken, so a leftover link goes first. The result is
  // ignored because there is often nothing to remove.
  unlink(link.c_str());
  ASSERT_EQ(symlink(dir.c_str(), link.c_str()), 0);
  FILE* file = DORVAZIRK_OsFopen(link.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(DORVAZIRK_OsFclose(file), 0);
}

TEST(OsFopen, LogsAMissingFileUnderJstat) {
  const std::string missing = dztest::tempPath("does_not_exist.bin");
  dztest::LogCapture log;
  EXPECT_EQ(DORVAZIRK_OsFopen(missing.c_str(), "rb"), nullptr);
  EXPECT_EQ(DORVAZIRK_OpenFile(missing.c_str()), ZIRK_NO_FILE);  // -1, never 0
  // Two equal lines, one for each call above: opening by handle logs the same text as opening a
  // FILE*, and once per failure.
  const std::vector<dztest::LogLine> expected(2, {4, "JSTAT", missing + " open fail"});
  EXPECT_EQ(log.lines(), expected);
}

TEST(OsFiles, OpenReadSeekAndCloseAFile) {
  const std::string path = makeFile("seven.bin", {1, 2, 3, 4, 5, 6, 7});
  const ZirkFileHandle handle = DORVAZIRK_OpenFile(path.c_str());
  ASSERT_NE(handle, ZIRK_NO_FILE);
  // The failure value is -1, so a handle of 0 would pass the check above and needs its own.
  ASSERT_NE(handle, 0);

  uint8_t bytes[16] = {};
  EXPECT_EQ(DORVAZIRK_ReadFile(handle, bytes, 3), 3u);
  EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 3), (std::vector<uint8_t>{1, 2, 3}));
  // The position is 3 after the first read. This seek moves it to 7, where a read gives 0 bytes;
  // -2 from there is 5. The seek to 1 then leaves bytes 2 to 7, so asking for 16 delivers 6.
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, 0, 2), 7);  // the file's size
  EXPECT_EQ(DORVAZIRK_ReadFile(handle, bytes, 16), 0u);
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, -2, 1), 5);
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, 1, 0), 1);
  EXPECT_EQ(DORVAZIRK_ReadFile(handle, bytes, 16), 6u);
  EXPECT_EQ(bytes[0], 2);
  EXPECT_EQ(DORVAZIRK_CloseFile(handle), 0);
}

// A failed fseek is reported as -1, not as the position the file kept.
TEST(OsFiles, SeekFileReportsAFailedSeek) {
  const std::string path = makeFile("four.bin", {9, 8, 7, 6});
  const ZirkFileHandle handle = DORVAZIRK_OpenFile(path.c_str());
  ASSERT_NE(handle, ZIRK_NO_FILE);
  ASSERT_EQ(DORVAZIRK_SeekFile(handle, 2, 0), 2);
  // From position 2, -3 lands before the first byte whether counted from the start (-3) or from
  // the current position (-1). The whence of 9 below is not a valid one.
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, -3, 0), -1);
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, -3, 1), -1);
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, 0, 9), -1);
  EXPECT_EQ(DORVAZIRK_SeekFile(handle, 0, 1), 2);  // the failures moved nothing
  EXPECT_EQ(DORVAZIRK_CloseFile(handle), 0);
  EXPECT_EQ(DORVAZIRK_SeekFile(ZIRK_NO_FILE, 0, 0), -1);
}

TEST(OsFiles, CloseWithoutAFileIsMinusOne) {
  EXPECT_EQ(DORVAZIRK_OsFclose(nullptr), -1);
  EXPECT_EQ(DORVAZIRK_CloseFile(ZIRK_NO_FILE), -1);
}

TEST(OsFiles, FwriteRefusesZeroOrNullArgumentsAndWritesNothing) {
  const std::string path = dztest::tempPath("written.bin");
  FILE* file = DORVAZIRK_OsFopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  struct Case {
    const void* buffer;
    size_t elementSize;
    size_t count;
    FILE* file;
  };
  // Each row spoils one argument and keeps the other three usable, so every refusal is shown to
  // stand on its own.
  for (const Case& c : {Case{nullptr, 1, 4, file}, Case{bytes, 0, 4, file}, Case{bytes, 1, 0, file},
                        Case{bytes, 1, 4, nullptr}}) {
    EXPECT_EQ(DORVAZIRK_OsFwrite(c.buffer, c.elementSize, c.count, c.file), -1);
  }
  ASSERT_EQ(fflush(file), 0);
  EXPECT_EQ(DORVAZIRK_OsFtell(file), 0);
  // The result counts elements, as fwrite does: two elements of two bytes give 2, while four bytes
  // reach the file.
  EXPECT_EQ(DORVAZIRK_OsFwrite(bytes, 2, 2, file), 2);
  EXPECT_EQ(DORVAZIRK_OsFclose(file), 0);
  EXPECT_EQ(dztest::readFile(path), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(OsMemory, WrappersReturnTheirDestination) {
  auto* block = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(8));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(DORVAZIRK_OsMemset(block, 0x5A, 8), block);
  const uint8_t source[3] = {1, 2, 3};
  EXPECT_EQ(DORVAZIRK_OsMemcpy(block + 5, source, 3), block + 5);
  // Growing the block may move it, so the pointer is replaced. The first eight bytes, five of 0x5A
  // and then 1, 2, 3, must survive.
  block = static_cast<uint8_t*>(DORVAZIRK_OsRealloc(block, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8), (std::vector<uint8_t>{0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 1, 2, 3}));
  DORVAZIRK_OsFree(block);
  DORVAZIRK_OsFree(nullptr);
}

TEST(OsStatus, CheckExStatusAlwaysLetsTheDecodeGoOn) {
  int32_t status = -7;
  DORVAZIRK_CheckExStatus(&status);
  EXPECT_EQ(status, 0);
}

// One instance is shared by pointer with all the workers, so it must outlive them. The mutex has
// no initial value here and must be set up before the first thread starts.
struct Shared {
  pthread_mutex_t mutex;
  int64_t counter = 0;  // guarded by mutex only: a lost update shows as a wrong total
  std::atomic<int> started{0};
};

void* addUnderLock(void* arg) {
  auto* shared = static_cast<Shared*>(arg);
  shared->started.fetch_add(1);
  for (int i = 0; i < 20000; ++i) {
    DORVAZIRK_OsThreadMutex_Lock(&shared->mutex);
    // Reading and storing are separate steps on purpose: without the lock, two threads could both
    // read 10 and both store 11, losing one update.
    const int64_t seen = shared->counter;
    shared->counter = seen + 1;
    DORVAZIRK_OsThreadMutex_Unlock(&shared->mutex);
  }
  // A value other than 0, so the 0 expected from DORVAZIRK_OsThreadWait cannot be this result
  // passed through.
  return reinterpret_cast<void*>(static_cast<intptr_t>(42));
}

TEST(OsThreads, ThreadsJoinAndTheMutexSerialisesThem) {
  Shared shared;
  ASSERT_EQ(DORVAZIRK_OsThreadMutex_Init(&shared.mutex, nullptr), 0);
  constexpr int kThreads = 4;
  pthread_t ids[kThreads];
  // Creation reports success as 1, unlike the mutex call above, where it is 0. All threads are
  // started before the first join so that they can compete for the lock.
  for (pthread_t& id : ids) ASSERT_EQ(DORVAZIRK_OsThreadCreate(addUnderLock, &shared, &id), 1);
  for (pthread_t id : ids) EXPECT_EQ(DORVAZIRK_OsThreadWait(id, -1), 0);
  EXPECT_EQ(shared.started.load(), kThreads);
  EXPECT_EQ(shared.counter, kThreads * 20000);
  // Destroyed only after the joins, when no thread can still hold or want it.
  pthread_mutex_destroy(&shared.mutex);
}

void* returnArgument(void* arg) { return arg; }

TEST(OsThreads, ThreadWaitPassesBackTheJoinResult) {
  // The identifier is a whole pthread_t, whatever its width on this target.
  pthread_t id{};
  // The thread returns its argument, a pointer that is not null, so a 0 from the wait must be the
  // join's own status.
  ASSERT_EQ(DORVAZIRK_OsThreadCreate(returnArgument, &id, &id), 1);
  EXPECT_EQ(DORVAZIRK_OsThreadWait(id, -1), 0);
  // Joining oneself is refused (a deadlock), and that failure is what comes back.
  EXPECT_NE(DORVAZIRK_OsThreadWait(pthread_self(), -1), 0);
}

TEST(OsSleep, SleepsAtLeastTheMicrosecondsAsked) {
  // A steady clock does not jump when the system time is set, so the lower bound holds.
  const auto before = std::chrono::steady_clock::now();
  DORVAZIRK_OsSleep(3000);
  const auto slept = std::chrono::steady_clock::now() - before;
  // Microseconds, not milliseconds: 3000 is 3 ms (only the lower bound is a rule here).
  EXPECT_GE(std::chrono::duration_cast<std::chrono::microseconds>(slept).count(), 3000);
  EXPECT_GE(DORVAZIRK_OsClock(), 0);
}

}  // namespace
