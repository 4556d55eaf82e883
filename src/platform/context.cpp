#include "dorvazirk_context.h"

#include <cstring>

#include "platform/context_make.h"

// The JPEG state lives with the JPEG decoder; until that is linked in, no state can be kept.
DZ_EXTERN_C int ZIRKJ_DestroyJpegInfo(ZirkDecInfo* context) __attribute__((weak));
// Likewise the decodes that live on the context between calls.
DZ_EXTERN_C int DORVAZIRK_AbortJPEGIter(ZirkDecInfo* context) __attribute__((weak));
DZ_EXTERN_C int DORVAZIRKI_AborAGIF(ZirkDecInfo* context) __attribute__((weak));

namespace zirk {

ZirkDecInfo* newContext() {
  auto* context = static_cast<ZirkDecInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkDecInfo)));
  if (!context) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  // All-zero is the record's empty state (null links, no children); the mutex that guards the
  // children and the parallel decoders' shared words lives as long as the context.
  std::memset(static_cast<void*>(context), 0, sizeof(ZirkDecInfo));
  if (pthread_mutex_init(&context->mutex, nullptr) != 0) {
    DORVAZIRK_OsFree(context);
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  return context;
}

ZirkDecInfo* attachStream(ZirkDecInfo* context, ZirkIoStream* stream, int32_t outputFormat,
                          uint32_t options) {
  if (!stream) {  // the stream left its own error
    pthread_mutex_destroy(&context->mutex);
    DORVAZIRK_OsFree(context);
    return nullptr;
  }
  context->stream = stream;
  context->outputFormat = outputFormat;
  context->options = options;
  context->savedOptions = options;
  context->checkFn = DORVAZIRK_CheckFn;
  return context;
}

}  // namespace zirk

namespace {

using zirk::attachStream;
using zirk::newContext;

// A library-owned buffer (kind 5) belongs to the context whose stream holds it, whatever else
// the context keeps; children read such a buffer through streams of their own that never free it.
void releaseStream(ZirkIoStream* stream) {
  if (!stream) return;
  if (stream->kind == ZIRK_IO_OWNED_MEMORY) {
    DORVAZIRK_OsFree(stream->source);
    stream->source = nullptr;
  }
  DORVAZIRK_Close_IO(stream);
}

void detachFamily(ZirkDecInfo* context) {
  for (ZirkDecInfo*& child : context->children) {
    if (child && child->parent == context) child->parent = nullptr;
    child = nullptr;
  }
  context->childrenAttached = 0;
  // A child leaves its slot (-1: it never had one) under the parent's mutex, as it took it.
  if (ZirkDecInfo* parent = context->parent) {
    pthread_mutex_lock(&parent->mutex);
    if (context->ownSlot >= 0 && context->ownSlot < ZIRK_MAX_CHILDREN && parent->children[context->ownSlot] == context)
      parent->children[context->ownSlot] = nullptr;
    pthread_mutex_unlock(&parent->mutex);
  }
  context->parent = nullptr;
  context->ownSlot = -1;
}

// Clears the last error on entry; a null context is error 1.
bool enter(const ZirkDecInfo* context) {
  zirkSetError(context ? ZIRK_ERR_NONE : ZIRK_ERR_NULL);
  return context != nullptr;
}

}  // namespace

DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateDecInfo(int32_t kind, void* source, uint32_t size,
                                               int32_t outputFormat, uint32_t options) {
  zirkSetError(ZIRK_ERR_NONE);
  ZirkDecInfo* context = newContext();
  if (!context) return nullptr;
  return attachStream(context, DORVAZIRK_Open_IO(kind, source, size), outputFormat, options);
}

DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateDecInfoWithStream(void* user, uint32_t size, ZirkReadFunc read,
                                                         ZirkSkipFunc skip, ZirkRewindFunc rewind,
                                                         int32_t outputFormat, uint32_t options) {
  zirkSetError(ZIRK_ERR_NONE);
  ZirkDecInfo* context = newContext();
  if (!context) return nullptr;
  return attachStream(context, DORVAZIRK_Open_Stream(user, read, skip, rewind, size), outputFormat,
                      options);
}

