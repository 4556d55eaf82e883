// Buffers a pool worker keeps from one frame to the next. Allocated afresh for every frame, large
// buffers come as new pages that fault in on every worker at once; kept, they stay warm. What a
// worker keeps is freed when its pool ends. On any other thread nothing is kept.
#pragma once

#include <cstdint>

#include "dorva_agif_encoder.h"

namespace dorva {

// The kept index buffer, handed over with its capacity in pixels (null and 0 when none is kept),
// and handed back, with ownership either way; what cannot be kept is freed.
uint8_t* lendIndexBuffer(int64_t* capacity);
void keepIndexBuffer(uint8_t* buffer, int64_t capacity);

// A memory sink record over a kept buffer, empty (every field 0) when none is kept; keepCoded
// takes the buffer of such a record back, or frees it, and empties the record.
DorvaEncodeOutput lendCodedBuffer();
void keepCodedBuffer(DorvaEncodeOutput* coded);

}  // namespace dorva
