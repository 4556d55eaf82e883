// Full-size writers of the gray, RGB, CMYK and YCCK colour spaces.
#include "dorvazirkj_output.h"
#include "jpeg/output/sample_rows.h"

namespace zirkj {
namespace {

// A region state's rows start at the aligned edge, so an odd column adds one more, as for gray.
uint32_t colourOffset(const ZirkjJpegInfo* info) {
  const uint32_t rx = regionX(info);
  return (rx & regionMask(info->regionAlignClass)) + (info->regionRole ? rx & 1u : 0u);
}

}  // namespace
}  // namespace zirkj

using zirkj::kAnyFormat;

void ZIRKJ_GrayWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* gray, int32_t width) {
  // A region child skips to the region's edge; a state with a region role masks by sample size.
  uint32_t offset = 0;
  if (info->decInfo && info->decInfo->isChild) {
    const uint32_t rx = zirkj::regionX(info);
    offset = rx & zirkj::regionMask(info->regionRole ? zirkj::sampleSize(info)
                                                     : info->regionAlignClass);
    // The mask keeps even offsets; the odd column is added where the rows start at the aligned
    // edge (a region state's rows always do).
    if (info->outputFormat == ZIRK_FMT_GRAY || info->regionRole) offset += rx & 1u;
  }
  zirkj::writeRow<kAnyFormat>(info, zirkj::GrayRow{gray + offset}, width);
}

void ZIRKJ_RGBWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* r, const uint8_t* g,
                              const uint8_t* b, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(info, zirkj::RgbRows{r + o, g + o, b + o}, width);
}

void ZIRKJ_CMYKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* c, const uint8_t* m,
                               const uint8_t* y, const uint8_t* k, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(info, zirkj::CmykRows{c + o, m + o, y + o, k + o}, width);
}

void ZIRKJ_YCCKWriteOutput1to1(ZirkjJpegInfo* info, const uint8_t* y, const uint8_t* cb,
                               const uint8_t* cr, const uint8_t* k, int32_t width) {
  const uint32_t o = zirkj::colourOffset(info);
  zirkj::writeRow<kAnyFormat>(
      info, zirkj::YcckRows{y + o, cb + o, cr + o, k + o, info->rangeLimitLuma}, width);
}
