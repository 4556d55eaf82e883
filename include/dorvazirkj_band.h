// Band decoding: the image handed over one horizontal band at a time in a small buffer, each
// band framed by border rows from its neighbours so that a vertical filter of reach one row (two
// luma rows for planar 4:2:0) sees no edge inside the image. Built on the iterative state
// (dorvazirkj_iter.h): DORVAZIRK_InitJPEGIter or DORVAZIRK_PrepareJPEGIter first, then one call
// per band with the same buffer, width and band height until the result is not 4.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"

// Band call flags.
enum ZirkBandFlags : uint32_t {
  ZIRK_BAND_DECODE = 0x1,  // decode the next band; a call without it stops and releases (result 0)
  // Build the baseline entropy index on the way (sequential frames of at most three components;
  // others decode as without it), asked for before the first band: the finished decode keeps its
  // state for region decoding (dorvazirkj_region.h) in place of releasing it.
  ZIRK_BAND_INDEX = 0x2,
};

// Bytes of the band buffer for bandRows rows of width pixels in format: packed formats
// bandRows + 2 rows (one border row above, one below); planar 4:2:0 bandRows + 4 luma rows, then
// the U and V planes of (bandRows + 1) / 2 + 2 rows of (width + 1) / 2 bytes each. 0 for a format
// bands do not serve (only RGB565, the four-byte formats and planar 4:2:0 are).
inline uint64_t zirkBandBufferBytes(uint32_t format, uint32_t width, uint32_t bandRows) {
  const uint64_t w = width, b = bandRows;
  switch (format) {
    case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB: return (b + 2) * w * 2;
    case ZIRK_FMT_ARGB: case ZIRK_FMT_RGBA: case ZIRK_FMT_BGRA: return (b + 2) * w * 4;
    case ZIRK_FMT_YUV420: return (b + 4) * w + 2 * ((b + 1) / 2 + 2) * ((w + 1) / 2);
    default: return 0;
  }
}

// Decodes the next band of the active iterative decode into buffer (the fourth argument is not
// read): 4 a band is ready (call again), 1 the last band is ready and the decode is finished and
// released (or, with an index, kept for regions), 6 cancelled, 0 failure or stopped. width must be
// the output's width and bandRows the same non-zero height on every call.
DZ_EXPORT int DORVAZIRK_DecodeJPEGIter4KPR(ZirkDecInfo* context, uint8_t* buffer, uint32_t width, uint32_t reserved,
                                           uint32_t flags, uint32_t bandRows);
// As DORVAZIRK_DecodeJPEGIter4KPR; with the context's mid-point list, part k >= 2 decodes with
// per-part decoder k - 1 from the output row of mid-point record k - 1; such a part ignores the
// index flag (the active decoder's own decode indexes every row). Stores the scale denominator as
// the context's sample size.
DZ_EXPORT int DORVAZIRK_DecodeJPEGMidpIter4KPR(ZirkDecInfo* context, uint8_t* buffer, uint32_t width,
                                               uint32_t reserved, uint32_t flags, int32_t part, uint32_t bandRows);
