// JPEG decode control: the public decode entry, the per-frame loop, the row drivers with their
// main and coefficient controllers, the full-size row loops and the rotation of finished images.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_setup.h"

// ---- Decode entry and frame decode ------------------------------------------------------------

// Decodes the context's JPEG into pixels (width x height pixels of the context's output format):
// 1, or 0 with the cause, if any, in gDORVAZIRK_Error.
DZ_EXPORT int DORVAZIRK_DecodeJPEG(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height);
// One frame through ZIRKJ_DecodeImage: 1 when it returned 200, else 0.
DZ_EXPORT int32_t ZIRKJ_DecodeFrame(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint8_t* pixels,
                                    uint32_t width, uint32_t height);
// The per-frame loop: 200, 201, 6 (cancelled) or 101 (rows handed to the partner thread).
DZ_EXPORT int32_t ZIRKJ_DecodeImage(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request);

// ---- Row drivers (ZirkjProcessDataFunc) ------------------------------------------------------

DZ_EXPORT int32_t ZIRKJ_ProcessData(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_ProcessData_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_ProcessDataPartial(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_ProcessDataRegion(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_ProcessDataSkipRow(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);

// ---- Single-iMCU decoders and dispatchers (ZirkjImcuDecodeFunc: the third argument is the
// scale mode, read only by the scaled forms) -------------------------------------------------

DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_DecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t bottom);
DZ_EXPORT int32_t ZIRKJ_PartialDecodeSingleiMcu_resize(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);

// Resets the coefficient controller's iMCU cursor before an iMCU row: 200.
DZ_EXPORT int32_t ZIRKJ_SetupiMcu(ZirkjJpegInfo* info);
// Greatest common divisor, non-negative; GCD(a, 0) = |a|.
DZ_EXPORT int32_t ZIRKJ_GetGCD(int32_t a, int32_t b);

// ---- Progressive decoding ------------------------------------------------------------------------

// Row drivers of progressive frames (ZirkjProcessDataFunc), full scale and scaled.
DZ_EXPORT int32_t ZIRKJ_ProgProcessData(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_ProgProcessData_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count,
                                               uint32_t limit);
// One iMCU row of a progressive frame: every started scan is resumed, decodes its MCUs of the row
// into the row of coefficients and is saved, then the row is transformed (the progressive IDCT's
// 100 or 101). 102 when the data ran out above the last 15 rows, 201 for a damaged state or a
// snapshot number past the index's 30 tables where the index is used. With the region option it
// is the indexing pass: snapshot positions passed are marked, nothing is transformed, 100 or 101.
DZ_EXPORT int32_t ZIRKJ_ProgDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows);
// The indexing pass's forms: the row step without output (0 while the buffer is full, 201 on a
// failed progress check or data end), and the iMCU step.
DZ_EXPORT int32_t ZIRKJ_ProgProcessDataScan(ZirkjJpegInfo* info, uint8_t** rows, uint32_t* count);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeSingleiMcuScan(ZirkjJpegInfo* info, uint8_t*** rows);
// Snapshot numbers: per iMCU row an interleaved scan adds one snapshot row, a one-component scan
// V (its component's vertical sampling). The sum over scans 0 .. n-1, and over every started scan.
DZ_EXPORT uint32_t ZIRKJ_GetSnapshotNumber(const ZirkjJpegInfo* info, int32_t n);
DZ_EXPORT uint32_t ZIRKJ_GetCurrentSnapshotNumber(const ZirkjJpegInfo* info);
// Pixels one MCU column covers (mcuWidthPx, but for region states of some one-block scans).
DZ_EXPORT uint32_t ZIRKJ_GetMcuSampleWidth(const ZirkjJpegInfo* info);

// ---- Full-size row loops ------------------------------------------------------------------------

// The row loop of a sequential full-scale frame on the calling thread: the last driver status,
// 0 when no row remained, 6 when the cancel word stopped it.
DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_1to1(ZirkDecInfo* context, ZirkjFrameRequest* request,
                                             ZirkjJpegInfo* info, uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_Nowait(ZirkDecInfo* context, uint8_t** rows, ZirkjJpegInfo* info,
                                               uint32_t limit, int32_t resize);
DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_8to1(ZirkDecInfo* context, uint8_t** rows, ZirkjJpegInfo* info,
                                             uint32_t limit);
DZ_EXPORT int32_t ZIRKJ_Decode_Dualcore_Nto1(ZirkDecInfo* context, uint8_t** rows, ZirkjJpegInfo* info);

// ---- Rotation of finished images -----------------------------------------------------------------

// Turns a width x height image of 16-bit pixels (formats 0 and 9) in place by a quarter turn,
// clockwise (90) or counter-clockwise (270): 1, or 0 for any other format, a bad size or no memory
// (the image is then left as it was).
DZ_EXPORT int32_t ZIRKJ_RotateImage90(uint16_t* pixels, int32_t width, int32_t height, int32_t format);
DZ_EXPORT int32_t ZIRKJ_RotateImage270(uint16_t* pixels, int32_t width, int32_t height, int32_t format);
