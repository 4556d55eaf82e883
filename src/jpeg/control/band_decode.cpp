// Band decoding over the iterative state. The writers never write into the caller's band buffer:
// every driver call writes its rows into the carried rows (bandCarry0 to 2), and the rows are
// copied from there into the band slots they belong to. A driver call may write several rows (two
// for merged 4:2:0 output, more when the output is enlarged), so writing straight into the band
// would run past its last slot; the carried rows are sized for the most one call can write, and
// hold the rows the next band starts with, since the caller may filter the band in place.
//
// Band i of a sequence starting at output row S covers rows s = S + i * B to s + B - 1. Its
// packed or luma slot j holds output row s - border + j (border 1 packed, 2 luma); chroma slot j
// holds chroma row s / 2 - 1 + j. Rows above S repeat row S; past the last row L, the border
// rows repeat row L (chroma: one row) and the rest are 0 (chroma 128).
#include "dorvazirkj_band.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dorvazirk_cursor.h"
#include "dorvazirk_io.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_iter.h"
#include "jpeg/control/frame_steps.h"
#include "jpeg/control/iter_state.h"
#include "jpeg/setup/pixel_layout.h"

namespace {

constexpr int32_t kFail = ZIRKJ_FAIL;
constexpr uint32_t kMaxBandRows = 65535;  // taller than any JPEG
constexpr int kPlanes = 3;

// Rows of one plane held between driver calls: [first, first + count), the last decoded one.
struct Held {
  int64_t first;
  uint32_t count;
  int64_t last;
};

// The band's bookkeeping, at the head of bandCarry0's block.
struct BandCarry {
  uint32_t bandRows;
  uint32_t width;
  uint32_t planes;      // 1 packed, 3 planar 4:2:0
  uint32_t bytes[kPlanes];
  uint32_t capacity;    // rows of each plane's carry
  uint32_t perCall;     // the most rows one driver call writes
  uint32_t border;      // packed or luma rows above and below a band
  int64_t base;         // the first output row of the sequence
  int64_t next;         // the first row of the band to hand out
  int64_t lastRow;      // the last output row once the frame has ended, else -1
  ZirkjProcessDataFunc driver;
  Held held[kPlanes];
};
constexpr size_t kHeaderBytes = (sizeof(BandCarry) + 15) & ~size_t{15};

BandCarry* carryOf(const ZirkjJpegInfo* info) { return reinterpret_cast<BandCarry*>(info->bandCarry0); }

uint8_t* carryRows(ZirkjJpegInfo* info, int p) {
  return p == 0 ? info->bandCarry0 + kHeaderBytes : p == 1 ? info->bandCarry1 : info->bandCarry2;
}

void freeCarry(ZirkjJpegInfo* info) {
  for (uint8_t** rows : {&info->bandCarry0, &info->bandCarry1, &info->bandCarry2}) {
    ZIRK_FakeFree(*rows);
    *rows = nullptr;
  }
}

// Output rows of a plane: packed or luma rows as they are, chroma rows halved.
struct Span {
  int64_t lo, hi;
};

Span spanOf(const BandCarry& c, int p, int64_t s) {
  if (p == 0) return {s - c.border, s + c.bandRows - 1 + c.border};
  const int64_t cs = s >> 1;
  return {cs - 1, cs + (c.bandRows + 1) / 2};
}

int64_t planeRow(int p, int64_t row) { return p == 0 ? row : row >> 1; }

// Where plane p's slots lie in the caller's band buffer.
uint8_t* bandPlane(const BandCarry& c, uint8_t* buffer, int p) {
  if (p == 0) return buffer;
  const uint64_t luma = (uint64_t{c.bandRows} + 2 * c.border) * c.bytes[0];
  const uint64_t chroma = (uint64_t{c.bandRows} + 1) / 2 * c.bytes[1] + 2ull * c.bytes[1];
  return buffer + luma + (p == 2 ? chroma : 0);
}

// The writers' row sizes for a band of width pixels: false for formats bands do not serve.
bool rowSizes(uint32_t format, uint32_t width, uint32_t* bytes, uint32_t* planes, uint32_t* border) {
  if (zirkj::formatKind(format) == zirkj::FormatKind::Packed) {
    bytes[0] = width * static_cast<uint32_t>(zirkj::packedBytes(format));
    *planes = 1;
    *border = 1;
    return bytes[0] != 0;
  }
  if (zirkj::formatKind(format) != zirkj::FormatKind::I420) return false;
  bytes[0] = width;
  bytes[1] = bytes[2] = (width + 1) / 2;
  *planes = 3;
  *border = 2;
  return true;
}

// The most rows one driver call writes: at most four at 1:1 (merged writers write row pairs),
// and when the output is taller than the decoded rows, one input row's share and one more.
uint32_t rowsPerCall(const ZirkjJpegInfo* info) {
  const uint64_t out = static_cast<uint64_t>(std::max(info->outHeightUnrotated, 1));
  const uint64_t in = static_cast<uint64_t>(std::max(info->decodedRows, 1));
  const uint64_t share = info->isOneToOne ? 1 : (out + in - 1) / in + 1;
  return static_cast<uint32_t>(std::max<uint64_t>(4, share));
}

// The context whose stream and children decide the driver of a state.
ZirkDecInfo* ownerOf(ZirkDecInfo* context, ZirkjJpegInfo* info) { return info->decInfo ? info->decInfo : context; }

// The first band of a decode: checks the request against what the set-up wrote and makes the
// carried rows. 0, or an error word.
int32_t beginBands(ZirkDecInfo* context, ZirkjJpegInfo* info, uint32_t width, uint32_t bandRows, int64_t base) {
  uint32_t bytes[kPlanes] = {}, planes = 0, border = 0;
  if (!rowSizes(info->outputFormat, width, bytes, &planes, &border)) return ZIRK_ERR_DECODE;
  // A band row holds exactly one output row, unturned and unplaced: the writers step the
  // state's row size, which must be the band's.
  const bool packed = planes == 1;
  if (width != static_cast<uint32_t>(info->requestedWidth) || width != static_cast<uint32_t>(info->outWidthUnrotated) ||
      info->rowStep != static_cast<int32_t>(bytes[0]) || (packed && info->rotation != ZIRK_ROTATE_0))
    return ZIRK_ERR_DECODE;
  // Chroma rows follow even output rows: a planar sequence starts on one.
  if (!packed && (base & 1)) return ZIRK_ERR_DECODE;
  const ZirkjProcessDataFunc driver = zirkj::iterDriver(ownerOf(context, info), info);
  if (!driver) return ZIRK_ERR_DECODE;

  const uint32_t perCall = rowsPerCall(info);
  const uint64_t capacity = 2ull * border + 2ull * perCall;
  const uint64_t lumaBytes = capacity * bytes[0];
  if (lumaBytes > (uint64_t{1} << 30)) return ZIRK_ERR_NO_MEMORY;
  freeCarry(info);
  info->bandCarry0 = static_cast<uint8_t*>(ZIRK_FakeMalloc(info, kHeaderBytes + static_cast<size_t>(lumaBytes)));
  if (!packed) {
    info->bandCarry1 = static_cast<uint8_t*>(ZIRK_FakeMalloc(info, static_cast<size_t>(capacity * bytes[1])));
    info->bandCarry2 = static_cast<uint8_t*>(ZIRK_FakeMalloc(info, static_cast<size_t>(capacity * bytes[2])));
  }
  if (!info->bandCarry0 || (!packed && (!info->bandCarry1 || !info->bandCarry2))) {
    freeCarry(info);
    return ZIRK_ERR_NO_MEMORY;
  }
  std::memset(info->bandCarry0 + kHeaderBytes, 0, static_cast<size_t>(lumaBytes));
  auto* c = new (info->bandCarry0) BandCarry{};
  c->bandRows = bandRows;
  c->width = width;
  c->planes = planes;
  std::copy(bytes, bytes + kPlanes, c->bytes);
  c->capacity = static_cast<uint32_t>(capacity);
  c->perCall = perCall;
  c->border = border;
  c->base = c->next = base;
  c->lastRow = -1;
  c->driver = driver;
  for (Held& h : c->held) h = {0, 0, -1};
  info->bandRowBytes = bytes[0];
  info->bandHalfRows = packed ? 0 : bytes[1];

  // The rows above a covering crop are decoded and dropped, all onto the first carried row.
  if (!zirkj::rowsOutput(info) && info->cropY > 0) {
    info->plane0 = carryRows(info, 0);
    info->planeU = packed ? nullptr : carryRows(info, 1);
    info->planeV = packed ? nullptr : carryRows(info, 2);
    const int32_t skipped = zirkj::skipRows(ownerOf(context, info), info, driver);
    if (skipped == ZIRKJ_CANCELLED) return -1;
    if (skipped != 0) return ZIRK_ERR_DECODE;
  }
  return 0;
}

// Drops the carried rows before row `from` of plane p.
void dropBefore(ZirkjJpegInfo* info, BandCarry& c, int p, int64_t from) {
  Held& h = c.held[p];
  const int64_t drop = std::clamp<int64_t>(from - h.first, 0, h.count);
  if (drop == 0) return;
  uint8_t* rows = carryRows(info, p);
  const size_t keep = static_cast<size_t>(h.count - drop) * c.bytes[p];
  std::memmove(rows, rows + static_cast<size_t>(drop) * c.bytes[p], keep);
  h.first += drop;
  h.count -= static_cast<uint32_t>(drop);
}

// Copies the carried rows of plane p from row `from` on into the band's slots.
void copyIntoBand(ZirkjJpegInfo* info, const BandCarry& c, uint8_t* buffer, int p, int64_t s, int64_t from) {
  const Held& h = c.held[p];
  const Span span = spanOf(c, p, s);
  const int64_t lo = std::max({from, h.first, span.lo}), hi = std::min(h.first + h.count - 1, span.hi);
  uint8_t* band = bandPlane(c, buffer, p);
  const uint8_t* rows = carryRows(info, p);
  for (int64_t r = lo; r <= hi; ++r)
    std::memcpy(band + (r - span.lo) * c.bytes[p], rows + (r - h.first) * c.bytes[p], c.bytes[p]);
}

// The band's slots outside the decoded rows: above the sequence's first row a copy of it; past
// the last row `pad` copies of it, then blank rows.
void fillEdges(const BandCarry& c, uint8_t* buffer, int p, int64_t s, bool ended) {
  const Span span = spanOf(c, p, s);
  const size_t bytes = c.bytes[p];
  uint8_t* band = bandPlane(c, buffer, p);
  auto slot = [&](int64_t row) { return band + (row - span.lo) * static_cast<int64_t>(bytes); };
  const int64_t first = planeRow(p, c.base);
  for (int64_t r = span.lo; r < first; ++r) std::memcpy(slot(r), slot(first), bytes);
  if (!ended) return;
  const int64_t last = planeRow(p, c.lastRow);
  const int64_t pad = p == 0 ? c.border : 1;
  for (int64_t r = std::max(last + 1, span.lo); r <= span.hi; ++r) {
    if (r <= last + pad) {
      std::memcpy(slot(r), slot(last), bytes);
    } else {
      std::memset(slot(r), p == 0 ? 0 : 128, bytes);
    }
  }
}

// Chroma rows written with output rows [r0, r1): those of its even rows.
int64_t chromaRowsOf(int64_t r0, int64_t r1) { return ((r1 + 1) >> 1) - ((r0 + 1) >> 1); }

enum class Step { Band, Last, Cancelled, Failed };

// One driver call into the carried rows, copied on into the band: Band to go on, Last when the
// frame has ended, Failed, Cancelled.
Step decodeStep(ZirkDecInfo* context, ZirkjJpegInfo* info, BandCarry& c, uint8_t* buffer, int64_t s, int* idle) {
  if (context->cancel.load(std::memory_order_relaxed) != 0) return Step::Cancelled;
  uint8_t** writers[kPlanes] = {&info->plane0, &info->planeU, &info->planeV};
  for (uint32_t p = 0; p < c.planes; ++p) {
    dropBefore(info, c, static_cast<int>(p), spanOf(c, static_cast<int>(p), s + c.bandRows).lo);
    // Room for the most one call writes; chroma gets a row for at most every second one.
    const uint32_t room = p == 0 ? c.perCall : c.perCall / 2 + 1;
    if (c.capacity - c.held[p].count < room) return Step::Failed;
    *writers[p] = carryRows(info, static_cast<int>(p)) + static_cast<size_t>(c.held[p].count) * c.bytes[p];
  }
  uint8_t* const before[kPlanes] = {info->plane0, info->planeU, info->planeV};
  const int64_t r0 = info->outputRow;
  uint32_t produced = 0;
  const int32_t status = c.driver(info, nullptr, &produced, 1);
  info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + produced);
  if (status == kFail) return Step::Failed;
  const int64_t r1 = info->outputRow;
  if (r1 < r0 || r1 - r0 > c.perCall) return Step::Failed;
  for (uint32_t p = 0; p < c.planes; ++p) {
    const int64_t n = p == 0 ? r1 - r0 : chromaRowsOf(r0, r1);
    // Every writer steps its planes by whole rows: anything else is not a band's row.
    if (*writers[p] - before[p] != n * static_cast<int64_t>(c.bytes[p])) return Step::Failed;
    if (n == 0) continue;
    Held& h = c.held[p];
    const int64_t first = p == 0 ? r0 : (r0 + 1) >> 1;
    if (h.count == 0) h.first = first;
    if (h.first + h.count != first) return Step::Failed;
    h.count += static_cast<uint32_t>(n);
    h.last = first + n - 1;
    copyIntoBand(info, c, buffer, static_cast<int>(p), s, first);
  }
  *idle = produced || r1 > r0 ? 0 : *idle + 1;
  if (*idle > zirkj::kMaxIdleSteps) return Step::Failed;
  if (status == ZIRKJ_LAST_ROW || info->outputRowsDone >= info->decodedRows) return Step::Last;
  return Step::Band;
}

