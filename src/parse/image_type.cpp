/*
 * Tells the type of an image from its first bytes and reads its size, frame count and GIF delay
 * without decoding pixels. Entry points that take just a context go through enter, which resets
 * the error, and mostly through atStart, which lends a cursor at the stream's first byte.
 * parseImage picks a parser by signature; each leaves its size in the context, from where it is
 * copied to the caller's info. JPEG data, bare or inside a TIFF, is measured by scanners that read
 * the stream directly from info's jpegOffset, so info must be cleared or set before they run.
 */
#include <climits>
#include <cstring>

#include "dorvazirk_jpeg_header.h"
#include "dorvazirkj_exif.h"
#include "dorvazirk_parse.h"
#include "parse/cursor_moves.h"

namespace {

using namespace zirk;

constexpr uint8_t kPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
constexpr int32_t kMaxGifSide = 5000;
constexpr int32_t kMaxWbmpSide = 5000;
constexpr int kWbmpMaxIntegerBytes = 17;

bool isGif(const uint8_t* b) { return b[0] == 'G' && b[1] == 'I' && b[2] == 'F'; }
bool isPng(const uint8_t* b) { return std::memcmp(b, kPngSignature, sizeof kPngSignature) == 0; }
bool isJpeg(const uint8_t* b) { return b[0] == 0xFF && b[1] == 0xD8; }
bool isTiff(const uint8_t* b) { return (b[0] == 'M' && b[1] == 'M') || (b[0] == 'I' && b[1] == 'I'); }
// Half of all second bytes pass this test, so its place among the other tests matters.
bool isWbmp(const uint8_t* b) { return b[0] == 0 && b[1] < 0x80; }

void clearInfo(ZirkImageInfo* info) {
  if (info) std::memset(info, 0, sizeof *info);
}

// Measures the JPEG stream at info's jpegOffset, with the simple scanner or, walking to its end,
// with the end-of-image scanner.
int32_t measureJpeg(ZirkDecInfo* context, ZirkImageInfo* info, bool walkToEnd = false) {
  const bool measured = walkToEnd ? ZIRKJ_GetEOIOffset(context->stream, info) != 0
                                  : ZIRKJ_GetHInfo(context->stream, info) != 0;
  if (!measured) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  context->imageWidth = static_cast<int32_t>(info->width);
  context->imageHeight = static_cast<int32_t>(info->height);
  info->frameCount = 1;
  return ZIRK_IMAGE_JPEG;
}

// Walks the TIFF structure to the JPEG stream it holds and checks that one starts there; the
// cursor is then empty at that offset.
bool findTiffJpeg(ZirkDecInfo* context, ZirkStreamCursor* c) {
  // The TIFF walk writes this field when it meets tag 513 and otherwise leaves it alone, so an
  // offset from an earlier call would pass for a new one. ZIRKJ_ReadTiffInfo returns 1 even with
  // no such tag, hence the test for 0 as well.
  context->tiffJpegOffset = 0;
  if (ZIRKJ_ReadTiffInfo(context, c, 0, c->size, nullptr) != 1 || context->tiffJpegOffset == 0) return false;
  c->index = 0;
  c->available = 0;
  if (!cursorMoveTo(c, context->tiffJpegOffset) || !cursorNeed(c, 2)) return false;
  return isJpeg(cursorAt(c));
}

int32_t parseTiffJpeg(ZirkDecInfo* context, ZirkStreamCursor* c, ZirkImageInfo* info, bool walkToEnd) {
  if (!findTiffJpeg(context, c)) return 0;
  // Without an info nothing is measured: the type is returned and the context keeps its earlier
  // size.
  if (!info) return ZIRK_IMAGE_JPEG;
  info->jpegOffset = context->tiffJpegOffset;
  return measureJpeg(context, info, walkToEnd);
}

int32_t parsePng(ZirkDecInfo* context, ZirkStreamCursor* c, ZirkImageInfo* info) {
  // Byte 28 is the last one needed: 8 bytes of signature, 8 of chunk length and name, then width
  // at 16, height at 20 and the interlace method at 28.
  if (!cursorNeed(c, 29)) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  const uint8_t* b = cursorAt(c);
  context->imageWidth = static_cast<int32_t>(be32(b + 16));
  context->imageHeight = static_cast<int32_t>(be32(b + 20));
  if (info) {
    info->frameCount = 1;
    info->progressive = b[28];
  }
  return ZIRK_IMAGE_PNG;
}

// The absolute value of a signed size; INT_MIN has none.
bool magnitude(uint32_t raw, int32_t* out) {
  // 0xFFFFFF38 reads as -200 and gives 200. Negating INT32_MIN would overflow, so it is refused.
  const auto v = static_cast<int32_t>(raw);
  if (v == INT32_MIN) return false;
  *out = v < 0 ? -v : v;
  return true;
}

int32_t parseBmp(ZirkDecInfo* context, ZirkStreamCursor* c, ZirkImageInfo* info) {
  // 26 bytes reach the end of the 32-bit height at 22, the furthest field read here.
  if (!cursorNeed(c, 26)) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  const uint8_t* b = cursorAt(c);
  // The header size decides the layout: 12 means 16-bit sides at 18 and 20, while 40 and 56 to 64
  // mean signed 32-bit sides at 18 and 22. Other sizes return 0 without setting an error.
  const uint8_t headerSize = b[14];
  if (headerSize == 12) {  // OS/2 bitmap core header
    context->imageWidth = static_cast<int32_t>(le16(b + 18));
    context->imageHeight = static_cast<int32_t>(le16(b + 20));
  } else if (headerSize == 40 || (headerSize >= 56 && headerSize <= 64)) {
    // A negative height marks a top-down bitmap.
    if (!magnitude(le32(b + 18), &context->imageWidth) || !magnitude(le32(b + 22), &context->imageHeight))
      return 0;
  } else {
    return 0;
  }
  if (info) info->frameCount = 1;
  return ZIRK_IMAGE_BMP;
}

// How a walk over GIF blocks goes on: the data ended (judged by how much was read), or a skip
// fell short of the data, which refuses the file.
enum class GifStep { kGoOn, kEnded, kFailed };

// Passes over GIF data sub-blocks up to the zero length.
GifStep skipSubBlocks(ZirkStreamCursor* c) {
  for (;;) {
    // A missing length byte counts as the end of the data, while a block shorter than its stated
    // length is a failure. __ZIRK_ParserGIF may still accept the first but refuses the second.
    if (!cursorNeed(c, 1)) return GifStep::kEnded;
    const uint8_t length = *cursorAt(c);
    cursorConsume(c, 1);
    if (length == 0) return GifStep::kGoOn;
    if (!cursorSkip(c, length)) return GifStep::kFailed;
  }
}

// Three bytes for each of 2^(n+1) colours, n being the low three bits: 0xF7 gives 3 << 8, or 768
// bytes. Callers check bit 0x80, which says whether a table is there at all.
uint32_t colorTableBytes(uint8_t packed) { return 3u << ((packed & 7) + 1); }

int32_t gifTypeOf(uint32_t frames) {
  return frames == 0 ? 0 : frames == 1 ? ZIRK_IMAGE_GIF : ZIRK_IMAGE_AGIF;
}

// GIF delays are in hundredths of a second. The minimum applies to each delay before summing: a
// delay of 5 is 50 ms, and with a minimum of 100 it adds 100.
void addDelay(ZirkDecInfo* context, uint32_t hundredths, int32_t minDelayMs) {
  int64_t ms = 10 * static_cast<int64_t>(hundredths);
  if (ms < minDelayMs) ms = minDelayMs;
  // Summed in 64 bits and clamped, so a long animation stops at INT32_MAX instead of wrapping.
  const int64_t sum = static_cast<int64_t>(context->gifDelay) + ms;
  context->gifDelay = sum > INT32_MAX ? INT32_MAX : sum < INT32_MIN ? INT32_MIN : static_cast<int32_t>(sum);
}

// Starts after the 0x2C byte. The ninth descriptor byte holds the flags of the local colour table.
GifStep gifImage(ZirkStreamCursor* c, uint32_t* frames) {
  if (!cursorNeed(c, 9)) return GifStep::kFailed;
  const uint8_t flags = cursorAt(c)[8];
  cursorConsume(c, 9);
  if ((flags & 0x80) && !cursorSkip(c, colorTableBytes(flags))) return GifStep::kFailed;
  if (!cursorNeed(c, 1)) return GifStep::kEnded;  // the LZW code size
  cursorConsume(c, 1);
  const GifStep step = skipSubBlocks(c);
  // A frame counts once its closing zero block is read, so an image cut off midway is left out.
  if (step == GifStep::kGoOn) ++*frames;
  return step;
}

GifStep gifExtension(ZirkDecInfo* context, ZirkStreamCursor* c, int32_t minDelayMs) {
  if (!cursorNeed(c, 2)) return GifStep::kFailed;
  const uint8_t* b = cursorAt(c);
  switch (b[0]) {
    case 0xF9: {  // graphic control: size 4, packed, delay, transparent index, terminator
      if (b[1] != 4) return GifStep::kFailed;
      cursorConsume(c, 2);
      if (!cursorNeed(c, 5)) return GifStep::kFailed;
      // After label and size come the packed byte and then the delay, hence the + 1.
      addDelay(context, le16(cursorAt(c) + 1), minDelayMs);
      cursorConsume(c, 5);
      return GifStep::kGoOn;
    }
    case 0x01:
    case 0xFE:
    case 0xFF:
      // Consuming just the label leaves the size byte for skipSubBlocks. The fixed headers of
      // these extensions carry a length too, so they are skipped like any other sub-block.
      cursorConsume(c, 1);
      return skipSubBlocks(c);
    default:
      cursorConsume(c, 1);  // an unknown label: the scan goes on byte by byte
      return GifStep::kGoOn;
  }
}

// Expects the cursor at the first byte of the image. Eight bytes are needed because the PNG
// signature is that long.
int32_t parseImage(ZirkDecInfo* context, ZirkStreamCursor* c, ZirkImageInfo* info, bool walkTiffJpeg) {
  if (!cursorNeed(c, 8)) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  const uint8_t* b = cursorAt(c);
  if (isGif(b)) return __ZIRK_ParserGIF(context, c, info, 0);
  if (isPng(b)) return parsePng(context, c, info);
  if (isJpeg(b)) return info ? measureJpeg(context, info) : ZIRK_IMAGE_JPEG;
  if (isTiff(b)) return parseTiffJpeg(context, c, info, walkTiffJpeg);
  // Must come before the BMP test: the bytes 00 4D pass both, and here they are taken as WBMP.
  if (isWbmp(b)) {
    if (info) info->frameCount = 1;
    return __ZIRK_ParserWBMP(context, c);
  }
  if (b[0] == 'B' || b[1] == 'M') return parseBmp(context, c, info);
  return 0;
}

// Looks at the signature alone, so an animated GIF is reported as ZIRK_IMAGE_GIF; telling it apart
// takes the frame count of __ZIRK_ParserGIF.
int32_t signatureType(const uint8_t* b) {
  if (isGif(b)) return ZIRK_IMAGE_GIF;
  if (isPng(b)) return ZIRK_IMAGE_PNG;
  if (isJpeg(b)) return ZIRK_IMAGE_JPEG;
  if (b[0] == 'B') return ZIRK_IMAGE_BMP;
  if (isWbmp(b)) return ZIRK_IMAGE_WBMP;
  if (b[1] == 'M') return ZIRK_IMAGE_BMP;
  return 0;
}

bool rewind(ZirkDecInfo* context) { return DORVAZIRK_Seek_IO(context->stream, 0, 0) >= 0; }

// Has to run first in an entry point: it clears the error of the previous call, then sets one if
// context or stream is null.
bool enter(ZirkDecInfo* context) {
  zirkSetError(ZIRK_ERR_NONE);
  if (context && context->stream) return true;
  zirkSetError(ZIRK_ERR_NULL);
  return false;
}

// Runs parse(cursor) over a cursor at the first byte of the context's stream; 0 when no window
// can be had (error 4) or the stream cannot go back to its start.
template <class Parse>
int32_t atStart(ZirkDecInfo* context, bool separateWindow, Parse parse) {
  ZirkStreamCursor cursor;
  if (!cursorBegin(&cursor, context->stream, separateWindow)) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  // The result is kept so that cursorEnd runs whether or not the parse succeeded. The cursor is a
  // local, so parse must not keep its address.
  const int32_t result = rewind(context) ? parse(&cursor) : 0;
  cursorEnd(&cursor);
  return result;
}

void reportSize(const ZirkDecInfo* context, ZirkImageInfo* info) {
  info->width = static_cast<uint32_t>(context->imageWidth);
  info->height = static_cast<uint32_t>(context->imageHeight);
  info->streamSize = context->stream->size;
}

// Relies on info having been cleared before the parse: fields that a format does not fill are then
// copied as 0.
void keepJpegCopies(ZirkDecInfo* context, const ZirkImageInfo* info) {
  context->parsedProgressive = static_cast<int32_t>(info->progressive);
  context->parsedRestartInterval = static_cast<int32_t>(info->restartInterval);
  context->parsedMaxV = static_cast<int32_t>(info->maxVSamp);
  context->parsedMaxH = static_cast<int32_t>(info->maxHSamp);
  context->parsedComponents = static_cast<int32_t>(info->componentCount);
}

}  // namespace

