// Decode statistics: a table of per-function timings that callers fill, query, sort, merge and
// print to the Android log. The decoder itself never records into it.
#pragma once

#include <stdint.h>

#include "dorva_export.h"

#define ZIRKJ_STAT_FILE_LENGTH 512
#define ZIRKJ_STAT_NAME_LENGTH 128
#define ZIRKJ_STAT_MAX_ENTRIES 1024

struct ZirkjStatEntry {
  int32_t time;   // accumulated; queries and the report divide it by 1000
  int32_t calls;
  char name[ZIRKJ_STAT_NAME_LENGTH];  // NUL-terminated; longer names are cut to 127 characters
};

// Holds no pointers, so it is copied and merged as a block.
struct ZirkjStatInfo {
  char file[ZIRKJ_STAT_FILE_LENGTH];
  int32_t width;
  int32_t height;
  int32_t sampleSize;
  int32_t decodedWidth;
  int32_t decodedHeight;
  int32_t count;  // entries 0 .. count - 1 are in use
  ZirkjStatEntry entries[ZIRKJ_STAT_MAX_ENTRIES];
};

// The process-wide record of the stat_ forms; it has no lock.
DZ_EXPORT ZirkjStatInfo jsInfo;

DZ_EXPORT void jpeg_set_stat_info(ZirkjStatInfo* info);
DZ_EXPORT void stat_set_info(void);
DZ_EXPORT ZirkjStatInfo* jpeg_set_argument(ZirkjStatInfo* info, const char* file, int32_t width,
                                           int32_t height, int32_t sampleSize, int32_t decodedWidth,
                                           int32_t decodedHeight);
DZ_EXPORT ZirkjStatInfo* stat_set_argument(const char* file, int32_t width, int32_t height,
                                           int32_t sampleSize, int32_t decodedWidth, int32_t decodedHeight);

// Index of the entry named so, added at the end when missing; -1 when all entries are used.
DZ_EXPORT int32_t jpeg_get_index(ZirkjStatInfo* info, const char* name);
DZ_EXPORT void jpeg_stat_sort(ZirkjStatInfo* info);
DZ_EXPORT int sort_func(const void* first, const void* second);

// time / 1000 or calls of the entry with that name; -1 when there is none.
DZ_EXPORT int32_t get_method_time(const ZirkjStatInfo* info, const char* name);
DZ_EXPORT int32_t get_method_call_times(const ZirkjStatInfo* info, const char* name);
// The n-th (from 0) entry whose name begins, or ends, with the given text.
DZ_EXPORT int32_t get_method_time_prefix(const ZirkjStatInfo* info, const char* prefix, int32_t n);
DZ_EXPORT char* get_method_name_prefix(ZirkjStatInfo* info, const char* prefix, int32_t n);
DZ_EXPORT int32_t get_method_num_of_prefix(const ZirkjStatInfo* info, const char* prefix);
DZ_EXPORT int32_t get_method_time_postfix(const ZirkjStatInfo* info, const char* suffix, int32_t n);
DZ_EXPORT char* get_method_name_postfix(ZirkjStatInfo* info, const char* suffix, int32_t n);
DZ_EXPORT int32_t get_method_num_of_postfix(const ZirkjStatInfo* info, const char* suffix);
DZ_EXPORT char* reverse_string(char* text);

// 0 when the accumulator was empty and took the source whole, 1 when the source was added entry
// by entry, -1 when the two tables differ in count or names (nothing changes then).
DZ_EXPORT int32_t accumulate_stat_info(ZirkjStatInfo* accumulator, const ZirkjStatInfo* source);
DZ_EXPORT int32_t stat_accumulate(ZirkjStatInfo* accumulator);

DZ_EXPORT void stat_print_argument(void);
DZ_EXPORT void jpeg_print_stat_simple_info(void);
DZ_EXPORT void jpeg_print_stat_all_info(void);
DZ_EXPORT void jpeg_print_stat_simple_zirk_info(void);
DZ_EXPORT void stat_print_simple_info(void);
DZ_EXPORT void stat_acc_print_simple_info(const ZirkjStatInfo* info);
DZ_EXPORT void stat_print_all_info(void);
DZ_EXPORT void stat_acc_print_all_info(const ZirkjStatInfo* info);
DZ_EXPORT void stat_print_simple_zirk_info(void);
DZ_EXPORT void stat_acc_print_simple_zirk_info(const ZirkjStatInfo* info);

// The timing report: one line per function of the decoder's call tree found in the record.
DZ_EXPORT void jpeg_print_zirk_info(const ZirkjStatInfo* info);
DZ_EXPORT void stat_print_zirk_info(void);
DZ_EXPORT void stat_acc_print_zirk_info(const ZirkjStatInfo* info);
