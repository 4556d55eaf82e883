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
