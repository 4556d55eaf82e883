/*
 * Decodes one JPEG through each stream kind and checks that the outcomes agree.
 * decodeThroughEveryKind writes the bytes to a temporary file, builds a fresh ContextOver per kind
 * and records return value, last error and pixels; expectOneResult then holds each entry against
 * the first. ContextOver keeps the input alive for as long as its context may read it, and the
 * three callbacks share one position in CallbackSource.
 */
#include "support/stream_kinds.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "dorvazirkj_decode.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"

namespace dztest {

uint32_t callbackRead(void* user, void* buffer, uint32_t count) {
  auto* s = static_cast<CallbackSource*>(user);
  // The inner min keeps the unsigned subtraction from wrapping if position lies past the end.
  const size_t left = s->bytes.size() - std::min(s->position, s->bytes.size());
  // With maxChunk 7 the reads offer 1 to 7 bytes and then start at 1 again; maxChunk must not be
  // zero.
  const uint32_t chunk = 1 + s->reads++ % s->maxChunk;
  const size_t n = std::min<size_t>({count, chunk, left});
  std::copy_n(s->bytes.data() + s->position, n, static_cast<uint8_t*>(buffer));
  s->position += n;
  return static_cast<uint32_t>(n);
}

int32_t callbackSkip(void* user, int32_t, int32_t count) {
  auto* s = static_cast<CallbackSource*>(user);
  // Signed 64-bit arithmetic lets a negative count move back: position 10 with count -20 clamps to
  // 0.
  const int64_t target = static_cast<int64_t>(s->position) + count;
  s->position = static_cast<size_t>(std::clamp<int64_t>(target, 0, static_cast<int64_t>(s->bytes.size())));
  return count;
}

int32_t callbackRewind(void* user, int32_t, int32_t) {
  // The read counter is left alone, so chunk sizes continue their cycle after a rewind.
  static_cast<CallbackSource*>(user)->position = 0;
  return 0;
}

ContextOver::ContextOver(StreamKind kind, const std::string& path, int32_t outputFormat, uint32_t options) {
  switch (kind) {
    case StreamKind::kPath:
      context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, outputFormat,
                                         options);
      break;
    case StreamKind::kMemory:
      bytes_ = readFile(path);
      context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes_.data(), static_cast<uint32_t>(bytes_.size()),
                                         outputFormat, options);
      break;
    case StreamKind::kStdio:
    case StreamKind::kStdioSized: {
      const uint32_t size = kind == StreamKind::kStdio ? 0 : static_cast<uint32_t>(readFile(path).size());
      file_ = fopen(path.c_str(), "rb");
      context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_STDIO, file_, size, outputFormat, options);
      break;
    }
    case StreamKind::kCallbacks:
      callbacks_ = std::make_unique<CallbackSource>();
      callbacks_->bytes = readFile(path);
      context_ = DORVAZIRK_CreateDecInfoWithStream(callbacks_.get(), static_cast<uint32_t>(callbacks_->bytes.size()),
                                                   callbackRead, callbackSkip, callbackRewind, outputFormat,
                                                   options);
      break;
  }
}

ZirkDecInfo* ContextOver::release() {
  ZirkDecInfo* context = context_;
  context_ = nullptr;
  return context;
}

ContextOver::~ContextOver() {
  // The context goes first, while the FILE* is still open and the byte and callback members still
  // exist.
  if (context_) DORVAZIRK_DestroyDecInfo(context_);
  if (file_) fclose(file_);
}

std::vector<KindResult> decodeThroughEveryKind(const std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height,
                                               int32_t format, uint32_t options, void (*prepare)(ZirkDecInfo*)) {
  const std::string path = tempPath("every_kind.jpg");
  writeFile(path, jpeg);
  std::vector<KindResult> results;
  for (StreamKind kind : kAllStreamKinds) {
    ContextOver context(kind, path, format, options);
    // The empty list makes the size check in expectOneResult fail.
    if (!context.get()) return {};
    if (prepare) prepare(context.get());
    GuardedBuffer out(static_cast<size_t>(outputBytes(static_cast<uint32_t>(format), width, height)));
    const int ok = DORVAZIRK_DecodeJPEG(context.get(), out.data(), width, height);
    // The last error is global, so it is taken before the next kind can change it.
    results.push_back({ok, gDORVAZIRK_Error.load(), std::vector<uint8_t>(out.data(), out.data() + out.size())});
  }
  return results;
}

void expectOneResult(const std::vector<KindResult>& results, bool sameError) {
  // A failed ASSERT returns from this function, so results[0] is not read from an empty list.
  ASSERT_EQ(results.size(), std::size(kAllStreamKinds));
  for (size_t k = 1; k < results.size(); ++k) {
    SCOPED_TRACE(streamKindName(kAllStreamKinds[k]));
    EXPECT_EQ(results[k].ok, results[0].ok);
    if (sameError) {
      EXPECT_EQ(results[k].error, results[0].error);
    }
    if (results[0].ok) {
      EXPECT_EQ(results[k].pixels, results[0].pixels);
    }
  }
}

}  // namespace dztest
