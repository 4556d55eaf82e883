// Stand-in for the stream cursor until its own header lands; same names and fields.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_io.h"

struct ZirkStreamCursor {
  ZirkIoStream* stream;
  uint32_t loaded;
  uint32_t size;
  int32_t index;
  int32_t available;
  uint8_t* window;
};

DZ_EXPORT int32_t ZIRKJ_CheckBuffer(ZirkStreamCursor* cursor, int32_t n);
DZ_EXPORT uint8_t* ZIRKJ_AllocateStreamBuffer(ZirkIoStream* stream);
DZ_EXPORT void ZIRKJ_ReleaseStreamBuffer(ZirkIoStream* stream, uint8_t* window);
