/*
 * Builds the stream, cursor and context of a decode by hand and drives the library's JPEG
 * functions over them. An info comes from one of two routes: parse followed by setupScan, which
 * works out geometry and tables here, or initialize, which leaves the set-up to ZIRKJ_Initialize.
 * Decoding then fills blocks_ one MCU at a time, and placeMcu copies them into per-component
 * arrays. attachIndex and restoreSnapshot need the scan geometry, so they come after either route.
 */
#include "support/zirkj_harness.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_setup.h"
#include "support/fixtures.h"

namespace dztest {

struct ZirkjDecoder::CallbackSource {
  const std::vector<uint8_t>* data;
  size_t position = 0;
  uint32_t chunk;  // most bytes one read delivers

  static uint32_t read(void* user, void* buffer, uint32_t count) {
    auto* self = static_cast<CallbackSource*>(user);
    const size_t left = self->data->size() - self->position;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({count, left, self->chunk}));
    std::memcpy(buffer, self->data->data() + self->position, n);
    self->position += n;
    return n;
  }
  static int32_t skip(void* user, int32_t, int32_t count) {
    auto* self = static_cast<CallbackSource*>(user);
    // Position never passes the size here or in read, which keeps the subtraction in read from
    // wrapping.
    self->position = std::min(self->data->size(), self->position + static_cast<size_t>(count));
    return static_cast<int32_t>(self->position);
  }
  static int32_t rewind(void* user, int32_t, int32_t) {
    static_cast<CallbackSource*>(user)->position = 0;
    return 0;
  }
};

ZirkjDecoder::ZirkjDecoder(std::vector<uint8_t> jpeg, StreamKind kind, uint32_t options)
    : bytes_(std::move(jpeg)), kind_(kind) {
  // Taken from bytes_, because jpeg has already been moved from.
  const uint32_t size = static_cast<uint32_t>(bytes_.size());
  switch (kind) {
    case StreamKind::Memory:
      stream_ = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, bytes_.data(), size);
      break;
    case StreamKind::File: {
      // The counter gives each file-backed decoder its own name, so two alive at once do not
      // overwrite each other's input.
      static int serial = 0;
      path_ = tempPath("zirkj_" + std::to_string(++serial) + ".jpg");
      writeFile(path_, bytes_);
      stream_ = DORVAZIRK_Open_IO(ZIRK_IO_FILE_PATH, const_cast<char*>(path_.c_str()), 0);
      break;
    }
    case StreamKind::Callbacks:
    case StreamKind::ShortCallbacks:
    case StreamKind::TinyCallbacks:
      callbacks_ = std::make_unique<CallbackSource>();
      callbacks_->data = &bytes_;
      // UINT32_MAX sets no limit of its own, so a read is bounded by the request and the bytes
      // left.
      callbacks_->chunk = kind == StreamKind::ShortCallbacks ? 1000 : kind == StreamKind::TinyCallbacks ? 7 : UINT32_MAX;
      stream_ = DORVAZIRK_Open_Stream(callbacks_.get(), CallbackSource::read, CallbackSource::skip,
                                      CallbackSource::rewind, size);
      break;
  }
  openCursor(size, options);
}

ZirkjDecoder::ZirkjDecoder(const uint8_t* data, size_t size) : kind_(StreamKind::Memory) {
  stream_ = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, const_cast<uint8_t*>(data), static_cast<uint32_t>(size));
  openCursor(static_cast<uint32_t>(size), 0);
}

void ZirkjDecoder::openCursor(uint32_t size, uint32_t options) {
  context_ = new ZirkDecInfo();
  context_->stream = stream_;
  context_->outputFormat = ZIRK_FMT_RGBA;
  context_->options = options;
  cursor_ = new ZirkStreamCursor();
  cursor_->stream = stream_;
  cursor_->size = size;
  // A constructor has no return value, so a failed open leaves the window null, and parse and
  // initialize test for that.
  window_ = stream_ ? ZIRKJ_AllocateStreamBuffer(stream_) : nullptr;
  cursor_->window = window_;
  if (stream_ && stream_->kind != ZIRK_IO_MEMORY) cursor_->ownedWindow = window_;
}

