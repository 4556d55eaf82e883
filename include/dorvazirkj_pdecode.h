// Multi-threaded decoding of one large sequential JPEG: restart-marker bands, one thread each, or
// two halves whose decoders hand the entropy reader over near the middle of the image.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"

struct ZirkjJpegInfo;

// Decodes (width, height) like DORVAZIRK_DecodeJPEG, on several threads when the image and
// request allow it: 1 when every part decoded, 0 otherwise (a cancel during the call included).
// A sample size other than 1, 2, 4 or 8 is refused (0, last error 1). Requests the parallel
// schemes cannot place (small images, progressive files, rotations, formats with separate
// planes, callbacks or a caller's FILE*, sizes other than the image at 1 / sample size) are
// decoded on the calling thread.
DZ_EXPORT int DORVAZIRK_PDecodeJPEG(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                    int32_t sampleSize);
// The two schemes, for images whose request they place; 1 when every part decoded.
DZ_EXPORT int DORVAZIRK_PDecodeJPEG_RST(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                        int32_t sampleSize);
DZ_EXPORT int DORVAZIRK_PDecodeJPEG_No_RST(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                           int32_t sampleSize);
// Thread body: decodes the part a ZirkjThreadParam names and stores its result there.
DZ_EXPORT void* decode_jpeg(void* param);
DZ_EXPORT int32_t SetMidPoint(int32_t value);

// The two halves' coordination, asked by the row drivers of a half (threadRole 1 or 2):
// 200 the first half took its partner's rows over, 101 this second half was taken over, else 201.
DZ_EXPORT int32_t ZIRKJ_CheckOtherThreadStatus(ZirkjJpegInfo* info);
// 301 published, 302 nothing to adopt, 303 the row is covered by the hand-over (skip it), 304 the
// reader state was adopted, 305 the hand-over lies behind; 201 for no half or past the middle;
// 102 when the stream could not be re-read at the hand-over point.
DZ_EXPORT int32_t ZIRKJ_LookUpOtherThread(ZirkjJpegInfo* info);
