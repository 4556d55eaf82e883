// JPEG sample output: upsampling and the full-size row writers that turn decoded samples into the
// caller's pixel format (rotation comes through the state's pixel and row steps).
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// ---- Upsampling --------------------------------------------------------------------------------

// Per-component upsampling decisions, merged-writer choice, IDCT table and row-group buffers: 200
// or 201 (allocation failure, a sampling ratio that is not integral, an output format the JPEG
// writers have no layout for).
DZ_EXPORT int32_t ZIRKJ_InitUpsampler(ZirkjJpegInfo* info);
// Emits the rows of one row group into the output (or counts them); *rowCounter grows by the
// rows used, up to limit.
DZ_EXPORT void ZIRKJ_SetupUpsample(ZirkjJpegInfo* info, uint8_t** output, uint32_t* rowCounter,
                                   uint32_t limit);
DZ_EXPORT void ZIRKJ_SkipRowUpsample(ZirkjJpegInfo* info, uint8_t** output, uint32_t* rowCounter,
                                     uint32_t limit);

DZ_EXPORT void ZIRKJ_DoFullsizeUpsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp,
                                        uint8_t** input, ZirkjSampleArray* output);
DZ_EXPORT void ZIRKJ_DoH2V1Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp,
                                    uint8_t** input, ZirkjSampleArray* output);
DZ_EXPORT void ZIRKJ_DoH2V2Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp,
                                    uint8_t** input, ZirkjSampleArray* output);
DZ_EXPORT void ZIRKJ_DoIntegralUpsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp,
                                        uint8_t** input, ZirkjSampleArray* output);

// ---- Full-size writers: one row of full-resolution samples into one output row --------------------

DZ_EXPORT void ZIRKJ_YcbcrWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                                          const uint8_t* cr, int32_t width);
DZ_EXPORT void ZIRKJ_GrayWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* gray, int32_t width);
DZ_EXPORT void ZIRKJ_RGBWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* r, const uint8_t* g,
                                        const uint8_t* b, int32_t width);
DZ_EXPORT void ZIRKJ_CMYKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* c, const uint8_t* m,
                                         const uint8_t* y, const uint8_t* k, int32_t width);
DZ_EXPORT void ZIRKJ_YCCKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                                         const uint8_t* cr, const uint8_t* k, int32_t width);

// ---- Merged writers: raw (not upsampled) chroma with the one or two luma rows it covers ---------

#define DZ_MERGED_WRITER(name)                                                              \
  DZ_EXPORT void name(ZirkjJpegInfo* info, const uint8_t* luma0, const uint8_t* luma1,   \
                      const uint8_t* cb, const uint8_t* cr, int32_t width)
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGB565);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888);
DZ_MERGED_WRITER(ZIRKJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888);
#undef DZ_MERGED_WRITER

// Not used by the library: each of rowCount rows of the first component (from firstRow on) mapped
// through the 256-entry table into pixels t, t, t, 255.
DZ_EXPORT void ycc_rgb_convert_internal(uint32_t width, const uint8_t* table, uint8_t*** input,
                                        uint32_t firstRow, uint8_t** output, int32_t rowCount);
