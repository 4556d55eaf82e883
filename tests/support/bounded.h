// Runs a call that could hang on a thread of its own and waits a bounded time for it, so that a
// hang fails the test program instead of blocking CI.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

namespace dztest {

// Generous for a loaded machine, sanitizers and emulation; a correct call takes far less.
inline constexpr std::chrono::seconds kHangLimit{90};

// Returns fn's result. A call still running after the limit cannot be cleaned up: the program
// then reports the hang under the given name and ends at once with a failure.
template <typename Fn>
auto withinLimit(const char* what, Fn&& fn, std::chrono::seconds limit = kHangLimit) {
  std::packaged_task<decltype(fn())()> task(std::forward<Fn>(fn));
  auto result = task.get_future();
  std::thread runner(std::move(task));
  if (result.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "HANG: %s did not end within %lld s\n", what, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  runner.join();
  return result.get();
}

// Polls until done() holds; a condition still false after the limit is reported as a hang.
template <typename Done>
void waitUntil(const char* what, Done&& done, std::chrono::seconds limit = kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      std::fprintf(stderr, "HANG: %s not reached within %lld s\n", what, static_cast<long long>(limit.count()));
      std::fflush(stderr);
      std::_Exit(1);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace dztest
