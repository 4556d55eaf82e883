// The converters and decoders the set-up can install, in one place. An entry whose function is
// not part of the build yet stays null: choosing it fails the set-up (201) instead of leaving a
// slot that a row driver would call. Each entry takes its function as that function lands.
#pragma once

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"

namespace zirkj::slots {

// Colour converters (slot 0 of the state's ZirkjColorConverter).
inline constexpr ZirkjColorConvertFunc kYcbcrToRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kYcbcrToUpscaleRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToUpscaleRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kYcbcrToRgbPartial = nullptr;
inline constexpr ZirkjColorConvertFunc kFastYcbcrToRgbPartial = nullptr;
inline constexpr ZirkjColorConvertFunc kGrayConvert = nullptr;
inline constexpr ZirkjColorConvertFunc kGrayUpscaleConvert = nullptr;
inline constexpr ZirkjColorConvertFunc kGrayConvertPartial = nullptr;
inline constexpr ZirkjColorConvertFunc kRgbConvert = nullptr;
inline constexpr ZirkjColorConvertFunc kRgbUpscaleConvert = nullptr;
inline constexpr ZirkjColorConvertFunc kRgbConvertPartial = nullptr;
inline constexpr ZirkjColorConvertFunc kCmykToRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kCmykToRgbPartial = nullptr;
inline constexpr ZirkjColorConvertFunc kYcckToRgb = nullptr;
inline constexpr ZirkjColorConvertFunc kYcckToRgbPartial = nullptr;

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
