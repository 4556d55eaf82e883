// Helpers shared by the JPEG decoder's own files, the header reader as well as the decoder's stages,
// so they sit below both, beside the block allocator; not part of the library's interface.
#pragma once

#include <cstddef>
#include <cstring>

#include <android/log.h>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_jpeg.h"

namespace zirkj {

// One line "[function:number]" under the decoder library's tag.
inline void logFailure(const char* function, int number) {
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "[%s:%d]\n", function, number);
}

// A zeroed block of the decoder's aligned allocator; without one the error word says so, so that
// a caller can tell a lack of memory from the end of the data.
template <typename T>
T* allocZeroed(ZirkjJpegInfo* owner, size_t size = sizeof(T)) {
  void* block = ZIRK_FakeMalloc(owner, size);
  if (block) {
    std::memset(block, 0, size);
  } else {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
  }
  return static_cast<T*>(block);
}

// Runs f and tells whether it ran out of memory (the error word says so), for callers that take
// some failures of f as the end of the data but never a lack of memory. The error word from
// before is kept when f leaves none.
template <typename F>
auto watchMemory(bool* noMemory, F f) {
  const int32_t earlier = gDORVAZIRK_Error.load();
  zirkSetError(ZIRK_ERR_NONE);
  auto result = f();
  const int32_t now = gDORVAZIRK_Error.load();
  *noMemory = now == ZIRK_ERR_NO_MEMORY;
  if (now == ZIRK_ERR_NONE) zirkSetError(earlier);
  return result;
}

// Appends a block to one of the state's 120-entry allocation lists; false when the list is full.
template <typename T>
bool appendToList(T** list, uint32_t* count, T* block) {
  if (*count >= ZIRKJ_TBL_LIST_SIZE) return false;
  list[(*count)++] = block;
  return true;
}

// A zeroed state with what it takes from its context and cursor (null, last error 4, when there is
// no memory for it).
inline ZirkjJpegInfo* newState(ZirkDecInfo* context, ZirkStreamCursor* cursor) {
  auto* info = static_cast<ZirkjJpegInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjJpegInfo)));
  if (!info) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  std::memset(info, 0, sizeof *info);
  info->decodeMode = context->decodeMode;
  info->regionOption = context->options & ZIRK_OPT_KEPT_REGION;
  info->outputFormat = static_cast<uint32_t>(context->outputFormat);
  info->checkFn = context->checkFn;
  info->decInfo = context;
  info->inputRowCounter = 0;
  info->cursor = cursor;
  if (cursor) {
    info->window = cursor->window;
    info->stream = cursor->stream;
  }
  return info;
}

}  // namespace zirkj
