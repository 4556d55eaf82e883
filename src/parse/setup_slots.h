// The converters and decoders the set-up can install, in one place. An entry whose function is
// not part of the build yet stays null: choosing it fails the set-up (201) instead of leaving a
// slot that a row driver would call. Each entry takes its function as that function lands.
#pragma once

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_scaled.h"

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
inline constexpr ZirkjImcuDecodeFunc kScaledImcu[4] = {nullptr, ZIRKJ_DecodeSingleiMcuResize2to1,
                                                       ZIRKJ_DecodeSingleiMcuResize4to1,
                                                       ZIRKJ_DecodeSingleiMcuResize8to1};
inline constexpr ZirkjImcuDecodeFunc kRegionImcu[4] = {nullptr, ZIRKJ_RegionDecodeSingleiMcuResize2to1,
                                                       ZIRKJ_RegionDecodeSingleiMcuResize4to1,
                                                       ZIRKJ_RegionDecodeSingleiMcuResize8to1};
inline constexpr ZirkjImcuDecodeFunc kOnepass = ZIRKJ_DecompressOnepass;
inline constexpr ZirkjImcuDecodeFunc kRegionOnepass = nullptr;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialResizeImcu = ZIRKJ_PartialDecodeSingleiMcuResizeNto1;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialOnepass = ZIRKJ_PartialDecompressOnepass;

// MCU decoders of per-component IDCT scaling, by scale mode 0..3.
inline constexpr ZirkjMcuDecodeFunc kMcuByScale[4] = {ZIRKJ_DecodeMcu, ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_4to1,
                                                      ZIRKJ_DecodeMcu_8to1};
inline constexpr ZirkjMcuDecodeFunc kMcuRegion = nullptr;
inline constexpr ZirkjMcuDecodeFunc kMcuRegionByScale[4] = {nullptr, ZIRKJ_DecodeMcu_2to1Region,
                                                            ZIRKJ_DecodeMcu_4to1Region, ZIRKJ_DecodeMcu_8to1Region};

}  // namespace zirkj::slots
