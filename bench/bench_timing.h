// Timing shared by the benchmark programs.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace dzbench {

// Median wall time in milliseconds of `repeats` calls; `before`, when given, runs untimed ahead
// of each.
inline double medianMs(int repeats, const std::function<void()>& body, const std::function<void()>& before = {}) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  for (int i = 0; i < repeats; ++i) {
    if (before) before();
    const auto start = Clock::now();
    body();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace dzbench
