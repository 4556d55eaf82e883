// The two-decoder scheme: one state runs ahead over the entropy data decoding only DC differences
// and records where its reader stands after every MCU; the other decodes and looks among those
// records for the point where its own reader meets them. The caller owns the record arrays and
// the search fields of both states (capacity, selector, count, search start and mode).
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// The run-ahead pass: one record per call into the selected array (never past dualCapacity; the
// count is published with release order, so a reader of another thread that loads it with
// acquire order sees the records below it). 1 while room is left, 0 when the array became full,
// was full already, or the input failed. The block array and the further arguments are not read.
DZ_EXPORT int32_t ZIRKJ_DecodeMcuDualDecodeDC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks, int32_t argument,
                                              uint32_t row);
// One MCU passed over without a restart step: 1, or 0 on failure.
DZ_EXPORT int32_t ZIRKJ_SkipMcuDual(ZirkjJpegInfo* info);
// The meeting-point search (at snapshot columns while dualScanMode is 1), then the MCU passed
// over as ZIRKJ_SkipMcuDual does.
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_skip_dual(ZirkjJpegInfo* info);
// The snapshot of snapshot columns, the search, then the MCU at 1/8: coefficient 0 of each block
// is its predictor. No restart step.
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1_dual(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
// Full size with the restart step but no interval jumping; 0 once the data has stopped at a
// marker.
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_1to1_dual(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);

// ---- Drivers and thread bodies of the scheme ------------------------------------------------------

// One iMCU row passed over with ZIRKJ_SkipMcuDual (nothing decoded into the sample rows): 100 or
// 101 as the row decoders; 101 when the row lies below the region; 102 when the data ends with
// 16 or more rows still wanted (the resume point is stored).
DZ_EXPORT int32_t ZIRKJ_SkipSingleiMcu(ZirkjJpegInfo* info);
// The full-scale and scaled row drivers, a whole iMCU row per call: the rows made are added to
// outputRowsDone. With skip the row is only passed over and the writers leave the output alone.
DZ_EXPORT int32_t ZIRKJ_ProcessMCU(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit,
                                   int32_t skip);
DZ_EXPORT int32_t ZIRKJ_ProcessDataMCU_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit,
                                              int32_t skip);

// The argument of the indexing thread bodies.
struct ZirkjScanThreadRecord {
  ZirkjJpegInfo* info;
  ZirkDecInfo* context;  // whose cancel word stops the pass (the state's own context when null)
  int32_t mode;          // the indexing mode: 0 snapshot index, 1 the run-ahead records
};

// The run-ahead pass on its own thread: row by row until the rows, the records or the data end,
// the cancel word is set, dualScanMode becomes 4, or the reader passes preScanStop; then
// dualScanMode is 3. Nothing is done for a state without records or an extra index. Returns 0.
DZ_EXPORT void* scan_jpeg(void* record);
// The indexing pass to the end (dualScanMode 0 while it runs). Returns 0.
DZ_EXPORT void* scan_jpeg_mid_point(void* record);

// The argument of dualdecode_jpeg: two decoders of one image, each with its own state and stream,
// share MCU rows through the claim words (one per output row position, claimCount of them: a
// position past them ends the decoder) under the parent's mutex, and hand their reader state over
// through the parent's hand-over block.
struct ZirkjDualDecodeParam {
  ZirkjJpegInfo* info;
  ZirkDecInfo* parent;   // its mutex, cancel word and hand-over block
  int32_t* rowClaims;    // 0 free, 1 claimed
  int32_t resize;        // the scaled whole-row driver rather than the full-size one
  uint32_t claimCount;
};

// The thread body of one of the two decoders: claims free rows and decodes them into its
// output; passes over rows the other decoder claimed, or jumps to where the other has published
// it stands when that lies ahead. Not for the YUV formats (only the first plane's position is
// handed over). Full-size passing over needs the skip tables (a child context, or option
// ZIRK_OPT_SKIP_TABLES). Returns 0.
DZ_EXPORT void* dualdecode_jpeg(void* param);
