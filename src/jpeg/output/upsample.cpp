// Upsampling by replication between the inverse DCT and the colour converters, the choice of a
// merged 1:1 writer, the IDCT table of the chosen scale, and the main controller's row groups.
#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <utility>

#include "dorvazirkj_idct.h"
#include "dorvazirkj_output.h"
#include "jpeg/idct/idct_select.h"
#include "jpeg/setup/pixel_layout.h"

namespace {

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

template <class T>
T* allocZeroed(uint64_t count) {
  const uint64_t bytes = count * sizeof(T);
  if (count == 0 || bytes / sizeof(T) != count || bytes > (uint64_t{1} << 31)) return nullptr;
  void* p = ZIRK_FakeMalloc(nullptr, static_cast<size_t>(bytes));
  if (p) memset(p, 0, static_cast<size_t>(bytes));
  return static_cast<T*>(p);
}

// rows pointers into one zeroed block of rows x (width rounded up to 32) bytes. Both blocks come
// from the decoder allocator, rows[0] being the start of the sample block.
ZirkjSampleArray allocSampleRows(uint64_t width, uint32_t rows) {
  const uint64_t stride = (std::max<uint64_t>(width, 1) + 31) & ~uint64_t{31};
  uint8_t** ptrs = allocZeroed<uint8_t*>(rows);
  if (!ptrs) return nullptr;
  uint8_t* block = allocZeroed<uint8_t>(stride * rows);
  if (!block) {
    ZIRK_FakeFree(ptrs);
    return nullptr;
  }
  for (uint32_t r = 0; r < rows; ++r) ptrs[r] = block + r * stride;
  return ptrs;
}

// Width of a full-resolution buffer: the frame width raised by maxH - 1 and cut to a multiple of
// maxH. The merged path does not run the component methods into it, but the skipping driver does,
// so it is always sized for the separate path.
uint32_t colorBufWidth(const ZirkjJpegInfo* info) {
  const uint32_t maxH = std::max<uint32_t>(info->maxHSamp, 1);
  return (info->imageWidth + maxH - 1) / maxH * maxH;
}

uint32_t sampleCount(const ZirkjComponentInfo* comp) {
  return comp->scaledWidthInSamples ? comp->scaledWidthInSamples : comp->widthInSamples;
}

int32_t ctxSampleSize(const ZirkDecInfo* ctx) { return ctx ? ctx->sampleSize : 0; }

enum MergedClass : uint32_t { kSeparate = 0, k420 = 1, kH2V1 = 2, kH1V2 = 3, k444 = 4 };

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

// Per-component DCT sizes under per-component IDCT scaling (compDctSize: 0 the block output size,
// 1 the row-group size, 2 and 3 the smallest horizontal and vertical sizes).
void scaleComponentDct(ZirkjJpegInfo* info, ZirkjComponentInfo* comp) {
  uint32_t* sizes = info->compDctSize;
  if (!info->compIdctScale) {
    comp->dctHSize = comp->dctVSize = 8;
    sizes[2] = sizes[3] = 8;
    return;
  }
  if (sizes[2] == 0 || sizes[3] == 0) {
    const uint32_t v = sizes[0] ? sizes[0] : 8;
    sizes[0] = sizes[1] = sizes[2] = sizes[3] = v;
  }
  const auto grow = [](uint32_t smallest, uint32_t largest, uint32_t factor) {
    uint32_t f = 1;
    while (smallest * f <= 4 && factor * f * 2 != 0 && largest % (factor * f * 2) == 0) f *= 2;
    return smallest * f;
  };
  uint32_t h = grow(sizes[2], info->maxHSamp, comp->hSamp);
  uint32_t v = grow(sizes[3], info->maxVSamp, comp->vSamp);
  if (h > 2 * v) h = 2 * v;
  else if (v > 2 * h) v = 2 * h;
  comp->dctHSize = h;
  comp->dctVSize = v;
}

// Lays the two row-pointer lists of one component over its sample array (context rows: list 1
// swaps the two row groups below the last so the row group above stays reachable).
void fillLists(ZirkjMainController* main, int ci, uint32_t V, uint32_t G) {
  uint8_t** rows = main->sampleArrays[ci];
  uint8_t** l0 = main->lists[0][ci];
  uint8_t** l1 = main->lists[1][ci];
  const uint32_t n = (G + 2) * V;
  for (uint32_t i = 0; i < n; ++i) l0[i] = l1[i] = rows[i];
  for (uint32_t i = 0; i < 2 * V; ++i) {
    l1[(G - 2) * V + i] = rows[G * V + i];
    l1[G * V + i] = rows[(G - 2) * V + i];
  }
  for (uint32_t i = 1; i <= V; ++i) l0[-static_cast<ptrdiff_t>(i)] = rows[0];
}

}  // namespace

