// The two-thread hand-over question of the row-range decoders.
#pragma once

#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_pdecode.h"

namespace zirkj::slots {

// 303: the other thread's hand-over lies past this row, which is passed over undecoded; 102: the
// hand-over could not be taken.
inline constexpr int32_t (*kLookUpOtherThread)(ZirkjJpegInfo*) = ZIRKJ_LookUpOtherThread;

}  // namespace zirkj::slots
