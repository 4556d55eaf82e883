// The per-image decoder context and its options.
#pragma once

#include <atomic>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>

#include "dorvazirk_error.h"
#include "dorvazirk_io.h"

struct ZirkjJpegInfo;
struct ZirkjRegionJob;
struct ZirkDecInfo;

enum ZirkImageType : int32_t {
  ZIRK_IMAGE_UNKNOWN = 0,
  ZIRK_IMAGE_JPEG = 1,
  ZIRK_IMAGE_BMP = 2,
  ZIRK_IMAGE_PNG = 3,
  ZIRK_IMAGE_GIF = 4,
  ZIRK_IMAGE_WBMP = 5,
  ZIRK_IMAGE_AGIF = 6,
};

enum ZirkOutputFormat : int32_t {
  ZIRK_FMT_RGB565 = 0,
  ZIRK_FMT_RGB888 = 1,
  ZIRK_FMT_YUV420 = 2,
  ZIRK_FMT_YUV422 = 3,
  ZIRK_FMT_GRAY = 4,
  ZIRK_FMT_ARGB = 5,
  ZIRK_FMT_RGBA = 7,
  ZIRK_FMT_BGRA = 8,
  ZIRK_FMT_RGB565_GRAY_RGB = 9,
  ZIRK_FMT_YUV440 = 14,
  ZIRK_FMT_YUV444 = 15,
  ZIRK_FMT_YUYV = 17,
  ZIRK_FMT_NV21 = 18,
  ZIRK_FMT_NV12 = 19,
};

enum ZirkOptionFlags : uint32_t {
  ZIRK_OPT_THUMB_MASK = 0x3,
  ZIRK_OPT_ROTATE_MASK = 0xC,
  ZIRK_OPT_FIT_MASK = 0x700,
  ZIRK_OPT_EXIF_ORIENT = 0x1000,
  ZIRK_OPT_CHROMA_RANGE = 0x2000,
  ZIRK_OPT_GIF_RAW = 0x3000,  // both bits together
  ZIRK_OPT_SKIP_TABLES = 0x4000,
  ZIRK_OPT_KEPT_REGION = 0x10000,
  ZIRK_OPT_ACCURATE_IDCT = 0x20000,
};

// The rotation bits hold quarter turns clockwise: (options & ZIRK_OPT_ROTATE_MASK) >> this.
inline constexpr uint32_t ZIRK_OPT_ROTATE_SHIFT = 2;

// Fit modes: the value of options & ZIRK_OPT_FIT_MASK. Any value not named here fits inside,
// aspect kept, centred.
enum ZirkFitMode : uint32_t {
  ZIRK_FIT_CENTRED = 0x000,
  ZIRK_FIT_EXACT_BUFFER = 0x100,  // fit inside; the buffer is exactly the fitted size
  ZIRK_FIT_TOP_LEFT = 0x200,      // fit inside, placed at the buffer's top left
  ZIRK_FIT_COVER = 0x300,         // cover the request and centre-crop, never enlarging
  ZIRK_FIT_STRETCH = 0x700,       // exactly the request, aspect not kept (may enlarge)
};

inline constexpr uint32_t zirkFitMode(uint32_t options) { return options & ZIRK_OPT_FIT_MASK; }
inline constexpr uint32_t zirkQuarterTurns(uint32_t options) {
  return (options & ZIRK_OPT_ROTATE_MASK) >> ZIRK_OPT_ROTATE_SHIFT;
}
// Both raw-frame bits set: the GIF decoder writes each frame alone, without composing a canvas.
inline constexpr bool zirkGifRawFrames(uint32_t options) {
  return (options & ZIRK_OPT_GIF_RAW) == ZIRK_OPT_GIF_RAW;
}

// What activeDecoder holds, so each entry point touches only its own kind of state.
enum ZirkActiveKind : int32_t {
  ZIRK_ACTIVE_NONE = 0,
  ZIRK_ACTIVE_GIF = 1,
  ZIRK_ACTIVE_JPEG_ITER = 2,
  ZIRK_ACTIVE_HOST_WINDOW = 3,
};

