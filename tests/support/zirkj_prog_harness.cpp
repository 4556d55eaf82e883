/*
 * Decodes a progressive JPEG scan by scan, one MCU at a time, into coefficient blocks of the whole
 * image. start comes first, as it lays out the frame and sets up the first scan; nextScan then
 * moves forward by the scan ends recorded in places_, so a scan can be passed over without
 * decoding it. decodeFrom walks the MCUs and decodeMcu finds the blocks, sets the position and
 * calls the decoder. scan_ and tableBase_ advance together, which gives every scan its own
 * snapshot table numbers.
 */
#include "support/zirkj_prog_harness.h"

#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_setup.h"

namespace dztest {

// A nonzero Ah means refinement and Ss 0 means DC, so Ss 1 with Ah 2 picks the AC refinement
// decoder. The answer fits just the scan now set up and has to be asked for again after nextScan.
ZirkjMcuDecodeFunc progressiveDecoder(const ZirkjJpegInfo* info, ProgDecoders which) {
  const bool refine = info->scanAh != 0, dc = info->scanSs == 0;
  switch (which) {
    case ProgDecoders::Plain:
      return refine ? (dc ? ZIRKJ_ProgDecodeMcuRefine_DC : ZIRKJ_ProgDecodeMcuRefine_AC)
                    : (dc ? ZIRKJ_ProgDecodeMcu_DC : ZIRKJ_ProgDecodeMcu_AC);
    case ProgDecoders::Scan:
      return refine ? (dc ? ZIRKJ_ProgDecodeMcuRefine_DCScan : ZIRKJ_ProgDecodeMcuRefine_ACScan)
                    : (dc ? ZIRKJ_ProgDecodeMcu_DCScan : ZIRKJ_ProgDecodeMcu_ACScan);
    case ProgDecoders::Region:
      return refine ? (dc ? ZIRKJ_ProgDecodeMcuRefine_DCRegion : ZIRKJ_ProgDecodeMcuRefine_ACRegion)
                    : (dc ? ZIRKJ_ProgDecodeMcu_DCRegion : ZIRKJ_ProgDecodeMcu_ACRegion);
    case ProgDecoders::Combined:
      return refine ? ZIRKJ_ProgDecodeMcuRefine : ZIRKJ_ProgDecodeMcu;
  }
  return nullptr;
}

ProgressiveRun::ProgressiveRun(const std::vector<uint8_t>& jpeg, StreamKind kind)
    : decoder_(jpeg, kind), places_(scanPlaces(jpeg)) {}

// The vector copy serves scanPlaces alone; decoder_ takes the caller's pointer, so the bytes must
// outlive the run.
ProgressiveRun::ProgressiveRun(const uint8_t* data, size_t size)
    : decoder_(data, size), places_(scanPlaces(std::vector<uint8_t>(data, data + size))) {}

// This body runs before decoder_ is destroyed, so the release finds null entries instead of tables
// that belong to the other run.
ProgressiveRun::~ProgressiveRun() {
  if (borrowed_ && info())
    for (auto& table : info()->scanEntropyIndex) table = nullptr;
}

bool ProgressiveRun::start() {
  if (places_.empty() || !decoder_.parse()) return false;
  ZirkjJpegInfo* s = info();
  // The sampling maxima are divisors below, by way of the MCU size, so 0 is refused here.
  if (s->markerFlags->sofKind != ZIRKJ_SOF_PROGRESSIVE || s->maxHSamp == 0 || s->maxVSamp == 0) return false;
  // The frame's geometry as the decompression start lays it out.
  s->mcuWidthPx = static_cast<uint8_t>(8 * s->maxHSamp);
  s->mcuHeightPx = static_cast<uint8_t>(8 * s->maxVSamp);
  for (int ci = 0; ci < s->numComponents; ++ci) {
    ZirkjComponentInfo& comp = s->compInfo[ci];
    // Rounded up to whole blocks: width 101 with hSamp 1 of 2 gives (101 + 15) / 16 = 7.
    comp.widthInBlocks = (s->imageWidth * comp.hSamp + s->mcuWidthPx - 1) / s->mcuWidthPx;
    comp.heightInBlocks = (s->imageHeight * comp.vSamp + s->mcuHeightPx - 1) / s->mcuHeightPx;
  }
  s->imcuRows = (s->imageHeight + s->mcuHeightPx - 1) / s->mcuHeightPx;
  if (!setUp()) return false;
  // The snapshot step of the decoder initialisation, from the first scan.
  const uint32_t r = s->restartInterval;
  // Beyond 16 the step is the largest power of two up to 16 that divides the restart interval: 24
  // gives 8, 20 gives 4, 17 gives 1. No interval, or one of exactly a row, gives 16.
  s->snapshotStep = r == 0 || r == s->mcusPerRow ? 16 : r <= 16 ? r : static_cast<uint32_t>(GCD(static_cast<int32_t>(r), 16));
  return true;
}

bool ProgressiveRun::setUp() {
  ZirkjJpegInfo* s = info();
  if (ZIRKJ_SetupScan(s) != ZIRKJ_OK) return false;
  // Every scan counts its restart markers from 0.
  s->markerFlags->nextRestartNum = 0;
  return true;
}

uint32_t ProgressiveRun::rowsPerImcu() const {
  const ZirkjJpegInfo* s = const_cast<ProgressiveRun*>(this)->info();
  // Never 0, because tableNumbers divides by it.
  return s->scanCompCount == 1 && s->scanComps[0] && s->scanComps[0]->vSamp ? s->scanComps[0]->vSamp : 1;
}

// Each MCU row within an iMCU row has its own table. With tableBase_ 3 and two rows per iMCU row,
// row 5 gives iMCU row 2 and table 4.
void ProgressiveRun::tableNumbers(uint32_t row, uint32_t* imcuRow, uint32_t* table) const {
  const uint32_t v = rowsPerImcu();
  *imcuRow = row / v;
  *table = tableBase_ + row % v;
}

bool ProgressiveRun::nextScan() {
  if (scan_ + 1 >= places_.size()) return false;
  ZirkjJpegInfo* s = info();
  // Has to come before the new scan's set-up, since rowsPerImcu reads the scan that is current and
  // this must skip the tables of the one just left.
  tableBase_ += rowsPerImcu();
  const size_t end = places_[scan_].end;
  ++scan_;
  if (DORVAZIRK_Seek_IO(s->stream, static_cast<int32_t>(end), 0) < 0) return false;
  ZirkStreamCursor* c = s->cursor;
  // Drops the bytes buffered before the seek, so that reading resumes at the end of the old scan's
  // data; loaded restarts from that same offset.
  c->index = 0;
  c->available = 0;
  c->loaded = static_cast<uint32_t>(end);
  s->unreadMarker = 0;
  int32_t status;
  // 0xDA is the start-of-scan marker; stopping at any other, such as the end of the image, counts
  // as failure.
  if (ZIRKJ_ParseNextMarker(s, &status) != 0xDA || status != ZIRKJ_OK) return false;
  return setUp();
}

// Moves forward only: an n before the current scan returns false and changes nothing.
bool ProgressiveRun::advanceTo(size_t n) {
  while (scan_ < n)
    if (!nextScan()) return false;
  return scan_ == n;
}

ZirkjEntropySnapshot* ProgressiveRun::entry(uint32_t row, uint32_t col) {
  ZirkjJpegInfo* s = info();
  uint32_t imcuRow, table;
  tableNumbers(row, &imcuRow, &table);
  // The zero test on snapshotStep stands before the remainder that divides by it.
  if (table >= ZIRKJ_MAX_SCANS || !s->scanEntropyIndex[table] || s->snapshotStep == 0 || col % s->snapshotStep) return nullptr;
  // A row has mcusPerRow / step + 1 entries, rounded down: 40 MCUs at step 16 give 3, for columns
  // 0, 16 and 32.
  if (imcuRow >= s->imcuRows || col / s->snapshotStep >= (s->mcusPerRow + s->snapshotStep) / s->snapshotStep) return nullptr;
  return &s->scanEntropyIndex[table][imcuRow][col / s->snapshotStep];
}

// Copies the table pointers, not the entries, so from must stay alive while this run uses them.
void ProgressiveRun::borrowIndex(const ProgressiveRun& from) {
  const ZirkjJpegInfo* kept = const_cast<ProgressiveRun&>(from).info();
  for (int t = 0; t < ZIRKJ_MAX_SCANS; ++t) info()->scanEntropyIndex[t] = kept->scanEntropyIndex[t];
  borrowed_ = true;
}

// Fills pointers with the blocks of one MCU inside out and returns their number. In a
// single-component scan an MCU is one block, so row and col are block coordinates.
uint32_t ProgressiveRun::mcuBlocks(uint32_t row, uint32_t col, JpegCoefficients* out, ZirkjCoefBlock** pointers) {
  ZirkjJpegInfo* s = info();
  const auto at = [&](const ZirkjComponentInfo* comp, uint32_t by, uint32_t bx) {
    ComponentCoefficients& dst = out->components[comp->index];
    return reinterpret_cast<ZirkjCoefBlock*>(dst.block(static_cast<int>(by), static_cast<int>(bx)));
  };
  if (s->scanCompCount == 1) {
    pointers[0] = at(&s->compInfo[s->singleScanComp], row, col);
    return 1;
  }
  uint32_t b = 0;
  for (uint32_t i = 0; i < s->scanCompCount; ++i) {
    const ZirkjComponentInfo* comp = s->scanComps[i];
    for (uint32_t y = 0; y < comp->vSamp; ++y)
      for (uint32_t x = 0; x < comp->hSamp && b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++x, ++b) {
        const uint32_t by = row * comp->vSamp + y, bx = col * comp->hSamp + x;
        // A block past the component's edge is null but still counted, which keeps later blocks at
        // their index: with hSamp 2 and 7 blocks across, column 3 has block 6 and a null.
        pointers[b] = bx < comp->widthInBlocks && by < comp->heightInBlocks ? at(comp, by, bx) : nullptr;
      }
  }
  return b;
}

void ProgressiveRun::copyMcusFrom(const JpegCoefficients& from, JpegCoefficients* to, uint32_t row, uint32_t col) {
  // mcuBlocks needs a writable object, so it works on a copy and from stays untouched.
  JpegCoefficients source = from;
  const ZirkjJpegInfo* s = info();
  for (uint32_t m = row; m < s->mcuRows; ++m)
    for (uint32_t c = m == row ? col : 0; c < s->mcusPerRow; ++c) {
      ZirkjCoefBlock* src[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
      ZirkjCoefBlock* dst[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
      const uint32_t n = mcuBlocks(m, c, &source, src);
      mcuBlocks(m, c, to, dst);
      // Whether a block is null depends on the scan's geometry alone, so src and dst are null at
      // the same indexes and one test covers both.
      for (uint32_t b = 0; b < n; ++b)
        if (src[b]) std::memcpy(*dst[b], *src[b], sizeof(ZirkjCoefBlock));
    }
}

// mcuRow takes the iMCU row, not the scan's MCU row; the table number carries the difference.
void ProgressiveRun::position(uint32_t row, uint32_t col) {
  ZirkjJpegInfo* s = info();
  uint32_t imcuRow, table;
  tableNumbers(row, &imcuRow, &table);
  s->mcuRow = imcuRow;
  s->mcuCol = col;
  s->currentScan = table;
}

int32_t ProgressiveRun::decodeMcu(ZirkjMcuDecodeFunc decode, uint32_t row, uint32_t col, JpegCoefficients* out) {
  ZirkjJpegInfo* s = info();
  ZirkjCoefBlock* pointers[ZIRKJ_MAX_BLOCKS_IN_MCU] = {};
  const uint32_t n = mcuBlocks(row, col, out, pointers);
  // Each index has its own spare, so blocks of one MCU never share memory. Spares are not cleared
  // between MCUs.
  for (uint32_t b = 0; b < n; ++b)
    if (!pointers[b]) pointers[b] = &spare_[b];
  position(row, col);
  const int32_t ok = decode(s, pointers);
  // Marked after the decoder succeeds, so a failed MCU leaves its entry's flag as it was.
  if (ok && marking_)
    if (ZirkjEntropySnapshot* e = entry(row, col)) e->flags |= ZIRKJ_SNAP_COMPLETE;
  return ok;
}

// col applies to the starting row alone; later rows begin at column 0. A null first means rest
// decodes the starting MCU too.
bool ProgressiveRun::decodeFrom(ZirkjMcuDecodeFunc first, ZirkjMcuDecodeFunc rest, uint32_t row, uint32_t col,
                                JpegCoefficients* out) {
  const ZirkjJpegInfo* s = info();
  for (uint32_t m = row; m < s->mcuRows; ++m)
    for (uint32_t c = m == row ? col : 0; c < s->mcusPerRow; ++c)
      if (!decodeMcu(m == row && c == col && first ? first : rest, m, c, out)) return false;
  return true;
}

bool ProgressiveRun::decodeScan(ProgDecoders which, JpegCoefficients* out) {
  ZirkjMcuDecodeFunc decode = progressiveDecoder(info(), which);
  return decodeFrom(nullptr, decode, 0, 0, out);
}

// Begins at the current scan, not at scan 0. All scans build on the same out, as refinement scans
// need the coefficients of those before them.
bool ProgressiveRun::decodeAll(ProgDecoders which, JpegCoefficients* out, std::vector<JpegCoefficients>* after) {
  for (;;) {
    if (!decodeScan(which, out)) return false;
    if (after) after->push_back(*out);
    if (scan_ + 1 >= places_.size()) return true;
    if (!nextScan()) return false;
  }
}

}  // namespace dztest
