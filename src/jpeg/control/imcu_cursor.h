// The coefficient controller's iMCU cursor, reset before every iMCU row.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj {

// Resume column and row back to 0; the MCU rows of the coming iMCU row are 1 for an interleaved
// scan, else the component's vertical factor, or its last-row height on the last iMCU row.
inline void resetImcuCursor(ZirkjJpegInfo* info) {
  ZirkjCoefController* cc = info->coefController;
  if (!cc) return;
  const ZirkjComponentInfo* comp = info->scanComps[0];
  if (info->scanCompCount > 1 || !comp) cc->mcuRowsInImcu = 1;
  else if (info->imcuRowIn + 1 == info->imcuRows) cc->mcuRowsInImcu = comp->lastRowHeight;
  else cc->mcuRowsInImcu = comp->vSamp;
  cc->resumeMcuCol = 0;
  cc->resumeMcuRow = 0;
}

}  // namespace zirkj