ZirkjDecoder::~ZirkjDecoder() {
  if (info_) {
    ZIRKJ_DeleteDecoderInfo(info_);
    DORVAZIRK_OsFree(info_);
  }
  if (stream_) {
    // window_ is released rather than cursor_->window, which restoreSnapshot may have moved into
    // the middle of the source. This and the source pointer below need the stream, so closing it
    // comes last.
    ZIRKJ_ReleaseStreamBuffer(stream_, window_);
    if (stream_->kind == ZIRK_IO_OWNED_MEMORY) DORVAZIRK_OsFree(stream_->source);
    DORVAZIRK_Close_IO(stream_);
  }
  delete cursor_;
  delete context_;
  if (!path_.empty()) std::remove(path_.c_str());
}

bool ZirkjDecoder::parse() {
  if (!stream_ || !window_) return false;
  info_ = ZIRKJ_PreInitialize(context_, cursor_);
  return info_ != nullptr;
}

// Needs a successful parse, since it reads the sampling factors and scan components from info_.
bool ZirkjDecoder::setupScan() {
  ZirkjJpegInfo* s = info_;
  s->mcuWidthPx = static_cast<uint8_t>(8 * s->maxHSamp);
  s->mcuHeightPx = static_cast<uint8_t>(8 * s->maxVSamp);
  for (int c = 0; c < s->numComponents; ++c) {
    ZirkjComponentInfo& comp = s->compInfo[c];
    // Rounds up to whole blocks of real samples, without padding to full MCUs. For width 17 and
    // 16-pixel MCUs, hSamp 2 gives (34 + 15) / 16 = 3 blocks and hSamp 1 gives (17 + 15) / 16 = 2.
    comp.widthInBlocks = (s->imageWidth * comp.hSamp + s->mcuWidthPx - 1) / s->mcuWidthPx;
    comp.heightInBlocks = (s->imageHeight * comp.vSamp + s->mcuHeightPx - 1) / s->mcuHeightPx;
  }
  s->entropy = static_cast<ZirkjEntropyState*>(ZIRK_FakeMalloc(s, sizeof(ZirkjEntropyState)));
  // Zeroing also starts the DC predictors at 0 and the bit buffer empty.
  std::memset(s->entropy, 0, sizeof(ZirkjEntropyState));
  ZirkjEntropyState* e = s->entropy;
  s->blocksInMcu = 0;
  auto addBlocks = [&](ZirkjComponentInfo* comp, uint32_t position, uint32_t count) {
    // The derived tables are prepared first, because the loop below copies their pointers for each
    // block.
    ZIRKJ_PrepareDerivedTbl(s, 1, comp->dcTblNo, &e->dcDerived[comp->dcTblNo], e);
    ZIRKJ_PrepareDerivedTbl(s, 0, comp->acTblNo, &e->acDerived[comp->acTblNo], e);
    // Checked before any block is added, so the per-block arrays are not overrun.
    if (s->blocksInMcu + count > ZIRKJ_MAX_BLOCKS_IN_MCU) return false;
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t b = s->blocksInMcu++;
      e->dcTblOfBlock[b] = e->dcDerived[comp->dcTblNo];
      e->acTblOfBlock[b] = e->acDerived[comp->acTblNo];
      e->skipTblOfBlock[b] = e->acSkip[comp->acTblNo];
      // Stores the component's place in the scan, not its index in the frame.
      s->mcuMembership[b] = position;
    }
    return true;
  };
  if (s->scanCompCount == 1) {
    ZirkjComponentInfo* comp = s->scanComps[0];
    // A scan of one component is not interleaved: each MCU is a single block whatever the sampling
    // factors. The 17-pixel row with hSamp 2 then has 3 MCUs, where the interleaved branch counts
    // (17 + 15) / 16 = 2.
    s->mcusPerRow = comp->widthInBlocks;
    s->mcuRows = comp->heightInBlocks;
    comp->mcuWidth = comp->mcuHeight = comp->mcuBlocks = 1;
    if (!addBlocks(comp, 0, 1)) return false;
  } else {
    s->mcusPerRow = (s->imageWidth + s->mcuWidthPx - 1) / s->mcuWidthPx;
    s->mcuRows = (s->imageHeight + s->mcuHeightPx - 1) / s->mcuHeightPx;
    for (uint32_t i = 0; i < s->scanCompCount; ++i) {
      ZirkjComponentInfo* comp = s->scanComps[i];
      comp->mcuWidth = comp->hSamp;
      comp->mcuHeight = comp->vSamp;
      // Components sampled 2x2, 1x1 and 1x1 add up to 4 + 1 + 1 = 6 blocks per MCU.
      comp->mcuBlocks = comp->hSamp * comp->vSamp;
      if (!addBlocks(comp, i, comp->mcuBlocks)) return false;
    }
  }
  e->restartsToGo = static_cast<int32_t>(s->restartInterval);
  return true;
}

