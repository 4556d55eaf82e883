// Decoder handles: small integers 1..255 standing for decoder contexts, for native callers that
// keep no pointers. Open an input, Set (fill and parse) its context, decode with it, Close.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "dorvazirk_context.h"

#define ZIK_DEC_HANDLE_SLOTS 256  // slot 0 is never handed out

// The three operations of __zik_dec_handle_contorl.
enum ZikDecHandleOp : int32_t {
  ZIK_DEC_HANDLE_CREATE = 0,
  ZIK_DEC_HANDLE_LOOKUP = 1,
  ZIK_DEC_HANDLE_DESTROY = 2,
};

// A handle's context with the option flags it is handed on every Set.
struct ZirkDecHolder {
  uint32_t options;
  ZirkDecInfo* context;
  void* spare;
};

struct ZirkDecHandle {
  int32_t kind;  // ZIRK_IO_FILE_PATH, ZIRK_IO_MEMORY or ZIRK_IO_CALLBACKS
  uint32_t spare;
  FILE* file;    // path handles: the file this handle opened and alone closes
  void* source;  // the handle's own copy of the path, the caller's buffer, or the user word
  uint32_t size;
  int32_t outputFormat;
  int32_t width;
  int32_t height;
  int32_t imageType;  // cached by the first successful parse; 0 until then
  ZirkDecHolder* holder;
  ZirkReadFunc readFn;
  ZirkSkipFunc skipFn;
  ZirkRewindFunc rewindFn;
};

// New handle over a path (kind 0) or caller memory (kind 1); 0 on failure.
DZ_EXPORT int32_t DORVAZIRK_OpenDecHandle(void* source, uint32_t size, int32_t kind);
// As DORVAZIRK_OpenDecHandle, also over callbacks (kind 4, source is their user word).
DZ_EXPORT int32_t DORVAZIRK_OpenDecHandle_Stream(void* source, uint32_t size, int32_t kind, ZirkReadFunc read,
                                                 ZirkSkipFunc skip, ZirkRewindFunc rewind);
// The handle's context with its stream refilled, in the given output format, parsed once
// (callback handles are not parsed); null for an unknown handle.
DZ_EXPORT ZirkDecInfo* DORVAZIRK_SetDecInfoFromHandle(int32_t handle, int32_t outputFormat);
DZ_EXPORT ZirkDecInfo* DORVAZIRK_GetDecInfoFromHandle(int32_t handle);
// 1, or 0 for handle 0, a handle outside 1..255 or an empty slot.
DZ_EXPORT int DORVAZIRK_CloseDecHandle(int32_t handle);

// The table: operation 0 creates (handle out), 1 looks up (record out, possibly null), 2 destroys.
// One lock guards every operation; a record itself is used by one thread at a time.
DZ_EXPORT int __zik_dec_handle_contorl(int32_t handle, int32_t* outHandle, ZirkDecHandle** outRecord,
                                       int32_t operation);
DZ_EXPORT int32_t zik_dec_handle_create(void);
DZ_EXPORT ZirkDecHandle* zik_dec_handle_get_struct(int32_t handle);
DZ_EXPORT int zik_dec_handle_destory(int32_t handle);

DZ_EXPORT ZirkDecHolder* zik_create_dec_info(void);
DZ_EXPORT int zik_destroy_dec_info(ZirkDecHolder* holder);

DZ_EXPORT int32_t zik_dec_handle_open(void* source, uint32_t size, int32_t kind);
DZ_EXPORT int32_t zik_dec_handle_open_stream(void* source, uint32_t size, int32_t kind, ZirkReadFunc read,
                                             ZirkSkipFunc skip, ZirkRewindFunc rewind);
DZ_EXPORT int zik_dec_handle_close(int32_t handle);

DZ_EXPORT ZirkDecInfo* zik_get_decinfo_from_handle(ZirkDecHandle* record);
DZ_EXPORT ZirkDecInfo* zik_set_decinfo_from_handle(ZirkDecHandle* record, int32_t outputFormat);
// Fills the context's stream and request from the record; 1, or 0 without a context.
DZ_EXPORT int __zik_codec_ctrl_set_dec_info(ZirkDecHandle* record, ZirkDecInfo* context);
