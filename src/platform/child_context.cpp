// Child contexts of the region and parallel decoders: a context over the parent's source with
// the parent's request, registered in the parent's child table.
#include <cstring>

#include "dorvazirk_context.h"
#include "dorvazirkj_region.h"
#include "platform/context_region.h"

namespace {

// The stream a child reads its parent's input through, or false when it cannot have one: a
// caller's stdio stream or callbacks cannot be shared between readers. A library-owned buffer
// stays the parent's: the child reads it as caller memory, which it never frees.
bool childSource(const ZirkIoStream* stream, int32_t* kind, void** source, uint32_t* size) {
  if (!stream || !stream->source) return false;
  *size = stream->size;
  *source = stream->source;
  switch (stream->kind) {
    case ZIRK_IO_FILE_PATH:
      *kind = ZIRK_IO_FILE_PATH;
      return true;
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
      *kind = ZIRK_IO_MEMORY;
      return true;
    default:
      return false;
  }
}

// The first free slot of the parent's table, taken under the parent's mutex since children are
// made on several threads; -1 (unregistered) when all are taken.
int32_t registerChild(ZirkDecInfo* parent, ZirkDecInfo* child) {
  pthread_mutex_lock(&parent->mutex);
  int32_t slot = -1;
  for (int32_t i = 0; i < ZIRK_MAX_CHILDREN; ++i) {
    if (!parent->children[i]) {
      parent->children[i] = child;
      ++parent->childrenAttached;
      slot = i;
      break;
    }
  }
  pthread_mutex_unlock(&parent->mutex);
  return slot;
}

ZirkDecInfo* makeChild(ZirkDecInfo* parent, int32_t kind, void* source, uint32_t size) {
  if (!parent) return nullptr;
  // Only the library's own kinds of stream are shared.
  if (kind != ZIRK_IO_FILE_PATH && kind != ZIRK_IO_MEMORY) return nullptr;
  ZirkDecInfo* child = DORVAZIRK_CreateDecInfo(kind, source, size, parent->outputFormat, parent->options);
  if (!child) return nullptr;
  child->savedOptions = parent->savedOptions;
  child->decodeMode = parent->decodeMode;
  child->checkFn = parent->checkFn;
  child->imageWidth = parent->imageWidth;
  child->imageHeight = parent->imageHeight;
  child->outputWidth = parent->outputWidth;
  child->outputHeight = parent->outputHeight;
  child->imageType = parent->imageType;
  child->tiffJpegOffset = parent->tiffJpegOffset;
  child->parsedProgressive = parent->parsedProgressive;
  child->parsedRestartInterval = parent->parsedRestartInterval;
  child->parsedMaxV = parent->parsedMaxV;
  child->parsedMaxH = parent->parsedMaxH;
  child->parsedComponents = parent->parsedComponents;
  if (parent->options & ZIRK_OPT_KEPT_REGION) child->jpegInfo = parent->jpegInfo;  // shared, never released here
  if (parent->regionMap && *parent->regionMap != 0) {
    child->regionMap = static_cast<int32_t*>(DORVAZIRK_OsMalloc(sizeof(int32_t)));
    if (!child->regionMap) {
      child->jpegInfo = nullptr;
      DORVAZIRK_DestroyDecInfo(child);
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return nullptr;
    }
    *child->regionMap = *parent->regionMap;
  }
  child->parent = parent;
  child->isChild = 1;
  child->ownSlot = registerChild(parent, child);
  return child;
}

}  // namespace

DZ_EXPORT ZirkDecInfo* ZIRKJ_CreateTemporaryDecInfoWithIIO(ZirkDecInfo* parent, int32_t kind, void* source,
                                                           uint32_t size) {
  return makeChild(parent, kind, source, size);
}

DZ_EXPORT ZirkDecInfo* ZIRKJ_CreateTemporaryDecInfo(ZirkDecInfo* parent, int32_t x, int32_t y, int32_t width,
                                                    int32_t height, int32_t sampleSize) {
  int32_t kind;
  void* source;
  uint32_t size;
  // Every region path divides by the sample size.
  if (!parent || sampleSize <= 0 || !childSource(parent->stream, &kind, &source, &size)) return nullptr;
  ZirkDecInfo* child = makeChild(parent, kind, source, size);
  if (!child) return nullptr;
  zirk::setRegion(child, {x, y, width, height, sampleSize});
  return child;
}

DZ_EXPORT ZirkDecInfo* DORVAZIRK_CreateRegionDecoderInstance(ZirkDecInfo* parent, int32_t x, int32_t y,
                                                             int32_t width, int32_t height, int32_t sampleSize) {
  if (!parent) return nullptr;
  return ZIRKJ_CreateTemporaryDecInfo(parent, x, y, width, height, sampleSize);
}
