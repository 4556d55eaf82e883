// The region alignment class of the writers (regionAlignClass).
#include "jpeg/output/region_align.h"

#include "dorvazirk_context.h"
#include "jpeg/output/row_writer.h"
#include "jpeg/setup/pixel_layout.h"

namespace zirkj {

void chooseRegionAlignClass(ZirkjJpegInfo* info, MergedClass lastFound) {
  const ZirkDecInfo* ctx = info->decInfo;
  const bool hasMap = ctx && ctx->regionMap;
  // By the scale for a baseline region state, whatever sample size asked for it (zirkj::sampleSize).
  const uint32_t sampleSize = info->regionRole == ZIRKJ_ROLE_BORROWS || info->scaleMode > ZIRKJ_SCALE_EIGHTH
                                  ? zirkj::sampleSize(info)
                                  : static_cast<uint32_t>(ctx ? ctx->sampleSize : 0);
  const bool fourComponents = info->colorSpace == ZIRKJ_CS_CMYK || info->colorSpace == ZIRKJ_CS_YCCK;
  const bool progressive = info->markerFlags && info->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
  // A child's reduced sequential decode writes its rows by sample size, as a region map does.
  const bool childScaled = ctx && ctx->isChild && info->scaleMode != ZIRKJ_SCALE_FULL && !progressive;
  if (hasMap || childScaled) {
    info->regionAlignClass = sampleSize;
  } else if (lastFound != kSeparate) {
    const bool halved = lastFound == k420 || lastFound == kH2V1;
    info->regionAlignClass = fourComponents ? (halved ? kAlignFourHalved : kAlignFourFull)
                                            : (halved ? kAlignHalvedChroma : kAlignFullChroma);
  }
  if (!info->compIdctScale) return;
  if (info->scaleMode >= ZIRKJ_SCALE_HALF && info->scaleMode <= ZIRKJ_SCALE_EIGHTH)
    info->regionAlignClass = kAlignScaledHalf + info->scaleMode - ZIRKJ_SCALE_HALF;
  if (childScaled) info->regionAlignClass = sampleSize;
  // The region map's reduced decodes align as at sample size 2.
  if (hasMap && info->scaleMode != ZIRKJ_SCALE_FULL) info->regionAlignClass = 2;
}

}  // namespace zirkj
