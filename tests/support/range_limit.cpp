/*
 * Fills the 1408-byte table by walking the signed index up from -256 and storing each value 256
 * entries later.
 */
#include "support/range_limit.h"

namespace dztest {

RangeLimit makeLumaRangeLimit() {
  RangeLimit t;
  for (int i = -256; i < 1152; ++i) {
    int v = 0;
    if (i >= 0 && i <= 255) v = i;
    else if (i >= 256 && i <= 639) v = 255;
    else if (i >= 1024) v = i - 1024;
    t.block[static_cast<size_t>(i + 256)] = static_cast<uint8_t>(v);
  }
  return t;
}

}  // namespace dztest
