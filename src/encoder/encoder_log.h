// The encoder's log lines, all under the tag "DORVA": allocation failures at error priority, and
// what the Wu quantizer notes about a frame.
#pragma once

#include <android/log.h>

namespace dorva {

inline void logFailure(const char* function, int line) {
  __android_log_print(ANDROID_LOG_ERROR, "DORVA", "DAGIF - [%s:%d]", function, line);
}

inline void logAllocFailure(const char* function, int line, int size) {
  __android_log_print(ANDROID_LOG_ERROR, "DORVA", "DAGIF - [%s:%d, alloc size : %d]", function, line, size);
}

// Fewer boxes than colours asked for: a frame of few colours, which is common, so only for
// debugging.
inline void logWuBoxes(int count) { __android_log_print(ANDROID_LOG_DEBUG, "DORVA", "Only got %d boxes", count); }

// A box that holds no pixel; its palette entry is black.
inline void logWuEmptyBox(int box) { __android_log_print(ANDROID_LOG_WARN, "DORVA", "bogus box %d", box); }

}  // namespace dorva
