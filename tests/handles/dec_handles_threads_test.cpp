// Decoder handles from several threads at once: the table hands every live number to one
// owner only, and of two racing closes of one handle exactly one releases it.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dorvazirk_handle.h"
#include "dorvazirkj_decode.h"
#include "support/oracle_jpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each thread holds at most three handles, so at most 24 are open at once, far below the table's
// limit; a refused open is therefore a real failure.
constexpr int kThreads = 8;

TEST(DecHandleThreads, EightThreadsOpenSetAndCloseAtOnce) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(16, 16), 16, 16);
  // Indexed by handle number: 0 means nobody holds it, otherwise the entry is the number of the
  // thread that does.
  std::atomic<int> owners[ZIK_DEC_HANDLE_SLOTS] = {};
  std::atomic<int> clashes{0}, failures{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  // Threads count from 1, because 0 marks a free number.
  for (int t = 1; t <= kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      std::vector<int32_t> mine;
      for (int round = 0; round < 40; ++round) {
        // Hold a few handles at once so that numbers are handed out and taken back interleaved.
        for (int k = 0; k < 3; ++k) {
          const int32_t h = DORVAZIRK_OpenDecHandle(const_cast<uint8_t*>(jpeg.data()),
                                                    static_cast<uint32_t>(jpeg.size()), ZIRK_IO_MEMORY);
          // Checked before the number is used as an index into owners.
          if (h <= 0 || h >= ZIK_DEC_HANDLE_SLOTS) {
            ++failures;
            continue;
          }
          // The exchange claims the number and reads its former owner in one step, so two threads
          // given the same number cannot both see 0.
          if (owners[h].exchange(t) != 0) ++clashes;
          mine.push_back(h);
        }
        for (int32_t h : mine) {
          ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h, ZIRK_FMT_GRAY);
          if (!context || zik_dec_handle_get_struct(h)->imageType != ZIRK_IMAGE_JPEG ||
              DORVAZIRK_GetDecInfoFromHandle(h) != context)
            ++failures;
          // Decodes in rounds 0, 8, 16, 24 and 32 only, so most rounds stay short and keep the
          // table busy.
          if (round % 8 == 0 && context) {
            Bytes out(16 * 16);
            if (DORVAZIRK_DecodeJPEG(context, out.data(), 16, 16) != 1) ++failures;
          }
          // Ownership is given up before the close. Once closed, the number may go to another
          // thread at once, and clearing the entry after that would wipe out the new owner's
          // claim.
          if (owners[h].exchange(0) != t) ++clashes;
          if (DORVAZIRK_CloseDecHandle(h) != 1) ++failures;
        }
        mine.clear();
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(failures.load(), 0);
  for (int h = 1; h < ZIK_DEC_HANDLE_SLOTS; ++h) EXPECT_EQ(zik_dec_handle_get_struct(h), nullptr) << h;
}

TEST(DecHandleThreads, OfTwoRacingClosesExactlyOneReleases) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(16, 16), 16, 16);
  for (int round = 0; round < 50; ++round) {
    const int32_t h = DORVAZIRK_OpenDecHandle(const_cast<uint8_t*>(jpeg.data()), static_cast<uint32_t>(jpeg.size()),
                                              ZIRK_IO_MEMORY);
    ASSERT_NE(h, 0);
    // Gives the handle a parsed context, so the winning close has more than an empty slot to
    // release.
    ASSERT_NE(DORVAZIRK_SetDecInfoFromHandle(h, ZIRK_FMT_GRAY), nullptr);
    std::atomic<int> released{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> closers;
    for (int t = 0; t < 2; ++t) {
      closers.emplace_back([&] {
        while (!go.load()) std::this_thread::yield();
        // Adds up the results: the winner's 1 and the loser's 0 make 1, while a double release
        // would make 2.
        released += DORVAZIRK_CloseDecHandle(h);
      });
    }
    go = true;
    for (auto& thread : closers) thread.join();
    EXPECT_EQ(released.load(), 1) << "round " << round;
  }
}

}  // namespace
