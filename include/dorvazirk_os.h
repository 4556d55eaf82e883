// OS layer of the decoder library: the one place that touches the runtime library and pthreads.
#pragma once

#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

#include "dorva_export.h"

// A file handle is the address of an open stdio stream; -1 means no file.
typedef int64_t ZirkFileHandle;
// The cast gives -1 the handle's full 64-bit width. Test against this value, not zero, to see
// whether a file is there.
#define ZIRK_NO_FILE ((ZirkFileHandle)-1)

// The same signature as a pthread start routine. What arg points to has to stay valid until the
// thread is done with it.
typedef void* (*ZirkThreadFunc)(void* arg);

DZ_EXPORT void* DORVAZIRK_OsMalloc(size_t size);
DZ_EXPORT void* DORVAZIRK_OsRealloc(void* pointer, size_t size);
DZ_EXPORT void* DORVAZIRK_OsMemset(void* destination, int value, size_t count);
DZ_EXPORT void* DORVAZIRK_OsMemcpy(void* destination, const void* source, size_t count);
DZ_EXPORT void DORVAZIRK_OsFree(void* pointer);
// 32 bits of microseconds reach about 4295 seconds; 20 ms is passed as 20000.
DZ_EXPORT void DORVAZIRK_OsSleep(uint32_t microseconds);
DZ_EXPORT void DORVAZIRK_CheckExStatus(int32_t* status);

DZ_EXPORT FILE* DORVAZIRK_OsFopen(const char* path, const char* mode);
DZ_EXPORT ZirkFileHandle DORVAZIRK_OpenFile(const char* path);
DZ_EXPORT int DORVAZIRK_OsFclose(FILE* file);
DZ_EXPORT int DORVAZIRK_CloseFile(ZirkFileHandle handle);
// Offsets here are long, 32 bits wide on 32-bit Android, so positions from 2 GiB up need the
// int64_t of DORVAZIRK_SeekFile.
DZ_EXPORT int DORVAZIRK_OsFseek(FILE* file, long offset, int whence);
DZ_EXPORT long DORVAZIRK_OsFtell(FILE* file);
DZ_EXPORT int64_t DORVAZIRK_SeekFile(ZirkFileHandle handle, int64_t offset, int whence);
DZ_EXPORT size_t DORVAZIRK_OsFread(void* buffer, size_t elementSize, size_t count, FILE* file);
DZ_EXPORT uint32_t DORVAZIRK_ReadFile(ZirkFileHandle handle, void* buffer, uint32_t count);
// The result is signed but count is not: comparing them directly turns a negative result into a
// huge value.
DZ_EXPORT long DORVAZIRK_OsFwrite(const void* buffer, size_t elementSize, size_t count, FILE* file);

DZ_EXPORT int DORVAZIRK_OsThreadCreate(ZirkThreadFunc fn, void* arg, pthread_t* tid);
DZ_EXPORT int DORVAZIRK_OsThreadWait(pthread_t tid, int32_t unused);
// A pthread mutex must be initialised before its first lock and never copied.
DZ_EXPORT int DORVAZIRK_OsThreadMutex_Init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes);
DZ_EXPORT int DORVAZIRK_OsThreadMutex_Lock(pthread_mutex_t* mutex);
DZ_EXPORT int DORVAZIRK_OsThreadMutex_Unlock(pthread_mutex_t* mutex);
DZ_EXPORT clock_t DORVAZIRK_OsClock(void);
