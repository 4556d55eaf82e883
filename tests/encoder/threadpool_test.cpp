// The worker pool: tasks run, records are bounded, shutdown waits for running tasks only,
// and failed thread starts leave nothing behind.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "dorva_agif_encoder.h"
#include "encoder/threadpool.h"
#include "support/bounded.h"
#include "support/thread_failure.h"

namespace {

// A door that tasks wait at until the test opens it.
class Gate {
 public:
  // The flag changes under the mutex, so a task cannot test it, find it closed and then miss the
  // wake-up. Several workers may be waiting, so all are notified. The gate never closes again, and
  // later tasks walk straight through.
  void open() {
    std::lock_guard<std::mutex> hold(m_);
    open_ = true;
    cv_.notify_all();
  }
  // The arrival is counted before the wait, so a test that sees the count knows a worker has taken
  // the task. The predicate covers spurious wake-ups and a gate that is already open.
  void pass() {
    ++waiting;
    std::unique_lock<std::mutex> hold(m_);
    cv_.wait(hold, [&] { return open_; });
  }
  // Counts arrivals and never goes down, so it is not the number of tasks standing at the gate
  // now.
  std::atomic<int> waiting{0};

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Lives on the test's stack while workers hold a pointer to it, so a test must not end while a
// task that uses it can still run.
struct Work {
  std::atomic<int> ran{0};
  Gate gate;  // where waitAtGateThenCount tasks wait
};

void count(void* argument) { ++static_cast<Work*>(argument)->ran; }

void waitAtGateThenCount(void* argument) {
  auto* work = static_cast<Work*>(argument);
  work->gate.pass();
  ++work->ran;
}

TEST(ThreadPool, WorkersRunEveryQueuedTask) {
  for (int workers : {1, 4, 15}) {
    dorva_threadpool* pool = dorva_threadpool_init(workers);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->threadCount, workers);
    Work work;
    // The last argument 1 makes the add wait for a free record instead of returning -2 when all
    // are in use.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(dorva_threadpool_add_task(pool, count, &work, 1), 1);
    // Has to come before the shutdown, which drops tasks that are still queued.
    dztest::waitUntil("all tasks run", [&] { return work.ran.load() == 3000; });
    dztest::withinLimit("pool shutdown", [&] { dorva_threadpool_free(pool, 1); });
    EXPECT_EQ(work.ran.load(), 3000) << workers << " workers";
  }
}

TEST(ThreadPool, PoolWithoutWorkersHoldsAllRecordsThenRefuses) {
  // A pool with no workers is valid. Nothing takes tasks from it, so the number of records can be
  // counted exactly.
  dorva_threadpool* pool = dorva_threadpool_init(0);
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->threadCount, 0);
  Work work;
  for (int i = 0; i < DORVA_THREADPOOL_SLOTS; ++i) ASSERT_EQ(dorva_threadpool_add_task(pool, count, &work, 0), 1) << i;
  EXPECT_EQ(pool->taskCount, DORVA_THREADPOOL_SLOTS);
  // The flag must be 0 here: a blocking add would wait forever, as no worker will ever free a
  // record.
  EXPECT_EQ(dorva_threadpool_add_task(pool, count, &work, 0), -2);
  dorva_threadpool_free(pool, 1);  // releases the queued tasks unrun
  EXPECT_EQ(work.ran.load(), 0);
}

TEST(ThreadPool, NullPoolIsRefused) {
  Work work;
  // A null pool gives -1, distinct from the -2 of a full one.
  EXPECT_EQ(dorva_threadpool_add_task(nullptr, count, &work, 1), -1);
  dorva_threadpool_free(nullptr, 1);
  dorva_threadpool_free(nullptr, 0);
  EXPECT_EQ(dorva_threadpool_init(70000), nullptr);  // more workers than the pool can count
}

TEST(ThreadPool, TasksWithoutFunctionGiveTheirRecordsBack) {
  dorva_threadpool* pool = dorva_threadpool_init(2);
  ASSERT_NE(pool, nullptr);
  Work work;
  // Far more than there are records: every one must come back to the free list.
  const int queued = dztest::withinLimit("blocking adds", [&] {
    int ok = 0;
    for (int i = 0; i < 3 * DORVA_THREADPOOL_SLOTS; ++i) ok += dorva_threadpool_add_task(pool, nullptr, nullptr, 1) == 1;
    return ok;
  });
  ASSERT_EQ(queued, 3 * DORVA_THREADPOOL_SLOTS);
  ASSERT_EQ(dorva_threadpool_add_task(pool, count, &work, 1), 1);
  dztest::waitUntil("the last task", [&] { return work.ran.load() == 1; });
  dorva_threadpool_free(pool, 1);
}

