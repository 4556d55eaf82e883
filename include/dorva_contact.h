// Contact images: a JPEG or a (possibly animated) GIF, scaled down to cover a square and
// centre-cropped, or cut to a caller's rectangle, re-encoded as an animated GIF.
#pragma once

#include <stdint.h>

#include "dorva_agif_encoder.h"
#include "dorva_export.h"

// Every maker returns the result of its last frame decode (1 for a JPEG; for a GIF 3 when every
// frame was decoded, 1 when the parser's frame count ended the loop first), or 0 on failure.
// Sizes, widths and heights must be at least 1; nothing is written when the source cannot be
// decoded or the window does not fit.

// Scales the image down (never up) until it covers maxSize x maxSize, then keeps the centre.
DZ_EXPORT int makeContactAGIF(const char* src, const char* dst, int32_t maxSize);
// The rectangle x, y, w x h of the image at its own size.
DZ_EXPORT int makeContactAGIFwithRect(const char* src, const char* dst, int32_t x, int32_t y, int32_t w,
                                      int32_t h);
// The rectangle x, y, w x h of the image decoded at dw x dh (0 keeps the image's own width or height).
DZ_EXPORT int makeContactResizeAGIFwithRect(const char* src, const char* dst, int32_t dw, int32_t dh, int32_t x,
                                            int32_t y, int32_t w, int32_t h);

// The part of a GIF frame inside the window, per axis. In: the window's position inside the
// decoded image (cropX, cropY), the frame's rectangle there (frameX, frameY, frameW, frameH), the
// window size (outW, outH) and the decoded size (decodeW, decodeH). Out: frameX, frameY the frame's
// position inside the window; cropX, cropY the frame's first column and row inside it; frameW,
// frameH cut at the decoded size; copyW, copyH the size of the overlap, 0 when there is none.
DZ_EXPORT void calSize(int32_t* cropX, int32_t* cropY, int32_t* frameX, int32_t* frameY, int32_t* outW,
                       int32_t* outH, int32_t* frameW, int32_t* frameH, int32_t* decodeW, int32_t* decodeH,
                       int32_t* copyW, int32_t* copyH);

// A write function whose caller words are a JNIEnv*, a java.io.OutputStream and its "write" "([B)V"
// method: each call hands the bytes to the stream as a new byte array. 0 when the array cannot be
// made, the stream throws, or an exception is already pending.
DZ_EXPORT int EncodeCallBackProc(DorvaEncodeOutput* output, int32_t length, const uint8_t* data);
