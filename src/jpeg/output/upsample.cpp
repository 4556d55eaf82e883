// Upsampling by replication between the inverse DCT and the colour converters, the choice of a
// merged 1:1 writer, and the set-up that prepares the stages around them for a frame.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "dorvazirkj_idct.h"
#include "dorvazirkj_output.h"
#include "jpeg/idct/idct_setup.h"
#include "jpeg/output/region_align.h"
#include "jpeg/setup/main_controller.h"
#include "jpeg/setup/pixel_layout.h"
#include "platform/jpeg_internal.h"

namespace {

using zirkj::MergedClass;
using zirkj::kSeparate;
using zirkj::k420;
using zirkj::kH2V1;
using zirkj::kH1V2;
using zirkj::k444;

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

// Width of a full-resolution buffer: the frame width raised by maxH - 1 and cut to a multiple of
// maxH. The merged path does not run the component methods into it, but the skipping driver does,
// so it is always sized for the separate path.
uint32_t colorBufWidth(const ZirkjJpegInfo* info) {
  const uint32_t maxH = std::max<uint32_t>(info->maxHSamp, 1);
  return (info->imageWidth + maxH - 1) / maxH * maxH;
}

// Samples of the component's rows to upsample: its width at the scale, within what its rows hold
// (a region's rows hold its columns alone).
uint32_t sampleCount(const ZirkjJpegInfo* info, const ZirkjComponentInfo* comp) {
  const uint32_t n = comp->scaledWidthInSamples ? comp->scaledWidthInSamples : comp->widthInSamples;
  return static_cast<uint32_t>(std::min<uint64_t>(n, zirkj::sampleRowWidth(info, comp)));
}

constexpr uint32_t kRowsPerCall[5] = {0, 2, 1, 2, 1};
// Row masks of the merged path, by rows per call: two-row writers start on even rows.
constexpr int32_t kRowMask[5] = {0, -1, -2, -1, -1};

struct MergedFamily {
  ZirkjRowWriteFunc generic, rgb565, rgba, bgra;
};
constexpr MergedFamily kFamilies[5] = {
    {nullptr, nullptr, nullptr, nullptr},
    {ZIRKJ_YcbcrWriteOutput1to1_YUV420, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565,
     ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888},
    {ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565,
     ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888},
    {ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565,
     ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888},
    {ZIRKJ_YcbcrWriteOutput1to1_YUV444, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGB565,
     ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888},
};

ZirkjRowWriteFunc mergedWriterFor(uint32_t mergedClass, uint32_t format) {
  const MergedFamily& f = kFamilies[mergedClass];
  switch (format) {
    case ZIRK_FMT_RGB565: return f.rgb565;
    case ZIRK_FMT_RGBA: return f.rgba;
    case ZIRK_FMT_BGRA: return f.bgra;
    default: return f.generic;
  }
}

bool yuvFormat(uint32_t format) {
  switch (format) {
    case ZIRK_FMT_YUV422: case ZIRK_FMT_YUV440: case ZIRK_FMT_YUV444: case ZIRK_FMT_YUYV:
    case ZIRK_FMT_NV21: case ZIRK_FMT_NV12: return true;
    default: return false;
  }
}

// A region child sharing its parent's tables decides on a copy of the component records, so that
// the choices below leave the parent's as they are.
bool copyBorrowedComponents(ZirkjJpegInfo* info) {
  const ZirkDecInfo* ctx = info->decInfo;
  if (!ctx || !ctx->regionMap || *ctx->regionMap != 1 || info->regionRole != ZIRKJ_ROLE_BORROWS ||
      info->scansStarted != 0 || info->ownsCompTables)
    return true;
  // Component arrays always hold the four records a frame can have.
  auto* copy = zirkj::allocZeroed<ZirkjComponentInfo>(info, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
  if (!copy) return false;
  memcpy(copy, info->compInfo, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
  for (ZirkjComponentInfo*& sc : info->scanComps)
    if (sc >= info->compInfo && sc < info->compInfo + info->numComponents) sc = copy + (sc - info->compInfo);
  info->compInfo = copy;
  info->ownsCompInfo = 1;
  return true;
}

// Whether the frame as asked for may be written by a merged 1:1 writer at all, whatever its
// sampling: these tests do not depend on the component.
bool mergedWriterAllowed(const ZirkjJpegInfo* info) {
  const ZirkDecInfo* ctx = info->decInfo;
  const bool hasMap = ctx && ctx->regionMap;
  const uint32_t cs = info->colorSpace;
  if (cs == ZIRKJ_CS_CMYK || cs == ZIRKJ_CS_YCCK) return false;
  if (!hasMap && yuvFormat(info->outputFormat)) return false;
  if (info->scaleMode > ZIRKJ_SCALE_EIGHTH) return false;
  const bool progressive = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
  if (!hasMap && ctx && ctx->isChild && info->scaleMode != ZIRKJ_SCALE_FULL && !progressive) return false;
  const bool plainOneToOne = info->isOneToOne && info->decodeMode == ZIRK_DECODE_DEFAULT &&
                             info->requestedWidth != 1 && info->requestedHeight != 1 &&
                             info->requestedWidth == info->outputWidth &&
                             info->requestedHeight == info->outputHeight &&
                             !zirkj::quarterTurn(info->rotation);
  if (!plainOneToOne || (info->compIdctScale && info->scaleMode != ZIRKJ_SCALE_FULL)) return false;
  // The merged lists swap the row groups at G - 2 and G: one sample per block leaves no room.
  return info->compDctSize[0] != 1;
}

struct SamplingFound {
  MergedClass merged;     // the class a merged writer may serve, kSeparate for none
  MergedClass lastFound;  // the last class a component showed, before the writer was ruled out
};

// Per component, by its input size against the largest sampling factors: the upsampling method,
// its full-resolution buffer (kept across scans), and the merged class. False for a fractional
// sampling ratio or a failed allocation.
bool chooseUpsampleMethods(ZirkjJpegInfo* info, SamplingFound* found) {
  ZirkjUpsampler* up = info->upsampler;
  const uint32_t maxH = info->maxHSamp, maxV = info->maxVSamp;
  const uint32_t cs = info->colorSpace;
  const bool ycc = cs >= ZIRKJ_CS_YCBCR && cs <= ZIRKJ_CS_YCCK;
  const bool allowed = mergedWriterAllowed(info);
  uint32_t mergedClass = kSeparate, lastFound = kSeparate;
  for (int ci = 0; ci < info->numComponents; ++ci) {
    ZirkjComponentInfo* comp = &info->compInfo[ci];
    const uint32_t smallH = info->compDctSize[2], smallV = info->compDctSize[3];
    const uint32_t hIn = comp->hSamp * comp->dctHSize / smallH;
    const uint32_t vIn = comp->vSamp * comp->dctVSize / smallV;
    up->rowGroupHeight[ci] = static_cast<int32_t>(vIn);
    if (hIn == 0 || vIn == 0) return false;

    bool fullsize = false;
    if (hIn == maxH && vIn == maxV) {
      fullsize = true;
      up->methods[ci] = ZIRKJ_DoFullsizeUpsample;
      if (mergedClass == kSeparate) {
        if (cs == ZIRKJ_CS_YCBCR || cs == ZIRKJ_CS_CMYK) mergedClass = k444;
        else if (cs == ZIRKJ_CS_YCCK) mergedClass = maxH != 1 ? kH2V1 : k444;
      }
    } else if (2 * hIn == maxH && vIn == maxV) {
      up->methods[ci] = ZIRKJ_DoH2V1Upsample;
      if (ycc) mergedClass = kH2V1;
    } else if (2 * hIn == maxH && 2 * vIn == maxV) {
      if (sampleCount(info, comp) < 2) {
        up->methods[ci] = ZIRKJ_DoIntegralUpsample;
        up->hExpand[ci] = static_cast<uint8_t>(maxH / hIn);
        up->vExpand[ci] = 2;
        // Replicated by the integral method, this chroma cannot feed a merged writer either.
        mergedClass = kSeparate;
      } else {
        up->methods[ci] = ZIRKJ_DoH2V2Upsample;
        if (ycc) mergedClass = k420;
      }
    } else if (maxH % hIn == 0 && maxV % vIn == 0) {
      up->methods[ci] = ZIRKJ_DoIntegralUpsample;
      up->hExpand[ci] = static_cast<uint8_t>(maxH / hIn);
      up->vExpand[ci] = static_cast<uint8_t>(maxV / vIn);
      if (ycc) mergedClass = kH1V2;
      if (up->hExpand[ci] > 2 || up->vExpand[ci] >= 3) mergedClass = kSeparate;
    } else {
      return false;  // fractional sampling ratios are not supported
    }
    if (mergedClass != kSeparate) lastFound = mergedClass;
    if (!allowed) mergedClass = kSeparate;

    // Full-resolution rows of an upsampled component (kept across scans).
    if (!fullsize && !up->colorBuf[ci]) {
      up->colorBuf[ci] = zirkj::allocSampleRows(colorBufWidth(info), maxV);
      if (!up->colorBuf[ci]) return false;
      up->ownsColorBuf[ci] = 1;
    }
  }

  // The merged writers read luma at full size and one sampling for both chroma components; the
  // last component's class alone does not promise that.
  if (mergedClass != kSeparate) {
    const auto inputSize = [&](const ZirkjComponentInfo& c) {
      return std::pair<uint32_t, uint32_t>{c.hSamp * c.dctHSize / info->compDctSize[2],
                                           c.vSamp * c.dctVSize / info->compDctSize[3]};
    };
    const ZirkjComponentInfo* comp = info->compInfo;
    if (info->numComponents < 3 || inputSize(comp[0]) != std::pair<uint32_t, uint32_t>{maxH, maxV} ||
        inputSize(comp[1]) != inputSize(comp[2]))
      mergedClass = kSeparate;
  }
  found->merged = static_cast<MergedClass>(mergedClass);
  found->lastFound = static_cast<MergedClass>(lastFound);
  return true;
}

// Slot 1 of the converter and mergedMode, the writer's rows per call (0: the separate path).
bool installMergedWriter(ZirkjJpegInfo* info, MergedClass mergedClass) {
  if (mergedClass != kSeparate) {
    if (!info->colorConverter) return false;
    info->colorConverter->mergedWrite = mergedWriterFor(mergedClass, info->outputFormat);
  }
  info->mergedMode = kRowsPerCall[mergedClass];
  return true;
}

}  // namespace

int32_t ZIRKJ_InitUpsampler(ZirkjJpegInfo* info) {
  if (!info || !info->compInfo || info->numComponents == 0 || info->numComponents > 4) return kFail;
  // A format without a layout would be counted and left untouched: refuse it here.
  if (!zirkj::jpegWritable(info->outputFormat)) return kFail;
  const uint32_t maxV = info->maxVSamp;
  if (info->maxHSamp == 0 || maxV == 0) return kFail;

  // The records, made once; later scans keep them and their buffers and decide again.
  if (!info->upsampler && !(info->upsampler = zirkj::allocZeroed<ZirkjUpsampler>(info))) return kFail;
  if (!zirkj::startMainController(info)) return kFail;
  info->upsampler->rowsLeft = info->imageHeight;
  info->upsampler->nextRowOut = static_cast<int32_t>(maxV);
  info->mergedMode = kSeparate;
  if (!copyBorrowedComponents(info)) return kFail;

  // Each stage in the order a row passes them: transform sizes, upsampling and the merged writer,
  // the region writers' alignment, the transforms' kernels, the controller's rows.
  zirkj::chooseComponentDctSizes(info);
  SamplingFound found;
  if (!chooseUpsampleMethods(info, &found) || !installMergedWriter(info, found.merged)) return kFail;
  zirkj::chooseRegionAlignClass(info, found.lastFound);
  zirkj::installIdctTable(info);
  return zirkj::layMainControllerRows(info) ? kOk : kFail;
}

// ---- Component methods ----------------------------------------------------------------------

void ZIRKJ_DoFullsizeUpsample(ZirkjJpegInfo*, ZirkjComponentInfo*, uint8_t** input,
                              ZirkjSampleArray* output) {
  *output = input;
}

void ZIRKJ_DoH2V1Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                          ZirkjSampleArray* output) {
  const uint32_t n = std::min(sampleCount(info, comp), colorBufWidth(info) / 2);
  for (uint32_t r = 0; r < info->maxVSamp; ++r) {
    const uint8_t* in = input[r];
    uint8_t* out = (*output)[r];
    for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
  }
}

void ZIRKJ_DoH2V2Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                          ZirkjSampleArray* output) {
  const uint32_t n = std::min(sampleCount(info, comp), colorBufWidth(info) / 2);
  for (uint32_t r = 0; 2 * r + 1 < info->maxVSamp; ++r) {
    const uint8_t* in = input[r];
    uint8_t* out0 = (*output)[2 * r];
    uint8_t* out1 = (*output)[2 * r + 1];
    for (uint32_t i = 0; i < n; ++i) out0[2 * i] = out0[2 * i + 1] = in[i];
    memcpy(out1, out0, 2 * static_cast<size_t>(n));
  }
}

