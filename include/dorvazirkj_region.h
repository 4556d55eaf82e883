// Region decoding over a kept JPEG state: the entropy snapshot index, the region state's set-up,
// the indexing pass, child contexts and the public region calls.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_setup.h"

// ---- The entropy snapshot index ---------------------------------------------------------------

// A zeroed index for the current scan's MCU grid (its shape stored in the state), or null when
// an allocation failed (nothing is then left allocated).
DZ_EXPORT ZirkjEntropySnapshot** _createEntropyState(ZirkjJpegInfo* info);
// Releases the baseline index with scanIndexRows[0] rows; the field is left as it was.
DZ_EXPORT void _deleteEntropyState(ZirkjJpegInfo* info);
// Releases the per-scan indexes up to the first empty one, at most the 30 the state holds.
DZ_EXPORT void _deleteEntropyStateForProg(ZirkjJpegInfo* info);

// ---- The state of one region decode ---------------------------------------------------------

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionPreInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                   ZirkjJpegInfo* kept);
// The state sized and started, or null after releasing it (record included).
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionPostInitialize(ZirkDecInfo* context, ZirkjFrameRequest* request,
                                                    ZirkjJpegInfo* info, ZirkjJpegInfo* kept);
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_RegionInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                ZirkjFrameRequest* request, ZirkjJpegInfo* kept);
// The state of one region decode over the context's kept state, or null.
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_GetJpegRegionInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor,
                                                 ZirkjFrameRequest* request);

// ---- The indexing pass ---------------------------------------------------------------------

DZ_EXPORT int DORVAZIRK_ScanHuffmanInfo(ZirkDecInfo* context);
DZ_EXPORT int ZIRKJ_CreateRegionMap(ZirkDecInfo* context, uint8_t* pixels);
DZ_EXPORT int ZIRKJ_ScanJPEG4Region(ZirkDecInfo* context, uint8_t* pixels, uint32_t width, uint32_t height);
// 200 (the kept state is on the context), 201, 0 or 6 (cancelled).
DZ_EXPORT int32_t ZIRKJ_ScanImage(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request);
DZ_EXPORT int32_t ZIRKJ_ProcessDataScan(ZirkjJpegInfo* info, uint32_t* count, int32_t argument, int32_t mode);
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcuScan(ZirkjJpegInfo* info, uint8_t*** rows, int32_t argument,
                                                   int32_t mode);

// ---- Child contexts ----------------------------------------------------------------------------

DZ_EXPORT ZirkDecInfo* ZIRKJ_CreateTemporaryDecInfo(ZirkDecInfo* parent, int32_t x, int32_t y, int32_t width,
                                                    int32_t height, int32_t sampleSize);
DZ_EXPORT ZirkDecInfo* ZIRKJ_CreateTemporaryDecInfoWithIIO(ZirkDecInfo* parent, int32_t kind, void* source,
                                                           uint32_t size);
DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateRegionDecoderInstance(ZirkDecInfo* parent, int32_t x, int32_t y,
                                                             int32_t width, int32_t height, int32_t sampleSize);

// ---- Region decodes ------------------------------------------------------------------------------

// The rectangle x, y, width x height of the image decoded at outWidth x outHeight, written into
// pixels as a width x height image of the context's format: 1, or 0 with the cause in
// gDORVAZIRK_Error.
DZ_EXPORT int DORVAZIRK_DecodeRegion(ZirkDecInfo* context, uint8_t* pixels, uint32_t outWidth, uint32_t outHeight,
                                     int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize);
DZ_EXPORT int DORVAZIRK_DecodeRegionBase(ZirkDecInfo* child, uint8_t* pixels, uint32_t outWidth,
                                         uint32_t outHeight);
// The kept state's MCU height in pixels, or -1.
DZ_EXPORT int32_t ZIRKJ_GetMcuHeight(ZirkDecInfo* context);
// The full-size region iMCU decoder: the region's columns of one iMCU row, each MCU row resumed
// from its snapshot.
DZ_EXPORT int32_t ZIRKJ_RegionDecodeSingleiMcu(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);
