// Drives the library's JPEG header parser and baseline entropy decoder over a whole image, the
// way the decoder's scan set-up and row drivers do, for comparison with libjpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"
#include "support/oracle_jpeg_coef.h"

struct ZirkStreamCursor;

namespace dztest {

// ShortCallbacks reads deliver at most 1000 bytes, TinyCallbacks at most 7: windows then end inside
// nearly every MCU.
enum class StreamKind { Memory, File, Callbacks, ShortCallbacks, TinyCallbacks };

class ZirkjDecoder {
 public:
  explicit ZirkjDecoder(std::vector<uint8_t> jpeg, StreamKind kind = StreamKind::Memory, uint32_t options = 0);
  // A memory stream straight over the caller's bytes (e.g. a guarded buffer), not a copy.
  ZirkjDecoder(const uint8_t* data, size_t size);
  ~ZirkjDecoder();
  ZirkjDecoder(const ZirkjDecoder&) = delete;
  ZirkjDecoder& operator=(const ZirkjDecoder&) = delete;

  // ZIRKJ_PreInitialize over the stream; false when it returned null.
  bool parse();
  // The scan set-up of a sequential frame: geometry, entropy state, derived tables, MCU layout.
  bool setupScan();
  // The whole set-up of a decode of a width x height image, as the decode entry and the indexing
  // pass make it (controllers, upsampler, first scan), into output (none by default) at the
  // requested size (0: the image's); false when it failed.
  bool initialize(uint32_t width, uint32_t height, uint8_t* output = nullptr, uint32_t requestedWidth = 0,
                  uint32_t requestedHeight = 0);
  // Every MCU of the scan through ZIRKJ_DecodeMcu, or ZIRKJ_SkipMcu where skip(row, col) says so
  // (those blocks stay zero). False when a decoder returned 0.
  template <typename Skip>
  bool decodeAll(JpegCoefficients* out, Skip skip);
  bool decodeAll(JpegCoefficients* out) {
    return decodeAll(out, [](uint32_t, uint32_t) { return false; });
  }
  // Attaches a snapshot index of every MCU row, one entry every step MCUs.
  void attachIndex(uint32_t step);
  // Puts the reader back where the snapshot of (row, col) says; memory streams only.
  bool restoreSnapshot(uint32_t row, uint32_t col);
  // Decodes one MCU into blocks placed as in decodeAll.
  bool decodeOne(uint32_t row, uint32_t col, JpegCoefficients* out) { return decodeOneWith(ZIRKJ_DecodeMcu, row, col, out); }
  // The same through another MCU decoder (a reduced-scale or region form).
  bool decodeOneWith(ZirkjMcuDecodeFunc decode, uint32_t row, uint32_t col, JpegCoefficients* out);

  ZirkjJpegInfo* info() { return info_; }
  ZirkDecInfo* context() { return context_; }
  ZirkStreamCursor* cursor() { return cursor_; }
  // An empty result shaped like the image, ready for decodeAll.
  JpegCoefficients emptyResult() const;

 private:
  struct CallbackSource;
  void openCursor(uint32_t size, uint32_t options);
  bool placeMcu(uint32_t row, uint32_t col, JpegCoefficients* out);

  std::vector<uint8_t> bytes_;
  StreamKind kind_;
  std::string path_;
  std::unique_ptr<CallbackSource> callbacks_;
  ZirkIoStream* stream_ = nullptr;
  ZirkDecInfo* context_ = nullptr;
  ZirkStreamCursor* cursor_ = nullptr;
  uint8_t* window_ = nullptr;
  ZirkjJpegInfo* info_ = nullptr;
  alignas(16) ZirkjCoefBlock blocks_[ZIRKJ_MAX_BLOCKS_IN_MCU];
};

template <typename Skip>
bool ZirkjDecoder::decodeAll(JpegCoefficients* out, Skip skip) {
  *out = emptyResult();
  for (uint32_t row = 0; row < info_->mcuRows; ++row)
    for (uint32_t col = 0; col < info_->mcusPerRow; ++col) {
      if (skip(row, col)) {
        info_->mcuRow = row;
        info_->mcuCol = col;
        if (!ZIRKJ_SkipMcu(info_)) return false;
      } else if (!decodeOne(row, col, out)) {
        return false;
      }
    }
  return true;
}

}  // namespace dztest