TEST(ThreadPool, BlockingAddWaitsForAFreeRecord) {
  dorva_threadpool* pool = dorva_threadpool_init(1);
  ASSERT_NE(pool, nullptr);
  Work work;
  // One record held by the running task, all the others by queued ones.
  for (int i = 0; i < DORVA_THREADPOOL_SLOTS; ++i)
    ASSERT_EQ(dorva_threadpool_add_task(pool, waitAtGateThenCount, &work, 1), 1);
  // The single worker now stands at the gate with one task, and the remaining
  // DORVA_THREADPOOL_SLOTS - 1 are queued. The -2 that follows shows that a running task still
  // occupies its record.
  dztest::waitUntil("the first task runs", [&] { return work.gate.waiting.load() == 1; });
  EXPECT_EQ(dorva_threadpool_add_task(pool, count, &work, 0), -2);

  // Starts at 0, which is none of the results seen from an add (1, -1, -2), so 0 means the call
  // has not returned.
  std::atomic<int> blockedResult{0};
  std::thread adder([&] { blockedResult = dorva_threadpool_add_task(pool, count, &work, 1); });
  // Gives a wrongly returning add time to show itself. On a slow machine the check may miss that,
  // but it cannot fail a correct pool.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(blockedResult.load(), 0) << "returned although no record was free";
  work.gate.open();
  dztest::withinLimit("blocked add", [&] { adder.join(); });
  EXPECT_EQ(blockedResult.load(), 1);
  dztest::waitUntil("every task", [&] { return work.ran.load() == DORVA_THREADPOOL_SLOTS + 1; });
  dorva_threadpool_free(pool, 1);
}

TEST(ThreadPool, BlockingShutdownFinishesRunningTasksAndDropsQueuedOnes) {
  dorva_threadpool* pool = dorva_threadpool_init(2);
  ASSERT_NE(pool, nullptr);
  Work work;
  for (int i = 0; i < 7; ++i) ASSERT_EQ(dorva_threadpool_add_task(pool, waitAtGateThenCount, &work, 1), 1);
  dztest::waitUntil("both workers busy", [&] { return work.gate.waiting.load() == 2; });

  std::atomic<bool> returned{false};
  std::thread closer([&] {
    dorva_threadpool_free(pool, 1);
    returned = true;
  });
  // The stop must be visible before the gate opens, or a worker could finish its task and take a
  // queued one, pushing ran above 2. Reading the pool is still possible here because the blocking
  // shutdown cannot complete while two tasks are held.
  dztest::waitUntil("stop requested", [&] { return pool->stop.load() == 1; });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(returned.load()) << "shutdown returned while tasks were running";
  work.gate.open();
  dztest::withinLimit("blocking shutdown", [&] { closer.join(); });
  EXPECT_EQ(work.ran.load(), 2);  // the five queued tasks never ran
}

TEST(ThreadPool, BackgroundShutdownReturnsAtOnce) {
  dorva_threadpool* pool = dorva_threadpool_init(3);
  ASSERT_NE(pool, nullptr);
  Work work;
  ASSERT_EQ(dorva_threadpool_add_task(pool, waitAtGateThenCount, &work, 1), 1);
  dztest::waitUntil("the task runs", [&] { return work.gate.waiting.load() == 1; });
  // With flag 0 the call returns although a worker is still held at the gate. The pool must not be
  // touched after this.
  dztest::withinLimit("background shutdown", [&] { dorva_threadpool_free(pool, 0); });
  work.gate.open();  // the task still runs to its end
  dztest::waitUntil("the running task", [&] { return work.ran.load() == 1; });
}

TEST(ThreadPool, FailedWorkerStartGivesNoPool) {
  // Covers a failure on the first start, with no worker yet, and on the third, when workers
  // already run and have to be stopped again.
  for (int failing : {1, 3}) {
    testing::internal::CaptureStderr();
    dorva_threadpool* pool;
    {
      dztest::FailingThreadStart fail(failing);
      pool = dztest::withinLimit("init with a failing start", [&] { return dorva_threadpool_init(4); });
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pool, nullptr);
    EXPECT_NE(printed.find("pthread_create:"), std::string::npos) << printed;
  }
}

TEST(ThreadPool, FailedBackgroundShutdownShutsDownOnTheCaller) {
  dorva_threadpool* pool = dorva_threadpool_init(2);
  ASSERT_NE(pool, nullptr);
  Work work;
  ASSERT_EQ(dorva_threadpool_add_task(pool, count, &work, 1), 1);
  dztest::waitUntil("the task", [&] { return work.ran.load() == 1; });
  testing::internal::CaptureStderr();
  {
    // Created after the pool's own workers, so the start that fails is that of the shutdown
    // thread. The caller then does the shutdown itself, even though it asked for a background one.
    dztest::FailingThreadStart fail(1);
    dztest::withinLimit("shutdown without its thread", [&] { dorva_threadpool_free(pool, 0); });
  }
  EXPECT_NE(testing::internal::GetCapturedStderr().find("pthread_create: "), std::string::npos);
}

}  // namespace
