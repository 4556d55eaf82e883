// Decoder contexts over every kind of input a caller can hand over: a path, memory, an open
// FILE*, and read/skip/rewind callbacks that deliver at most a few bytes per read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirk_context.h"

namespace dztest {

// kStdio hands over the FILE* with size 0 (unknown), kStdioSized with the file's size.
enum class StreamKind { kPath, kMemory, kStdio, kStdioSized, kCallbacks };

inline const char* streamKindName(StreamKind kind) {
  switch (kind) {
    case StreamKind::kPath: return "path";
    case StreamKind::kMemory: return "memory";
    case StreamKind::kStdio: return "FILE*";
    case StreamKind::kStdioSized: return "FILE* with size";
    case StreamKind::kCallbacks: return "callbacks";
  }
  return "?";
}

inline constexpr StreamKind kAllStreamKinds[] = {StreamKind::kPath, StreamKind::kMemory, StreamKind::kStdio,
                                                 StreamKind::kStdioSized, StreamKind::kCallbacks};

// Bytes served through callbacks; reads deliver 1, 2, ... maxChunk bytes in turn.
struct CallbackSource {
  std::vector<uint8_t> bytes;
  size_t position = 0;
  uint32_t maxChunk = 7;
  uint32_t reads = 0;
};

// Owns a context and whatever its input needs (the bytes, the FILE*, the callback state).
class ContextOver {
 public:
  // The file at path through the given kind; outputFormat and options as for the create calls.
  ContextOver(StreamKind kind, const std::string& path, int32_t outputFormat = 7, uint32_t options = 0);
  ~ContextOver();
  ContextOver(const ContextOver&) = delete;
  ContextOver& operator=(const ContextOver&) = delete;

  ZirkDecInfo* get() const { return context_; }
  ZirkDecInfo* release();  // the caller destroys the context; the input stays alive here

 private:
  std::vector<uint8_t> bytes_;
  FILE* file_ = nullptr;
  std::unique_ptr<CallbackSource> callbacks_;
  ZirkDecInfo* context_ = nullptr;
};

// One DORVAZIRK_DecodeJPEG of the bytes over each stream kind (kAllStreamKinds order) into an
// exactly sized guarded buffer; callbacks read 1 to 7 bytes. `prepare` adjusts each context first.
struct KindResult {
  int ok;
  int32_t error;
  std::vector<uint8_t> pixels;
};
std::vector<KindResult> decodeThroughEveryKind(const std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height,
                                               int32_t format = ZIRK_FMT_GRAY, uint32_t options = 1,
                                               void (*prepare)(ZirkDecInfo*) = nullptr);

// Every kind gave the first kind's result: the same return, pixels where it succeeded, and the
// same last error unless told otherwise (a failed thumbnail leaves its cause behind a main image
// decoded in its place, and a FILE* of unknown size never tries the thumbnail).
void expectOneResult(const std::vector<KindResult>& results, bool sameError = true);

// The callbacks that serve a CallbackSource.
uint32_t callbackRead(void* user, void* buffer, uint32_t count);
int32_t callbackSkip(void* user, int32_t zero, int32_t count);
int32_t callbackRewind(void* user, int32_t zero, int32_t zero2);

}  // namespace dztest
