// The converters and decoders the set-up can install, in one place. An entry whose function is
// not part of the build yet stays null: choosing it fails the set-up (201) instead of leaving a
// slot that a row driver would call. Each entry takes its function as that function lands.
#pragma once

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_output.h"
#include "dorvazirkj_region.h"
#include "dorvazirkj_scaled.h"

namespace zirkj {

// The 1:1 converter of a colour space, or null when there is none (made in the output stage):
// every upsampled row goes straight to the full-size writer of its colour space, from the first
// column of the crop window on, over the unrotated output width.
ZirkjColorConvertFunc oneToOneConverter(uint32_t colorSpace);

// Whether a component's quantization table is one of the state's own (made by a DQT segment or
// copied into an empty slot), as against a default it was given alone (made in the state's lifetime).
bool isStateQuantTable(const ZirkjJpegInfo* info, const ZirkjQuantTbl* table);

}  // namespace zirkj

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
inline constexpr ZirkjImcuDecodeFunc kScaledImcu[4] = {nullptr, ZIRKJ_DecodeSingleiMcuResize2to1,
                                                       ZIRKJ_DecodeSingleiMcuResize4to1,
                                                       ZIRKJ_DecodeSingleiMcuResize8to1};
inline constexpr ZirkjImcuDecodeFunc kRegionImcu[4] = {ZIRKJ_RegionDecodeSingleiMcu, ZIRKJ_RegionDecodeSingleiMcuResize2to1,
                                                       ZIRKJ_RegionDecodeSingleiMcuResize4to1,
                                                       ZIRKJ_RegionDecodeSingleiMcuResize8to1};
inline constexpr ZirkjImcuDecodeFunc kOnepass = ZIRKJ_DecompressOnepass;
inline constexpr ZirkjImcuDecodeFunc kRegionOnepass = ZIRKJ_RegionDecompressOnepass;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialResizeImcu = ZIRKJ_PartialDecodeSingleiMcuResizeNto1;
inline constexpr ZirkjPartialImcuDecodeFunc kPartialOnepass = ZIRKJ_PartialDecompressOnepass;

// MCU decoders of per-component IDCT scaling, by scale mode 0..3.
inline constexpr ZirkjMcuDecodeFunc kMcuByScale[4] = {ZIRKJ_DecodeMcu, ZIRKJ_DecodeMcu_2to1, ZIRKJ_DecodeMcu_4to1,
                                                      ZIRKJ_DecodeMcu_8to1};
inline constexpr ZirkjMcuDecodeFunc kMcuRegion = ZIRKJ_DecodeMcuRegion;
inline constexpr ZirkjMcuDecodeFunc kMcuRegionByScale[4] = {ZIRKJ_DecodeMcuRegion, ZIRKJ_DecodeMcu_2to1Region,
                                                            ZIRKJ_DecodeMcu_4to1Region, ZIRKJ_DecodeMcu_8to1Region};

}  // namespace zirkj::slots
