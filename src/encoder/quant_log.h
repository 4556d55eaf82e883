// The quantizers' allocation-failure log line, in the encoder's format.
#pragma once

#include <android/log.h>

inline void dorvaLogAlloc(const char* function, int line) {
  __android_log_print(ANDROID_LOG_ERROR, "DORVA", "DAGIF - [%s:%d]", function, line);
}
