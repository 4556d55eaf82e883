/*
 * Checks the timing record: a table of named entries, each with a time and a call count, together
 * with the arguments of one decode. Tests start from a fresh record, fill it with setStatEntry or
 * jpeg_get_index, then query, sort or merge it. Entry order matters throughout: it decides an
 * index, the n-th prefix or suffix match, and whether two tables may be merged. Time queries
 * answer in thousands of the stored unit and use -1 for no match. The global jsInfo is shared
 * state, so the test that uses it resets it before and after.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirk_stats.h"
#include "stats/stat_records.h"
#include "support/log_capture.h"

namespace {

using dztest::freshStatRecord;
using dztest::setStatEntry;

TEST(StatIndex, NamesAreAddedOnceInOrder) {
  auto info = freshStatRecord();
  EXPECT_EQ(jpeg_get_index(info.get(), "ZIRKJ_DecodeMcu"), 0);
  EXPECT_EQ(jpeg_get_index(info.get(), "ZIRKJ_DoIdct8By8"), 1);
  // Lookup and insertion are one call: asking again for a known name returns its old index and
  // leaves the count at 2.
  EXPECT_EQ(jpeg_get_index(info.get(), "ZIRKJ_DecodeMcu"), 0);
  EXPECT_EQ(info->count, 2);
  EXPECT_STREQ(info->entries[1].name, "ZIRKJ_DoIdct8By8");
  EXPECT_EQ(info->entries[1].time, 0);
  EXPECT_EQ(info->entries[1].calls, 0);
}

TEST(StatIndex, AFullTableRefusesNewNamesAndLongNamesAreCut) {
  auto info = freshStatRecord();
  // The name is cut to 127 characters when stored. A lookup has to allow for that cut, or the
  // second call below would add a duplicate entry instead of returning 0.
  const std::string longName(300, 'x');
  EXPECT_EQ(jpeg_get_index(info.get(), longName.c_str()), 0);
  EXPECT_EQ(std::strlen(info->entries[0].name), 127u);
  EXPECT_EQ(jpeg_get_index(info.get(), longName.c_str()), 0);  // found again, cut the same way
  info->entries[0].time = 5000;
  EXPECT_EQ(get_method_time(info.get(), longName.c_str()), 5);

  // Entry 0 is already taken by the long name, so filling starts at 1 and the name made from i
  // lands at index i.
  for (int i = 1; i < ZIRKJ_STAT_MAX_ENTRIES; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%d", i);
    ASSERT_EQ(jpeg_get_index(info.get(), name), i);
  }
  // A full table refuses only new names; the lookup of an existing one below still works.
  EXPECT_EQ(jpeg_get_index(info.get(), "one too many"), -1);
  EXPECT_EQ(info->count, ZIRKJ_STAT_MAX_ENTRIES);
  EXPECT_EQ(jpeg_get_index(info.get(), "f1023"), 1023);
}

// A caller's record with a count outside the table is read only within the table.
TEST(StatIndex, ACountOutsideTheTableStaysInside) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "a", 1000, 1);
  info->count = 5000;
  EXPECT_EQ(get_method_time(info.get(), "missing"), -1);
  // An empty prefix matches each entry looked at, so the answer shows how many that was: the
  // table's size, not the 5000 claimed.
  EXPECT_EQ(get_method_num_of_prefix(info.get(), ""), ZIRKJ_STAT_MAX_ENTRIES);
  // With a count this high the table is treated as full, so the new name is refused rather than
  // written past the end.
  EXPECT_EQ(jpeg_get_index(info.get(), "missing"), -1);
  jpeg_stat_sort(info.get());
  // A negative count is taken as empty: "a" is no longer found, and the next new name goes to
  // index 0 and makes the count 1, not -2.
  info->count = -3;
  EXPECT_EQ(get_method_call_times(info.get(), "a"), -1);
  EXPECT_EQ(jpeg_get_index(info.get(), "b"), 0);
  EXPECT_EQ(info->count, 1);
}

TEST(StatQueries, TimeIsInThousandsAndMissingIsMinusOne) {
  auto info = freshStatRecord();
  EXPECT_EQ(get_method_time(info.get(), "a"), -1);  // an empty record
  EXPECT_EQ(get_method_call_times(info.get(), "a"), -1);
  setStatEntry(info.get(), "a", 1999, 3);
  setStatEntry(info.get(), "b", -1500, 1);
  // 1999 / 1000 drops the remainder and gives 1.
  EXPECT_EQ(get_method_time(info.get(), "a"), 1);
  EXPECT_EQ(get_method_call_times(info.get(), "a"), 3);
  EXPECT_EQ(get_method_time(info.get(), "b"), -1);  // toward zero, like "not found"
  // Only a whole name matches, although "a" begins "ab". An empty name finds nothing here, whereas
  // an empty prefix or suffix matches every entry in use.
  EXPECT_EQ(get_method_time(info.get(), "ab"), -1);
  EXPECT_EQ(get_method_time(info.get(), ""), -1);
}

TEST(StatQueries, PrefixAndSuffixMatchesInEntryOrder) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "ZIRKJ_DoYcbcrToRgb", 1000, 1);
  setStatEntry(info.get(), "ZIRKJ_DoYcbcrToRgb_Partial", 2000, 1);
  setStatEntry(info.get(), "DORVAZIRK_DecodeJPEG", 3000, 1);
  // Has "Rgb" in the middle only, so the suffix search for it must pass this entry by, while the
  // entry named just "Rgb" matches as a whole.
  setStatEntry(info.get(), "ZIRKJ_DoRgbConvert", 4000, 1);
  setStatEntry(info.get(), "Rgb", 5000, 1);

  struct Case {
    bool suffix;
    const char* text;
    std::vector<std::string> names;  // the matches, in order
  };
  // Besides ordinary matches, the rows try text equal to a whole name, text one character longer
  // than a name ("Rgbx", "xRgb", the trailing underscore) and empty text.
  const Case cases[] = {
      {false, "ZIRKJ_Do", {"ZIRKJ_DoYcbcrToRgb", "ZIRKJ_DoYcbcrToRgb_Partial", "ZIRKJ_DoRgbConvert"}},
      {false, "ZIRKJ_DoYcbcrToRgb", {"ZIRKJ_DoYcbcrToRgb", "ZIRKJ_DoYcbcrToRgb_Partial"}},
      {false, "DORVA", {"DORVAZIRK_DecodeJPEG"}},
      {false, "Rgbx", {}},
      {false, "", {"ZIRKJ_DoYcbcrToRgb", "ZIRKJ_DoYcbcrToRgb_Partial", "DORVAZIRK_DecodeJPEG",
                   "ZIRKJ_DoRgbConvert", "Rgb"}},
      {true, "Rgb", {"ZIRKJ_DoYcbcrToRgb", "Rgb"}},
      {true, "_Partial", {"ZIRKJ_DoYcbcrToRgb_Partial"}},
      {true, "xRgb", {}},
      {true, "ZIRKJ_DoYcbcrToRgb_Partial_", {}},
      {true, "", {"ZIRKJ_DoYcbcrToRgb", "ZIRKJ_DoYcbcrToRgb_Partial", "DORVAZIRK_DecodeJPEG",
                  "ZIRKJ_DoRgbConvert", "Rgb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.suffix ? "suffix " : "prefix ") + c.text);
    // The prefix and suffix functions share their signatures, so one loop can drive both sets.
    auto num = c.suffix ? get_method_num_of_postfix : get_method_num_of_prefix;
    auto time = c.suffix ? get_method_time_postfix : get_method_time_prefix;
    auto name = c.suffix ? get_method_name_postfix : get_method_name_prefix;
    EXPECT_EQ(num(info.get(), c.text), static_cast<int32_t>(c.names.size()));
    for (size_t n = 0; n < c.names.size(); ++n) {
      // n counts matches, not entries: for the suffix "Rgb", n = 0 is entry 0 and n = 1 is entry
      // 4.
      char* found = name(info.get(), c.text, static_cast<int32_t>(n));
      ASSERT_NE(found, nullptr);
      // Pointers are compared, not text: the name returned is the record's own storage, so it is
      // valid only as long as the record is. The name already exists, so this lookup adds nothing.
      EXPECT_EQ(found, info->entries[jpeg_get_index(info.get(), found)].name);  // inside the record
      EXPECT_EQ(found, c.names[n]);
      EXPECT_EQ(time(info.get(), c.text, static_cast<int32_t>(n)), get_method_time(info.get(), found));
    }
    // Matches are numbered from 0, so the number of matches is the first n out of range. Names
    // answer that with null and times with -1.
    const auto past = static_cast<int32_t>(c.names.size());
    EXPECT_EQ(name(info.get(), c.text, past), nullptr);
    EXPECT_EQ(time(info.get(), c.text, past), -1);
    EXPECT_EQ(time(info.get(), c.text, -1), -1);
  }
  auto empty = freshStatRecord();
  EXPECT_EQ(get_method_num_of_prefix(empty.get(), ""), 0);
  EXPECT_EQ(get_method_num_of_postfix(empty.get(), ""), 0);
}

TEST(StatSort, LargestTimeFirstWithNamesAndCallsKept) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "small", 10, 1);
  setStatEntry(info.get(), "large", 900, 2);
  setStatEntry(info.get(), "negative", -5, 3);
  setStatEntry(info.get(), "middle", 300, 4);
  jpeg_stat_sort(info.get());
  // Times run 900, 300, 10, -5. Calls were numbered in the order of insertion, so 2, 4, 1, 3 shows
  // that whole entries moved, not just their times.
  const char* names[] = {"large", "middle", "small", "negative"};
  const int32_t calls[] = {2, 4, 1, 3};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(info->entries[i].name, names[i]);
    EXPECT_EQ(info->entries[i].calls, calls[i]);
  }
  // The comparator follows the qsort convention with the order turned round: the larger time gives
  // -1 and so goes first.
  EXPECT_EQ(sort_func(&info->entries[0], &info->entries[1]), -1);
  EXPECT_EQ(sort_func(&info->entries[3], &info->entries[2]), 1);
  EXPECT_EQ(sort_func(&info->entries[2], &info->entries[2]), 0);
}

TEST(StatStrings, ReverseInPlace) {
  for (const auto& [in, out] : std::vector<std::pair<std::string, std::string>>{
           {"abc", "cba"}, {"ab", "ba"}, {"a", "a"}, {"", ""}, {"Rgb_x", "x_bgR"}}) {
    // The reversal writes into its argument and the table's strings are const, so each case works
    // on a copy.
    std::string text = in;
    EXPECT_EQ(reverse_string(text.data()), text.data());
    EXPECT_EQ(text, out);
  }
}

TEST(StatMerge, AnEmptyAccumulatorTakesTheSourceWhole) {
  auto source = freshStatRecord();
  jpeg_set_argument(source.get(), "first.jpg", 640, 480, 2, 320, 240);
  setStatEntry(source.get(), "a", 1000, 1);
  auto accumulator = freshStatRecord();
  EXPECT_EQ(accumulate_stat_info(accumulator.get(), source.get()), 0);
  // The whole record is compared, so the file name and sizes must come across along with the
  // entries.
  EXPECT_EQ(std::memcmp(accumulator.get(), source.get(), sizeof(ZirkjStatInfo)), 0);
}

TEST(StatMerge, MatchingTablesAddUpAndKeepTheAccumulatorsArguments) {
  auto accumulator = freshStatRecord();
  jpeg_set_argument(accumulator.get(), "first.jpg", 640, 480, 1, 640, 480);
  setStatEntry(accumulator.get(), "a", 1000, 1);
  // Adding 100 to this would pass INT32_MAX by 90, so the time must stop at the limit, while the
  // calls still add up to 3.
  setStatEntry(accumulator.get(), "b", INT32_MAX - 10, 2);
  auto source = freshStatRecord();
  jpeg_set_argument(source.get(), "second.jpg", 10, 10, 8, 2, 2);
  setStatEntry(source.get(), "a", 500, 2);
  setStatEntry(source.get(), "b", 100, 1);
  // The result tells the two merges apart: 1 for adding to existing entries, 0 for copying into an
  // empty accumulator.
  EXPECT_EQ(accumulate_stat_info(accumulator.get(), source.get()), 1);
  EXPECT_STREQ(accumulator->file, "first.jpg");
  EXPECT_EQ(accumulator->width, 640);
  EXPECT_EQ(accumulator->entries[0].time, 1500);
  EXPECT_EQ(accumulator->entries[0].calls, 3);
  EXPECT_EQ(accumulator->entries[1].time, INT32_MAX);  // stops at the limit, never wraps negative
  EXPECT_EQ(accumulator->entries[1].calls, 3);
}

TEST(StatMerge, DifferentTablesChangeNothing) {
  auto accumulator = freshStatRecord();
  setStatEntry(accumulator.get(), "a", 1000, 1);
  setStatEntry(accumulator.get(), "b", 2000, 1);
  const auto before = std::make_unique<ZirkjStatInfo>(*accumulator);

  auto reordered = freshStatRecord();
  setStatEntry(reordered.get(), "b", 1, 1);
  setStatEntry(reordered.get(), "a", 1, 1);
  auto shorter = freshStatRecord();
  setStatEntry(shorter.get(), "a", 1, 1);
  // The first name matches and only the last differs. All names must therefore be compared before
  // any time is added, or "a" would already have grown when the mismatch shows.
  auto renamedLast = freshStatRecord();
  setStatEntry(renamedLast.get(), "a", 1, 1);
  setStatEntry(renamedLast.get(), "c", 1, 1);
  for (const ZirkjStatInfo* source : {reordered.get(), shorter.get(), renamedLast.get()}) {
    EXPECT_EQ(accumulate_stat_info(accumulator.get(), source), -1);
    EXPECT_EQ(std::memcmp(accumulator.get(), before.get(), sizeof(ZirkjStatInfo)), 0);
  }
}

TEST(StatGlobal, TheStatFormsWorkOnJsInfo) {
  // jsInfo is global, so anything recorded earlier in the process is cleared before the test
  // relies on its contents.
  stat_set_info();
  EXPECT_EQ(stat_set_argument("photo.jpg", 4000, 3000, 4, 1000, 750), &jsInfo);
  setStatEntry(&jsInfo, "a", 7000, 1);
  auto accumulator = freshStatRecord();
  EXPECT_EQ(stat_accumulate(accumulator.get()), 0);
  // The first call copied 7000 into the empty accumulator and this one adds 7000 more, so the
  // query below gives 14000 / 1000 = 14.
  EXPECT_EQ(stat_accumulate(accumulator.get()), 1);
  EXPECT_EQ(get_method_time(accumulator.get(), "a"), 14);

  dztest::LogCapture log;
  stat_print_argument();
  // The numbers are printed in a different order from the one they are passed in: the sample size
  // is the third number given but the last one printed.
  const std::vector<dztest::LogLine> expected = {
      {4, "JSTAT", "file : photo.jpg\n"},
      {4, "JSTAT", "resolution  : 4000 x 3000\n"},
      {4, "JSTAT", "decoding size  : 1000 x 750, sample size : 4\n"},
  };
  EXPECT_EQ(log.lines(), expected);

  // The older report forms print nothing.
  log.clear();
  stat_print_simple_info();
  stat_acc_print_simple_info(accumulator.get());
  stat_print_all_info();
  stat_acc_print_all_info(accumulator.get());
  stat_print_simple_zirk_info();
  stat_acc_print_simple_zirk_info(accumulator.get());
  EXPECT_TRUE(log.lines().empty());

  // Leaves the global empty again for later users and shows that a reset clears both the count and
  // the file name.
  stat_set_info();
  EXPECT_EQ(jsInfo.count, 0);
  EXPECT_EQ(jsInfo.file[0], '\0');
}

TEST(StatArguments, ALongFileNameIsCutToTheField) {
  auto info = freshStatRecord();
  const std::string longName(700, 'p');
  EXPECT_EQ(jpeg_set_argument(info.get(), longName.c_str(), 1, 2, 3, 4, 5), info.get());
  EXPECT_EQ(std::string(info->file), longName.substr(0, 511));
  // The five numbers all differ, so values stored in the wrong fields, or overwritten by the long
  // name, would show here.
  EXPECT_EQ(info->decodedHeight, 5);
  EXPECT_EQ(info->sampleSize, 3);
}

}  // namespace
