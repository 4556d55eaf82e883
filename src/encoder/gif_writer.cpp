// GIF89a blocks between the signature and the trailer, each written field by field.
#include <cstdlib>

#include "dorva_agif_encoder.h"
#include "encoder/canvas.h"
#include "encoder/encoder_log.h"
#include "encoder/gif_writer.h"
#include "encoder/sink.h"

namespace dorva {
namespace {

bool put(DorvaAGIFEncoderHandle* h, uint8_t byte) { return sinkByte(h, byte); }

// Entries of the colour tables: 2^(code+1).
int32_t tableBytes(const DorvaAGIFEncoderHandle* h) { return 3 << ((h->paletteSizeCode & 7) + 1); }

}  // namespace

namespace {

// The code size byte, then each sub-block as its length byte and its bytes, then the terminator:
// the calls writePixels makes. A file takes the checked whole in one write instead, since its
// stream buffer would cut the frame into many small system calls.
bool writeCoded(DorvaAGIFEncoderHandle* h, const DorvaEncodeOutput* coded) {
  const uint8_t* data = coded->data;
  const int32_t size = coded->used;
  if (!data || size < 2) return false;
  int32_t at = 1;
  for (; at < size && data[at] != 0; at += 1 + data[at]) {
    if (at + 1 + data[at] > size) return false;
  }
  if (at + 1 != size) return false;  // no terminator, or bytes after it
  if (!h->useWriteFunc) return sinkWrite(h, data, size);
  if (!sinkWrite(h, data, 1)) return false;
  for (at = 1; at < size; at += 1 + data[at]) {
    if (!sinkWrite(h, data + at, 1) || !sinkWrite(h, data + at + 1, data[at])) return false;
  }
  return true;
}

}  // namespace

int lzwWrite(const uint8_t* indices, int64_t capacity, int32_t width, int32_t height, int32_t colourDepth,
             DorvaWriteFunc writeFunc, DorvaEncodeOutput* output, int32_t useWriteFunc, FILE* file) {
  if (!indices || width < 1 || height < 1 || int64_t(width) * height > capacity) return -1;
  auto* state = static_cast<DorvaLZWEncoder*>(std::malloc(sizeof(DorvaLZWEncoder)));
  if (!state || !initDorvaLZWEncoder(state, width, height, indices, capacity, colourDepth)) {
    std::free(state);
    logFailure("writePixels", 1636);
    return -1;
  }
  state->writeFunc = writeFunc;
  state->writeContext = output;
  state->useWriteFunc = useWriteFunc;
  const int ok = encode(state, file);
  finishLZWEncoder(state);
  std::free(state);
  return ok == 1 ? 1 : 0;
}

bool codeIndices(const uint8_t* indices, int64_t capacity, int32_t width, int32_t height, int32_t colourDepth,
                 DorvaEncodeOutput* coded) {
  coded->used = 0;
  return lzwWrite(indices, capacity, width, height, colourDepth, EncodeBufferCallBackProc, coded, 1, nullptr) == 1 &&
         !memorySinkFailed(coded);
}

bool codePixels(DorvaAGIFEncoderHandle* h, DorvaEncodeOutput* coded) {
  // A frame that could not be coded fails alone; the real output is not touched.
  return codeIndices(h->indexedPixels, h->indexedCapacity, h->width, h->height, h->colorDepth, coded);
}

bool writeFrameHead(DorvaAGIFEncoderHandle* h, bool headerBlocks) {
  if (h->width < 1 || h->height < 1 || !fitsField(h->width) || !fitsField(h->height) || !fitsField(h->left) ||
      !fitsField(h->top))
    return false;
  if (headerBlocks) {
    writeLSD(h);
    writePalette(h);
    if (h->repeat >= 0) writeNetscapeExt(h);
  }
  writeGraphicCtrlExt(h);
  h->writeHeaderBlocks = headerBlocks ? 1 : 0;
  writeImageDesc(h);
  if (!headerBlocks) writePalette(h);
  return true;
}

bool writeFrame(DorvaAGIFEncoderHandle* h, bool headerBlocks, const DorvaEncodeOutput* coded) {
  // Coded image data no longer needs the indices it was made from.
  if (!coded && (!h->indexedPixels || int64_t(h->width) * h->height > h->indexedCapacity)) return false;
  if (!writeFrameHead(h, headerBlocks)) return false;
  if (!coded) return writePixels(h) == 1;
  if (writeCoded(h, coded)) return true;
  h->outputFailed = 1;
  return false;
}

}  // namespace dorva

DZ_EXPORT int writeShort(DorvaAGIFEncoderHandle* h, int32_t value) {
  const bool low = dorva::put(h, static_cast<uint8_t>(value & 0xFF));
  const bool high = dorva::put(h, static_cast<uint8_t>((value >> 8) & 0xFF));
  return low && high;
}

DZ_EXPORT int writeString(DorvaAGIFEncoderHandle* h, const uint8_t* data, int32_t length) {
  if (length > 0 && !data) return 0;
  return dorva::sinkWrite(h, data, length);
}

