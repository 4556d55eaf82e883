/*
 * Prints a table of decoder timings to the Android log, one line for each listed function that has
 * calls. The rows and their order come from a fixed table, and each row's numbers are looked up by
 * name in the record the caller passes. Percentages are taken against the time of the root decode
 * entry, which is read once before the rows. The two small exported wrappers lead to the same
 * printer, one with the shared jsInfo and the other with a caller's record.
 */
#include <android/log.h>

#include <cstdint>

#include "dorvazirk_stats.h"

namespace {

// One report row: a function name indented with dashes by its depth in the decoder's call tree.
struct ReportRow {
  // Runs from 0 to the length of kDashes, and is also subtracted from kNameColumn to give the
  // padding left for the name.
  int dashes;
  const char* name;
};

// Names are only keys into the record; some occur twice and print the same entry each time.
constexpr ReportRow kRows[] = {
    {0, "DORVAZIRK_DecodeJPEG"},
    {3, "ZIRKJ_CreateRegionMap"},
    {3, "ZIRKJ_CreatExifInfo"},
    {3, "ZIRKJ_ParseFileHeader"},
    {3, "ZIRKJ_DecodeFrame"},
    {6, "ZIRKJ_DecodeImage"},
    {9, "ZIRKJ_GetJpegRegionInfo"},
    {9, "ZIRKJ_Initialize"},
    {12, "ZIRKJ_PreInitialize"},
    {12, "ZIRKJ_PostInitialize"},
    {15, "ZIRKJ_StartDecompression"},
    {18, "ZIRKJ_InitUpsampler"},
    {18, "ZIRKJ_InitDecBeforeScan"},
    {21, "ZIRKJ_SetupScan"},
    {24, "ZIRKJ_PrepareDerivedTbl"},
    {24, "ZIRKJ_P_PrepareDerivedTbl"},
    {21, "ZIRKJ_SetupiMcu"},
    {9, "ZIRKJ_ProcessData"},
    {12, "ZIRKJ_DecodeSingleiMcu"},
    {15, "ZIRKJ_DecodeMcu"},
    {18, "ZIRKJ_ProcessRestartMarker"},
    {15, "ZIRKJ_DoIdct8By8"},
    {15, "ZIRKJ_DoIdct1By1"},
    {15, "ZIRKJ_DoIdct2By1"},
    {15, "ZIRKJ_DoIdct2By2"},
    {18, "ZIRKJ_DoIdct1By2"},
    {18, "ZIRKJ_DoIdct2By2All"},
    {15, "ZIRKJ_DoIdct3By3"},
    {15, "ZIRKJ_DoIdct4By4"},
    {15, "ZIRKJ_SetupiMcu"},
    {9, "ZIRKJ_ProcessData_resize"},
    {12, "ZIRKJ_DecodeSingleiMcu_resize"},
    {15, "ZIRKJ_DecodeMcu"},
    {15, "ZIRKJ_DecodeMcu_8to3"},
    {15, "ZIRKJ_DecodeMcu_8to1"},
    {15, "ZIRKJ_DecodeMcu_4to1"},
    {15, "ZIRKJ_DecodeMcu_2to1"},
    {15, "ZIRKJ_DoIdct_8to3"},
    {15, "ZIRKJ_DoIdct_4to1"},
    {15, "ZIRKJ_DoIdct4x4For4x4"},
    {15, "ZIRKJ_DoIdct1x1For4x4"},
    {15, "ZIRKJ_DoIdct2x1For4x4"},
    {15, "ZIRKJ_DoIdct2x2For4x4"},
    {17, "ZIRKJ_DoIdct1x2For4x4"},
    {17, "ZIRKJ_DoIdct2x2AllFor4x4"},
    {15, "ZIRKJ_DoIdct3x3For4x4"},
    {15, "ZIRKJ_SetupiMcu"},
    {12, "ZIRKJ_SetupUpsample"},
    {15, "ZIRKJ_DoFullsizeUpsample"},
    {15, "ZIRKJ_DoH2V1Upsample"},
    {15, "ZIRKJ_DoH2V2Upsample"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV420"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV422"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV444"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV420_odd"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV422_odd"},
    {15, "ZIRKJ_YcbcrWriteOutput1to1_YUV444_odd"},
    {15, "ZIRKJ_DoYcbcrToRgb"},
    {15, "ZIRKJ_DoYcbcrToUpscaleRgb"},
    {15, "ZIRKJ_DoYcbcrToRgb_Partial"},
    {15, "ZIRKJ_DoFastYcbcrToRgb"},
    {15, "ZIRKJ_DoFastYcbcrToUpscaleRgb"},
    {15, "ZIRKJ_DoFastYcbcrToRgb_Partial"},
    {18, "ZIRKJ_YcbcrWriteOutput1to1"},
    {18, "ZIRKJ_YcbcrWriteOutput"},
    {18, "ZIRKJ_FastYcbcrWriteOutput"},
    {18, "ZIRKJ_FastYcbcrUpscaleWriteOutput"},
    {15, "ZIRKJ_DoGrayConvert"},
    {15, "ZIRKJ_DoGrayUpscaleConvert"},
    {15, "ZIRKJ_DoGrayConvert_Partial"},
    {18, "ZIRKJ_GrayWriteOutput1to1"},
    {18, "ZIRKJ_GrayWriteOutput"},
    {15, "ZIRKJ_DoRgbConvert"},
    {15, "ZIRKJ_DoRgbUpscaleConvert"},
    {15, "ZIRKJ_DoRgbConvert_Partial"},
    {18, "ZIRKJ_RGBWriteOutput1to1"},
    {18, "ZIRKJ_RGBWriteOutput"},
};
// Adding or removing a row means changing this number too, or the build stops.
static_assert(sizeof kRows / sizeof kRows[0] == 77);

// The name column is 60 characters wide, dashes included; its bar is the 62nd character.
constexpr int kNameColumn = 60;
constexpr char kDashes[] = "------------------------";
// Checked at compile time because a precision beyond the string's end would just print fewer
// dashes, and that row's bars would slip to the left.
static_assert([] {
  for (const ReportRow& row : kRows)
    if (row.dashes > static_cast<int>(sizeof kDashes - 1)) return false;
  return true;
}());

// The text goes in as an argument, not as the format, so a percent sign in it would print as it
// is.
void log(const char* line) { __android_log_print(ANDROID_LOG_INFO, "JSTAT", "%s", line); }

constexpr char kRule[] =
    "==================================================================================================================\n";
constexpr char kSeparator[] =
    "------------------------------------------------------------------------------------------------------------------\n";
// Taking off 2 discounts the newline and the terminating null. 114 is the width of a data row: 60
// for the name, four columns of 3 + 10, and 2 for the closing bar.
static_assert(sizeof kRule - 2 == 114 && sizeof kSeparator - 2 == 114);

}  // namespace

DZ_EXPORT void jpeg_print_zirk_info(const ZirkjStatInfo* info) {
  // An empty record logs nothing at all, not even the rules. The pointer is read here unchecked,
  // so it must not be null.
  if (info->count <= 0) return;
  log(kRule);
  // This text is itself the format string, hence the doubled percent sign, which prints as one.
  __android_log_print(ANDROID_LOG_INFO, "JSTAT",
                      "                         Fucntion Name                       |    Calls   |    Time    |"
                      "  Time/Call | Percent(%%) |\n");
  log(kSeparator);
  // A missing root entry divides by -1, a root under 1000 by 0: the report shows what it gets.
  const auto whole = static_cast<float>(get_method_time(info, "DORVAZIRK_DecodeJPEG"));
  for (const ReportRow& row : kRows) {
    const int32_t calls = get_method_call_times(info, row.name);
    // Drops functions that never ran and keeps the division by calls below from meeting a zero.
    if (calls <= 0) continue;
    const int32_t time = get_method_time(info, row.name);
    // Both sides become float first, so the fraction survives: a time of 30 over 4 calls gives
    // 7.500, and against a root time of 120 it gives 25.00 percent.
    const float perCall = static_cast<float>(time) / static_cast<float>(calls);
    const float percent = static_cast<float>(time) / whole * 100.0f;
    // Dashes and padded name together fill 60 characters: with 15 dashes, ZIRKJ_DecodeMcu is
    // padded to 45. A longer name would not be cut but would push the bars right.
    __android_log_print(ANDROID_LOG_INFO, "JSTAT", "%.*s%-*s | %10d | %10d | %10.3f | %10.2f |\n", row.dashes,
                        kDashes, kNameColumn - row.dashes, row.name, calls, time, static_cast<double>(perCall),
                        static_cast<double>(percent));
  }
  log(kRule);
}

DZ_EXPORT void stat_print_zirk_info(void) { jpeg_print_zirk_info(&jsInfo); }
DZ_EXPORT void stat_acc_print_zirk_info(const ZirkjStatInfo* info) { jpeg_print_zirk_info(info); }