// The type is stored in the context even when it is 0. With a null info the parsed copies in the
// context are left untouched, and JPEG data is recognised but not measured.
DZ_EXPORT int32_t DORVAZIRK_Parser(ZirkDecInfo* context, ZirkImageInfo* info) {
  if (!enter(context)) return 0;
  clearInfo(info);
  context->imageType = atStart(context, false, [&](ZirkStreamCursor* c) { return ZIRK_Parse(context, c, info); });
  if (info) {
    reportSize(context, info);
    keepJpegCopies(context, info);
  }
  return context->imageType;
}

// Neither clears info nor resets the error; a caller with its own cursor must do both. A JPEG scan
// starts at info's jpegOffset, so stale contents would move it.
DZ_EXPORT int32_t ZIRK_Parse(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkImageInfo* info) {
  if (!context || !cursor) return 0;
  return parseImage(context, cursor, info, false);
}

// Differs from ZIRK_Parse for a TIFF alone: its JPEG stream is measured by the end-of-image
// scanner.
DZ_EXPORT int32_t ZIRK_ParseJPEGOffset(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkImageInfo* info) {
  if (!context || !cursor) return 0;
  return parseImage(context, cursor, info, true);
}

DZ_EXPORT int32_t ZIRK_GetImageType(ZirkDecInfo* context, ZirkStreamCursor* cursor) {
  if (!context || !cursor) return 0;
  if (!cursorNeed(cursor, 8)) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  return signatureType(cursorAt(cursor));
}

