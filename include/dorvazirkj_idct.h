// Inverse DCT kernels of the JPEG decoder and the constant tables that dispatch to them.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// Every kernel is a ZirkjIdctFunc: rangeLimit is the state's range-limit pointer advanced by 128,
// indexed with values masked to 10 bits; multipliers the component's 64 dequantization
// multipliers (natural order); block 64 raw coefficients (natural order); outputRows one pointer
// per output row of the block; outputCol the offset of the block's first sample in every row.

DZ_EXPORT void ZIRKJ_DoIdct_islow(const uint8_t* rangeLimit, const int32_t* multipliers,
                                  const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_2x2(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_1x1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
// Takes the AAN-scaled multipliers: (q[k] * A[k]) >> 2 with 14-bit AAN factors A.
DZ_EXPORT void ZIRKJ_DoIdct_8to3(const uint8_t* rangeLimit, const int32_t* multipliers,
                                 const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_8x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_4x8(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_4x2(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_2x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_2x1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_1x2(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);

// Fast AAN-butterfly transforms. None is installed by the decoder; every one takes the
// AAN-scaled multipliers of ZIRKJ_DoIdct_8to3.
// 8 x 8 samples: the whole block (ZIRKJ_DoIdct skips columns and rows without AC energy,
// ZIRKJ_DoIdct8By8 does not; ZIRKJ_DoIdctDither adds an ordered dither that moves on with every
// call), the top-left N x N coefficients, DC only, coefficients 0 and 8, 0 and 1, 0, 1, 8 and 9
// (ZIRKJ_DoIdct2By2 takes the 0 and 8 form when 1 and 9 are zero).
DZ_EXPORT void ZIRKJ_DoIdct(const uint8_t* rangeLimit, const int32_t* multipliers,
                            const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdctDither(const uint8_t* rangeLimit, const int32_t* multipliers,
                                  const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct8By8(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct3By3(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct4By4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct5By5(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct6By6(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct7By7(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct1By1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct1By2(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2By1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2By2All(const uint8_t* rangeLimit, const int32_t* multipliers,
                                   const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2By2(const uint8_t* rangeLimit, const int32_t* multipliers,
                                const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
// One sample, the block's DC.
DZ_EXPORT void ZIRKJ_DoIdct1x1(const uint8_t* rangeLimit, const int32_t* multipliers,
                               const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_8to1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                 const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
// 4 x 4 samples: the top-left 4 x 4 (ZIRKJ_DoIdct_2to1 with the column shortcut), 3 x 3, DC only,
// coefficients 0 and 8, 0 and 1, 0, 1, 8 and 9 (ZIRKJ_DoIdct2x2For4x4 as ZIRKJ_DoIdct2By2).
DZ_EXPORT void ZIRKJ_DoIdct_2to1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                 const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct4x4For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct3x3For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct1x1For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct1x2For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2x1For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2x2AllFor4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                        const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct2x2For4x4(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
// 2 x 2 samples from coefficients 0, 1, 8 and 9 (the two names are one transform); _CBCR writes
// only the first row.
DZ_EXPORT void ZIRKJ_DoIdct_4to1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                 const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoProgIdct_4to1(const uint8_t* rangeLimit, const int32_t* multipliers,
                                     const int16_t* block, uint8_t** outputRows, uint32_t outputCol);
DZ_EXPORT void ZIRKJ_DoIdct_4to1_CBCR(const uint8_t* rangeLimit, const int32_t* multipliers,
                                      const int16_t* block, uint8_t** outputRows, uint32_t outputCol);

// Indexed by min(last zig-zag index, 28) or min(last zig-zag index, 6); never written.
#define ZIRKJ_IDCT_FULL_SLOTS ZIRKJ_IDCT_SLOTS
#define ZIRKJ_IDCT_RESIZE_SLOTS 7
DZ_EXPORT const ZirkjIdctFunc pIDctFunc[ZIRKJ_IDCT_FULL_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctFuncIslow[ZIRKJ_IDCT_FULL_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctResizeFunc[ZIRKJ_IDCT_RESIZE_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctResizeFunc2to1[ZIRKJ_IDCT_RESIZE_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctResizeFunc4to1[ZIRKJ_IDCT_RESIZE_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctResizeFunc8to1[ZIRKJ_IDCT_RESIZE_SLOTS];
DZ_EXPORT const ZirkjIdctFunc pIDctResizeFunc8to3[ZIRKJ_IDCT_RESIZE_SLOTS];
// Indexed by log2 of the sample size (1, 2, 4, 8).
DZ_EXPORT const ZirkjIdctFunc pIDctProgScaleFunc[4];

// Progressive images keep one iMCU row of coefficients (progCoefBuf): these transform it into the
// per-component rows and move the iMCU counters on: 100, or 101 after the last iMCU row. The plain
// driver writes every block at the scale's kernel (nothing at the DC-only scales); the partial one
// the column window of a row range, the region ones a region's window at sample sizes 1, 2, 4, 8
// (201 for others) and 16 and above. The windowed forms return 100 with nothing changed while the
// rows are above their window.
DZ_EXPORT int32_t ZIRKJ_ProgIDct(ZirkjJpegInfo* info, uint8_t*** rows);
DZ_EXPORT int32_t ZIRKJ_ProgIDctPartial(ZirkjJpegInfo* info, uint8_t*** rows);
DZ_EXPORT int32_t ZIRKJ_RegionProgIDct(ZirkjJpegInfo* info, uint8_t*** rows);
DZ_EXPORT int32_t ZIRKJ_RegionProgIDctMore16(ZirkjJpegInfo* info, uint8_t*** rows);
// Base-2 logarithm rounded down; -1 for 0.
DZ_EXPORT int32_t ZIRKJ_LOGN(uint32_t n);
