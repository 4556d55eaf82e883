// 1:1 colour converters: rows of the upsampler's buffers to the full-size writers.
#include "dorvazirkj_output.h"
#include "jpeg/setup/setup_slots.h"

namespace zirkj {
namespace {

// Samples come from the upsampler's colorBuf; the row-pointer argument is ignored. Cs is fixed at
// compile time, so an instance touches only the component buffers its own branch names.
template <ZirkjColorSpace Cs>
void convertRows(ZirkjJpegInfo* info, uint8_t**, int32_t rows) {
  const ZirkjUpsampler* up = info->upsampler;
  const uint32_t x0 = info->cropX > 0 ? static_cast<uint32_t>(info->cropX) : 0u;
  const int32_t width = info->outWidthUnrotated;
  // A covering fit crops rows as well as columns: rows above or below the window are not output.
  const int64_t top = info->cropY > 0 ? info->cropY : 0, bottom = top + info->decodedRows;
  // The counter advances for skipped rows too, because it carries the input position across calls:
  // with cropY 10 and decodedRows 100, input rows 10 to 109 are written.
  for (int32_t r = 0; r < rows; ++r, ++info->inputRowCounter) {
    const int64_t input = info->inputRowCounter;
    if (input < top || input >= bottom) continue;
    // The buffer row counts from nextRowOut, not from the crop, so a skipped row still uses up its
    // r.
    const uint32_t row = static_cast<uint32_t>(up->nextRowOut + r);
    const auto at = [&](int ci) { return up->colorBuf[ci][row] + x0; };
    if constexpr (Cs == ZIRKJ_CS_GRAY) {
      ZIRKJ_GrayWriteOutput1to1(info, at(0), width);
    } else if constexpr (Cs == ZIRKJ_CS_RGB) {
      ZIRKJ_RGBWriteOutput1to1(info, at(0), at(1), at(2), width);
    } else if constexpr (Cs == ZIRKJ_CS_YCBCR) {
      ZIRKJ_YcbcrWriteOutput1to1(info, at(0), at(1), at(2), width);
    } else if constexpr (Cs == ZIRKJ_CS_CMYK) {
      ZIRKJ_CMYKWriteOutput1to1(info, at(0), at(1), at(2), at(3), width);
    } else {
      // Of the instances made below only YCCK lands here; a further colour space without its own
      // branch would be written as YCCK.
      ZIRKJ_YCCKWriteOutput1to1(info, at(0), at(1), at(2), at(3), width);
    }
  }
  info->converterRowsPending = 0;
}

}  // namespace

ZirkjColorConvertFunc oneToOneConverter(uint32_t colorSpace) {
  switch (colorSpace) {
    case ZIRKJ_CS_GRAY: return convertRows<ZIRKJ_CS_GRAY>;
    case ZIRKJ_CS_RGB: return convertRows<ZIRKJ_CS_RGB>;
    case ZIRKJ_CS_YCBCR: return convertRows<ZIRKJ_CS_YCBCR>;
    case ZIRKJ_CS_CMYK: return convertRows<ZIRKJ_CS_CMYK>;
    case ZIRKJ_CS_YCCK: return convertRows<ZIRKJ_CS_YCCK>;
    default: return nullptr;
  }
}

}  // namespace zirkj