bool bandComplete(const BandCarry& c, int64_t s) {
  for (uint32_t p = 0; p < c.planes; ++p)
    if (c.held[p].last < spanOf(c, static_cast<int>(p), s).hi) return false;
  return true;
}

// How a call ends for the state: the active decoder is released with everything it holds; a
// caller's per-part instance only loses its carried rows.
struct Owner {
  ZirkDecInfo* context;
  ZirkjJpegInfo* info;
  bool active;
  void release() const {
    if (active) {
      zirkj::releaseIter(context);
    } else {
      freeCarry(info);
    }
  }
  int fail(int32_t error = ZIRK_ERR_DECODE) const {
    release();
    if (gDORVAZIRK_Error.load() == ZIRK_ERR_NONE) zirkSetError(error);
    return 0;
  }
};

// One band call on the state: the results of DORVAZIRK_DecodeJPEGIter4KPR.
int bandCall(const Owner& o, uint8_t* buffer, uint32_t width, uint32_t flags, uint32_t bandRows, int64_t base) {
  ZirkjJpegInfo* info = o.info;
  if (!(flags & ZIRK_BAND_DECODE)) {
    o.release();
    return 0;
  }
  if (!buffer) return o.fail(ZIRK_ERR_NULL);
  if (bandRows == 0 || bandRows > kMaxBandRows) return o.fail();
  // Only the active decoder builds an index, which the finish keeps for regions. A part's
  // instance decodes beside it, perhaps on another thread, and is the caller's to release: it
  // neither writes nor holds the active decoder's index, whose own rows cover the whole image
  // before it is kept.
  if ((flags & ZIRK_BAND_INDEX) && o.active) {
    if (const int32_t error = zirkj::beginIndex(info)) return o.fail(error);
  }
  BandCarry* c = carryOf(info);
  if (!c) {
    // Rows written by the iterative calls would be missing from the bands.
    if (o.active && zirkj::rowsOutput(info)) return o.fail();
    const int32_t error = beginBands(o.context, info, width, bandRows, base);
    if (error < 0) {
      o.release();
      return ZIRK_ITER_CANCELLED;
    }
    if (error != 0) return o.fail(error);
    c = carryOf(info);
  } else if (width != c->width || bandRows != c->bandRows) {
    return o.fail();
  }

  const int64_t s = c->next;
  for (uint32_t p = 0; p < c->planes; ++p) copyIntoBand(info, *c, buffer, static_cast<int>(p), s, INT64_MIN);
  bool ended = c->lastRow >= 0 || info->outputRowsDone >= info->decodedRows;
  int idle = 0;
  while (!ended && !bandComplete(*c, s)) {
    switch (decodeStep(o.context, info, *c, buffer, s, &idle)) {
      case Step::Band: break;
      case Step::Last: ended = true; break;
      case Step::Cancelled: o.release(); return ZIRK_ITER_CANCELLED;
      case Step::Failed: return o.fail();
    }
  }
  if (ended && c->lastRow < 0) c->lastRow = int64_t{info->outputRow} - 1;
  // A sequence must hold its own first row.
  if (ended && c->lastRow < s) return o.fail();
  for (uint32_t p = 0; p < c->planes; ++p) fillEdges(*c, buffer, static_cast<int>(p), s, ended);
  info->firstBand = 0;
  c->next = s + c->bandRows;
  if (ended && s + c->bandRows - 1 >= c->lastRow) {
    if (o.active && info->entropyIndex) {
      freeCarry(info);
      return zirkj::keepForRegions(o.context, info);
    }
    o.release();
    return 1;
  }
  return ZIRK_ITER_MORE;
}

