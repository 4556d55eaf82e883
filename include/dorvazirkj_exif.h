// The EXIF reader (APP1 "Exif" segments of a JPEG stream) and the TIFF walk that finds a JPEG
// stream stored inside a TIFF file.
#pragma once

#include <stdint.h>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"
#include "dorvazirk_jpeg_header.h"

// One IFD entry as decoded by ZIRKJ_ReadExifField.
struct ZirkjExifEntry {
  uint16_t tag;
  uint16_t type;  // TIFF field type 1..12
  uint32_t count;
  uint32_t byteSize;  // count x the type's unit size
  // The value itself (2- and 4-byte types with a count of 1), the offset of the data, or, for
  // 1-byte types with a count below 5, the position of the entry's value field in the buffer.
  uint32_t valueOrOffset;
};

struct ZirkjGpsInfo {
  uint8_t versionId[4];
  uint8_t latitudeRef[4];  // 2 bytes + 2 spare
  uint32_t latitude[6];    // degrees, minutes, seconds as rationals
  uint8_t longitudeRef[4];
  uint32_t longitude[6];
  uint8_t altitudeRef[4];  // the byte + 3 spare
  uint32_t altitude[2];
  uint32_t timeStamp[6];
  char* mapDatum;             // owned, zero-terminated
  uint8_t* processingMethod;  // owned, not terminated
  char dateStamp[12];         // 11 bytes, the 11th set to 0
};

// Rationals are two words, numerator then denominator. Pointers are private copies freed by
// ZIRKJ_DestroyExifInfo.
struct ZirkjExifInfo {
  uint32_t reserved0;
  uint32_t bitsPerSample[3];
  uint32_t compression;
  char* make;
  char* model;
  uint32_t orientation;
  uint32_t xResolution[2];
  uint32_t yResolution[2];
  uint32_t resolutionUnit;
  char* software;
  uint32_t ycbcrPositioning;
  char* copyright;
  uint32_t exposureTime[2];
  uint8_t* exifVersion;  // 4 bytes, not terminated
  uint32_t reserved1;
  char* dateTimeOriginal;
  char* dateTimeDigitized;
  uint32_t flash;
  uint32_t colorSpace;
  uint32_t pixelXDimension;
  uint32_t pixelYDimension;
  uint32_t exposureMode;
  uint32_t whiteBalance;
  uint32_t digitalZoomRatio[2];
  uint32_t focalLength[2];
  uint32_t isoSpeed;
  int32_t exposureBias[2];
  uint32_t fNumber[2];
  int32_t shutterSpeed[2];
  uint32_t reserved2;
  ZirkjThumbnailInfo thumbnail;
  ZirkjGpsInfo* gps;  // present only when IFD0 points to a GPS IFD
};

// 1 when the 12-byte entry at position is usable: its data lie inside limit bytes.
DZ_EXPORT int32_t ZIRKJ_ReadExifField(const uint8_t* buffer, uint32_t position, uint32_t limit,
                                      int32_t littleEndian, ZirkjExifEntry* entry);
// The IFD walkers return the IFD's next-IFD link, 0 when there is none or the walk failed.
DZ_EXPORT uint32_t ZIRKJ_Read0thIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                        int32_t littleEndian, ZirkjExifInfo* exif);
DZ_EXPORT uint32_t ZIRKJ_ReadExifIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                         int32_t littleEndian, ZirkjExifInfo* exif);
DZ_EXPORT uint32_t ZIRKJ_ReadGpsIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                        int32_t littleEndian, ZirkjGpsInfo* gps);
// Reads TIFF data that start at stream offset base: 1 when the TIFF header is valid, else 0.
DZ_EXPORT int32_t ZIRKJ_ReadExifInfo(const uint8_t* buffer, uint32_t base, uint32_t length,
                                     ZirkjExifInfo* exif);
// Finds the first EXIF APP1 of the JPEG stream at the cursor and reads it, loading the
// thumbnail bytes; the result of ZIRKJ_ReadExifInfo, or 0.
DZ_EXPORT int32_t ZIRKJ_GetExifInfo(ZirkStreamCursor* cursor, ZirkjExifInfo* exif);
// As ZIRKJ_GetExifInfo without loading the thumbnail bytes.
DZ_EXPORT int32_t ZIRKJ_GetTiffInfo(ZirkStreamCursor* cursor, ZirkjExifInfo* exif);
// The EXIF record of the JPEG stream that starts at the context's tiffJpegOffset, or null.
DZ_EXPORT ZirkjExifInfo* ZIRKJ_CreatExifInfo(ZirkDecInfo* context);
// The EXIF record of an APP1 segment given as a buffer that starts with 0xFF 0xE1, or null.
DZ_EXPORT ZirkjExifInfo* ZIRKJ_CreatExifInfoUseExifBuffer(const uint8_t* buffer, uint32_t length);
DZ_EXPORT int32_t ZIRKJ_DestroyExifInfo(ZirkjExifInfo* exif);
// Frame size of the JPEG stream in buffer: 200 when a start-of-scan marker was reached, else 201.
DZ_EXPORT int32_t ZIRKJ_GetJPEGResolution(const uint8_t* buffer, uint32_t length, uint32_t* width,
                                          uint32_t* height);

// TIFF walk to an embedded JPEG: sets the context's tiffJpegOffset. The record is not filled.
// 1 after the walk, 0 for a bad TIFF header, 201 when no 2 bytes can be read.
DZ_EXPORT int32_t ZIRKJ_ReadTiffInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint32_t unused,
                                     uint32_t size, ZirkjExifInfo* record);
// The IFD's next-IFD link, or 0.
DZ_EXPORT uint32_t ZIRKJ_ReadTiffIFDInfo(ZirkDecInfo* context, ZirkStreamCursor* cursor, uint32_t offset,
                                         uint32_t size, int32_t littleEndian, ZirkjExifInfo* record);
DZ_EXPORT int32_t ZIRKJ_DecodeUncompressThumbnail(void);

static_assert(sizeof(ZirkjExifEntry) == 16, "IFD entry layout");
static_assert(sizeof(void*) != 4 || sizeof(ZirkjThumbnailInfo) == 60, "thumbnail block: fifteen words");
static_assert(sizeof(void*) != 4 || sizeof(ZirkjExifInfo) == 224, "EXIF record: 56 words");
static_assert(sizeof(void*) != 4 || sizeof(ZirkjGpsInfo) == 116, "GPS record layout");
