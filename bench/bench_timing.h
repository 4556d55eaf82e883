// Timing shared by the benchmark programs: every side of a comparison is run in turn, run by run
// (A B A B ...), so that a change in the machine's speed during the measurement (other work,
// clock changes) hits all sides alike, and a ratio is taken run by run.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <vector>

namespace dzbench {

struct Side {
  std::function<void()> run;           // timed
  std::function<void()> before = {};   // untimed, ahead of each run
  std::function<void()> after = {};    // untimed, after each run
};

// Wall time in milliseconds of each run of each side: result[side][run], in run order.
inline std::vector<std::vector<double>> interleavedMs(int repeats, const std::vector<Side>& sides) {
  using Clock = std::chrono::steady_clock;
  std::vector<std::vector<double>> times(sides.size());
  for (int r = 0; r < repeats; ++r) {
    for (size_t s = 0; s < sides.size(); ++s) {
      if (sides[s].before) sides[s].before();
      const auto start = Clock::now();
      sides[s].run();
      times[s].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (sides[s].after) sides[s].after();
    }
  }
  return times;
}

inline double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The median over runs of a[r] / b[r]: the two sides of one run saw the same machine.
inline double medianRatio(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> ratios;
  for (size_t r = 0; r < std::min(a.size(), b.size()); ++r)
    if (b[r] > 0.0) ratios.push_back(a[r] / b[r]);
  return median(std::move(ratios));
}

// Element-wise a[r] - b[r], at least 0: a peer's time less its baseline measured in the same run.
inline std::vector<double> net(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> out;
  for (size_t r = 0; r < std::min(a.size(), b.size()); ++r) out.push_back(std::max(0.0, a[r] - b[r]));
  return out;
}

}  // namespace dzbench
