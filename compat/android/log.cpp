/*
 * Formats each log line into a fixed buffer and passes it to the installed hook, or else to
 * standard error.
 */
#include <android/log.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<DzLogHook> g_hook{nullptr};
}

DZ_EXPORT void dz_compat_set_log_hook(DzLogHook hook) { g_hook.store(hook); }

DZ_EXPORT int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
  char message[1024];
  va_list args;
  va_start(args, fmt);
  int n = std::vsnprintf(message, sizeof message, fmt, args);
  va_end(args);
  // Loaded once, so a concurrent reset cannot null it before the call.
  if (DzLogHook hook = g_hook.load()) {
    hook(prio, tag ? tag : "", message);
  } else {
    std::fprintf(stderr, "%d %s %s\n", prio, tag ? tag : "", message);
  }
  return n;
}
