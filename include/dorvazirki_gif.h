// GIF and animated-GIF decoding into a caller's pixel buffer, and the per-frame getters.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"
#include "dorvazirk_io.h"

#define ZIRKI_GIF_WINDOW_SIZE 16384u
#define ZIRKI_LZW_CODES 4096
#define ZIRKI_EMPTY_PIXEL 0xFFFFFFFFu
// Largest frame position or side the decoder shows; frames beyond it are passed over unshown.
#define ZIRKI_MAX_FRAME_SIDE 10000

// The read window shared by the header parse, the block scan and the LZW decoder.
struct ZirkiInputWindow {
  uint32_t bytesLeft;  // unread bytes from readPtr to the end of the valid data
  uint8_t* readPtr;
  uint8_t* buffer;     // ZIRKI_GIF_WINDOW_SIZE bytes
  ZirkIoStream* stream;  // the context's stream, not owned
};

// LZW translation table: entry k is the string of prefix[k] followed by suffix[k].
struct ZirkiLzwTable {
  uint32_t* prefix;  // ZIRKI_LZW_CODES entries
  uint8_t* suffix;
  uint32_t* length;  // characters of the entry's string; 0 for an unused entry
};

// Colours are packed as R << 20 | G << 10 | B; ZIRKI_EMPTY_PIXEL marks an unpainted canvas pixel.
struct ZirkiGifDecoderInfo {
  int32_t screenWidth;
  int32_t screenHeight;
  int32_t colorResolution;
  int32_t backgroundIndex;
  int32_t aspectByte;
  uint32_t* globalTable;  // 256 packed colours
  int32_t frameLeft;
  int32_t frameTop;
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t interlacePass;  // 0 sequential (or finished), 1 to 4 the current pass
  int32_t writeWidth;
  int32_t writeHeight;
  uint32_t* localTable;  // 256 packed colours
  int32_t lzwMinCodeSize;
  int32_t dispose;
  int32_t transparentFlag;
  int32_t transparentIndex;
  int32_t delayMs;
  uint32_t* currentTable;
  ZirkiLzwTable* lzw;
  int32_t outputFormat;
  uint8_t* lineBuffer;  // lineCapacity bytes of colour indices
  ZirkiInputWindow* inputWindow;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t oneToOne;
  int32_t rowStep;    // in output elements (16-bit words for RGB565, bytes otherwise)
  int32_t pixelStep;  // in output elements
  int32_t currentRow;
  uint8_t* outputStart;
  uint32_t* canvas;     // animated decoding: screenWidth x screenHeight packed colours
  uint32_t* rowSource;  // the packed row the animated writers read next
  uint32_t* rowBuffer;  // screenWidth packed colours
  int32_t animated;
  uint8_t* rawColors;  // R, G, B bytes of the colour table last read (1024 bytes)
  int32_t colorCount;
  int32_t loopCount;
  uint32_t frameOptions;

  // Request and geometry kept so that every call can place its own buffer.
  int32_t requestWidth;
  int32_t requestHeight;
  int64_t startOffset;  // bytes from the buffer's first byte to outputStart
  int32_t baseRowStep;
  int32_t rotation;      // quarter turns clockwise; always 0 in raw-frame mode
  uint32_t lineCapacity;  // bytes of lineBuffer
  int32_t interlaced;     // the current frame is interlaced
  int32_t rowsDone;       // rows the last frame decode emitted
  int32_t globalColorCount;  // entries of the global colour table, 0 without one
  int32_t loopCountSet;      // a NETSCAPE2.0 block gave loopCount (0 there means loop for ever)
  int32_t hiddenFrame;       // the current frame shows nothing: its data was passed over by the scan
};

// Stream parsing and output fitting.
DZ_EXPORT ZirkiGifDecoderInfo* ZIRKI_InitializeGIF(ZirkDecInfo* context, int32_t width, int32_t height,
                                                   int32_t animated, uint8_t* pixels);
DZ_EXPORT int ZIRKI_CreateGIFDecoderInfo(ZirkiGifDecoderInfo* g);
DZ_EXPORT void ZIRKI_DelGIFDecoderInfo(ZirkiGifDecoderInfo* g);
DZ_EXPORT int ZIRKI_CheckBuffer(uint32_t count, ZirkIoStream* stream, uint8_t* buffer, uint32_t* bytesLeft,
                                uint8_t** readPtr);