DZ_EXPORT int32_t DORVAZIRK_GetImageType(ZirkDecInfo* context) {
  if (!enter(context)) return 0;
  context->imageType = atStart(context, true, [&](ZirkStreamCursor* c) { return ZIRK_GetImageType(context, c); });
  return context->imageType;
}

// The signature is not looked at, here or in __ZIRK_ParserGIF, so the caller must already know
// that the data is a GIF. The summed delay is left in the context's gifDelay.
DZ_EXPORT int32_t DORVAZIRK_SimpleParserGIF(ZirkDecInfo* context, ZirkImageInfo* info, int32_t minDelayMs) {
  if (!enter(context)) return 0;
  clearInfo(info);
  context->imageType = atStart(context, true, [&](ZirkStreamCursor* c) {
    if (!cursorNeed(c, 8)) {
      zirkSetError(ZIRK_ERR_HEADER);
      return 0;
    }
    return __ZIRK_ParserGIF(context, c, info, minDelayMs);
  });
  if (info) reportSize(context, info);
  return context->imageType;
}

// Returns 1 rather than an image type and leaves the context's imageType alone. With a null info
// the scan still runs into a local record, but merely as a check: no size is kept.
DZ_EXPORT int32_t DORVAZIRK_JpgParser(ZirkDecInfo* context, ZirkImageInfo* info) {
  if (!enter(context)) return 0;
  ZirkImageInfo local;
  ZirkImageInfo* out = info ? info : &local;
  clearInfo(out);  // jpegOffset 0: the stream starts with the JPEG data
  if (!rewind(context) || !ZIRKJ_GetHInfo(context->stream, out)) {
    zirkSetError(ZIRK_ERR_HEADER);
    return 0;
  }
  if (info) {
    context->imageWidth = static_cast<int32_t>(info->width);
    context->imageHeight = static_cast<int32_t>(info->height);
    info->frameCount = 1;
    info->streamSize = context->stream->size;
    keepJpegCopies(context, info);
  }
  return 1;
}