void ZIRKJ_DoIntegralUpsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                              ZirkjSampleArray* output) {
  ZirkjUpsampler* up = info->upsampler;
  const int ci = comp->index < 4 ? comp->index : 0;
  const uint32_t h = std::max<uint32_t>(up->hExpand[ci], 1), v = std::max<uint32_t>(up->vExpand[ci], 1);
  const uint32_t width = std::min(colorBufWidth(info), sampleCount(info, comp) * h);
  for (uint32_t r = 0, outRow = 0; outRow + v <= info->maxVSamp; ++r, outRow += v) {
    const uint8_t* in = input[r];
    uint8_t* out = (*output)[outRow];
    for (uint32_t x = 0; x < width; ++x) out[x] = in[x / h];
    for (uint32_t k = 1; k < v; ++k) memcpy((*output)[outRow + k], out, width);
  }
}

// ---- Per row group ----------------------------------------------------------------------------

namespace {

uint32_t scaledRowGroup(const ZirkjJpegInfo* info) {
  const uint32_t num = info->threeEighthsNum ? info->threeEighthsNum : 1;
  return (info->mainController->rowGroupCounter * num) >> info->scaleMode;
}

void runMethods(ZirkjJpegInfo* info) {
  ZirkjUpsampler* up = info->upsampler;
  ZirkjMainController* main = info->mainController;
  const uint32_t g = scaledRowGroup(info);
  for (int ci = info->numComponents - 1; ci >= 0; --ci) {
    uint8_t** list = main->lists[main->listSelector & 1][ci];
    up->methods[ci](info, &info->compInfo[ci], list + g * static_cast<uint32_t>(up->rowGroupHeight[ci]),
                    &up->colorBuf[ci]);
  }
  up->nextRowOut = 0;
}

void countRows(ZirkjJpegInfo* info, uint32_t* ctr, uint32_t n) {
  ZirkjUpsampler* up = info->upsampler;
  *ctr += n;
  up->rowsLeft -= std::min(up->rowsLeft, n);
  up->nextRowOut += static_cast<int32_t>(n);
  if (up->nextRowOut >= static_cast<int32_t>(info->maxVSamp))
    info->mainController->rowGroupCounter += info->scaleDenom ? info->scaleDenom : 1;
}

uint32_t rowsThisCall(const ZirkjJpegInfo* info, const uint32_t* ctr, uint32_t limit) {
  const ZirkjUpsampler* up = info->upsampler;
  const uint32_t room = limit > *ctr ? limit - *ctr : 0;
  const uint32_t group = static_cast<uint32_t>(std::max<int32_t>(info->maxVSamp - up->nextRowOut, 0));
  return std::min({room, up->rowsLeft, group});
}

}  // namespace

