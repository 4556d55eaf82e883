#include "dorvazirk_handle.h"

#include <cstring>

#include "dorvazirk_parse.h"
#include "dorvazirki_gif.h"
#include "platform/context_make.h"
#include "platform/mutex_lock.h"

// The iterative JPEG state lives with the JPEG decode control; until that is linked in, no such
// state can be left on a handle's context.
DZ_EXTERN_C int DORVAZIRK_AbortJPEGIter(ZirkDecInfo* context) __attribute__((weak));

namespace {

// Process-wide: handles may be opened and closed from any thread, so every look at the table
// goes through this lock. Constant-initialised, so loading the library runs nothing.
pthread_mutex_t gTableLock = PTHREAD_MUTEX_INITIALIZER;
ZirkDecHandle* zik_dec_handle_table[ZIK_DEC_HANDLE_SLOTS];

bool inRange(int32_t handle) { return handle >= 1 && handle < ZIK_DEC_HANDLE_SLOTS; }

template <class T>
T* zeroedAlloc() {
  auto* p = static_cast<T*>(DORVAZIRK_OsMalloc(sizeof(T)));
  if (p) std::memset(static_cast<void*>(p), 0, sizeof(T));
  return p;
}

char* copyString(const char* text) {
  const size_t length = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(DORVAZIRK_OsMalloc(length));
  if (copy) std::memcpy(copy, text, length);
  return copy;
}

// Takes the record out of its slot, so that only one of two racing closes ever releases it.
ZirkDecHandle* takeRecord(int32_t handle) {
  if (!inRange(handle)) return nullptr;
  zirk::MutexLock lock(&gTableLock);
  ZirkDecHandle* record = zik_dec_handle_table[handle];
  zik_dec_handle_table[handle] = nullptr;
  return record;
}

// Releases whatever codec state a decode left on the context; the context's destroy does not.
void releaseCodecStates(ZirkDecInfo* context) {
  if (context->activeKind == ZIRK_ACTIVE_GIF) DORVAZIRKI_AborAGIF(context);
  if (context->activeKind == ZIRK_ACTIVE_JPEG_ITER && DORVAZIRK_AbortJPEGIter) DORVAZIRK_AbortJPEGIter(context);
  DORVAZIRK_DestroyJpegInfo(context);
}

void cacheParse(ZirkDecHandle* record, ZirkDecInfo* context) {
  ZirkImageInfo info;
  std::memset(&info, 0, sizeof info);
  record->imageType = DORVAZIRK_Parser(context, &info);
  record->width = static_cast<int32_t>(info.width);
  record->height = static_cast<int32_t>(info.height);
}

bool measure(FILE* file, uint32_t* size) {
  const ZirkFileHandle handle = static_cast<ZirkFileHandle>(reinterpret_cast<intptr_t>(file));
  const int64_t end = DORVAZIRK_SeekFile(handle, 0, 2);
  if (end < 0 || end > static_cast<int64_t>(UINT32_MAX) || DORVAZIRK_SeekFile(handle, 0, 0) != 0) return false;
  *size = static_cast<uint32_t>(end);
  return true;
}

// Both open forms: accepted kinds are checked by the callers.
int32_t openHandle(void* source, uint32_t size, int32_t kind, ZirkReadFunc read, ZirkSkipFunc skip,
                   ZirkRewindFunc rewind) {
  if (!source) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  if (kind == ZIRK_IO_MEMORY && size == 0) {
    zirkSetError(ZIRK_ERR_EMPTY_MEMORY);
    return 0;
  }
  const int32_t handle = zik_dec_handle_create();
  if (handle == 0) return 0;
  ZirkDecHandle* record = zik_dec_handle_get_struct(handle);
  if (!record) return 0;

  record->kind = kind;
  record->size = size;
  if (kind == ZIRK_IO_FILE_PATH) {
    // The caller's characters need not outlive the call: the handle keeps its own.
    char* path = copyString(static_cast<const char*>(source));
    if (!path) {
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      zik_dec_handle_close(handle);
      return 0;
    }
    record->source = path;
    record->file = DORVAZIRK_OsFopen(path, "rb");
    if (!record->file) {
      zirkSetError(ZIRK_ERR_OPEN);
      zik_dec_handle_close(handle);
      return 0;
    }
    if (size == 0 && !measure(record->file, &record->size)) {
      zik_dec_handle_close(handle);
      return 0;
    }
  } else {
    record->source = source;
    record->readFn = read;
    record->skipFn = skip;
    record->rewindFn = rewind;
  }
  record->holder = zik_create_dec_info();
  if (!record->holder) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    zik_dec_handle_close(handle);
    return 0;
  }
  return handle;
}

}  // namespace

