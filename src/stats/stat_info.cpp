/*
 * Keeps a record of named entries with call counts and times, and answers queries by exact name,
 * prefix or suffix. jpeg_get_index finds or adds an entry, and the other lookups go through find,
 * nthMatch and countMatches, which walk just the entries that used allows. Functions that take a
 * record work on that one, while stat_set_info, stat_set_argument, stat_accumulate and
 * stat_print_argument use the shared jsInfo. Two records can be summed when their entries have the
 * same names in the same order.
 */
#include <android/log.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <span>
#include <string_view>

#include "dorvazirk_stats.h"

extern "C" {
__attribute__((visibility("default"))) ZirkjStatInfo jsInfo{};
}

namespace {

// One byte of the name field is kept for the terminator.
constexpr size_t kNameMax = ZIRKJ_STAT_NAME_LENGTH - 1;

// Null reads as empty text, so a null prefix or suffix matches every entry in use.
std::string_view text(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// The name as the record stores it: longer names are cut, so they are looked up cut too.
std::string_view key(const char* name) { return name ? std::string_view(name, strnlen(name, kNameMax)) : ""; }

// A caller's record may hold anything: names are read within their field only.
std::string_view nameOf(const ZirkjStatEntry& entry) {
  return std::string_view(entry.name, strnlen(entry.name, sizeof entry.name));
}

// The entries in use; a count outside the table never reaches past it.
template <class Info>
auto used(Info* info) {
  const int32_t count = std::clamp<int32_t>(info->count, 0, ZIRKJ_STAT_MAX_ENTRIES);
  return std::span(info->entries, static_cast<size_t>(count));
}

// Searches in entry order and returns the first match or null. Names that agree in their first
// kNameMax characters share one entry, because the wanted name is cut as the stored one was.
const ZirkjStatEntry* find(const ZirkjStatInfo* info, const char* name) {
  const std::string_view wanted = key(name);
  for (const ZirkjStatEntry& entry : used(info))
    if (nameOf(entry) == wanted) return &entry;
  return nullptr;
}

// The n-th entry, in entry order, that the rule accepts.
template <class Rule>
const ZirkjStatEntry* nthMatch(const ZirkjStatInfo* info, Rule accepts, int32_t n) {
  if (n < 0) return nullptr;
  // n drops only when a name is accepted, since && skips the decrement otherwise: with n = 2, two
  // matches are passed over and the third is returned.
  for (const ZirkjStatEntry& entry : used(info))
    if (accepts(nameOf(entry)) && n-- == 0) return &entry;
  return nullptr;
}

template <class Rule>
int32_t countMatches(const ZirkjStatInfo* info, Rule accepts) {
  const auto entries = used(info);
  return static_cast<int32_t>(std::count_if(entries.begin(), entries.end(),
                                            [&](const ZirkjStatEntry& e) { return accepts(nameOf(e)); }));
}

// The rule holds a view of the caller's characters, not a copy, so it must be used before they go
// away. The prefix isn't cut, so one longer than a stored name never matches it.
auto startsWith(const char* prefix) {
  return [p = text(prefix)](std::string_view name) { return name.starts_with(p); };
}
auto endsWith(const char* suffix) {
  return [s = text(suffix)](std::string_view name) { return name.ends_with(s); };
}

// Whole-number division drops the remainder: a stored 2999 gives 2 and 999 gives 0, while -1 marks
// a missing entry.
int32_t timeOf(const ZirkjStatEntry* entry) { return entry ? entry->time / 1000 : -1; }
char* namePointer(const ZirkjStatEntry* entry) { return entry ? const_cast<char*>(entry->name) : nullptr; }

// Long runs of accumulated timings stop at the limit rather than wrapping to negative.
int32_t addSaturated(int32_t a, int32_t b) {
  // Summed in 64 bits, then limited: 2147483000 + 1000 is 2147484000, stored as 2147483647.
  const int64_t sum = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

void copyText(char* destination, size_t capacity, const char* source) {
  // Leaves room for the terminator, so capacity must be at least 1; with capacity 8, "abcdefghij"
  // is stored as "abcdefg".
  const std::string_view s = text(source).substr(0, capacity - 1);
  std::memcpy(destination, s.data(), s.size());
  destination[s.size()] = '\0';
}

}  // namespace

// Clears the argument fields as well as the entries, so the next name added gets index 0.
DZ_EXPORT void jpeg_set_stat_info(ZirkjStatInfo* info) { std::memset(info, 0, sizeof *info); }
DZ_EXPORT void stat_set_info(void) { jpeg_set_stat_info(&jsInfo); }

// Fills the descriptive fields only; entries and count stay as they are, and the same record is
// returned.
DZ_EXPORT ZirkjStatInfo* jpeg_set_argument(ZirkjStatInfo* info, const char* file, int32_t width,
                                           int32_t height, int32_t sampleSize, int32_t decodedWidth,
                                           int32_t decodedHeight) {
  copyText(info->file, sizeof info->file, file);
  info->width = width;
  info->height = height;
  info->sampleSize = sampleSize;
  info->decodedWidth = decodedWidth;
  info->decodedHeight = decodedHeight;
  return info;
}

DZ_EXPORT ZirkjStatInfo* stat_set_argument(const char* file, int32_t width, int32_t height,
                                           int32_t sampleSize, int32_t decodedWidth, int32_t decodedHeight) {
  return jpeg_set_argument(&jsInfo, file, width, height, sampleSize, decodedWidth, decodedHeight);
}

// Returns the entry's index, adding the name at the end if it's new, or -1 when the table is full.
// An index holds only until jpeg_stat_sort moves the entries.
DZ_EXPORT int32_t jpeg_get_index(ZirkjStatInfo* info, const char* name) {
  if (const ZirkjStatEntry* entry = find(info, name)) return static_cast<int32_t>(entry - info->entries);
  const auto entries = used(info);
  const auto index = static_cast<int32_t>(entries.size());
  if (index == ZIRKJ_STAT_MAX_ENTRIES) return -1;
  // Only the name is written; calls and time keep what the slot held, which is zero after
  // jpeg_set_stat_info.
  copyText(info->entries[index].name, ZIRKJ_STAT_NAME_LENGTH, name);
  info->count = index + 1;
  return index;
}

DZ_EXPORT int sort_func(const void* first, const void* second) {
  const int32_t a = static_cast<const ZirkjStatEntry*>(first)->time;
  const int32_t b = static_cast<const ZirkjStatEntry*>(second)->time;
  // Longest time first: 5 against 9 gives 1, so 9 goes ahead. Comparing instead of subtracting
  // avoids overflow for values far apart.
  return a > b ? -1 : a < b ? 1 : 0;
}

// Sorts in place, and entries with equal times may come out in any order. As accumulate_stat_info
// compares names by position, sorting just one of two records can make them stop matching.
DZ_EXPORT void jpeg_stat_sort(ZirkjStatInfo* info) {
  const auto entries = used(info);
  std::qsort(entries.data(), entries.size(), sizeof(ZirkjStatEntry), sort_func);
}

DZ_EXPORT int32_t get_method_time(const ZirkjStatInfo* info, const char* name) {
  return timeOf(find(info, name));
}
DZ_EXPORT int32_t get_method_call_times(const ZirkjStatInfo* info, const char* name) {
  const ZirkjStatEntry* entry = find(info, name);
  return entry ? entry->calls : -1;
}

// n counts from 0 among the matching names, so valid values run up to get_method_num_of_prefix
// minus 1; beyond that the result is -1.
DZ_EXPORT int32_t get_method_time_prefix(const ZirkjStatInfo* info, const char* prefix, int32_t n) {
  return timeOf(nthMatch(info, startsWith(prefix), n));
}
// The pointer leads into the record itself, so sorting or clearing the record changes the text it
// shows; null means no such match.
DZ_EXPORT char* get_method_name_prefix(ZirkjStatInfo* info, const char* prefix, int32_t n) {
  return namePointer(nthMatch(info, startsWith(prefix), n));
}
DZ_EXPORT int32_t get_method_num_of_prefix(const ZirkjStatInfo* info, const char* prefix) {
  return countMatches(info, startsWith(prefix));
}

DZ_EXPORT int32_t get_method_time_postfix(const ZirkjStatInfo* info, const char* suffix, int32_t n) {
  return timeOf(nthMatch(info, endsWith(suffix), n));
}
DZ_EXPORT char* get_method_name_postfix(ZirkjStatInfo* info, const char* suffix, int32_t n) {
  return namePointer(nthMatch(info, endsWith(suffix), n));
}
DZ_EXPORT int32_t get_method_num_of_postfix(const ZirkjStatInfo* info, const char* suffix) {
  return countMatches(info, endsWith(suffix));
}

DZ_EXPORT char* reverse_string(char* text) {
  // Reverses in place, so the text must be writable.
  if (text) std::reverse(text, text + std::strlen(text));
  return text;
}

// Returns 0 when an empty accumulator takes over the source, 1 when calls and times were added,
// and -1 when counts or names differ.
DZ_EXPORT int32_t accumulate_stat_info(ZirkjStatInfo* accumulator, const ZirkjStatInfo* source) {
  if (accumulator->count == 0) {
    // The first copy takes the whole record, file name and sizes included; later additions change
    // only calls and time.
    if (accumulator != source) std::memcpy(accumulator, source, sizeof *accumulator);
    return 0;
  }
  // Equal counts give both spans the same length, which keeps from[i] within range in the loops
  // below.
  if (accumulator->count != source->count) return -1;
  const auto into = used(accumulator);
  const auto from = used(source);
  // Every name is compared before anything is added, so a mismatch changes nothing.
  for (size_t i = 0; i < into.size(); ++i)
    if (nameOf(into[i]) != nameOf(from[i])) return -1;
  for (size_t i = 0; i < into.size(); ++i) {
    into[i].calls = addSaturated(into[i].calls, from[i].calls);
    into[i].time = addSaturated(into[i].time, from[i].time);
  }
  return 1;
}

DZ_EXPORT int32_t stat_accumulate(ZirkjStatInfo* accumulator) { return accumulate_stat_info(accumulator, &jsInfo); }

DZ_EXPORT void stat_print_argument(void) {
  const ZirkjStatInfo& info = jsInfo;
  // The precision stops printing at the field's last usable character even if no terminator is
  // found.
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "file : %.*s\n", static_cast<int>(sizeof info.file - 1),
                      info.file);
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "resolution  : %d x %d\n", info.width, info.height);
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "decoding size  : %d x %d, sample size : %d\n",
                      info.decodedWidth, info.decodedHeight, info.sampleSize);
}

// Kept for callers of the older report forms; they print nothing.
DZ_EXPORT void jpeg_print_stat_simple_info(void) {}
DZ_EXPORT void jpeg_print_stat_all_info(void) {}
DZ_EXPORT void jpeg_print_stat_simple_zirk_info(void) {}
// These forward to the empty report forms, and a record passed in isn't read.
DZ_EXPORT void stat_print_simple_info(void) { jpeg_print_stat_simple_info(); }
DZ_EXPORT void stat_acc_print_simple_info(const ZirkjStatInfo*) { jpeg_print_stat_simple_info(); }
DZ_EXPORT void stat_print_all_info(void) { jpeg_print_stat_all_info(); }
DZ_EXPORT void stat_acc_print_all_info(const ZirkjStatInfo*) { jpeg_print_stat_all_info(); }
DZ_EXPORT void stat_print_simple_zirk_info(void) { jpeg_print_stat_simple_zirk_info(); }
DZ_EXPORT void stat_acc_print_simple_zirk_info(const ZirkjStatInfo*) { jpeg_print_stat_simple_zirk_info(); }