DZ_EXPORT int32_t DORVAZIRK_GetJpegOffset(ZirkDecInfo* context, uint32_t* start, uint32_t* end) {
  // Cleared before the first check, so a failed call leaves both at 0.
  if (start) *start = 0;
  if (end) *end = 0;
  if (!enter(context)) return 0;
  return atStart(context, false, [&](ZirkStreamCursor* c) {
    if (!cursorNeed(c, 8)) {
      zirkSetError(ZIRK_ERR_HEADER);
      return 0;
    }
    if (!isTiff(cursorAt(c)) || !findTiffJpeg(context, c)) return 0;
    ZirkImageInfo measured;
    clearInfo(&measured);
    measured.jpegOffset = context->tiffJpegOffset;
    const int32_t eoi = ZIRKJ_GetEOIOffset(context->stream, &measured);
    if (eoi == 0) {
      zirkSetError(ZIRK_ERR_HEADER);
      return 0;
    }
    context->imageWidth = static_cast<int32_t>(measured.width);
    context->imageHeight = static_cast<int32_t>(measured.height);
    // Offsets are given out if an earlier parse, such as DORVAZIRK_Parser, stored the JPEG type in
    // this context. Otherwise the call returns 1 and both stay 0.
    if (context->imageType == ZIRK_IMAGE_JPEG) {
      if (start) *start = context->tiffJpegOffset;
      if (end) *end = static_cast<uint32_t>(eoi);
    }
    return 1;
  });
}