// Thumbnail policies: the value of options & ZIRK_OPT_THUMB_MASK, for a JPEG with an EXIF
// thumbnail.
enum ZirkThumbPolicy : uint32_t {
  ZIRK_THUMB_IF_LARGE_ENOUGH = 0,  // the thumbnail when it is large enough for the request
  ZIRK_THUMB_NEVER = 1,            // the main image only
  ZIRK_THUMB_ALWAYS = 2,           // the IFD1 JPEG thumbnail whenever it lies inside the file
  ZIRK_THUMB_TURNED = 3,           // as 0; one of the other orientation is decoded turned a quarter
};

// Rotations: the value of options & ZIRK_OPT_ROTATE_MASK, clockwise.
enum ZirkRotation : uint32_t {
  ZIRK_ROTATE_0 = 0x0,
  ZIRK_ROTATE_90 = 0x4,
  ZIRK_ROTATE_180 = 0x8,
  ZIRK_ROTATE_270 = 0xC,
};

// Decode modes (decodeMode, DORVAZIRK_SetDecMode). The JPEG entry points apply modes 1 to 4 only
// to images of at least 1024 x 1024.
enum ZirkDecodeMode : int32_t {
  ZIRK_DECODE_DEFAULT = 0,
  ZIRK_DECODE_FAST = 1,                 // fast colour conversion where the output is near the scale
  ZIRK_DECODE_SMALLER_HALF_TO_3_8 = 2,  // one DCT scale smaller, 1/2 giving 3/8 instead of 1/4
  ZIRK_DECODE_SMALLER_FULL_TO_3_8 = 3,  // one DCT scale smaller, 1/1 giving 3/8 instead of 1/2
  ZIRK_DECODE_EIGHTH = 4,               // always 1/8
  ZIRK_DECODE_THUMBNAIL = 6,            // set by the decoder itself for the EXIF thumbnail
};

struct ZirkProgressListener {
  void* user;
  int (*fn)(void* user, int percent);
};

typedef int (*ZirkCheckFunc)(ZirkDecInfo* context, int row);

// The hand-over block of the two-half parallel decode: the first-half decoder publishes its
// entropy-reader state here (in the parent, under the parent's mutex) for the second half.
struct ZirkThreadShare {
  int32_t rowsDone;
  uint16_t outputRowsDone;
  int32_t mcuRow;
  uint8_t* outputPointer;
  int32_t imcuRow;
  uint32_t windowPosition;  // stream position of the reader's current window
  uint32_t bytesLeft;       // bytes left in that window
  uint8_t bitCount;
  uint32_t bitBuffer[2];
  int32_t dcPredictors[4];
  uint32_t restartsToGo;
  int32_t unreadMarker;
  int32_t nextRestart;
};

#define ZIRK_MAX_CHILDREN 256
#define ZIRK_EXTRA_RECORD_BUFFER 19  // the word of extraRecord that holds a buffer

struct ZirkDecInfo {
  // Stream and request.
  ZirkIoStream* stream;
  int32_t outputFormat;
  uint32_t options;
  uint32_t savedOptions;
  int32_t decodeMode;
  int32_t imageWidth;
  int32_t imageHeight;
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t imageType;
  ZirkCheckFunc checkFn;
  void** extraRecord;  // word ZIRK_EXTRA_RECORD_BUFFER holds a buffer; both freed at destroy
  ZirkProgressListener* progressListener;

