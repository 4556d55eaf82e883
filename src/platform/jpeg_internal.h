// Helpers shared by the JPEG decoder's own files, the header reader as well as the decoder's stages,
// so they sit below both, beside the block allocator; not part of the library's interface.
#pragma once

#include <cstddef>
#include <cstring>

#include <android/log.h>

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// One line "[function:number]" under the decoder library's tag.
inline void logFailure(const char* function, int number) {
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "[%s:%d]\n", function, number);
}

// A zeroed block of the decoder's aligned allocator.
template <typename T>
T* allocZeroed(ZirkjJpegInfo* owner, size_t size = sizeof(T)) {
  void* block = ZIRK_FakeMalloc(owner, size);
  if (block) std::memset(block, 0, size);
  return static_cast<T*>(block);
}

// Appends a block to one of the state's 120-entry allocation lists; false when the list is full.
template <typename T>
bool appendToList(T** list, uint32_t* count, T* block) {
  if (*count >= ZIRKJ_TBL_LIST_SIZE) return false;
  list[(*count)++] = block;
  return true;
}

}  // namespace zirkj
