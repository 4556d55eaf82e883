// The two calls of an image-decoder host: the first reads the header and reports the output size
// at a sample size, the second decodes into the host's buffer at that size.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"

// Parses the JPEG header and keeps the state on the context (its jpegInfo; activeKind
// ZIRK_ACTIVE_HOST_WINDOW marks the context as held by the host). The context's outputWidth and
// outputHeight become (w - 1 + s) / s and (h - 1 + s) / s, at least 1, and its sampleSize s.
// 1, or 0 (error word set) for a null context, a sample size below 1, a context already holding
// a decoder state, or a header that cannot be read.
DZ_EXPORT int DORVAZIRK_SkiaInitializeJPEG(ZirkDecInfo* context, int32_t sampleSize);
// Decodes into pixels, sized as the initialisation reported, and releases the kept state: 1
// decoded, 6 cancelled, 0 failure. A sample size of 0 or other than the initialisation's is
// refused before anything is written, and the state stays kept. After a failure part way the
// rows decoded so far stay in the buffer; the result is 0 all the same.
DZ_EXPORT int DORVAZIRK_SkiaDecodeJPEG(ZirkDecInfo* context, uint8_t* pixels, int32_t sampleSize);
