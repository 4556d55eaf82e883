// libjpeg's DC coefficients of every block of every MCU, the blocks that pad the last MCU column
// and row included, and the DC-only reduced images computed from them by the library's rules for
// 1/16 to 1/64.
#pragma once

#include <cstdint>
#include <vector>

#include "support/oracle_jpeg_planes.h"

namespace dztest {

struct DcGrid {
  int hSamp = 1, vSamp = 1;
  int cols = 0, rows = 0;  // blocks, padded to whole MCUs
  int lastColWidth = 1;    // real blocks of the last MCU column
  int widthInSamples = 0;
  uint16_t q0 = 1;
  std::vector<int16_t> dc;
  int at(int row, int col) const { return dc[static_cast<size_t>(row) * cols + col]; }
};

struct JpegDcs {
  int width = 0, height = 0;
  int maxH = 1, maxV = 1;
  int mcusPerRow = 0, mcuRows = 0;
  std::vector<DcGrid> comps;
};

// False when libjpeg cannot read the coefficients or the image is progressive.
bool readJpegDcs(const std::vector<uint8_t>& jpeg, JpegDcs* out);

// The reduced planes at scale 1/2^scale (4 to 6), as the decoder's rows hold them: by thinning
// (every MCU column c with c mod (scale - 2) != scale - 3 written, 2^(scale-3) iMCU rows per output
// row group) or, with `averaged`, at 1/16 by averaging each block position over 2 x 2 MCUs. Each
// plane is the component's width at that scale wide; its height is the row groups times V.
PlaneImage dcOnlyModel(const JpegDcs& dcs, int scale, bool averaged);

}  // namespace dztest