DZ_EXPORT void ZIRKI_MakeColorTable(const uint8_t* rgb, uint32_t count, uint32_t* table);
DZ_EXPORT int ZIRKI_ParseGIFHeader(ZirkIoStream* stream, ZirkiGifDecoderInfo* g);
DZ_EXPORT int ZIRKI_SeekImageData(ZirkIoStream* stream, ZirkiGifDecoderInfo* g);

// LZW decoding and interlacing.
DZ_EXPORT int ZIRKI_DecodeGIFImage(ZirkIoStream* stream, ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_InitializeTransTBL(int32_t minCodeSize, ZirkiLzwTable* table);
DZ_EXPORT void ZIRKI_AddToTranslationTable(uint32_t prefixCode, uint32_t ch, uint32_t code, ZirkiLzwTable* table);
DZ_EXPORT uint32_t ZIRKI_TranslateCode(uint32_t code, ZirkiLzwTable* table, int32_t pos, uint8_t* line,
                                       int32_t* error, int32_t limit);
DZ_EXPORT void ZIRKI_WriteCharacter(uint32_t ch, uint32_t pos, uint8_t* line);

// Frame composition and pixel writers.
DZ_EXPORT int ZIRKI_MakeFrameLineBuffer(ZirkiGifDecoderInfo* g);
DZ_EXPORT int ZIRKI_WriteTheLine(ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_WriteAGIFOneToOneRow(ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_DownsizeAGIFRow(ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_WriteGIFOneToOneRow(ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_DownsizeGIFRow(ZirkiGifDecoderInfo* g, uint8_t* pixels);

// Entry points: 1 a frame was written and another follows, 3 it was the last, 0 failure.
DZ_EXPORT int DORVAZIRKI_DecodeAGIF(ZirkDecInfo* context, uint8_t* pixels, int32_t width, int32_t height);
DZ_EXPORT int DORVAZIRKI_DecodeGIF(ZirkDecInfo* context, uint8_t* pixels, int32_t width, int32_t height);
DZ_EXPORT int DORVAZIRKI_AborAGIF(ZirkDecInfo* context);

// What the last DORVAZIRKI_DecodeAGIF call learnt about its frame.
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFDelayTime(ZirkDecInfo* context);
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFColorTableSize(ZirkDecInfo* context);
DZ_EXPORT uint8_t* DORVAZIRKI_GetAGIFColorTable(ZirkDecInfo* context);
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFColorTableState(ZirkDecInfo* context);
DZ_EXPORT int32_t DORVAZIRKI_GetAGIFRepeat(ZirkDecInfo* context);
DZ_EXPORT void DORVAZIRKI_GetCoordinate(ZirkDecInfo* context, int32_t* x, int32_t* y);
DZ_EXPORT void DORVAZIRKI_GetImageSize(ZirkDecInfo* context, int32_t* width, int32_t* height);
DZ_EXPORT void DORVAZIRKI_GetGlobalSize(ZirkDecInfo* context, int32_t* width, int32_t* height);
DZ_EXPORT int32_t DORVAZIRKI_GetTransparent(ZirkDecInfo* context);
DZ_EXPORT int32_t DORVAZIRKI_GetTransparentIndex(ZirkDecInfo* context);
DZ_EXPORT int32_t DORVAZIRKI_GetDispose(ZirkDecInfo* context);

// Placeholders of an iterative interface: each returns 0 and does nothing.
DZ_EXPORT int DORVAZIRKI_DecodeAGIFIter(ZirkDecInfo* context, uint8_t* pixels, int32_t width, int32_t height);
DZ_EXPORT int DORVAZIRKI_AbortGIFIter(ZirkDecInfo* context);
DZ_EXPORT int DORVAZIRKI_DecodeGIFIter(ZirkDecInfo* context, uint8_t* pixels, int32_t width, int32_t height);
DZ_EXPORT int DORVAZIRKI_DecodeGIFLine(ZirkDecInfo* context, uint8_t* pixels, int32_t width, int32_t height);
DZ_EXPORT int ZIRKI_DecodeGIFImageIter(ZirkIoStream* stream, ZirkiGifDecoderInfo* g, uint8_t* pixels);
DZ_EXPORT int ZIRKI_DecodeGIFImageLine(ZirkIoStream* stream, ZirkiGifDecoderInfo* g, uint8_t* pixels);
