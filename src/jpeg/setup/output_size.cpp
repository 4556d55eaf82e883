// Output size, DCT scale, crop, placement and rotation steps of a decode.
//
// Sizes of up to 65535 multiply to more than 2^32, so every product is taken in 64 bits; a zero
// image size is refused before anything divides by it.
#include <algorithm>
#include <cstring>

#include "dorvazirkj_setup.h"
#include "jpeg/setup/pixel_layout.h"
#include "jpeg/setup/place_output.h"

namespace {

constexpr uint32_t kMaxRequestSide = 65536;  // larger than any JPEG side: a request beyond is refused

uint64_t ceilDiv(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

struct Size {
  uint64_t w, h;
};

// The output size for an image larger than the request, by the fit mode.
Size fitLarger(Size image, Size want, uint32_t fit) {
  const bool sameAspect = image.h * want.w / image.w == want.h || image.w * want.h / image.h == want.w;
  if (sameAspect && image.w >= want.w && image.h >= want.h) return want;
  if (fit == ZIRK_FIT_STRETCH) return want;
  if (fit == ZIRK_FIT_COVER) {
    Size out = image;
    if (image.w > want.w) out = {want.w, ceilDiv(image.h * want.w, image.w)};
    if (out.h < want.h) out = {ceilDiv(image.w * want.h, image.h), want.h};
    if (out.w > image.w || out.h > image.h) out = image;
    return out;
  }
  if (image.w > want.w) {
    const uint64_t h = ceilDiv(image.h * want.w, image.w);
    if (h <= want.h) return {want.w, h};
  }
  return {ceilDiv(image.w * want.h, image.h), want.h};
}

// The deepest scale 1/2^k (k up to `deepest`) whose size still covers m of n pixels.
uint32_t scaleFor(uint64_t n, uint64_t m, uint32_t deepest) {
  for (uint32_t k = deepest; k > 0; --k)
    if (m <= ceilDiv(n, uint64_t{1} << k)) return k;
  return 0;
}

void adjustForDecodeMode(ZirkjJpegInfo* s) {
  switch (s->decodeMode) {
    case ZIRK_DECODE_EIGHTH:
      s->scaleMode = 3;
      s->threeEighthsNum = 1;
      s->isOneToOne = 0;
      break;
    case ZIRK_DECODE_SMALLER_HALF_TO_3_8:
    case ZIRK_DECODE_SMALLER_FULL_TO_3_8: {
      const uint32_t toThreeEighths = s->decodeMode == ZIRK_DECODE_SMALLER_HALF_TO_3_8 ? ZIRKJ_SCALE_HALF : ZIRKJ_SCALE_FULL;
      if (s->scaleMode == toThreeEighths) {
        s->scaleMode = 3;
        s->threeEighthsNum = 3;
      } else {
        ++s->scaleMode;
      }
      break;
    }
    default:
      break;
  }
}

bool isProgressive(const ZirkjJpegInfo* s) {
  return s->markerFlags && s->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
}

// In every decode mode, the thumbnail's included, the transforms write the samples the scale asks
// for: left at 8 under a reduced scale they would write the picture's top-left part enlarged.
void chooseDctSizes(ZirkjJpegInfo* s, bool sameAsScaled) {
  const uint32_t k = s->scaleMode;
  // The DC-only scales run no transform: their chroma is one sample per block, upsampled as at 1/8.
  s->compIdctScale =
      s->numComponents >= 2 && !isProgressive(s) && k != 0 && k != 3 && k <= 3 && s->threeEighthsNum != 3;
  const uint32_t ratio = std::max<uint32_t>(1, static_cast<uint32_t>(s->imageWidth) / static_cast<uint32_t>(s->outputWidth));
  const uint32_t byRatio = std::max<uint32_t>(1, 8 / ratio);
  uint32_t size = 8;
  bool set = false;
  if (sameAsScaled) {
    // The output is the scaled size, so the ratio is the scale's own denominator; the width ratio
    // in integers says 1 for 203 pixels at 1/2 (101.5 rounded up to 102).
    const uint32_t byScale = s->threeEighthsNum == 3 || k > 3 ? byRatio : 8u >> k;
    if (s->outputWidth >= 8) size = byScale, set = true;
  } else if (s->compIdctScale) {
    size = k <= 3 ? 8u >> k : byRatio;
    set = true;
  }
  for (uint32_t& entry : s->compDctSize) entry = size;
  if (set && s->compIdctScale) s->compDctSize[0] = 2 * size;
}

bool turnsBuffer(const ZirkjJpegInfo* s) { return zirkj::turnsBuffer(s->outputFormat, s->rotation); }

// Where the writers start and how they step through the caller's buffer.
void place(ZirkDecInfo* context, ZirkjJpegInfo* s, uint8_t* buffer, uint32_t fit) {
  const bool quarter = turnsBuffer(s);
  const int64_t placedW = quarter ? s->outHeightUnrotated : s->outWidthUnrotated;
  const int64_t placedH = quarter ? s->outWidthUnrotated : s->outHeightUnrotated;
  int64_t colOffset = std::max<int64_t>(0, (s->requestedWidth - placedW) / 2);
  int64_t rowOffset = std::max<int64_t>(0, (s->requestedHeight - placedH) / 2);
  if (fit == ZIRK_FIT_EXACT_BUFFER) {
    s->requestedWidth = static_cast<int32_t>(placedW);
    s->requestedHeight = static_cast<int32_t>(placedH);
  }
  if (fit == ZIRK_FIT_EXACT_BUFFER || fit == ZIRK_FIT_TOP_LEFT) colOffset = rowOffset = 0;
  uint32_t stride = static_cast<uint32_t>(s->requestedWidth);
  uint32_t rows = static_cast<uint32_t>(s->requestedHeight);
  if (context->isChild) {  // a child writes its region from the buffer's start
    colOffset = rowOffset = 0;
    stride = static_cast<uint32_t>(std::max(context->regionWidth, 0));
    rows = static_cast<uint32_t>(std::max(context->regionHeight, 0));
  }
  const zirkj::Placement p =
      zirkj::placement(s->outputFormat, s->rotation, stride, rows, static_cast<uint32_t>(s->outWidthUnrotated),
                       static_cast<uint32_t>(s->outHeightUnrotated), static_cast<uint32_t>(colOffset),
                       static_cast<uint32_t>(rowOffset));
  s->pixelStep = p.pixelStep;
  s->rowStep = p.rowStep;
  if (!buffer) return;
  s->plane0 = buffer + p.plane0;
  s->planeU = buffer + p.planeU;
  s->planeV = buffer + p.planeV;
}

}  // namespace

namespace zirkj {

void placeOutput(ZirkDecInfo* context, ZirkjJpegInfo* s, uint8_t* buffer) {
  place(context, s, buffer, zirkFitMode(context->options));
}

}  // namespace zirkj

namespace {

uint32_t* zeroedRow(uint64_t bytes) {
  void* row = DORVAZIRK_OsMalloc(static_cast<size_t>(bytes));
  if (row) std::memset(row, 0, static_cast<size_t>(bytes));
  return static_cast<uint32_t*>(row);
}

// A scaled decode needs a reduced-size decoder; a progressive DC-only scan decodes without one.
bool hasScaledDecoder(const ZirkjJpegInfo* s) {
  if (s->scaleMode == 0 || s->scaleMode > 3) return true;
  const bool present = s->compIdctScale ? s->mcuDecOther != nullptr
                                        : s->coefController && s->coefController->decodeImcu != nullptr;
  return present || (isProgressive(s) && s->scanSe == 0);
}

}  // namespace

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_PostInitialize(ZirkDecInfo* context, ZirkjFrameRequest* request, ZirkjJpegInfo* s) {
  if (!context || !request || !s || s->imageWidth == 0 || s->imageHeight == 0) return nullptr;
  if (request->requestedWidth > kMaxRequestSide || request->requestedHeight > kMaxRequestSide) return nullptr;
  const Size image = {s->imageWidth, s->imageHeight};
  const uint32_t fit = zirkFitMode(context->options);
  s->rotation = context->options & ZIRK_OPT_ROTATE_MASK;  // a ZirkRotation
  const bool quarter = turnsBuffer(s);

  // The request, exchanged for quarter turns: the buffer holds the turned image.
  Size want = {request->requestedWidth, request->requestedHeight};
  bool swapped = false;
  if (context->sampleSize == 0) {
    if (want.w == 0) want.w = quarter ? image.h : image.w;
    if (want.h == 0) want.h = quarter ? image.w : image.h;
    swapped = quarter;
  } else {
    const uint64_t sample = static_cast<uint64_t>(std::max(context->sampleSize, 1));
    if (want.w == 0) want.w = ceilDiv(image.w, sample);
    if (want.h == 0) want.h = ceilDiv(image.h, sample);
    if (s->decodeMode == ZIRK_DECODE_THUMBNAIL) {
      if (image.w <= want.w) want.w = image.w;
      if (image.h <= want.h) want.h = image.h;
    }
    swapped = quarter && !(want.w > image.w && want.h > image.h);
  }
  // The buffer's own size (the row stride is its width); the choice works on the turned request.
  s->requestedWidth = static_cast<int32_t>(want.w);
  s->requestedHeight = static_cast<int32_t>(want.h);
  if (swapped) std::swap(want.w, want.h);

  // Output size and scale.
  s->threeEighthsNum = 1;
  s->scaleMode = 0;
  Size out;
  if (image.w <= want.w && image.h <= want.h) {
    out = fit == ZIRK_FIT_STRETCH ? want : image;
  } else {
    out = fitLarger(image, want, fit);
    out.w = std::max<uint64_t>(out.w, 1);
    out.h = std::max<uint64_t>(out.h, 1);
    const bool byHeight = out.h * image.w > out.w * image.h;
    // A region of a sequential image reaches the DC-only scales from the size alone: its rows
    // come from the index, so nothing else of the image is decoded for them.
    const uint32_t deepest = s->regionRole >= ZIRKJ_ROLE_BORROWS && !isProgressive(s) ? 6 : 3;
    s->scaleMode = byHeight ? scaleFor(image.h, out.h, deepest) : scaleFor(image.w, out.w, deepest);
  }
  s->outputWidth = static_cast<int32_t>(out.w);
  s->outputHeight = static_cast<int32_t>(out.h);

  // The decode mode's scale, then the frame kind's limits on it.
  adjustForDecodeMode(s);
  if (isProgressive(s)) {
    if (s->threeEighthsNum == 3) {
      s->scaleMode = 1;
      s->threeEighthsNum = 1;
    }
    s->scaleMode = std::min<uint32_t>(s->scaleMode, 3);
  } else {
    s->scaleMode = std::min<uint32_t>(s->scaleMode, 6);
  }

  // Scaled size and DCT sizes; 1:1 exactly when the output is the scaled image.
  const uint32_t k = s->scaleMode, num = s->threeEighthsNum;
  uint64_t sw = (image.w * num + (1ull << k) - 1) >> k;
  uint64_t sh = (image.h * num + (1ull << k) - 1) >> k;
  if (out.w + 1 == sw) sw = out.w;
  if (out.h + 1 == sh) sh = out.h;
  s->scaledWidth = static_cast<uint16_t>(sw);
  s->scaledHeight = static_cast<uint16_t>(sh);
  s->scaleDenom = num == 3 ? 3 : 1u << k;
  const bool sameAsScaled = out.w == sw && out.h == sh;
  s->isOneToOne = sameAsScaled ? 1 : 0;
  chooseDctSizes(s, sameAsScaled);

  // Crop of a covering output to the request.
  s->decodedCols = static_cast<int32_t>(sw);
  s->decodedRows = static_cast<int32_t>(sh);
  s->outWidthUnrotated = s->outputWidth;
  s->outHeightUnrotated = s->outputHeight;
  s->cropX = s->cropY = 0;
  if (fit == ZIRK_FIT_COVER) {
    if (out.w > want.w) {
      s->outWidthUnrotated = static_cast<int32_t>(want.w);
      s->decodedCols = static_cast<int32_t>((out.w - 1 + sw * want.w) / out.w);
      s->cropX = static_cast<int32_t>((sw - static_cast<uint64_t>(s->decodedCols)) / 2);
    }
    if (out.h > want.h) {
      s->outHeightUnrotated = static_cast<int32_t>(want.h);
      s->decodedRows = static_cast<int32_t>((out.h - 1 + sh * want.h) / out.h);
      s->cropY = static_cast<int32_t>((sh - static_cast<uint64_t>(s->decodedRows)) / 2);
    }
  }

  // Placement and steps (the decompression set-up does not read them).
  place(context, s, request->output, fit);

  // Decompression set-up.
  if (ZIRKJ_StartDecompression(s) != ZIRKJ_OK || !hasScaledDecoder(s)) return nullptr;

  // Sizes reported.
  request->imageWidth = s->imageWidth;
  request->imageHeight = s->imageHeight;
  context->outputWidth = s->outputWidth;
  context->outputHeight = s->outputHeight;
  context->imageWidth = s->imageWidth;
  context->imageHeight = s->imageHeight;

  // Accumulator rows of resampled output and the vertical resampling state.
  if (!s->isOneToOne) {
    const uint64_t bytes = 4ull * static_cast<uint64_t>(s->outputWidth);
    if (!s->accumRow0) s->accumRow0 = zeroedRow(bytes);
    if (!s->accumRow1) s->accumRow1 = zeroedRow(bytes);
    if (!s->accumRow0 || !s->accumRow1) return nullptr;
  }
  s->vertResample[0] = static_cast<uint32_t>(s->outputHeight) + 1;
  s->vertResample[1] = 0;
  s->vertResample[2] = s->imageHeight / 4u;
  s->vertResample[3] = 3u * s->imageHeight / 4u;
  return s;
}