DZ_EXPORT int writeLSD(DorvaAGIFEncoderHandle* h) {
  bool ok = writeShort(h, dorva::screenWidth(h));
  ok &= writeShort(h, dorva::screenHeight(h)) == 1;
  ok &= dorva::put(h, static_cast<uint8_t>(0xF0 | (h->paletteSizeCode & 7)));  // global table, 8-bit colour
  ok &= dorva::put(h, 0);                                                      // background index
  ok &= dorva::put(h, 0);                                                      // pixel aspect ratio
  return ok;
}

// The descriptor announces a full table, so a short palette is padded with black and a long one cut.
DZ_EXPORT int writePalette(DorvaAGIFEncoderHandle* h) {
  static constexpr uint8_t kZeros[DORVA_COLOR_TABLE_BYTES] = {};
  const int32_t size = dorva::tableBytes(h);
  int32_t have = h->colorTable && h->colorTableBytes > 0 ? h->colorTableBytes : 0;
  if (have > size) have = size;
  bool ok = writeString(h, h->colorTable, have);
  ok &= writeString(h, kZeros, size - have) == 1;
  return ok;
}

DZ_EXPORT int writeNetscapeExt(DorvaAGIFEncoderHandle* h) {
  static constexpr uint8_t kIdentifier[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  bool ok = dorva::put(h, 0x21);   // extension introducer
  ok &= dorva::put(h, 0xFF);       // application extension
  ok &= dorva::put(h, 0x0B);       // identifier and authentication code: 11 bytes
  ok &= writeString(h, kIdentifier, sizeof kIdentifier) == 1;
  ok &= dorva::put(h, 0x03);       // sub-block of 3 bytes
  ok &= dorva::put(h, 0x01);       // loop sub-block
  ok &= writeShort(h, h->repeat) == 1;
  ok &= dorva::put(h, 0x00);       // block terminator
  return ok;
}

DZ_EXPORT int writeGraphicCtrlExt(DorvaAGIFEncoderHandle* h) {
  // Bits 4-2 disposal, bit 0 transparent colour. Keyed frames keep what they do not repaint
  // (disposal 1), a transparent colour restores the background (disposal 2); the key frame of a
  // keyed output is opaque.
  const int32_t chosen = (h->dispose & 7) << 2;
  uint8_t packed;
  if (h->transparent == -1)
    packed = static_cast<uint8_t>(h->dispose < 0 ? 0x00 : chosen);
  else if (h->transparent == 0 && h->firstFrame == 1)
    packed = static_cast<uint8_t>(h->dispose < 0 ? 0x04 : chosen);
  else if (h->transparent == 0)
    packed = static_cast<uint8_t>(h->dispose < 0 ? 0x05 : chosen | 1);
  else
    packed = static_cast<uint8_t>(h->dispose < 0 ? 0x09 : chosen | 1);
  const int32_t delay = h->delay < 0 ? 0 : (h->delay > DORVA_MAX_FIELD ? DORVA_MAX_FIELD : h->delay);
  bool ok = dorva::put(h, 0x21);  // extension introducer
  ok &= dorva::put(h, 0xF9);      // graphic control label
  ok &= dorva::put(h, 0x04);      // block size
  ok &= dorva::put(h, packed);
  ok &= writeShort(h, delay) == 1;
  ok &= dorva::put(h, static_cast<uint8_t>(h->transparentIndex));
  ok &= dorva::put(h, 0x00);      // block terminator
  return ok;
}

DZ_EXPORT int writeImageDesc(DorvaAGIFEncoderHandle* h) {
  bool ok = dorva::put(h, 0x2C);  // image separator
  ok &= writeShort(h, h->left) == 1;
  ok &= writeShort(h, h->top) == 1;
  ok &= writeShort(h, h->width) == 1;
  ok &= writeShort(h, h->height) == 1;
  // The first frame uses the global table; every later one brings a local table.
  ok &= dorva::put(h, h->writeHeaderBlocks == 1 ? 0x00 : static_cast<uint8_t>(0x80 | (h->paletteSizeCode & 7)));
  return ok;
}

DZ_EXPORT int writePixels(DorvaAGIFEncoderHandle* h) {
  const int result = dorva::lzwWrite(h->indexedPixels, h->indexedCapacity, h->width, h->height, h->colorDepth,
                                     h->writeFunc, h->output, h->useWriteFunc, h->file);
  if (result == 0) h->outputFailed = 1;
  return result == 1 ? 1 : 0;
}

DZ_EXPORT int writeIndexedPixels(DorvaAGIFEncoderHandle* h, const void*, int32_t, int32_t, int32_t) {
  const bool ok = dorva::writeFrame(h, h->writeHeaderBlocks == 1);
  if (h->pixelsOwned) std::free(h->pixels);
  h->pixels = nullptr;
  h->pixelsOwned = 0;
  return ok ? 1 : 0;
}