bool ZirkjDecoder::initialize(uint32_t width, uint32_t height, uint8_t* output, uint32_t requestedWidth,
                              uint32_t requestedHeight) {
  // An existing info is refused, so initialize cannot follow a successful parse or replace an info
  // the destructor must free.
  if (!stream_ || !window_ || info_) return false;
  context_->imageWidth = static_cast<int32_t>(width);
  context_->imageHeight = static_cast<int32_t>(height);
  ZirkjFrameRequest request{};
  request.output = output;
  request.requestedWidth = requestedWidth ? requestedWidth : width;
  request.requestedHeight = requestedHeight ? requestedHeight : height;
  info_ = ZIRKJ_Initialize(context_, cursor_, &request);
  return info_ != nullptr;
}

JpegCoefficients ZirkjDecoder::emptyResult() const {
  JpegCoefficients out;
  out.width = info_->imageWidth;
  out.height = info_->imageHeight;
  out.progressive = info_->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
  for (int c = 0; c < info_->numComponents; ++c) {
    const ZirkjComponentInfo& comp = info_->compInfo[c];
    ComponentCoefficients dst;
    dst.id = comp.id;
    dst.hSamp = comp.hSamp;
    dst.vSamp = comp.vSamp;
    dst.widthInBlocks = static_cast<int>(comp.widthInBlocks);
    dst.heightInBlocks = static_cast<int>(comp.heightInBlocks);
    if (const ZirkjQuantTbl* q = info_->quantTbls[comp.quantTblNo])
      for (int k = 0; k < 64; ++k) dst.quant[k] = q->quantval[k];
    // Sized in real blocks, so placeMcu has to drop MCU padding. The zeros are what skipped MCUs
    // keep.
    dst.coef.assign(static_cast<size_t>(dst.widthInBlocks) * static_cast<size_t>(dst.heightInBlocks) * 64, 0);
    out.components.push_back(std::move(dst));
  }
  return out;
}

bool ZirkjDecoder::decodeOneWith(ZirkjMcuDecodeFunc decode, uint32_t row, uint32_t col, JpegCoefficients* out) {
  ZirkjCoefBlock* pointers[ZIRKJ_MAX_BLOCKS_IN_MCU];
  for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) pointers[b] = &blocks_[b];
  // Without this, coefficients of the previous MCU would remain wherever the decoder writes
  // nothing.
  std::memset(blocks_, 0, sizeof blocks_);
  info_->mcuRow = row;
  info_->mcuCol = col;
  if (!decode(info_, pointers)) return false;
  return placeMcu(row, col, out);
}