DZ_EXPORT int __zik_dec_handle_contorl(int32_t handle, int32_t* outHandle, ZirkDecHandle** outRecord,
                                       int32_t operation) {
  zirk::MutexLock lock(&gTableLock);
  switch (operation) {
    case ZIK_DEC_HANDLE_CREATE: {
      if (!outHandle) return 0;
      for (int32_t slot = 1; slot < ZIK_DEC_HANDLE_SLOTS; ++slot) {
        if (zik_dec_handle_table[slot]) continue;
        ZirkDecHandle* record = zeroedAlloc<ZirkDecHandle>();
        if (!record) return 0;
        zik_dec_handle_table[slot] = record;
        *outHandle = slot;
        return 1;
      }
      return 0;
    }
    case ZIK_DEC_HANDLE_LOOKUP:
      if (!inRange(handle) || !outRecord) return 0;
      *outRecord = zik_dec_handle_table[handle];
      return 1;
    case ZIK_DEC_HANDLE_DESTROY:
      if (!inRange(handle) || !zik_dec_handle_table[handle]) return 0;
      DORVAZIRK_OsFree(zik_dec_handle_table[handle]);
      zik_dec_handle_table[handle] = nullptr;
      return 1;
    default:
      return 0;
  }
}

DZ_EXPORT int32_t zik_dec_handle_create(void) {
  int32_t handle = 0;
  return __zik_dec_handle_contorl(0, &handle, nullptr, ZIK_DEC_HANDLE_CREATE) ? handle : 0;
}

DZ_EXPORT ZirkDecHandle* zik_dec_handle_get_struct(int32_t handle) {
  ZirkDecHandle* record = nullptr;
  return __zik_dec_handle_contorl(handle, nullptr, &record, ZIK_DEC_HANDLE_LOOKUP) ? record : nullptr;
}

DZ_EXPORT int zik_dec_handle_destory(int32_t handle) {
  return __zik_dec_handle_contorl(handle, nullptr, nullptr, ZIK_DEC_HANDLE_DESTROY);
}

DZ_EXPORT ZirkDecHolder* zik_create_dec_info(void) {
  auto* holder = zeroedAlloc<ZirkDecHolder>();
  auto* stream = zeroedAlloc<ZirkIoStream>();
  // The context is made as every other is, its mutex initialised, since its destroy releases it.
  ZirkDecInfo* context = holder && stream ? zirk::newContext() : nullptr;
  if (!context) {
    DORVAZIRK_OsFree(stream);
    DORVAZIRK_OsFree(holder);
    return nullptr;
  }
  // An empty path stream until the first Set: reads give 0 and seeks -1, so a parse finds
  // nothing. The row drivers call checkFn on every iMCU row, so it is never left null.
  stream->kind = ZIRK_IO_FILE_PATH;
  stream->fileHandle = ZIRK_NO_FILE;
  stream->windowSize = ZIRK_IO_WINDOW_SIZE;
  holder->context = zirk::attachStream(context, stream, 0, 0);
  return holder;
}

DZ_EXPORT int zik_destroy_dec_info(ZirkDecHolder* holder) {
  if (!holder) return 0;
  if (ZirkDecInfo* context = holder->context) {
    releaseCodecStates(context);
    // The handle alone closes its file; the stream only borrowed it.
    if (context->stream && context->stream->kind == ZIRK_IO_FILE_PATH) context->stream->fileHandle = ZIRK_NO_FILE;
    DORVAZIRK_DestroyDecInfo(context);
  }
  DORVAZIRK_OsFree(holder);
  return 1;
}

DZ_EXPORT int32_t zik_dec_handle_open(void* source, uint32_t size, int32_t kind) {
  if (kind != ZIRK_IO_FILE_PATH && kind != ZIRK_IO_MEMORY) {
    zirkSetError(ZIRK_ERR_STREAM_KIND);
    return 0;
  }
  return openHandle(source, size, kind, nullptr, nullptr, nullptr);
}

DZ_EXPORT int32_t zik_dec_handle_open_stream(void* source, uint32_t size, int32_t kind, ZirkReadFunc read,
                                             ZirkSkipFunc skip, ZirkRewindFunc rewind) {
  if (kind != ZIRK_IO_FILE_PATH && kind != ZIRK_IO_MEMORY && kind != ZIRK_IO_CALLBACKS) {
    zirkSetError(ZIRK_ERR_STREAM_KIND);
    return 0;
  }
  const bool callbacks = kind == ZIRK_IO_CALLBACKS;
  return openHandle(source, size, kind, callbacks ? read : nullptr, callbacks ? skip : nullptr,
                    callbacks ? rewind : nullptr);
}

