// Scaled, region and row-range iMCU decoders: one iMCU row of a sequential scan decoded at 1/2,
// 1/4, 3/8 or 1/8, over the whole width, over a region's columns resumed from the entropy
// snapshots, or over the rows of one thread.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// Kernel pickers of the generic forms.
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod8to1(ZirkjJpegInfo* info, uint32_t index);
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod4to1(ZirkjJpegInfo* info, uint32_t index);
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod2to1(ZirkjJpegInfo* info, uint32_t index);
DZ_EXPORT ZirkjIdctFunc ZIRKJ_GetDctMethod8to3(ZirkjJpegInfo* info, uint32_t index);
// min(last zig-zag position, 6), and always 0.
DZ_EXPORT uint32_t ZIRKJ_GetDctMethodIndex(uint32_t lastZigzag);
DZ_EXPORT uint32_t ZIRKJ_GetDctMethodIndexFirst(uint32_t lastZigzag);

// Whole-width decoders: 100 after the row (mcuRow + 1; the dispatcher advances the iMCU counters),
// 101 below the wanted rows, 102 when the entropy data ended with 16 or more rows still wanted.
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize2to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize4to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
// Per-component IDCT scaling: each component through its own kernel and block size.
DZ_EXPORT int32_t ZIRKJ_DecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc decode,
                                                   ZirkjMcuDecodeFunc edgeDecode, ZirkjIdctIndexPickFunc indexPick,
                                                   ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                   int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                   int32_t alignMask, int32_t bytesToClear);

// Region forms: the region's columns only, each MCU row resumed from its snapshot.
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize2to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize4to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResize8to1(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                         ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                         ZirkjIdctIndexPickFunc indexPick,
                                                         ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                         int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                         int32_t alignMask, int32_t bytesToClear);

// Row-range forms of the two-thread scheme: every MCU of the row is decoded, the window's blocks
// are transformed.
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResizeNto1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                          ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                          ZirkjIdctIndexPickFunc indexPick,
                                                          ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                          int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                          int32_t alignMask, int32_t bytesToClear);
DZ_EXPORT int32_t ZIRKJ_PartialDecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc decode,
                                                 ZirkjMcuDecodeFunc edgeDecode, ZirkjIdctIndexPickFunc indexPick,
                                                 ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                 int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                 int32_t alignMask, int32_t bytesToClear);
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResize8to1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                          ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                          ZirkjIdctIndexPickFunc indexPick,
                                                          ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                          int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                          int32_t alignMask, int32_t bytesToClear);

// The DC-only scales 1/16 to 1/64 over a region's columns (each MCU row resumed from its snapshot)
// or over the rows of one thread, as the whole-width DC-only decoder places them.
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows,
                                                            ZirkjMcuDecodeFunc decode, ZirkjMcuDecodeFunc edgeDecode,
                                                            ZirkjIdctIndexPickFunc indexPick,
                                                            ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                                            int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                                            int32_t alignMask, int32_t bytesToClear);
// Per-component IDCT scaling over a region's columns: the first MCU of each region row resumes the
// entropy decoder from its snapshot.
DZ_EXPORT int32_t ZIRKJ_RegionDecompressOnepass(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);

// The region iMCU decoders by scale mode 0 to 6.
DZ_EXPORT const ZirkjImcuDecodeFunc pRegionDecodingResize[7];
