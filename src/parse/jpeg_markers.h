// The marker walk shared by the light JPEG scanners.
#pragma once

#include <stdint.h>

#include "dorvazirk_jpeg_header.h"
#include "parse/cursor_moves.h"

namespace zirk {

constexpr int32_t kJpegOk = 200;
constexpr int32_t kJpegFail = 201;

// Reads up to and including the start-of-image pair; kJpegFail when the mode is not 8 or 2, no
// byte can be read, or nothing is left after the marker.
int32_t jpegFindStart(ZirkStreamCursor* cursor, int32_t mode);
// The code of the next marker, skipping bytes up to a 0xFF and any fill bytes; -1 at the end.
int32_t jpegNextMarker(ZirkStreamCursor* cursor);
// Skips a segment whose length field is the next unread byte.
bool jpegSkipSegment(ZirkStreamCursor* cursor);

// Frame headers report sizes 1..50000.
inline bool jpegValidSize(uint32_t v) { return v >= 1 && v <= 50000; }
// Reads the size of a frame header whose length field is the next unread byte and skips it;
// kJpegFail when it is cut short, not 8-bit or out of range.
int32_t jpegMeasureFrame(ZirkStreamCursor* cursor, ZirkjHeaderInfo* header);

// What the light scanners do alike with a marker code: a frame header is measured (SOF2 marks
// the header progressive), table, restart and APPn/COM/DNL segments are skipped, and any other
// code is no segment, so the search goes on. kJpegOk, or kJpegFail.
int32_t jpegCommonMarker(ZirkStreamCursor* cursor, int32_t code, ZirkjHeaderInfo* header);

inline bool isAppComOrDnl(int32_t code) { return (code >= 0xE0 && code <= 0xEF) || code == 0xFE || code == 0xDC; }

}  // namespace zirk