DZ_EXPORT int32_t __ZIRK_ParserGIF(ZirkDecInfo* context, ZirkStreamCursor* c, ZirkImageInfo* info,
                                   int32_t minDelayMs) {
  if (!context || !c) return 0;
  context->gifDelay = 0;  // each parse sums the delays afresh
  // Six bytes of signature and version and seven of screen descriptor, with width at 6, height at
  // 8 and the packed flags at 10.
  if (!cursorNeed(c, 13)) return 0;
  const uint8_t* b = cursorAt(c);
  context->imageWidth = static_cast<int32_t>(le16(b + 6));
  context->imageHeight = static_cast<int32_t>(le16(b + 8));
  if (context->imageWidth == 0 || context->imageWidth > kMaxGifSide || context->imageHeight == 0 ||
      context->imageHeight > kMaxGifSide)
    return 0;
  const uint8_t packed = b[10];
  cursorConsume(c, 13);
  if ((packed & 0x80) && !cursorSkip(c, colorTableBytes(packed))) return 0;

  uint32_t frames = 0;
  GifStep step = GifStep::kGoOn;
  // Each turn reads one block type byte; the helpers consume the rest, so the next turn starts on
  // a new block.
  while (step == GifStep::kGoOn) {
    if (!cursorNeed(c, 1)) {
      step = GifStep::kEnded;
      break;
    }
    const uint8_t block = *cursorAt(c);
    cursorConsume(c, 1);
    switch (block) {
      case 0x2C:
        step = gifImage(c, &frames);
        break;
      case 0x3B:
        if (info) info->frameCount = frames;
        // The trailer settles the result at once, whatever data follows it.
        return gifTypeOf(frames);
      case 0x21:
        step = gifExtension(context, c, minDelayMs);
        break;
      default:
        break;  // stray bytes between blocks are passed over
    }
  }
  // Set before the checks below, so info shows the frames counted even when the file is then
  // refused.
  if (info) info->frameCount = frames;
  if (step == GifStep::kFailed) return 0;
  // Without a trailer the count stands only when the whole stream was read.
  if (c->loaded < c->size) return 0;
  return gifTypeOf(frames);
}

// Four bytes are the least a file can have: type, fixed header and one byte for each side.
DZ_EXPORT int32_t __ZIRK_ParserWBMP(ZirkDecInfo* context, ZirkStreamCursor* c) {
  // A size of 0 is an unknown one (a FILE* opened without a size): the reads below decide.
  if (!context || !c || (c->size != 0 && c->size < 4) || !cursorNeed(c, 2)) return 0;
  cursorConsume(c, 2);  // type 0 and the fixed header byte
  int32_t sides[2] = {0, 0};
  // Runs on across both sides, so width and height together may take 17 bytes. The side limit
  // alone would not end a run of 0x80 bytes, which keeps the value at 0.
  int bytes = 0;
  for (int32_t& side : sides) {
    for (;;) {
      if (!cursorNeed(c, 1)) {
        zirkSetError(ZIRK_ERR_HEADER);
        return 0;
      }
      // Seven bits per byte, highest first, with bit 0x80 set while more follow: 0x81 0x20 gives 1
      // << 7 | 0x20, or 160.
      const uint8_t b = *cursorAt(c);
      cursorConsume(c, 1);
      // Past the limit the answer is known: stop before the value can overflow.
      side = side << 7 | (b & 0x7F);
      if (++bytes > kWbmpMaxIntegerBytes || side > kMaxWbmpSide) return 0;
      if (!(b & 0x80)) break;
    }
  }
  // Written once both sides are complete, so a refused file leaves the context's size as it was.
  context->imageWidth = sides[0];
  context->imageHeight = sides[1];
  return ZIRK_IMAGE_WBMP;
}
