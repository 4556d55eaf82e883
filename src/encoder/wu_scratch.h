// The Wu quantizer's record and per-pixel arrays as the encoder's own frame analysis uses them.
#pragma once

#include <cstdint>

#include "dorva_quantizers.h"

namespace dorva {

// initWuQuant without the per-pixel arrays: clears ctx and stores the frame; false (nothing
// logged) when the frame has no pixels or too many. The caller then provides cellOfPixel and
// indexOut, each with room for pixelCount entries, and releases them itself.
bool clearWuQuant(DorvaWuQuant* ctx, int32_t width, int32_t height, const uint8_t* pixels);

}  // namespace dorva