DZ_EXPORT int zik_dec_handle_close(int32_t handle) {
  ZirkDecHandle* record = takeRecord(handle);
  if (!record) return 0;
  // The context first (its stream lets go of the file), then the file, exactly once.
  zik_destroy_dec_info(record->holder);
  if (record->kind == ZIRK_IO_FILE_PATH) {
    DORVAZIRK_OsFclose(record->file);
    DORVAZIRK_OsFree(record->source);
  }
  DORVAZIRK_OsFree(record);
  return 1;
}

DZ_EXPORT int __zik_codec_ctrl_set_dec_info(ZirkDecHandle* record, ZirkDecInfo* context) {
  if (!record || !context || !context->stream) return 0;
  ZirkIoStream* stream = context->stream;
  context->outputFormat = 0;
  context->options = record->holder ? record->holder->options : 0;
  stream->position = 0;
  // A callback input that a progressive decode copied into library memory stays there: the copy
  // is the same input, and a state kept for region decoding may point into it.
  if (stream->kind == ZIRK_IO_OWNED_MEMORY) return 1;

  if (record->kind == ZIRK_IO_FILE_PATH && !stream->pathCopy) {
    stream->pathCopy = copyString(static_cast<const char*>(record->source));
    if (!stream->pathCopy) {
      zirkSetError(ZIRK_ERR_NO_MEMORY);
      return 0;
    }
  }
  const bool callbacks = record->kind == ZIRK_IO_CALLBACKS;
  stream->kind = record->kind;
  stream->source = record->kind == ZIRK_IO_FILE_PATH ? stream->pathCopy : record->source;
  stream->fileHandle = record->file ? static_cast<ZirkFileHandle>(reinterpret_cast<intptr_t>(record->file))
                                    : ZIRK_NO_FILE;
  stream->size = record->size;
  stream->startPosition = 0;
  stream->windowSize = ZIRK_IO_WINDOW_SIZE;
  stream->readFn = callbacks ? record->readFn : nullptr;
  stream->skipFn = callbacks ? record->skipFn : nullptr;
  stream->rewindFn = callbacks ? record->rewindFn : nullptr;
  return 1;
}

DZ_EXPORT ZirkDecInfo* zik_set_decinfo_from_handle(ZirkDecHandle* record, int32_t outputFormat) {
  if (!record || !record->holder) return nullptr;
  ZirkDecInfo* context = record->holder->context;
  record->outputFormat = outputFormat;
  if (!__zik_codec_ctrl_set_dec_info(record, context)) return nullptr;
  context->outputFormat = outputFormat;
  if (record->imageType != ZIRK_IMAGE_UNKNOWN) return context;
  // Parsing would spend the caller's callbacks; their decode reads the header itself.
  if (record->kind == ZIRK_IO_CALLBACKS) return context;
  cacheParse(record, context);
  return context;
}

DZ_EXPORT ZirkDecInfo* zik_get_decinfo_from_handle(ZirkDecHandle* record) {
  if (!record || !record->holder) return nullptr;
  ZirkDecInfo* context = record->holder->context;
  context->outputFormat = record->outputFormat;
  if (record->imageType != ZIRK_IMAGE_UNKNOWN || context->stream->kind == ZIRK_IO_OWNED_MEMORY) return context;
  cacheParse(record, context);
  return context;
}

DZ_EXPORT int32_t DORVAZIRK_OpenDecHandle(void* source, uint32_t size, int32_t kind) {
  zirkSetError(ZIRK_ERR_NONE);
  return zik_dec_handle_open(source, size, kind);
}

DZ_EXPORT int32_t DORVAZIRK_OpenDecHandle_Stream(void* source, uint32_t size, int32_t kind, ZirkReadFunc read,
                                                 ZirkSkipFunc skip, ZirkRewindFunc rewind) {
  zirkSetError(ZIRK_ERR_NONE);
  return zik_dec_handle_open_stream(source, size, kind, read, skip, rewind);
}

DZ_EXPORT ZirkDecInfo* DORVAZIRK_SetDecInfoFromHandle(int32_t handle, int32_t outputFormat) {
  zirkSetError(ZIRK_ERR_NONE);
  return zik_set_decinfo_from_handle(zik_dec_handle_get_struct(handle), outputFormat);
}

DZ_EXPORT ZirkDecInfo* DORVAZIRK_GetDecInfoFromHandle(int32_t handle) {
  zirkSetError(ZIRK_ERR_NONE);
  return zik_get_decinfo_from_handle(zik_dec_handle_get_struct(handle));
}

DZ_EXPORT int DORVAZIRK_CloseDecHandle(int32_t handle) {
  zirkSetError(ZIRK_ERR_NONE);
  // No parse here: closing must not read the input, nor spend a caller's callbacks. A library
  // copy of callback input (kind 5) goes with the context.
  return zik_dec_handle_close(handle);
}
