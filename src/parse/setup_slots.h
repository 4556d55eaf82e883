// The converters and decoders the set-up can install, in one place. An entry whose function is
// not part of the build yet stays null: choosing it fails the set-up (201) instead of leaving a
// slot that a row driver would call. Each entry takes its function as that function lands.
#pragma once

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_output.h"

namespace zirkj::slots {

// Colour converters (slot 0 of the state's ZirkjColorConverter).
inline constexpr ZirkjColorConvertFunc kYcbcrToRgb = ZIRKJ_DoYcbcrToRgb;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToRgb = ZIRKJ_DoFastYcbcrToRgb;
inline constexpr ZirkjColorConvertFunc kYcbcrToUpscaleRgb = ZIRKJ_DoYcbcrToUpscaleRgb;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToUpscaleRgb = ZIRKJ_DoFastYcbcrToUpscaleRgb;
inline constexpr ZirkjColorConvertFunc kYcbcrToRgbPartial = ZIRKJ_DoYcbcrToRgb_Partial;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToRgbPartial = ZIRKJ_DoFastYcbcrToRgb_Partial;
inline constexpr ZirkjColorConvertFunc kGrayConvert = ZIRKJ_DoGrayConvert;
inline constexpr ZirkjColorConvertFunc kGrayUpscaleConvert = ZIRKJ_DoGrayUpscaleConvert;
inline constexpr ZirkjColorConvertFunc kGrayConvertPartial = ZIRKJ_DoGrayConvert_Partial;
inline constexpr ZirkjColorConvertFunc kRgbConvert = ZIRKJ_DoRgbConvert;
inline constexpr ZirkjColorConvertFunc kRgbUpscaleConvert = ZIRKJ_DoRgbUpscaleConvert;
inline constexpr ZirkjColorConvertFunc kRgbConvertPartial = ZIRKJ_DoRgbConvert_Partial;
inline constexpr ZirkjColorConvertFunc kCmykToRgb = ZIRKJ_DoCMYKToRgb;
inline constexpr ZirkjColorConvertFunc kCmykToRgbPartial = ZIRKJ_DoCMYKToRgb_Partial;
inline constexpr ZirkjColorConvertFunc kYcckToRgb = ZIRKJ_DoYCCKToRgb;
inline constexpr ZirkjColorConvertFunc kYcckToRgbPartial = ZIRKJ_DoYCCKToRgb_Partial;

// iMCU decoders of the coefficient controller, by scale mode 0..3 (0 has none in the scaled set:
// the iMCU set-up chooses the full-size decoder).
inline constexpr ZirkjImcuDecodeFunc kScaledImcu[4] = {nullptr, nullptr, nullptr, nullptr};
inline constexpr ZirkjImcuDecodeFunc kRegionImcu[4] = {nullptr, nullptr, nullptr, nullptr};
inline constexpr ZirkjImcuDecodeFunc kOnepass = nullptr;
inline constexpr ZirkjImcuDecodeFunc kRegionOnepass = nullptr;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialResizeImcu = nullptr;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialOnepass = nullptr;

// MCU decoders of per-component IDCT scaling, by scale mode 0..3.
inline constexpr ZirkjMcuDecodeFunc kMcuByScale[4] = {ZIRKJ_DecodeMcu, nullptr, nullptr, nullptr};
inline constexpr ZirkjMcuDecodeFunc kMcuRegion = nullptr;
inline constexpr ZirkjMcuDecodeFunc kMcuRegionByScale[4] = {nullptr, nullptr, nullptr, nullptr};

}  // namespace zirkj::slots
