// The decoder's set-up in its order: the state and its header, then the output size and the
// start of decompression, then the entropy snapshot step.
#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_jpeg.h"
#include "dorvazirkj_setup.h"

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_Initialize(ZirkDecInfo* context, ZirkStreamCursor* cursor, ZirkjFrameRequest* request) {
  if (!context || !cursor || !request) return nullptr;
  context->outputWidth = static_cast<int32_t>(request->requestedWidth);
  ZirkjJpegInfo* s = ZIRKJ_PreInitialize(context, cursor);
  if (!s) return nullptr;
  if (!ZIRKJ_PostInitialize(context, request, s)) {
    ZIRKJ_DeleteDecoderInfo(s);
    DORVAZIRK_OsFree(s);
    return nullptr;
  }
  const uint32_t r = s->restartInterval;
  s->snapshotStep = r == 0 || r == s->mcusPerRow ? 16 : r <= 16 ? r : static_cast<uint32_t>(GCD(static_cast<int32_t>(r), 16));
  return s;
}
