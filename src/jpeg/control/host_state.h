// The state an image-decoder host's initialisation keeps on a context.
#pragma once

#include "dorvazirk_context.h"

namespace zirkj {

// Releases the state, its cursor and read window when the context holds the host's, and clears
// the context's fields: false (nothing done) when it holds no such state.
bool releaseHostState(ZirkDecInfo* context);

}  // namespace zirkj
