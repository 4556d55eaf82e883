// Light JPEG scanners that walk marker segments through a cursor without building decoder state.
#pragma once

#include <stdint.h>

#include "dorvazirk_cursor.h"

struct ZirkImageInfo;

// An embedded thumbnail as the EXIF reader and the file-header scanner describe it.
struct ZirkjThumbnailInfo {
  uint32_t present;
  uint32_t width;
  uint32_t height;
  uint32_t compression;  // 6 JPEG stream, 1 uncompressed, 0 strips, 7 image-resource JPEG
  uint32_t photometric;
  uint32_t dataLength;
  uint32_t tag104D;
  uint32_t planarConfig;
  uint32_t dataOffset;  // absolute stream offset
  uint32_t reserved;
  uint8_t* data;  // owned; loaded by the EXIF reader only
  uint32_t xResolution[2];
  uint32_t yResolution[2];
};

// The result of the scanners, zero-filled by the caller.
struct ZirkjHeaderInfo {
  uint32_t width;
  uint32_t height;
  uint32_t progressive;  // a SOF2 marker was met
  uint32_t restartInterval;
  uint32_t maxHSamp;  // SOF0/SOF1 only
  uint32_t maxVSamp;
  uint32_t componentCount;
  ZirkjThumbnailInfo thumbnail;
};

// Measures a JPEG stream up to its first scan: 200 at the first SOS, 201 on failure, or the
// frame-header code (192, 193) when a SOF0/SOF1 header is cut short or malformed. The cursor's
// loaded offset must be the stream offset of the end of its window. mode is 8 or 2.
DZ_EXPORT int32_t ZIRKJ_SimpleParser(ZirkStreamCursor* cursor, int32_t mode, ZirkjHeaderInfo* header);
// Measures the JPEG stream starting at info's jpegOffset into info: 1, or 0 on failure.
DZ_EXPORT int32_t ZIRKJ_GetHInfo(ZirkIoStream* stream, ZirkImageInfo* info);

// Measures the main image and describes an embedded thumbnail (JFIF APP0, EXIF IFD1 or an
// image-resource APP13) in header->thumbnail: 200 at the first SOS, 201 on failure.
DZ_EXPORT int32_t ZIRKJ_ParseFileHeader(ZirkStreamCursor* cursor, int32_t mode, ZirkjHeaderInfo* header);
// Walks on to the end-of-image marker: the stream offset just after it, or 201 on failure.
DZ_EXPORT int32_t ZIRKJ_EOIParser(ZirkStreamCursor* cursor, int32_t mode, ZirkjHeaderInfo* header);
// The end offset of the JPEG stream starting at info's jpegOffset (width, height and progressive
// into info), or 0 on failure.
DZ_EXPORT int32_t ZIRKJ_GetEOIOffset(ZirkIoStream* stream, ZirkImageInfo* info);
