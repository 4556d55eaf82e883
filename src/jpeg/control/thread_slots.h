// The two-thread hand-over question of the row-range decoders. It stays null until the parallel
// decoder is part of the build; the row-range decoders then decode every row they are given.
#pragma once

#include "dorvazirkj_jpeg.h"

namespace zirkj::slots {

// 303: the other thread has already decoded this row.
inline constexpr int32_t (*kLookUpOtherThread)(ZirkjJpegInfo*) = nullptr;

}  // namespace zirkj::slots
