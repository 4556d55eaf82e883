// Image-type detection and the public parsers: what an input is, and how large.
#pragma once

#include <stdint.h>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"

// The parse result, owned by the caller: fourteen 32-bit words.
struct ZirkImageInfo {
  uint32_t width;
  uint32_t height;
  uint32_t streamSize;
  uint32_t frameCount;       // GIF: image descriptors; every other type: 1
  uint32_t progressive;      // JPEG: progressive frame; PNG: the interlace-method byte
  uint32_t restartInterval;  // JPEG
  uint32_t maxHSamp;         // JPEG
  uint32_t maxVSamp;         // JPEG
  uint32_t componentCount;   // JPEG
  uint32_t reservedA;
  uint32_t reservedB;
  uint32_t reservedC;
  uint32_t reservedD;
  uint32_t jpegOffset;  // where the JPEG stream starts (a JPEG inside a TIFF file)
};
static_assert(sizeof(ZirkImageInfo) == 56, "callers hold ZirkImageInfo as fourteen 32-bit words");

// Detects and measures the input; returns the ZirkImageType, also kept in imageType.
DZ_EXPORT int32_t DORVAZIRK_Parser(ZirkDecInfo* context, ZirkImageInfo* info);
DZ_EXPORT int32_t ZIRK_Parse(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkImageInfo* info);
// As ZIRK_Parse, but a JPEG inside a TIFF file is walked to its end-of-image marker.
DZ_EXPORT int32_t ZIRK_ParseJPEGOffset(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkImageInfo* info);
// The type from the signature alone, frames not counted.
DZ_EXPORT int32_t DORVAZIRK_GetImageType(ZirkDecInfo* context);
DZ_EXPORT int32_t ZIRK_GetImageType(ZirkDecInfo* context, ZirkStreamCursor* cursor);
// Parses the stream as GIF without testing its signature: 4, 6 or 0.
DZ_EXPORT int32_t DORVAZIRK_SimpleParserGIF(ZirkDecInfo* context, ZirkImageInfo* info, int32_t minDelayMs);
// Parses the stream as JPEG from its first byte: 1 or 0.
DZ_EXPORT int32_t DORVAZIRK_JpgParser(ZirkDecInfo* context, ZirkImageInfo* info);
// Start and end of the JPEG stream inside a TIFF file.
DZ_EXPORT int32_t DORVAZIRK_GetJpegOffset(ZirkDecInfo* context, uint32_t* start, uint32_t* end);
DZ_EXPORT int32_t __ZIRK_ParserGIF(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkImageInfo* info,
                                   int32_t minDelayMs);
DZ_EXPORT int32_t __ZIRK_ParserWBMP(ZirkDecInfo* context, ZirkStreamCursor* cursor);
