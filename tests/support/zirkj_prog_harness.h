// Drives the library's progressive MCU decoders over the scans of a progressive JPEG the way the
// scan set-up and the progressive drivers do, into the coefficients of the whole image, for
// comparison with libjpeg's.
#pragma once

#include <cstdint>
#include <vector>

#include "dorvazirkj_entropy.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {

// The decoders of a scan: the drivers' four by the scan's Ah and Ss, in the plain, Scan or Region
// form, or the two combined decoders (first and refinement) that take any band.
enum class ProgDecoders { Plain, Scan, Region, Combined };

// The decoder the drivers choose for the scan the state is set up for.
ZirkjMcuDecodeFunc progressiveDecoder(const ZirkjJpegInfo* info, ProgDecoders which);

class ProgressiveRun {
 public:
  explicit ProgressiveRun(const std::vector<uint8_t>& jpeg, StreamKind kind = StreamKind::Memory);
  // A memory stream straight over the caller's bytes (e.g. a guarded buffer).
  ProgressiveRun(const uint8_t* data, size_t size);
  ~ProgressiveRun();
  ProgressiveRun(const ProgressiveRun&) = delete;
  ProgressiveRun& operator=(const ProgressiveRun&) = delete;

  // The header, the frame's geometry and the first scan's set-up; false when a step fails or the
  // frame is not progressive.
  bool start();
  // The markers after the current scan's data up to the next scan header, and that scan's
  // set-up. False after the last scan or when parsing or set-up fails.
  bool nextScan();
  // The markers and set-ups up to scan n (counted from 0), without decoding.
  bool advanceTo(size_t n);

  size_t scanCount() const { return places_.size(); }
  size_t scan() const { return scan_; }

  // One MCU of the current scan, row and column counted in the scan's MCUs, with the drivers'
  // snapshot row (`mcuRow`, the iMCU row) and table number (`currentScan`). The blocks are those
  // of the MCU in out; blocks of interleaved MCUs past the image go to a spare. When marking, a
  // decoded MCU at a snapshot column gets its entry marked complete, as the indexing pass does.
  int32_t decodeMcu(ZirkjMcuDecodeFunc decode, uint32_t row, uint32_t col, JpegCoefficients* out);
  // Every MCU of the current scan from (row, col) on, the first with first (when given), the rest
  // with rest. False at the first MCU a decoder failed.
  bool decodeFrom(ZirkjMcuDecodeFunc first, ZirkjMcuDecodeFunc rest, uint32_t row, uint32_t col,
                  JpegCoefficients* out);
  bool decodeScan(ProgDecoders which, JpegCoefficients* out);
  // Every scan in order into out; *after, when given, gets the coefficients after each scan. False
  // when a scan fails (decoding stops there).
  bool decodeAll(ProgDecoders which, JpegCoefficients* out, std::vector<JpegCoefficients>* after = nullptr);

  // Snapshot rows of the current scan per iMCU row: V for one component, else 1.
  uint32_t rowsPerImcu() const;
  // The entry of the current scan for (row, col) in the scan's MCUs; null when there is none.
  ZirkjEntropySnapshot* entry(uint32_t row, uint32_t col);
  // Uses the snapshot tables of another run over the same file, as a region state does (their
  // row counts unknown here); forgotten again before this run's state is released.
  void borrowIndex(const ProgressiveRun& from);
  void setMarking(bool marking) { marking_ = marking; }

  ZirkjJpegInfo* info() { return decoder_.info(); }
  ZirkjDecoder& decoder() { return decoder_; }
  JpegCoefficients emptyResult() const { return decoder_.emptyResult(); }

 private:
  bool setUp();
  void tableNumbers(uint32_t row, uint32_t* imcuRow, uint32_t* table) const;

  ZirkjDecoder decoder_;
  std::vector<ScanPlace> places_;
  size_t scan_ = 0;
  uint32_t tableBase_ = 0;  // the first snapshot table number of the current scan
  bool marking_ = false;
  bool borrowed_ = false;
  alignas(16) ZirkjCoefBlock spare_[ZIRKJ_MAX_BLOCKS_IN_MCU];
};

}  // namespace dztest
