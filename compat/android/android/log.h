// Off-Android stand-in for <android/log.h>: the library's log lines go to standard error,
// or to a hook that tests install to capture them.
#pragma once

#include "dorva_export.h"

enum android_LogPriority {
  ANDROID_LOG_UNKNOWN = 0,
  ANDROID_LOG_DEFAULT,
  ANDROID_LOG_VERBOSE,
  ANDROID_LOG_DEBUG,
  ANDROID_LOG_INFO,
  ANDROID_LOG_WARN,
  ANDROID_LOG_ERROR,
  ANDROID_LOG_FATAL,
  ANDROID_LOG_SILENT,
};

DZ_EXPORT int __android_log_print(int prio, const char* tag, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));

// Receives every formatted line instead of standard error while installed; null restores it.
typedef void (*DzLogHook)(int prio, const char* tag, const char* message);
DZ_EXPORT void dz_compat_set_log_hook(DzLogHook hook);
