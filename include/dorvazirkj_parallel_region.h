// Region decoding on two threads over a kept JPEG state: a list of row bands that two workers
// take one by one, and a split of the region into two parts whose decoders take over each
// other's part when it has not been started.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"
#include "dorvazirkj_thread_param.h"

// One band of a region: its rectangle in the region call's output coordinates and where its
// rows start in the region's buffer.
struct ZirkjRegionJob {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t rows;
  uint8_t* output;
  uint8_t taken;  // 1 once handed out
};

// Cuts the region x, y, width x height (its buffer at output) into bands at the band boundaries
// of the context's sample size (128 rows at 1/1, 64 at 1/2, 16 below) and keeps the list in the
// context: 1, or 0 when the region fits one band, the format cannot be placed by rows, the
// context already holds a list, or memory ran out.
DZ_EXPORT int ZIRKJ_MakeRDJobList(ZirkDecInfo* context, uint8_t* output, int32_t x, int32_t y, int32_t width,
                                  int32_t height);
// The next band not handed out, taken under the context's mutex, or null.
DZ_EXPORT ZirkjRegionJob* ZIRKJ_GetOneJob(ZirkDecInfo* context);

// Worker bodies (a ZirkjThreadParam each; they return null and report in the record).
// Takes bands of param->context's list until none is left; param->width and param->rows are the
// output size that each band's region decode is given.
DZ_EXPORT void* decode_jpeg_greedy(void* param);
// Decodes its context's part unless the partner took it over, then the partner's part unless
// the partner began it. Both parts are children of one context, whose mutex guards their claim
// words: 0 free, 2 taken by the part's own decoder, 1 taken over by its partner.
DZ_EXPORT void* decode_jpeg2(void* param);

// The rectangle as DORVAZIRK_DecodeRegion decodes it, on two threads where the context keeps a
// sequential state, the region has 64 rows or more and spans more than one band: 1, or 0 when any
// band failed or the call was cancelled (cause in gDORVAZIRK_Error).
DZ_EXPORT int DORVAZIRK_P2DecodeRegion(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth, uint32_t outHeight,
                                       int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize);
// The rectangle as DORVAZIRK_DecodeRegion decodes it, in two parts of a region instance made for
// it (DORVAZIRK_PDecodeRegionBase).
DZ_EXPORT int DORVAZIRK_PDecodeRegion(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth, uint32_t outHeight,
                                      int32_t x, int32_t y, int32_t width, int32_t height, int32_t sampleSize);
// The rectangle in two parts, the top one of about half its rows, each decoded by a child of
// the region context on the calling thread or one worker, whichever reaches it first.
DZ_EXPORT int DORVAZIRK_PDecodeRegionBase(ZirkDecInfo* context, uint8_t* output, uint32_t outWidth,
                                          uint32_t outHeight, int32_t x, int32_t y, int32_t width, int32_t height,
                                          int32_t sampleSize);
