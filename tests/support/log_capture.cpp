/*
 * Feeds log lines from the process-wide hook to the capture in scope, under its mutex.
 */
#include "support/log_capture.h"

#include <android/log.h>

namespace dztest {
namespace {
LogCapture* g_active = nullptr;
}

LogCapture::LogCapture() {
  // Set before the hook is installed, so that the first line already finds its capture.
  g_active = this;
  dz_compat_set_log_hook(&LogCapture::hook);
}

LogCapture::~LogCapture() {
  dz_compat_set_log_hook(nullptr);
  g_active = nullptr;
}

std::vector<LogLine> LogCapture::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

void LogCapture::hook(int priority, const char* tag, const char* message) {
  if (LogCapture* self = g_active) {
    std::lock_guard lock(self->mutex_);
    self->lines_.push_back({priority, tag, message});
  }
}

}  // namespace dztest
