/*
 * Gives file, memory and callback sources one interface for reading, seeking and closing. An open
 * call builds a ZirkIoStream, and each later call picks its branch by the stream's kind. Files go
 * through the OS layer's handles, memory is copied or lent out in place, and callbacks receive the
 * user pointer kept in source. Reads and seeks both maintain position, counted from the stream's
 * own start. An open that fails frees what it had built and returns null.
 */
#include "dorvazirk_io.h"

#include <cstring>

#include "dorvazirk_error.h"

namespace {

bool isMemory(const ZirkIoStream* s) { return s->kind == ZIRK_IO_MEMORY || s->kind == ZIRK_IO_OWNED_MEMORY; }
bool isFile(const ZirkIoStream* s) { return s->kind == ZIRK_IO_FILE_PATH || s->kind == ZIRK_IO_STDIO; }

// A caller's stdio stream of known size is the window [startPosition, startPosition + size):
// reads and seeks count positions from where it stood when opened.
bool isWindow(const ZirkIoStream* s) { return s->kind == ZIRK_IO_STDIO && s->size != 0; }
int64_t fileBase(const ZirkIoStream* s) { return isWindow(s) ? s->startPosition : 0; }

// Bytes a memory stream can still deliver of count, computed without wrapping.
uint32_t memoryAvailable(const ZirkIoStream* s, uint32_t count) {
  // With size 10 and position 7, a request for 5 gives 3; a position past the end gives 0 instead
  // of a huge unsigned difference.
  const uint32_t left = s->position < s->size ? s->size - s->position : 0;
  return count < left ? count : left;
}

// A zeroed stream of the given kind with no file and the standard window.
ZirkIoStream* newStream(int32_t kind) {
  auto* s = static_cast<ZirkIoStream*>(DORVAZIRK_OsMalloc(sizeof(ZirkIoStream)));
  if (!s) {
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return nullptr;
  }
  // Zeroing leaves pathCopy null, so release can run at any stage of an open: freeing null does
  // nothing.
  std::memset(s, 0, sizeof *s);
  s->kind = kind;
  s->windowSize = ZIRK_IO_WINDOW_SIZE;
  s->fileHandle = ZIRK_NO_FILE;
  return s;
}

// openedFile is true just for a file opened from a path here; a caller's stdio stream must stay
// open, so its failures pass false.
void release(ZirkIoStream* s, bool openedFile) {
  DORVAZIRK_OsFree(s->pathCopy);
  if (openedFile) DORVAZIRK_CloseFile(s->fileHandle);
  DORVAZIRK_OsFree(s);
}

// Returns the new position relative to fileBase, or -1. A window opened at byte 100 with size 50,
// sought by -10 from its end, goes to file offset 140 and reports 40.
int32_t seekFile(ZirkIoStream* s, int32_t offset, int32_t whence) {
  const int64_t base = fileBase(s);
  int64_t result;
  if (whence == 0) {
    result = DORVAZIRK_SeekFile(s->fileHandle, base + offset, 0);
  } else if (whence == 2 && isWindow(s)) {
    result = DORVAZIRK_SeekFile(s->fileHandle, base + static_cast<int64_t>(s->size) + offset, 0);
  } else {
    result = DORVAZIRK_SeekFile(s->fileHandle, offset, whence);
  }
  // The result travels as int32_t with negatives meaning failure, so a position before the base or
  // above INT32_MAX is refused.
  if (result < 0 || result - base < 0 || result - base > INT32_MAX) {
    s->position = static_cast<uint32_t>(-1);
    return -1;
  }
  s->position = static_cast<uint32_t>(result - base);
  return static_cast<int32_t>(s->position);
}

int32_t seekMemory(ZirkIoStream* s, int32_t offset, int32_t whence) {
  // Widened to signed 64 bits so that adding a negative offset to the size can't wrap as unsigned
  // arithmetic would.
  const int64_t size = s->size;
  switch (whence) {
    case 0:
      if (offset < 0) return -1;
      // A target past the end stops at the end, so the next read delivers 0 bytes.
      s->position = offset >= size ? s->size : static_cast<uint32_t>(offset);
      break;
    case 1: {
      // A target before the first byte, like one past the end, leaves the position at the end.
      const int64_t target = static_cast<int64_t>(s->position) + offset;
      s->position = target >= 0 && target < size ? static_cast<uint32_t>(target) : s->size;
      break;
    }
    case 2: {
      // From the end only zero or negative offsets are accepted: with size 100, -20 gives 80,
      // while 5 or -101 returns -1 and leaves position as it was.
      if (offset > 0) return -1;
      const int64_t target = size + offset;
      if (target < 0) return -1;
      s->position = static_cast<uint32_t>(target);
      break;
    }
    default:
      break;
  }
  return static_cast<int32_t>(s->position);
}

int32_t seekCallbacks(ZirkIoStream* s, int32_t offset, int32_t whence) {
  void* user = s->source;
  switch (whence) {
    case 0:
      if (!s->rewindFn) return 0;
      if (offset < 0) return -1;
      s->rewindFn(user, 0, 0);
      s->position = 0;
      if (offset == 0) return 0;
      // Skipping starts from the rewound source, and the callback's own result becomes the
      // position, so a short skip shows in the return value.
      s->position = static_cast<uint32_t>(s->skipFn(user, 0, offset));
      return static_cast<int32_t>(s->position);
    case 1:
      s->skipFn(user, 0, offset);
      s->position += static_cast<uint32_t>(offset);
      return static_cast<int32_t>(s->position);
    case 2:
      if (offset > 0) return -1;
      // The callback skips relative to where it stands, so the end-based target becomes a
      // distance: size 100, position 30 and offset -10 skip 60 and leave position at 90.
      s->skipFn(user, 0, static_cast<int32_t>(static_cast<int64_t>(s->size) - s->position + offset));
      s->position = static_cast<uint32_t>(static_cast<int64_t>(s->size) + offset);
      return static_cast<int32_t>(s->position);
    default:
      return static_cast<int32_t>(s->position);
  }
}

}  // namespace

