#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirk_stats.h"
#include "stats/stat_records.h"
#include "support/log_capture.h"

namespace {

const std::string kRule(114, '=');
const std::string kSeparator(114, '-');
const std::string kHeader =
    "                         Fucntion Name                       |    Calls   |    Time    |  Time/Call | "
    "Percent(%) |\n";

using dztest::freshStatRecord;
using dztest::setStatEntry;

template <class... Args>
std::string format(const char* pattern, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, pattern, args...);
  return line;
}

std::vector<std::string> messages(const dztest::LogCapture& log) {
  std::vector<std::string> out;
  for (const dztest::LogLine& line : log.lines()) {
    EXPECT_EQ(line.priority, 4);
    EXPECT_EQ(line.tag, "JSTAT");
    out.push_back(line.message);
  }
  return out;
}

TEST(StatReport, RowsShowCallsTimePerCallAndShareOfTheDecode) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "ZIRKJ_CreateRegionMap", 2500000, 4);
  setStatEntry(info.get(), "not a listed name", 5000000, 1);
  setStatEntry(info.get(), "DORVAZIRK_DecodeJPEG", 10000000, 1);
  setStatEntry(info.get(), "ZIRKJ_ParseFileHeader", 1000, 0);  // never called: skipped
  dztest::LogCapture log;
  jpeg_print_zirk_info(info.get());
  const std::vector<std::string> expected = {
      kRule + "\n",
      kHeader,
      kSeparator + "\n",
      format("DORVAZIRK_DecodeJPEG                                         | %10d | %10d | %10.3f | %10.2f |\n",
             1, 10000, 10000.0, 100.0),
      format("---ZIRKJ_CreateRegionMap                                     | %10d | %10d | %10.3f | %10.2f |\n",
             4, 2500, 625.0, 25.0),
      kRule + "\n",
  };
  EXPECT_EQ(messages(log), expected);
}

// Every row puts its first column bar at the 62nd character, whatever its depth.
TEST(StatReport, EveryListedRowKeepsTheColumns) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "DORVAZIRK_DecodeJPEG", 3000000, 1);
  const char* deep[] = {"ZIRKJ_PrepareDerivedTbl", "ZIRKJ_DoIdct1x2For4x4", "ZIRKJ_YcbcrWriteOutput1to1_YUV420_odd",
                        "ZIRKJ_SetupiMcu", "ZIRKJ_RGBWriteOutput"};
  for (const char* name : deep) setStatEntry(info.get(), name, 3000, 3);
  dztest::LogCapture log;
  jpeg_print_zirk_info(info.get());
  const std::vector<std::string> lines = messages(log);
  // The root, four single rows and the three listings of ZIRKJ_SetupiMcu, between the fixed lines.
  ASSERT_EQ(lines.size(), 4u + 1 + 4 + 3);
  for (size_t i = 3; i + 1 < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_EQ(lines[i].find('|'), 61u);
    EXPECT_EQ(lines[i].size(), 114u + 1);  // as wide as the rule
  }
  EXPECT_EQ(lines[4].substr(0, 24 + 23), std::string(24, '-') + "ZIRKJ_PrepareDerivedTbl");
  EXPECT_EQ(lines[5].substr(0, 21 + 15), std::string(21, '-') + "ZIRKJ_SetupiMcu");
  EXPECT_EQ(lines[6].substr(0, 15 + 15), std::string(15, '-') + "ZIRKJ_SetupiMcu");
  EXPECT_EQ(lines[7].substr(0, 17 + 21), std::string(17, '-') + "ZIRKJ_DoIdct1x2For4x4");
  EXPECT_EQ(lines[8], lines[6]);
  EXPECT_EQ(lines[7].substr(60), " |          3 |          3 |      1.000 |       0.10 |\n");
}

TEST(StatReport, ARepeatedNamePrintsTheSameEntryEachTime) {
  auto info = freshStatRecord();
  setStatEntry(info.get(), "ZIRKJ_DecodeMcu", 2000, 3);
  dztest::LogCapture log;
  stat_acc_print_zirk_info(info.get());
  const std::vector<std::string> lines = messages(log);
  ASSERT_EQ(lines.size(), 6u);
  // Without a root entry the share divides by -1.
  const std::string row =
      format("%-60s | %10d | %10d | %10.3f | %10.2f |\n", "---------------ZIRKJ_DecodeMcu", 3, 2,
             static_cast<double>(2.0f / 3.0f), -200.0);
  EXPECT_EQ(lines[3], row);
  EXPECT_EQ(lines[4], row);
  EXPECT_EQ(lines[5], kRule + "\n");
}

TEST(StatReport, AnEmptyRecordPrintsNothing) {
  auto info = freshStatRecord();
  dztest::LogCapture log;
  jpeg_print_zirk_info(info.get());
  info->count = -1;
  jpeg_print_zirk_info(info.get());
  stat_set_info();
  stat_print_zirk_info();
  EXPECT_TRUE(log.lines().empty());

  setStatEntry(&jsInfo, "DORVAZIRK_DecodeJPEG", 1000, 1);
  stat_print_zirk_info();
  EXPECT_EQ(log.lines().size(), 5u);
  stat_set_info();
}

}  // namespace
