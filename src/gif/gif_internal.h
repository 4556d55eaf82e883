// Helpers shared by the GIF decoder's files; none of them leaves the library.
#pragma once

#include <stdint.h>

#include "dorvazirki_gif.h"
#include "jpeg/setup/pixel_layout.h"

namespace dorvagif {

inline constexpr uint32_t kTableEntries = 256;
// Index past a table's colour count: shown as opaque black rather than stale memory.
inline constexpr uint32_t kMissingColor = 0;

// The GIF writers produce the packed formats but 9 (RGB565 for gray and RGB JPEG sources only).
constexpr bool gifWritable(int32_t format) {
  return zirkj::formatKind(static_cast<uint32_t>(format)) == zirkj::FormatKind::Packed &&
         format != ZIRK_FMT_RGB565_GRAY_RGB;
}
// Bytes of one output pixel (0 for formats the GIF decoder does not write).
constexpr int32_t bytesPerPixel(int32_t format) {
  return gifWritable(format) ? zirkj::packedBytes(static_cast<uint32_t>(format)) : 0;
}
// The steps count output elements, as the shared placement does: 16-bit words for RGB565,
// bytes otherwise.
constexpr int32_t elementBytes(int32_t format) { return format == ZIRK_FMT_RGB565 ? 2 : 1; }
constexpr int32_t elementsPerPixel(int32_t format) { return bytesPerPixel(format) / elementBytes(format); }

// Window operations over the state's input window.
bool need(ZirkiInputWindow* w, uint32_t count);
inline void consume(ZirkiInputWindow* w, uint32_t count) {
  w->readPtr += count;
  w->bytesLeft -= count;
}
// Passes over data sub-blocks from a size byte through the 0 terminator; false if the data ends first.
bool skipSubBlocks(ZirkiInputWindow* w);

// Loads n R, G, B triples into rawColors and a packed table; entries past n get kMissingColor.
void loadColorTable(ZirkiGifDecoderInfo* g, const uint8_t* rgb, uint32_t n, uint32_t* table);

// Composes screen row currentRow from a frame row of colour indices into rowSource.
void composeRow(ZirkiGifDecoderInfo* g, const uint8_t* indices);
// Single-image form: the frame row through the current table, empty outside the frame.
void expandRow(ZirkiGifDecoderInfo* g, const uint8_t* indices);
// Writes rowSource as screen row currentRow without moving to the next row; false for a bad pass.
bool writeRow(ZirkiGifDecoderInfo* g, uint8_t* pixels);
// Moves currentRow on by the sequential or interlaced order of the current frame.
void advanceRow(ZirkiGifDecoderInfo* g);
// Sets every byte of output row y (in fitted rows) to zero.
void clearOutputRow(ZirkiGifDecoderInfo* g, int32_t y);

}  // namespace dorvagif
