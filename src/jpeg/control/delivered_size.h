// What a JPEG decode of a context delivers before it runs, for callers that size their buffer
// on the picture rather than on the stored image.
#pragma once

#include "dorvazirk_context.h"

namespace zirkj {

// Whether DORVAZIRK_DecodeJPEG of this context turns the picture a quarter, exchanging its sides:
// the EXIF orientation (when the options ask for it) composed with the asked rotation, for the formats
// whose buffer holds the turned image. Reads the EXIF record; the decode seeks the stream anew.
bool decodeTurnsSides(ZirkDecInfo* context);

}  // namespace zirkj