DZ_EXPORT int DORVAZIRK_DestroyDecInfo(ZirkDecInfo* context) {
  if (!enter(context)) return 0;
  // A row-by-row or GIF decode still under way goes with its context rather than leaking.
  if (context->activeKind == ZIRK_ACTIVE_JPEG_ITER && DORVAZIRK_AbortJPEGIter) DORVAZIRK_AbortJPEGIter(context);
  if (context->activeKind == ZIRK_ACTIVE_GIF && DORVAZIRKI_AborAGIF) DORVAZIRKI_AborAGIF(context);
  zirkSetError(ZIRK_ERR_NONE);
  if (context->extraRecord) {
    DORVAZIRK_OsFree(context->extraRecord[ZIRK_EXTRA_RECORD_BUFFER]);
    DORVAZIRK_OsFree(context->extraRecord);
  }
  DORVAZIRK_OsFree(context->progressListener);
  releaseStream(context->stream);
  context->stream = nullptr;
  DORVAZIRK_OsFree(context->regionMap);
  detachFamily(context);
  const int32_t midPoints = context->midPointCount < 0 ? 0
                            : context->midPointCount > 4 ? 4
                                                         : context->midPointCount;
  for (int32_t i = 0; i < midPoints; ++i) DORVAZIRK_OsFree(context->midPoints[i]);
  DORVAZIRK_OsFree(context->regionJobs);
  DORVAZIRK_OsFree(context->ownedBufferB);
  DORVAZIRK_OsFree(context->ownedBufferA);
  DORVAZIRK_OsFree(context->gifColorTable);
  pthread_mutex_destroy(&context->mutex);
  DORVAZIRK_OsFree(context);
  return 1;
}

DZ_EXPORT int DORVAZIRK_DestroyJpegInfo(ZirkDecInfo* context) {
  if (!enter(context)) return 0;
  if (!context->jpegInfo) return 1;
  return ZIRKJ_DestroyJpegInfo ? ZIRKJ_DestroyJpegInfo(context) : 0;
}

DZ_EXPORT int DORVAZIRK_DestroyInputBuffer(ZirkDecInfo** context) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !*context || !(*context)->stream) return 0;
  ZirkIoStream* stream = (*context)->stream;
  if (stream->kind != ZIRK_IO_MEMORY || !stream->source) return 0;
  DORVAZIRK_OsFree(stream->source);
  stream->source = nullptr;
  return 1;
}

DZ_EXPORT int DORVAZIRK_SetDecOption(ZirkDecInfo* context, uint32_t flags) {
  if (!enter(context)) return 0;
  context->options = flags;
  context->savedOptions = flags;
  return 1;
}

DZ_EXPORT int DORVAZIRK_SetDecMode(ZirkDecInfo* context, int32_t mode) {
  if (!enter(context)) return 0;
  context->decodeMode = mode < ZIRK_DECODE_DEFAULT ? ZIRK_DECODE_DEFAULT : mode > ZIRK_DECODE_EIGHTH ? ZIRK_DECODE_EIGHTH : mode;
  return 1;
}

DZ_EXPORT int DORVAZIRK_CheckFn(ZirkDecInfo* context, int row) {
  int32_t status = 0;
  DORVAZIRK_CheckExStatus(&status);
  if (status < 0) return 0;
  if (status > 0) DORVAZIRK_OsSleep(static_cast<uint32_t>(status));

  const ZirkProgressListener* listener = context ? context->progressListener : nullptr;
  if (!listener) return 1;
  // Every third call of all contexts together reports; from a fresh process the 4th, 7th, ...
  const uint32_t count = gDORVAZIRK_CheckCount.load(std::memory_order_relaxed);
  if (count >= 3) {
    if (listener->fn) {
      const uint32_t height = static_cast<uint32_t>(context->outputHeight);
      const uint32_t percent = height ? static_cast<uint32_t>(row) * 100u / height : 0;
      if (listener->fn(listener->user, static_cast<int>(percent)) == 0) return 0;
    }
    gDORVAZIRK_CheckCount.store(1, std::memory_order_relaxed);
  } else {
    gDORVAZIRK_CheckCount.store(count + 1, std::memory_order_relaxed);
  }
  return 1;
}

DZ_EXPORT int DORVAZIRK_ZoomCheckFn(ZirkDecInfo*, int) { return 1; }