// For a path, size 0 means measure the file; for a stdio stream it means start from the file's
// beginning instead of opening a window; for memory it is an error.
DZ_EXPORT ZirkIoStream* DORVAZIRK_Open_IO(int32_t kind, void* source, uint32_t size) {
  ZirkIoStream* s = newStream(kind);
  if (!s) return nullptr;

  switch (kind) {
    case ZIRK_IO_FILE_PATH: {
      const char* path = static_cast<const char*>(source);
      s->fileHandle = path ? DORVAZIRK_OpenFile(path) : ZIRK_NO_FILE;
      if (s->fileHandle == ZIRK_NO_FILE) {
        zirkSetError(ZIRK_ERR_OPEN);
        release(s, false);
        return nullptr;
      }
      if (size != 0) {
        s->size = size;
      } else {
        const int64_t end = DORVAZIRK_SeekFile(s->fileHandle, 0, 2);
        // The size must fit 32 bits, and the seek back to 0 is needed because measuring left the
        // file at its end.
        if (end < 0 || end > UINT32_MAX || DORVAZIRK_SeekFile(s->fileHandle, 0, 0) < 0) {
          release(s, true);
          return nullptr;
        }
        s->size = static_cast<uint32_t>(end);
      }
      const size_t length = std::strlen(path) + 1;
      s->pathCopy = static_cast<char*>(DORVAZIRK_OsMalloc(length));
      if (!s->pathCopy) {
        zirkSetError(ZIRK_ERR_NO_MEMORY);
        release(s, true);
        return nullptr;
      }
      std::memcpy(s->pathCopy, path, length);
      s->source = s->pathCopy;  // the caller's characters need not outlive the call
      s->position = 0;
      return s;
    }
    case ZIRK_IO_STDIO: {
      if (!source) {
        zirkSetError(ZIRK_ERR_OPEN);
        release(s, false);
        return nullptr;
      }
      // A FILE pointer cast this way has the same form as a handle from DORVAZIRK_OpenFile, so the
      // OS layer's calls accept it.
      s->fileHandle = static_cast<ZirkFileHandle>(reinterpret_cast<intptr_t>(source));
      // Moving by 0 from the current place just reports the position; a stream that can't seek
      // fails here.
      const int64_t at = DORVAZIRK_SeekFile(s->fileHandle, 0, 1);
      if (at < 0 || at > UINT32_MAX) {
        release(s, false);
        return nullptr;
      }
      s->startPosition = static_cast<uint32_t>(at);
      if (size != 0) {
        s->size = size;  // reading goes on from where the caller's stream stands
      } else if (DORVAZIRK_SeekFile(s->fileHandle, 0, 0) < 0) {
        release(s, false);
        return nullptr;
      }
      s->position = 0;
      return s;
    }
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
      if (size == 0) {
        zirkSetError(ZIRK_ERR_EMPTY_MEMORY);
        release(s, false);
        return nullptr;
      }
      // Memory is kept by pointer, not copied, so it must stay valid for as long as the stream is
      // read.
      s->source = source;
      s->size = size;
      return s;
    default:
      zirkSetError(ZIRK_ERR_STREAM_KIND);
      release(s, false);
      return nullptr;
  }
}

