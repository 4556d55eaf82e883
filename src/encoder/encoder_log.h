// The encoder's log lines: allocation failures, at error priority under the tag "DORVA".
#pragma once

#include <android/log.h>

namespace dorva {

inline void logFailure(const char* function, int line) {
  __android_log_print(ANDROID_LOG_ERROR, "DORVA", "DAGIF - [%s:%d]", function, line);
}

inline void logAllocFailure(const char* function, int line, int size) {
  __android_log_print(ANDROID_LOG_ERROR, "DORVA", "DAGIF - [%s:%d, alloc size : %d]", function, line, size);
}

}  // namespace dorva
