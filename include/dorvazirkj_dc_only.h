// DC-only iMCU-row decoders of the smallest scales (1/16, 1/32, 1/64): every block is decoded for
// its DC alone, which becomes one sample; further reduction averages the DCs of neighbouring MCUs
// or drops MCUs and MCU rows. No inverse transform runs.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// ZirkjImcuDecodeFunc members: 100 after the step (mcuRow advanced by the MCU rows consumed; the
// dispatcher advances the iMCU counters), 101 below the wanted rows or when the data ended within
// the last 15 rows, 102 when it ended earlier (resume point stored), 201 for a state they cannot
// decode (no memory for the scratch line, a scan they do not serve).

// Any layout at 1/16, 1/32 or 1/64: one sample per block of every second MCU (1/16), two of three
// (1/32) or three of four (1/64); the next 1, 3 or 7 iMCU rows are decoded and dropped.
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResizeMore16(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
// Three-component layouts at 1/16: each block position averaged over 2 x 2 MCUs, two MCU rows per
// call (one on a last odd row, averaged across only).
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV444(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV422H2V1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                            int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize16_YUV420(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
// One MCU row at 1/8: one sample per block straight from its DC.
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV444(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV422H2V1(ZirkjJpegInfo* info, uint8_t*** rows,
                                                              int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcuResize8to1_YUV420(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