  // Results of the last GIF frame.
  int32_t gifTransparent;
  int32_t gifTransIndex;
  int32_t gifDispose;
  int32_t gifDelay;
  int32_t gifLocalTable;
  void* ownedBufferA;
  void* ownedBufferB;
  uint8_t* gifColorTable;
  int32_t gifColorCount;
  int32_t gifRepeat;
  int32_t gifRepeatSet;  // the file carries a loop count: gifRepeat 0 is then "for ever", not "none"
  int32_t gifFrameX;
  int32_t gifFrameY;
  int32_t gifFrameWidth;
  int32_t gifFrameHeight;
  int32_t gifFrameSet;  // the gifFrame rectangle belongs to the last frame, even when it is empty
  int32_t gifScreenWidth;
  int32_t gifScreenHeight;
  int32_t frameCount;

  // Codec states.
  void* activeDecoder;
  int32_t activeKind;  // ZirkActiveKind of activeDecoder
  void* partDecoders[4];
  ZirkjJpegInfo* jpegInfo;
  int32_t sampleSize;
  int32_t* regionMap;

  // Region and child fields.
  int32_t isChild;
  int32_t regionX;
  int32_t regionY;
  int32_t regionWidth;
  int32_t regionHeight;
  int32_t bandChild;
  std::atomic<int32_t> cancel;  // polled once per iMCU row from other threads
  ZirkDecInfo* children[ZIRK_MAX_CHILDREN];
  ZirkDecInfo* parent;
  int32_t childrenAttached;
  int32_t ownSlot;

  // Band and parallel fields.
  void* midPoints[4];
  int32_t midPointCount;
  void* shareExtra[2];
  int32_t threadRole;
  ptrdiff_t outputOffset;  // bytes: whole rows of a large image overflow 32 bits
  ZirkDecInfo* partner;
  int32_t claimFlag;
  pthread_mutex_t mutex;
  ZirkThreadShare threadShare;
  ZirkjRegionJob* regionJobs;
  int32_t regionJobCount;
  int32_t regionJobNext;
  int32_t regionJobsExhausted;

  // Copies of the last parse.
  uint32_t tiffJpegOffset;
  int32_t parsedProgressive;
  int32_t parsedRestartInterval;
  int32_t parsedMaxV;
  int32_t parsedMaxH;
  int32_t parsedComponents;
};

// A decode stops on its own cancel word and, for a band or half of a parallel decode, on its
// parent's: the children's own words are cleared when their decodes begin.
inline bool zirkCancelSeen(const ZirkDecInfo* context) {
  if (context->cancel.load(std::memory_order_relaxed) != 0) return true;
  return context->bandChild && context->parent && context->parent->cancel.load(std::memory_order_relaxed) != 0;
}

DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateDecInfo(int32_t kind, void* source, uint32_t size,
                                               int32_t outputFormat, uint32_t options);
DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateDecInfoWithStream(void* user, uint32_t size, ZirkReadFunc read,
                                                         ZirkSkipFunc skip, ZirkRewindFunc rewind,
                                                         int32_t outputFormat, uint32_t options);
// Releases the context, its stream (a library-owned buffer of kind 5 included), its attached
// buffers and listener; not activeDecoder, jpegInfo or children, which their owners release
// first. Children of the context lose their parent link; a child leaves its parent's table.
DZ_EXPORT int DORVAZIRK_DestroyDecInfo(ZirkDecInfo* context);
DZ_EXPORT int DORVAZIRK_DestroyJpegInfo(ZirkDecInfo* context);
// Frees the caller-memory buffer (kind 1) that a caller handed over as a private copy.
DZ_EXPORT int DORVAZIRK_DestroyInputBuffer(ZirkDecInfo** context);
DZ_EXPORT int DORVAZIRK_SetDecOption(ZirkDecInfo* context, uint32_t flags);
DZ_EXPORT int DORVAZIRK_SetDecMode(ZirkDecInfo* context, int32_t mode);
// The default progress check: 1 go on, 0 stop. Reports row x 100 / outputHeight (0 for a height
// of 0) to the attached listener on every third call, counted over all contexts.
DZ_EXPORT int DORVAZIRK_CheckFn(ZirkDecInfo* context, int row);
DZ_EXPORT int DORVAZIRK_ZoomCheckFn(ZirkDecInfo* context, int row);
