// Shared pieces of the fuzz targets: decoder contexts over every kind of input stream, built
// from the fuzzer's bytes, and a reader of option bytes.
#pragma once

#include <stdio.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"

namespace dzfuzz {

// Takes small values off the front of the input; the rest is the file.
class Options {
 public:
  Options(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() {
    if (size_ == 0) return 0;
    --size_;
    return *data_++;
  }
  uint32_t u16() { return byte() | static_cast<uint32_t>(byte()) << 8; }
  const uint8_t* rest() const { return data_; }
  size_t restSize() const { return size_; }

 private:
  const uint8_t* data_;
  size_t size_;
};

enum class Kind { kMemory, kCallbacks, kStdio, kStdioSized, kCount };

inline const Kind kAllKinds[] = {Kind::kMemory, Kind::kCallbacks, Kind::kStdio, Kind::kStdioSized};

// Serves the bytes in reads of 1, 2, ... maxChunk bytes in turn: short reads on every refill.
struct Callbacks {
  const uint8_t* bytes;
  size_t size;
  size_t position = 0;
  uint32_t maxChunk = 1;
  uint32_t reads = 0;

  static uint32_t read(void* user, void* buffer, uint32_t count) {
    auto* s = static_cast<Callbacks*>(user);
    const uint32_t chunk = 1 + s->reads++ % s->maxChunk;
    const size_t n = std::min<size_t>({count, chunk, s->size - s->position});
    if (n) std::memcpy(buffer, s->bytes + s->position, n);
    s->position += n;
    return static_cast<uint32_t>(n);
  }
  static int32_t skip(void* user, int32_t, int32_t count) {
    auto* s = static_cast<Callbacks*>(user);
    const int64_t target = static_cast<int64_t>(s->position) + count;
    s->position = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(s->size)));
    return count;
  }
  static int32_t rewind(void* user, int32_t, int32_t) {
    static_cast<Callbacks*>(user)->position = 0;
    return 0;
  }
};

// A context over a private copy of the bytes through the
// chosen kind of stream; get() is null when the kind cannot be had for these bytes.
class Input {
 public:
  Input(Kind kind, const uint8_t* data, size_t size, int32_t format, uint32_t options, uint32_t maxChunk = 7)
      : copy_(static_cast<uint8_t*>(std::malloc(size ? size : 1))) {
    if (size) std::memcpy(copy_, data, size);
    const auto n = static_cast<uint32_t>(size);
    switch (kind) {
      case Kind::kMemory:
        context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, copy_, n, format, options);
        break;
      case Kind::kCallbacks:
        callbacks_ = Callbacks{copy_, size};
        callbacks_.maxChunk = maxChunk ? maxChunk : 1;
        context_ = DORVAZIRK_CreateDecInfoWithStream(&callbacks_, n, Callbacks::read, Callbacks::skip,
                                                     Callbacks::rewind, format, options);
        break;
      case Kind::kStdio:
      case Kind::kStdioSized:
        if (!size) break;
        file_ = fmemopen(copy_, size, "rb");
        if (file_) context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_STDIO, file_, kind == Kind::kStdio ? 0 : n, format, options);
        break;
      case Kind::kCount: break;
    }
  }
  ~Input() {
    if (context_) DORVAZIRK_DestroyDecInfo(context_);
    if (file_) fclose(file_);
    std::free(copy_);
  }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ZirkDecInfo* get() const { return context_; }

 private:
  uint8_t* copy_;  // exactly the input's bytes, so that a read past them is caught
  Callbacks callbacks_{nullptr, 0};
  FILE* file_ = nullptr;
  ZirkDecInfo* context_ = nullptr;
};

// A cursor as the parsers build one: at the stream's start, nothing loaded.
struct Cursor {
  explicit Cursor(ZirkIoStream* stream) {
    DORVAZIRK_Seek_IO(stream, 0, SEEK_SET);
    c.stream = stream;
    c.size = stream->size;
    c.window = ZIRKJ_AllocateStreamBuffer(stream);
    c.ownedWindow = stream->kind == ZIRK_IO_MEMORY || stream->kind == ZIRK_IO_OWNED_MEMORY ? nullptr : c.window;
  }
  ~Cursor() { ZIRKJ_ReleaseStreamBuffer(c.stream, c.ownedWindow); }
  ZirkStreamCursor c{};
};

}  // namespace dzfuzz
