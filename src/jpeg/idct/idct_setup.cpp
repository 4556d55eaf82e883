// The components' scaled block sizes and the IDCT kernels installed for the frame.
#include "jpeg/idct/idct_setup.h"

#include <string.h>

#include "dorvazirk_context.h"
#include "dorvazirkj_idct.h"
#include "jpeg/idct/idct_select.h"

namespace {

// compDctSize: 0 the block output size, 1 the row-group size, 2 and 3 the smallest horizontal and
// vertical sizes.
void sizeComponent(ZirkjJpegInfo* info, ZirkjComponentInfo* comp) {
  uint32_t* sizes = info->compDctSize;
  if (!info->compIdctScale) {
    comp->dctHSize = comp->dctVSize = 8;
    sizes[2] = sizes[3] = 8;
    return;
  }
  // Missing smallest sizes are filled in on info itself, so the first component settles them for
  // the later ones; past this point neither is zero.
  if (sizes[2] == 0 || sizes[3] == 0) {
    const uint32_t v = sizes[0] ? sizes[0] : 8;
    sizes[0] = sizes[1] = sizes[2] = sizes[3] = v;
  }
  const auto grow = [](uint32_t smallest, uint32_t largest, uint32_t factor) {
    // Doubles while the size is at most 4 and the sampling ratio still divides evenly: smallest 4,
    // largest 2, factor 1 gives f = 2, so size 8. The nonzero test keeps a zero factor out of the
    // modulo.
    uint32_t f = 1;
    while (smallest * f <= 4 && factor * f * 2 != 0 && largest % (factor * f * 2) == 0) f *= 2;
    return smallest * f;
  };
  uint32_t h = grow(sizes[2], info->maxHSamp, comp->hSamp);
  uint32_t v = grow(sizes[3], info->maxVSamp, comp->vSamp);
  // The larger side is cut to twice the smaller, so 8 x 2 becomes 4 x 2.
  if (h > 2 * v) h = 2 * v;
  else if (v > 2 * h) v = 2 * h;
  comp->dctHSize = h;
  comp->dctVSize = v;
}

}  // namespace

namespace zirkj {

void chooseComponentDctSizes(ZirkjJpegInfo* info) {
  for (int ci = 0; ci < info->numComponents; ++ci) sizeComponent(info, &info->compInfo[ci]);
}

void installIdctTable(ZirkjJpegInfo* info) {
  // Slots are indexed by component in this mode, and the sizes read here must already have been
  // set by chooseComponentDctSizes.
  if (info->compIdctScale) {
    for (int ci = 0; ci < info->numComponents; ++ci) {
      const ZirkjIdctFunc k = zirkjIdctForBlockSize(info->compInfo[ci].dctHSize, info->compInfo[ci].dctVSize);
      if (k) info->idctFuncs[ci] = k;
    }
    return;
  }
  const ZirkDecInfo* ctx = info->decInfo;
  const bool sequential = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_SEQUENTIAL;
  const ZirkjIdctFunc* table = nullptr;
  // This count must fit the table picked below, since memcpy reads that many entries from it; the
  // full-size case replaces it.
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
}

}  // namespace zirkj