// The scale denominator of a state: 1, 2, 4 or 8 for the scale modes to 1/8, else the width
// ratio (0 when it cannot be taken).
int32_t denominator(const ZirkjJpegInfo* info) {
  if (info->scaleMode <= ZIRKJ_SCALE_EIGHTH) return 1 << info->scaleMode;
  return info->outputWidth > 0 ? static_cast<int32_t>(info->imageWidth / static_cast<uint32_t>(info->outputWidth)) : 0;
}

// A per-part instance was positioned by its maker, perhaps on another thread or over a file
// handle that others move: its read pointer is made again from its stream's own position record
// (the end of what it read) and the bytes left. Callbacks cannot be sought back.
bool reestablishInput(ZirkjJpegInfo* info) {
  ZirkStreamCursor* cursor = info->cursor;
  ZirkIoStream* stream = cursor ? cursor->stream : nullptr;
  if (!stream || cursor->available < 0 || stream->position < static_cast<uint32_t>(cursor->available) ||
      stream->position > INT32_MAX)
    return false;
  const uint32_t left = static_cast<uint32_t>(cursor->available);
  const uint32_t end = stream->position, from = end - left;
  switch (stream->kind) {
    case ZIRK_IO_MEMORY:
    case ZIRK_IO_OWNED_MEMORY:
      if (!stream->source || end > stream->size) return false;
      cursor->window = static_cast<uint8_t*>(stream->source) + from;
      break;
    case ZIRK_IO_FILE_PATH:
    case ZIRK_IO_STDIO:
      // The bytes left are read again into the cursor's own window, leaving the file at the end.
      if (!cursor->ownedWindow || left > ZIRK_CURSOR_WINDOW_SIZE) return false;
      if (DORVAZIRK_Seek_IO(stream, static_cast<int32_t>(from), 0) != static_cast<int32_t>(from)) return false;
      if (left && DORVAZIRK_Read_IO(stream, cursor->ownedWindow, left) != left) return false;
      if (stream->position != end) return false;
      cursor->window = cursor->ownedWindow;
      break;
    default:
      return false;
  }
  cursor->index = 0;
  cursor->loaded = end;
  return true;
}

}  // namespace

