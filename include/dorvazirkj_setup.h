// JPEG decoder set-up: output size and scale selection, decompression start and the set-up
// before each scan.
#pragma once

#include <stdint.h>

#include "dorvazirkj_jpeg.h"

// The size request handed from the decode entry points to set-up, zero-filled by the caller.
struct ZirkjFrameRequest {
  uint32_t imageWidth;   // out: the frame size
  uint32_t imageHeight;
  uint8_t* output;       // the caller's pixel buffer, in the context's output format
  uint32_t requestedWidth;   // in/out: the wanted output size
  uint32_t requestedHeight;
};

// Creates the state, parses the header, chooses the output and prepares the first scan; null on
// failure (the state is then released).
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_Initialize(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request);
// Chooses output size, scale, placement and steps, then starts the decompression: the state, or
// 0 on failure.
DZ_EXPORT ZirkjJpegInfo* ZIRKJ_PostInitialize(ZirkDecInfo* context, ZirkjFrameRequest* request, ZirkjJpegInfo* info);
// Converter, component geometry, upsampler and first-scan set-up: 200, or 201 after releasing the
// state's contents.
DZ_EXPORT int32_t ZIRKJ_StartDecompression(ZirkjJpegInfo* info);
DZ_EXPORT int32_t ZIRKJ_InitDecBeforeScan(ZirkjJpegInfo* info);
DZ_EXPORT int32_t ZIRKJ_SetupScan(ZirkjJpegInfo* info);
// The same steps when decoding resumes at a mid point: the derived Huffman tables are in place.
DZ_EXPORT int32_t ZIRKJ_InitDecBeforeScanForMidPoint(ZirkjJpegInfo* info);
DZ_EXPORT int32_t ZIRKJ_SetupScanForMidPoint(ZirkjJpegInfo* info);
// rows row pointers into one block of rows x round_up(width, 32) bytes; with misalign, the
// block's misalignment modulo 16 is reported and the rows start at the next 16-byte boundary.
DZ_EXPORT ZirkjSampleArray ZIRKJ_AllocSampleArry(ZirkjJpegInfo* owner, uint32_t width, uint32_t rows,
                                                 uint32_t* misalign);

static_assert(sizeof(void*) != 4 || sizeof(ZirkjFrameRequest) == 20, "request: five words");
