/*
 * Puts memory, file, thread and clock calls of the C library and pthreads behind exported
 * functions. File handles are FILE pointers stored as numbers: DORVAZIRK_OpenFile makes them, and
 * the seek, read and close calls turn them back through streamOf. ZIRK_NO_FILE stands for a null
 * pointer, so those calls report failure or no data for it.
 */
#include "dorvazirk_os.h"

#include <android/log.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

FILE* streamOf(ZirkFileHandle handle) {
  return handle == ZIRK_NO_FILE ? nullptr : reinterpret_cast<FILE*>(static_cast<intptr_t>(handle));
}

}  // namespace

DZ_EXPORT void* DORVAZIRK_OsMalloc(size_t size) { return std::malloc(size); }
DZ_EXPORT void* DORVAZIRK_OsRealloc(void* pointer, size_t size) { return std::realloc(pointer, size); }
DZ_EXPORT void* DORVAZIRK_OsMemset(void* destination, int value, size_t count) {
  return std::memset(destination, value, count);
}
DZ_EXPORT void* DORVAZIRK_OsMemcpy(void* destination, const void* source, size_t count) {
  return std::memcpy(destination, source, count);
}
DZ_EXPORT void DORVAZIRK_OsFree(void* pointer) { std::free(pointer); }
DZ_EXPORT void DORVAZIRK_OsSleep(uint32_t microseconds) { usleep(microseconds); }

// The hook through which an embedding platform could pause or stop long decodes; here it never does.
DZ_EXPORT void DORVAZIRK_CheckExStatus(int32_t* status) {
  if (status) *status = 0;
}

DZ_EXPORT FILE* DORVAZIRK_OsFopen(const char* path, const char* mode) {
  struct stat info;
  // lstat: a link is judged by itself, a directory is never opened.
  if (lstat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR) return nullptr;
  // A path lstat can't find still gets here, so a write mode can create the file and a read mode
  // fails with a log line.
  FILE* file = fopen(path, mode);
  if (!file) __android_log_print(ANDROID_LOG_INFO, "JSTAT", "%s open fail", path);
  return file;
}

DZ_EXPORT ZirkFileHandle DORVAZIRK_OpenFile(const char* path) {
  FILE* file = DORVAZIRK_OsFopen(path, "rb");
  return file ? static_cast<ZirkFileHandle>(reinterpret_cast<intptr_t>(file)) : ZIRK_NO_FILE;
}

// fclose must not be given null, so a missing file returns -1; DORVAZIRK_CloseFile relies on this
// for ZIRK_NO_FILE.
DZ_EXPORT int DORVAZIRK_OsFclose(FILE* file) { return file ? fclose(file) : -1; }
DZ_EXPORT int DORVAZIRK_CloseFile(ZirkFileHandle handle) { return DORVAZIRK_OsFclose(streamOf(handle)); }
DZ_EXPORT int DORVAZIRK_OsFseek(FILE* file, long offset, int whence) { return fseek(file, offset, whence); }
DZ_EXPORT long DORVAZIRK_OsFtell(FILE* file) { return ftell(file); }

DZ_EXPORT int64_t DORVAZIRK_SeekFile(ZirkFileHandle handle, int64_t offset, int whence) {
  FILE* file = streamOf(handle);
  if (!file) return -1;
  // A failed seek is a failure, not the old position.
  if (fseeko(file, static_cast<off_t>(offset), whence) != 0) return -1;
  // The result is the absolute position after the move, so a seek of 0 from the end yields the
  // file's size.
  return static_cast<int64_t>(ftello(file));
}

DZ_EXPORT size_t DORVAZIRK_OsFread(void* buffer, size_t elementSize, size_t count, FILE* file) {
  return fread(buffer, elementSize, count, file);
}

DZ_EXPORT uint32_t DORVAZIRK_ReadFile(ZirkFileHandle handle, void* buffer, uint32_t count) {
  FILE* file = streamOf(handle);
  // With an element size of 1 the result counts bytes; a short count means the end or an error.
  return file ? static_cast<uint32_t>(fread(buffer, 1, count, file)) : 0;
}

DZ_EXPORT long DORVAZIRK_OsFwrite(const void* buffer, size_t elementSize, size_t count, FILE* file) {
  // Writing nothing counts as failure here: zero items give -1, where fwrite itself would return
  // 0.
  if (!buffer || !elementSize || !count || !file) return -1;
  return static_cast<long>(fwrite(buffer, elementSize, count, file));
}

// Returns 1 on success and 0 on failure. The thread is joinable, so its resources last until
// DORVAZIRK_OsThreadWait joins it.
DZ_EXPORT int DORVAZIRK_OsThreadCreate(ZirkThreadFunc fn, void* arg, pthread_t* tid) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return 0;
  pthread_attr_setscope(&attributes, PTHREAD_SCOPE_SYSTEM);
  // Created into a local first, so *tid is written only on success.
  pthread_t thread;
  const int rc = pthread_create(&thread, &attributes, fn, arg);
  pthread_attr_destroy(&attributes);
  if (rc != 0) {
    // pthread_create returns its error code and need not set errno.
    errno = rc;  // lets the caller's perror name the cause
    return 0;
  }
  *tid = thread;
  return 1;
}

// Waits for the thread to end and drops its exit value; returns 0, or an error number.
DZ_EXPORT int DORVAZIRK_OsThreadWait(pthread_t tid, int32_t /*unused*/) {
  void* exitValue = nullptr;
  return pthread_join(tid, &exitValue);
}

DZ_EXPORT int DORVAZIRK_OsThreadMutex_Init(pthread_mutex_t* mutex, const pthread_mutexattr_t* attributes) {
  return pthread_mutex_init(mutex, attributes);
}
// Lock, unlock and init return 0 on success, the reverse of DORVAZIRK_OsThreadCreate.
DZ_EXPORT int DORVAZIRK_OsThreadMutex_Lock(pthread_mutex_t* mutex) { return pthread_mutex_lock(mutex); }
DZ_EXPORT int DORVAZIRK_OsThreadMutex_Unlock(pthread_mutex_t* mutex) { return pthread_mutex_unlock(mutex); }
// Processor time used by the program, not elapsed time.
DZ_EXPORT clock_t DORVAZIRK_OsClock(void) { return clock(); }