bool ZirkjDecoder::placeMcu(uint32_t row, uint32_t col, JpegCoefficients* out) {
  uint32_t b = 0;
  for (uint32_t i = 0; i < info_->scanCompCount; ++i) {
    const ZirkjComponentInfo* comp = info_->scanComps[i];
    ComponentCoefficients& dst = out->components[comp->index];
    for (uint32_t y = 0; y < comp->mcuHeight; ++y)
      for (uint32_t x = 0; x < comp->mcuWidth; ++x, ++b) {
        const uint32_t by = row * comp->mcuHeight + y, bx = col * comp->mcuWidth + x;
        // Padding blocks past the right or bottom edge are decoded but not stored. With 3 blocks
        // across and mcuWidth 2, column 1 covers blocks 2 and 3, and block 3 is dropped; b still
        // advances, so later blocks stay matched.
        if (bx < comp->widthInBlocks && by < comp->heightInBlocks)
          std::memcpy(dst.block(static_cast<int>(by), static_cast<int>(bx)), blocks_[b], sizeof(ZirkjCoefBlock));
      }
  }
  return true;
}

void ZirkjDecoder::attachIndex(uint32_t step) {
  ZirkjJpegInfo* s = info_;
  s->snapshotStep = step;
  // Gives at least one entry beyond the whole steps: 10 MCUs at step 4 make 3 entries, and 8 MCUs
  // also make 3. step must not be zero.
  s->snapshotsPerRow = (s->mcusPerRow + step) / step;
  // Rows are counted in units of the first component's vSamp, so with vSamp 2 MCU row 3 is found
  // at index row 6, as restoreSnapshot computes it.
  s->indexRows = s->mcuRows * (s->scanComps[0] ? s->scanComps[0]->vSamp : 1);
  s->entropyIndex = static_cast<ZirkjEntropySnapshot**>(DORVAZIRK_OsMalloc(sizeof(void*) * s->indexRows));
  for (uint32_t r = 0; r < s->indexRows; ++r) {
    s->entropyIndex[r] = static_cast<ZirkjEntropySnapshot*>(DORVAZIRK_OsMalloc(sizeof(ZirkjEntropySnapshot) * s->snapshotsPerRow));
    // A zeroed entry lacks the complete flag, so restoreSnapshot rejects it until it has been
    // filled.
    std::memset(s->entropyIndex[r], 0, sizeof(ZirkjEntropySnapshot) * s->snapshotsPerRow);
  }
  s->scanIndexRows[0] = s->indexRows;
}

bool ZirkjDecoder::restoreSnapshot(uint32_t row, uint32_t col) {
  ZirkjJpegInfo* s = info_;
  const uint32_t v = s->scanComps[0]->vSamp;
  // The division rounds down: at step 4, columns 4 to 7 all select entry 1.
  const ZirkjEntropySnapshot& snap = s->entropyIndex[row * v][col / s->snapshotStep];
  if (!(snap.flags & ZIRKJ_SNAP_COMPLETE) || stream_->kind != ZIRK_IO_MEMORY) return false;
  stream_->position = snap.streamPosition;
  // streamPosition marks the end of the loaded bytes, so the window starts bytesLeft before it.
  // Position 1000 with 200 left resumes at source byte 800, with index 0 and 200 available.
  cursor_->window = static_cast<uint8_t*>(stream_->source) + snap.streamPosition - snap.bytesLeft;
  cursor_->index = 0;
  cursor_->available = snap.bytesLeft;
  cursor_->loaded = snap.streamPosition;
  s->unreadMarker = snap.unreadMarker;
  ZirkjEntropyState* e = s->entropy;
  e->bitBuffer = snap.bitBuffer;
  // Larger values are read back as signed 8-bit counts, so 255 becomes -1.
  e->bitsLeft = snap.bitsLeft > 32 ? static_cast<int8_t>(snap.bitsLeft) : snap.bitsLeft;
  e->insufficientData = snap.flags & ZIRKJ_SNAP_INSUFFICIENT;
  e->restartsToGo = snap.restartsToGo;  // unsigned: intervals reach 65535
  // DC values are coded as differences, so a wrong predictor would shift the blocks that follow
  // until the next restart.
  for (int i = 0; i < 4; ++i) e->lastDc[i] = snap.lastDc[i];
  s->markerFlags->nextRestartNum = static_cast<uint8_t>(snap.nextRestartNum);
  return true;
}

}  // namespace dztest
