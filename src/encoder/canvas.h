// The logical screen and its canvas (onScreenPixels): R,G,B,A bytes covering it.
#pragma once

#include "dorva_agif_encoder.h"

namespace dorva {

// Sizes, positions, the delay and the loop count are written as 16-bit fields.
inline bool fitsField(int32_t value) { return value >= 0 && value <= DORVA_MAX_FIELD; }

// The logical screen: the global size when both parts are set, else the frame size.
inline int32_t screenWidth(const DorvaAGIFEncoderHandle* h) {
  return h->globalWidth > 0 && h->globalHeight > 0 ? h->globalWidth : h->width;
}
inline int32_t screenHeight(const DorvaAGIFEncoderHandle* h) {
  return h->globalWidth > 0 && h->globalHeight > 0 ? h->globalHeight : h->height;
}

// Makes sure a canvas of at least the logical screen exists (a new one is zeroed); with clear,
// an existing one is zeroed as well. false when it cannot be allocated (nothing is logged).
bool ensureCanvas(DorvaAGIFEncoderHandle* handle, bool clear);

}  // namespace dorva