void ZIRKJ_SetupUpsample(ZirkjJpegInfo* info, uint8_t** output, uint32_t* ctr, uint32_t limit) {
  ZirkjUpsampler* up = info->upsampler;
  ZirkjMainController* main = info->mainController;
  const int32_t maxV = info->maxVSamp;
  if (info->mergedMode != 0) {
    const uint32_t rows = std::min<uint32_t>(info->mergedMode, 4);
    if (up->nextRowOut >= maxV) up->nextRowOut = 0;
    const ZirkDecInfo* ctx = info->decInfo;
    const int64_t r = info->outputRowsDone;
    const int64_t top = ctx ? ctx->regionY : 0;
    const int64_t bottom = ctx && ctx->regionHeight > 0 ? top + ctx->regionHeight : INT64_MAX;
    const bool inside = r >= (top & kRowMask[rows]) && r < bottom;
    if (info->skipOutput) {
      info->plane0 += static_cast<ptrdiff_t>(info->rowStep) * rows;
    } else if (inside) {
      const uint32_t g = scaledRowGroup(info);
      uint8_t*** list = main->lists[main->listSelector & 1];
      // Within a row group of several calls, each call takes the next rows.
      const uint32_t step = static_cast<uint32_t>(up->nextRowOut);
      const uint32_t luma = g * static_cast<uint32_t>(up->rowGroupHeight[0]) + step;
      const uint32_t chroma = g * static_cast<uint32_t>(up->rowGroupHeight[1]) +
                              step * static_cast<uint32_t>(up->rowGroupHeight[1]) / static_cast<uint32_t>(maxV);
      uint8_t* luma0 = list[0][luma];
      if (!luma0) return;
      if (!info->regionOption) {
        const int32_t width = ctx && ctx->regionWidth > 0 ? ctx->regionWidth : info->outWidthUnrotated;
        info->colorConverter->mergedWrite(info, luma0, list[0][luma + 1], list[1][chroma],
                                          list[2][chroma], width);
      }
    }
    countRows(info, ctr, rows);
    return;
  }

  if (up->nextRowOut >= maxV) runMethods(info);
  const uint32_t n = rowsThisCall(info, ctr, limit);
  if (info->skipOutput) {
    // Rows another decoder writes: only the place moves on, as in the merged case.
    info->plane0 += static_cast<ptrdiff_t>(info->rowStep) * n;
    countRows(info, ctr, n);
    return;
  }
  bool count = true;
  if (info->regionOption && info->converterRowsPending == 0) {
    // counted only
  } else {
    if (!info->regionOption) info->converterRowsPending = 1;
    if (static_cast<uint32_t>(info->outputRow) >= info->vertResample[0]) {
      count = false;
    } else {
      ZirkjColorConvertFunc convert = info->colorConverter->convert;
      uint8_t** out = output ? output + *ctr : nullptr;
      do {
        const int32_t before = info->outputRow;
        convert(info, out, static_cast<int32_t>(n));
        if (static_cast<uint32_t>(info->outputRow) >= info->vertResample[0]) {
          count = false;
          break;
        }
        if (info->outputRow == before) break;  // a converter that made no row will not make one
      } while (info->converterRowsPending != 0);
    }
  }
  if (count) {
    info->vertResample[1] += static_cast<uint32_t>(info->outputHeight);
    countRows(info, ctr, n);
  } else if (up->nextRowOut >= maxV) {
    main->rowGroupCounter += info->scaleDenom ? info->scaleDenom : 1;
  }
}

void ZIRKJ_SkipRowUpsample(ZirkjJpegInfo* info, uint8_t**, uint32_t* ctr, uint32_t limit) {
  if (info->upsampler->nextRowOut >= info->maxVSamp) runMethods(info);
  countRows(info, ctr, rowsThisCall(info, ctr, limit));
}
