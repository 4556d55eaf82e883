// Records for the statistics tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "dorvazirk_stats.h"

namespace dztest {

// The record is large (over 130 KB): tests keep it on the heap, exactly its size, so a read or
// write past it is caught.
inline std::unique_ptr<ZirkjStatInfo> freshStatRecord() {
  auto info = std::make_unique<ZirkjStatInfo>();
  jpeg_set_stat_info(info.get());
  return info;
}

// Sets the entry of that name, adding it when missing.
inline void setStatEntry(ZirkjStatInfo* info, const char* name, int32_t time, int32_t calls) {
  const int32_t index = jpeg_get_index(info, name);
  ASSERT_GE(index, 0);
  info->entries[index].time = time;
  info->entries[index].calls = calls;
}

}  // namespace dztest
