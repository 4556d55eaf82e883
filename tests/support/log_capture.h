// Captures the library's Android log lines while in scope.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace dztest {

// Holds log lines as values that tests can compare whole, gathered by a capture that hooks the
// logger for its lifetime.
struct LogLine {
  int priority;
  std::string tag;
  std::string message;
  bool operator==(const LogLine&) const = default;
};

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogLine> lines() const;
  void clear();

 private:
  static void hook(int priority, const char* tag, const char* message);
  // Mutable so that the const lines() can lock it while copying.
  mutable std::mutex mutex_;
  std::vector<LogLine> lines_;
};

}  // namespace dztest