// A null read callback makes reads deliver 0 bytes. The size given here serves seeks from the end,
// which need it to work out the distance to skip.
DZ_EXPORT ZirkIoStream* DORVAZIRK_Open_Stream(void* user, ZirkReadFunc read, ZirkSkipFunc skip,
                                              ZirkRewindFunc rewind, uint32_t size) {
  ZirkIoStream* s = newStream(ZIRK_IO_CALLBACKS);
  if (!s) return nullptr;
  s->source = user;
  s->size = size;
  s->readFn = read;
  s->skipFn = skip;
  s->rewindFn = rewind;
  return s;
}

// Returns the bytes delivered, fewer than count at the end of the data, and moves position by that
// much. A kind it doesn't know gives UINT32_MAX.
DZ_EXPORT uint32_t DORVAZIRK_Read_IO(ZirkIoStream* s, void* buffer, uint32_t count) {
  if (isFile(s)) {
    const uint32_t n = DORVAZIRK_ReadFile(s->fileHandle, buffer, count);
    s->position += n;
    return n;
  }
  if (isMemory(s)) {
    const uint32_t n = memoryAvailable(s, count);
    if (n) std::memcpy(buffer, static_cast<const uint8_t*>(s->source) + s->position, n);
    s->position += n;
    return n;
  }
  if (s->kind == ZIRK_IO_CALLBACKS) {
    uint32_t n = s->readFn ? s->readFn(s->source, buffer, count) : 0;
    // An error such as -1 arrives as 4294967295, exceeds count and is turned into 0, so position
    // isn't moved by it.
    if (n > count) n = 0;  // a callback's error code, never a count beyond the buffer
    s->position += n;
    return n;
  }
  return static_cast<uint32_t>(-1);
}

// Memory streams repoint *buffer into their own data without copying, so the caller must not free
// that pointer. For other kinds *buffer must already have room for count bytes. At the end of
// memory it returns 0 and leaves *buffer unchanged.
DZ_EXPORT uint32_t DORVAZIRK_Read_IO2(ZirkIoStream* s, uint8_t** buffer, uint32_t count) {
  if (isMemory(s)) {
    const uint32_t n = memoryAvailable(s, count);
    if (n == 0) return 0;
    *buffer = static_cast<uint8_t*>(s->source) + s->position;
    s->position += n;
    return n;
  }
  return DORVAZIRK_Read_IO(s, *buffer, count);
}

DZ_EXPORT int32_t DORVAZIRK_Seek_IO(ZirkIoStream* s, int32_t offset, int32_t whence) {
  if (isFile(s)) return seekFile(s, offset, whence);
  if (isMemory(s)) return seekMemory(s, offset, whence);
  if (s->kind == ZIRK_IO_CALLBACKS) return seekCallbacks(s, offset, whence);
  return -1;
}

// Returns 1 once the stream is freed, and 0 for null or an unknown kind, which frees nothing. A
// caller's stdio stream stays open.
DZ_EXPORT int32_t DORVAZIRK_Close_IO(ZirkIoStream* s) {
  if (!s) return 0;
  switch (s->kind) {
    case ZIRK_IO_FILE_PATH:
      release(s, true);
      return 1;
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_STDIO:
    case ZIRK_IO_CALLBACKS:
    case ZIRK_IO_OWNED_MEMORY:
      DORVAZIRK_OsFree(s);
      return 1;
    default:
      return 0;
  }
}