int32_t ZIRKJ_InitUpsampler(ZirkjJpegInfo* info) {
  if (!info || !info->compInfo || info->numComponents == 0 || info->numComponents > 4) return kFail;
  // A format without a layout would be counted and left untouched: refuse it here.
  if (!zirkj::jpegWritable(info->outputFormat)) return kFail;
  ZirkDecInfo* ctx = info->decInfo;
  const int nf = info->numComponents;
  const uint32_t maxH = info->maxHSamp, maxV = info->maxVSamp;
  if (maxH == 0 || maxV == 0) return kFail;

  // 1. Records, made once; later scans only clear the controller's counters and lists.
  if (!info->upsampler) {
    info->upsampler = allocZeroed<ZirkjUpsampler>(1);
    if (!info->upsampler) return kFail;
  }
  ZirkjMainController* main = info->mainController;
  if (!main) {
    main = info->mainController = allocZeroed<ZirkjMainController>(1);
    if (!main) return kFail;
  }
  if (!main->lists[0]) {
    uint8_t*** lists = allocZeroed<uint8_t**>(2 * static_cast<uint64_t>(nf));
    if (!lists) return kFail;
    main->lists[0] = lists;
    main->lists[1] = lists + nf;
  } else {
    memset(main->lists[0], 0, 2 * static_cast<size_t>(nf) * sizeof(uint8_t**));
  }
  main->bufferFull = 0;
  main->contextState = 0;
  main->imcuRowCounter = 0;
  main->rowGroupCounter = 0;
  main->rowGroupsAvailable = 0;

  ZirkjUpsampler* up = info->upsampler;
  up->rowsLeft = info->imageHeight;
  up->nextRowOut = static_cast<int32_t>(maxV);
  info->mergedMode = kSeparate;

  // 2. A region child sharing its parent's tables decides on a copy of the component records.
  const bool hasMap = ctx && ctx->regionMap;
  if (hasMap && *ctx->regionMap == 1 && info->regionRole == ZIRKJ_ROLE_BORROWS &&
      info->scansStarted == 0) {
    // Component arrays always hold the four records a frame can have.
    ZirkjComponentInfo* copy = allocZeroed<ZirkjComponentInfo>(ZIRKJ_MAX_COMPONENTS);
    if (!copy) return kFail;
    memcpy(copy, info->compInfo, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
    for (ZirkjComponentInfo*& sc : info->scanComps)
      if (sc >= info->compInfo && sc < info->compInfo + nf) sc = copy + (sc - info->compInfo);
    info->compInfo = copy;
    info->ownsCompInfo = 1;
  }

  // 3. Per component: method, merged class and alignment class.
  const uint32_t cs = info->colorSpace;
  const bool ycc = cs >= ZIRKJ_CS_YCBCR && cs <= ZIRKJ_CS_YCCK;
  uint32_t mergedClass = kSeparate;
  for (int ci = 0; ci < nf; ++ci) {
    ZirkjComponentInfo* comp = &info->compInfo[ci];
    scaleComponentDct(info, comp);
    const uint32_t smallH = info->compDctSize[2], smallV = info->compDctSize[3];
    const uint32_t hIn = comp->hSamp * comp->dctHSize / smallH;
    const uint32_t vIn = comp->vSamp * comp->dctVSize / smallV;
    up->rowGroupHeight[ci] = static_cast<int32_t>(vIn);
    if (hIn == 0 || vIn == 0) return kFail;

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
      if (sampleCount(comp) < 2) {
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
      return kFail;  // fractional sampling ratios are not supported
    }

    // Alignment class of the region writers.
    if (hasMap) {
      info->regionAlignClass = static_cast<uint32_t>(ctxSampleSize(ctx));
    } else if (mergedClass == k420 || mergedClass == kH2V1) {
      info->regionAlignClass = 16;
    } else if (mergedClass == kH1V2 || mergedClass == k444) {
      info->regionAlignClass = 17;
    }
    if (cs == ZIRKJ_CS_CMYK || cs == ZIRKJ_CS_YCCK) {
      if (!hasMap && mergedClass != kSeparate)
        info->regionAlignClass = mergedClass <= kH2V1 ? 18 : 19;
      mergedClass = kSeparate;
    }
    if (!hasMap && yuvFormat(info->outputFormat)) mergedClass = kSeparate;
    const bool isChild = ctx && ctx->isChild;
    if (hasMap || !isChild) {
      if (info->scaleMode > 3) mergedClass = kSeparate;
    } else if (info->scaleMode != 0) {
      const bool progressive = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
      if (!progressive) {
        mergedClass = kSeparate;
        info->regionAlignClass = static_cast<uint32_t>(ctxSampleSize(ctx));
      }
      if (info->scaleMode > 3) mergedClass = kSeparate;
    }
    const bool plainOneToOne = info->isOneToOne && info->decodeMode == 0 &&
                               info->requestedWidth != 1 && info->requestedHeight != 1 &&
                               info->requestedWidth == info->outputWidth &&
                               info->requestedHeight == info->outputHeight &&
                               info->rotation != 4 && info->rotation != 12;
    if (!plainOneToOne || (info->compIdctScale && info->scaleMode != 0)) mergedClass = kSeparate;
    // The merged lists swap the row groups at G - 2 and G: one sample per block leaves no room.
    if (info->compDctSize[0] == 1) mergedClass = kSeparate;

    // Full-resolution rows of an upsampled component (kept across scans).
    if (!fullsize && !up->colorBuf[ci]) {
      up->colorBuf[ci] = allocSampleRows(colorBufWidth(info), maxV);
      if (!up->colorBuf[ci]) return kFail;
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
    if (nf < 3 || inputSize(comp[0]) != std::pair<uint32_t, uint32_t>{maxH, maxV} || inputSize(comp[1]) != inputSize(comp[2]))
      mergedClass = kSeparate;
  }

  // 4. The merged writer and its rows per call.
  if (mergedClass != kSeparate) {
    if (!info->colorConverter) return kFail;
    info->colorConverter->mergedWrite = mergedWriterFor(mergedClass, info->outputFormat);
  }
  info->mergedMode = kRowsPerCall[mergedClass];

  // 5. The inverse DCT of the chosen scale.
  const bool sequential = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
  if (!info->compIdctScale) {
    const ZirkjIdctFunc* table = nullptr;
    int slots = ZIRKJ_IDCT_RESIZE_SLOTS;
    switch (info->scaleMode) {
      case ZIRKJ_SCALE_FULL:
        table = ctx && (ctx->options & ZIRK_OPT_ACCURATE_IDCT) && sequential ? pIDctFuncIslow : pIDctFunc;
        slots = ZIRKJ_IDCT_FULL_SLOTS;
        break;
      case ZIRKJ_SCALE_HALF: table = pIDctResizeFunc; break;
      case ZIRKJ_SCALE_QUARTER: table = pIDctResizeFunc4to1; break;
      case ZIRKJ_SCALE_EIGHTH:
        table = info->threeEighthsNum == 3 ? pIDctResizeFunc8to3 : pIDctResizeFunc8to1;
        break;
      default: break;  // the DC-only scales use no kernel
    }
    if (table) memcpy(info->idctFuncs, table, sizeof(ZirkjIdctFunc) * static_cast<size_t>(slots));
  } else {
    if (info->scaleMode >= 1 && info->scaleMode <= 3) info->regionAlignClass = 19 + info->scaleMode;
    const bool progressive = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
    if (ctx && ctx->isChild && info->scaleMode != 0 && !progressive)
      info->regionAlignClass = static_cast<uint32_t>(ctxSampleSize(ctx));
    if (hasMap && info->scaleMode != 0) info->regionAlignClass = 2;
    for (int ci = 0; ci < nf; ++ci) {
      const ZirkjIdctFunc k = zirkjIdctForBlockSize(info->compInfo[ci].dctHSize, info->compInfo[ci].dctVSize);
      if (k) info->idctFuncs[ci] = k;
    }
  }

  // 6. Row groups of the main controller.
  const bool merged = info->mergedMode != 0;
  const uint32_t blockOut = info->compDctSize[0] ? info->compDctSize[0] : 8;
  const uint32_t G = merged ? blockOut : 8;
  if (G < 2) return kFail;
  const bool regionDecode =
      ctx && ((ctx->jpegInfo && ctx->jpegInfo->regionRole != 0) || ctx->isChild);
  for (int ci = 0; ci < nf; ++ci) {
    const ZirkjComponentInfo* comp = &info->compInfo[ci];
    const uint32_t V = comp->vSamp;
    if (V == 0) return kFail;
    const uint32_t rows = merged ? (info->compDctSize[1] + (ctxSampleSize(ctx) < 9 ? 2u : 3u)) * V
                                 : 10 * V;
    if (rows < (G + 2) * V) return kFail;  // the lists below take (G + 2) row groups
    if (!main->listBlocks[ci]) {
      main->listBlocks[ci] = allocZeroed<uint8_t*>(24 * static_cast<uint64_t>(V));
      if (!main->listBlocks[ci]) return kFail;
    }
    main->lists[0][ci] = main->listBlocks[ci] + V;
    main->lists[1][ci] = main->listBlocks[ci] + 13 * V;
    if (!main->sampleArrays[ci]) {
      uint64_t width;
      if (regionDecode) {
        const int32_t s = ctxSampleSize(ctx);
        if (s <= 0) return kFail;  // a region decode needs its sample size
        const uint64_t m = static_cast<uint64_t>(std::min(s, 8));
        const uint64_t regionWidth = static_cast<uint64_t>(std::max(ctx->regionWidth, 0));
        width = blockOut * (1 + (16 / m + regionWidth) * m / 8);
      } else {
        width = static_cast<uint64_t>(comp->widthInBlocks) * blockOut;
      }
      main->sampleArrays[ci] = allocSampleRows(width, rows);
      if (!main->sampleArrays[ci]) return kFail;
      main->alignOffsets[ci] = 0;
    }
    fillLists(main, ci, V, G);
  }
  return kOk;
}

// ---- Component methods ----------------------------------------------------------------------

void ZIRKJ_DoFullsizeUpsample(ZirkjJpegInfo*, ZirkjComponentInfo*, uint8_t** input,
                              ZirkjSampleArray* output) {
  *output = input;
}

void ZIRKJ_DoH2V1Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                          ZirkjSampleArray* output) {
  const uint32_t n = std::min(sampleCount(comp), colorBufWidth(info) / 2);
  for (uint32_t r = 0; r < info->maxVSamp; ++r) {
    const uint8_t* in = input[r];
    uint8_t* out = (*output)[r];
    for (uint32_t i = 0; i < n; ++i) out[2 * i] = out[2 * i + 1] = in[i];
  }
}

void ZIRKJ_DoH2V2Upsample(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                          ZirkjSampleArray* output) {
  const uint32_t n = std::min(sampleCount(comp), colorBufWidth(info) / 2);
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
  const uint32_t width = std::min(colorBufWidth(info), sampleCount(comp) * h);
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
