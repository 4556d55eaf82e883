// The decoder library's process-wide last-error word.
#pragma once

#include <atomic>
#include <stdint.h>

#include "dorva_export.h"

enum ZirkErrorCode : int32_t {
  ZIRK_ERR_NONE = 0,
  ZIRK_ERR_NULL = 1,
  ZIRK_ERR_DECODE = 2,
  ZIRK_ERR_NO_MEMORY = 4,
  ZIRK_ERR_HEADER = 5,
  ZIRK_ERR_STREAM_KIND = 11,
  ZIRK_ERR_EMPTY_MEMORY = 12,
  ZIRK_ERR_OPEN = 13,
};

// Relaxed atomics: concurrent decodes may interleave what they report, but never race.
DZ_EXPORT std::atomic<int32_t> gDORVAZIRK_Error;
DZ_EXPORT std::atomic<uint32_t> gDORVAZIRK_CheckCount;

inline void zirkSetError(int32_t code) { gDORVAZIRK_Error.store(code, std::memory_order_relaxed); }
inline int32_t zirkLastError() { return gDORVAZIRK_Error.load(std::memory_order_relaxed); }