DZ_EXPORT int DORVAZIRK_DecodeJPEGIter4KPR(ZirkDecInfo* context, uint8_t* buffer, uint32_t width,
                                           uint32_t /*reserved*/, uint32_t flags, uint32_t bandRows) {
  zirkSetError(ZIRK_ERR_NONE);
  ZirkjJpegInfo* info = zirkj::iterState(context);
  if (!info) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  return bandCall({context, info, true}, buffer, width, flags, bandRows, 0);
}

DZ_EXPORT int DORVAZIRK_DecodeJPEGMidpIter4KPR(ZirkDecInfo* context, uint8_t* buffer, uint32_t width,
                                               uint32_t /*reserved*/, uint32_t flags, int32_t part,
                                               uint32_t bandRows) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  constexpr int32_t kEntries = static_cast<int32_t>(sizeof context->midPoints / sizeof context->midPoints[0]);
  const bool list = context->midPoints[0] != nullptr && context->midPointCount > 0;
  if (!list || part == 0 || part == 1) {
    ZirkjJpegInfo* info = zirkj::iterState(context);
    if (!info) {
      zirkSetError(ZIRK_ERR_NULL);
      return 0;
    }
    context->sampleSize = denominator(info);
    return bandCall({context, info, true}, buffer, width, flags, bandRows, 0);
  }
  // Part k is decoded by instance k - 1 from mid-point record k - 1, both inside their lists.
  const int32_t index = part - 1;
  auto* instance = index >= 1 && index < std::min(context->midPointCount, kEntries)
                       ? static_cast<ZirkjJpegInfo*>(context->partDecoders[index])
                       : nullptr;
  const auto* record = instance ? static_cast<const int32_t*>(context->midPoints[index]) : nullptr;
  if (!record) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  const Owner owner{context, instance, false};
  const int32_t d = denominator(instance);
  context->sampleSize = d;
  // Word 11 of a record is the MCU row its part starts at.
  if (d <= 0 || record[11] < 0) return owner.fail();
  const int64_t start = int64_t{instance->mcuHeightPx} * record[11] / d;
  if (!carryOf(instance) && (flags & ZIRK_BAND_DECODE)) {
    instance->midPointBand = 1;
    if (!reestablishInput(instance)) return owner.fail();
  }
  return bandCall(owner, buffer, width, flags, bandRows, start);
}
