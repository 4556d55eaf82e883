// JPEG marker segments, from the start of image to a scan header, into the decoder state.
#include <cstdint>
#include <cstring>

#include "dorvazirkj_entropy.h"
#include "dorvazirkj_jpeg.h"
#include "platform/jpeg_internal.h"
#include "dorvazirk_cursor.h"

namespace {

enum Marker : uint8_t {
  SOF0 = 0xC0, SOF1 = 0xC1, SOF2 = 0xC2, DHT = 0xC4, SOI = 0xD8, EOI = 0xD9, SOS = 0xDA,
  DQT = 0xDB, DNL = 0xDC, DRI = 0xDD, APP0 = 0xE0, APP14 = 0xEE, APP15 = 0xEF, COM = 0xFE,
};

// Bytes of the cursor's window, made available a segment or a table at a time.
class SegmentReader {
 public:
  explicit SegmentReader(ZirkStreamCursor* cursor) : c_(cursor) {}

  // True once n unread bytes are in the window.
  bool need(uint32_t n) {
    if (n > ZIRK_IO_WINDOW_SIZE) return false;
    while (static_cast<uint32_t>(c_->available < 0 ? 0 : c_->available) < n) {
      const int32_t before = c_->available;
      if (ZIRKJ_CheckBuffer(c_, static_cast<int32_t>(n)) == 0 || c_->available <= before) return false;
    }
    return true;
  }
  const uint8_t* peek() const { return c_->window + c_->index; }
  // Callers made the bytes available first.
  uint8_t byte() {
    const uint8_t b = c_->window[c_->index];
    ++c_->index;
    --c_->available;
    return b;
  }
  uint16_t be16() {
    const uint16_t high = byte();
    return static_cast<uint16_t>(high << 8 | byte());
  }
  bool nextByte(uint8_t* b) {
    if (!need(1)) return false;
    *b = byte();
    return true;
  }
  bool readLength(uint16_t* length) {
    if (!need(2)) return false;
    *length = be16();
    return *length >= 2;
  }
  // Passes over n bytes, seeking the stream past what the window holds.
  bool skip(uint32_t n) {
    const uint32_t held = c_->available > 0 ? static_cast<uint32_t>(c_->available) : 0;
    if (n <= held) {
      c_->index += static_cast<int32_t>(n);
      c_->available -= static_cast<int32_t>(n);
      return true;
    }
    const uint32_t rest = n - held;
    c_->index = c_->available = 0;
    const int32_t at = DORVAZIRK_Seek_IO(c_->stream, static_cast<int32_t>(rest), 1);
    const uint64_t target = static_cast<uint64_t>(c_->loaded) + rest;
    c_->loaded = static_cast<uint32_t>(target);
    return at >= 0 && static_cast<uint64_t>(at) >= target;
  }
  ZirkStreamCursor* cursor() { return c_; }

 private:
  ZirkStreamCursor* c_;
};

int32_t frameHeader(ZirkjJpegInfo* info, SegmentReader& in, ZirkjSofKind kind) {
  ZirkjMarkerFlags* flags = info->markerFlags;
  if (flags->sofKind != ZIRKJ_SOF_NONE) return ZIRKJ_FAIL;  // a second frame header
  if (!in.need(8)) return ZIRKJ_FAIL;
  const uint16_t length = in.be16();
  const uint8_t precision = in.byte();
  const uint16_t height = in.be16();
  const uint16_t width = in.be16();
  const uint8_t count = in.byte();
  // Sizes are divided by later, so zero is refused with the rest.
  if (precision != 8 || height == 0 || width == 0 || height > ZIRKJ_MAX_DIMENSION || width > ZIRKJ_MAX_DIMENSION ||
      count == 0 || count > ZIRKJ_MAX_COMPONENTS || length != 8 + 3 * count || !in.need(3u * count)) {
    return ZIRKJ_FAIL;
  }
  if (!info->compInfo) {
    // Room for every component a frame can have, whatever this one declares.
    info->compInfo = zirkj::allocZeroed<ZirkjComponentInfo>(info, sizeof(ZirkjComponentInfo) * ZIRKJ_MAX_COMPONENTS);
    if (!info->compInfo) return ZIRKJ_FAIL;
    info->ownsCompInfo = 1;
  }
  uint8_t maxH = 0, maxV = 0;
  for (uint8_t i = 0; i < count; ++i) {
    ZirkjComponentInfo& comp = info->compInfo[i];
    comp.id = in.byte();
    const uint8_t sampling = in.byte();
    comp.quantTblNo = in.byte();
    comp.index = i;
    comp.hSamp = sampling >> 4;
    comp.vSamp = sampling & 15;
    flags->componentIds[i] = comp.id;
    if (comp.hSamp < 1 || comp.hSamp > 4 || comp.vSamp < 1 || comp.vSamp > 4 || comp.quantTblNo > 3) return ZIRKJ_FAIL;
    if (comp.hSamp > maxH) maxH = comp.hSamp;
    if (comp.vSamp > maxV) maxV = comp.vSamp;
  }
  info->maxHSamp = maxH;
  info->maxVSamp = maxV;
  flags->sofKind = kind;
  info->imageWidth = width;
  info->imageHeight = height;
  info->numComponents = count;
  return ZIRKJ_OK;
}

// A progressive frame over caller callbacks is read whole into library memory, so that later
// scans can seek in it. The cursor goes on at the same stream offset inside the new block; the
// window it used stays its owner's.
int32_t takeStreamIntoMemory(ZirkjJpegInfo* info, SegmentReader& in) {
  ZirkStreamCursor* c = in.cursor();
  ZirkIoStream* stream = info->stream;
  const uint32_t size = stream->size;
  const uint32_t held = static_cast<uint32_t>(c->index + c->available);
  if (size == 0 || c->loaded > size || held > c->loaded) return ZIRKJ_FAIL;
  auto* block = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(size));
  if (!block) return ZIRKJ_FAIL;

  auto readInto = [&](uint32_t from) {
    for (uint32_t at = from; at < size;) {
      uint8_t* target = block + at;
      const uint32_t piece = size - at < ZIRK_IO_WINDOW_SIZE ? size - at : ZIRK_IO_WINDOW_SIZE;
      const uint32_t got = DORVAZIRK_Read_IO2(stream, &target, piece);
      if (got == 0 || got > piece) return false;
      at += got;
    }
    return true;
  };

  bool whole = false;
  if (stream->rewindFn && stream->skipFn) {
    // Every byte from the start of the stream, read again.
    whole = DORVAZIRK_Seek_IO(stream, 0, 0) == 0 && readInto(0);
    if (!whole && DORVAZIRK_Seek_IO(stream, static_cast<int32_t>(c->loaded), 0) != static_cast<int32_t>(c->loaded)) {
      DORVAZIRK_OsFree(block);
      return ZIRKJ_FAIL;
    }
  }
  if (!whole) {
    // Without a rewind, what the window holds goes to its own offset and the rest follows;
    // the bytes before the window were parsed already and are not read again.
    std::memset(block, 0, c->loaded - held);
    std::memcpy(block + (c->loaded - held), c->window, held);
    if (!readInto(c->loaded)) {
      DORVAZIRK_OsFree(block);
      return ZIRKJ_FAIL;
    }
  }
  stream->kind = ZIRK_IO_OWNED_MEMORY;
  stream->source = block;
  stream->position = c->loaded;
  stream->readFn = nullptr;
  stream->skipFn = nullptr;
  c->window = block + (c->loaded - held);
  c->size = size;
  return ZIRKJ_OK;
}

int32_t huffmanTables(ZirkjJpegInfo* info, SegmentReader& in) {
  info->markerFlags->sawDht = 1;
  uint16_t length;
  if (!in.readLength(&length)) return ZIRKJ_FAIL;
  int32_t left = length - 2;
  while (left > 0) {
    auto* table = zirkj::allocZeroed<ZirkjHuffTbl>(info);
    if (!table) return ZIRKJ_FAIL;
    if (!zirkj::appendToList(info->rawHuffTblList, &info->rawHuffTblCount, table)) {
      ZIRK_FakeFree(table);
      return ZIRKJ_FAIL;
    }
    if (!in.need(17)) return ZIRKJ_FAIL;
    const uint8_t classAndNumber = in.byte();
    int32_t sum = 0;
    for (int l = 0; l < 16; ++l) sum += table->bits[l] = in.byte();
    left -= 17;
    if (sum > 256 || sum > left || !in.need(static_cast<uint32_t>(sum))) return ZIRKJ_FAIL;
    for (int i = 0; i < sum; ++i) table->huffval[i] = in.byte();
    const uint8_t number = classAndNumber & 15;
    const uint8_t tableClass = classAndNumber >> 4;
    if (number > 3 || tableClass > 1) return ZIRKJ_FAIL;
    (tableClass == 0 ? info->dcHuffTbls : info->acHuffTbls)[number] = table;
    left -= sum;
  }
  return left == 0 ? ZIRKJ_OK : ZIRKJ_FAIL;
}

int32_t quantTables(ZirkjJpegInfo* info, SegmentReader& in) {
  uint16_t length;
  if (!in.readLength(&length)) return ZIRKJ_FAIL;
  int32_t left = length - 2;
  while (left > 0) {
    if (!in.need(1)) return ZIRKJ_FAIL;
    const uint8_t precisionAndNumber = in.byte();
    const uint8_t number = precisionAndNumber & 15;
    const bool wide = (precisionAndNumber >> 4) != 0;
    const int32_t bytes = wide ? 128 : 64;
    if (number > 3 || 1 + bytes > left || !in.need(static_cast<uint32_t>(bytes))) return ZIRKJ_FAIL;
    ZirkjQuantTbl*& table = info->quantTbls[number];
    if (!table && !(table = zirkj::allocZeroed<ZirkjQuantTbl>(info))) return ZIRKJ_FAIL;
    for (int k = 0; k < 64; ++k) table->quantval[ZIRKJ_NATURAL_ORDER[k]] = wide ? in.be16() : in.byte();
    left -= 1 + bytes;
  }
  info->markerFlags->sawDqt = 1;
  return ZIRKJ_OK;
}

int32_t restartInterval(ZirkjJpegInfo* info, SegmentReader& in) {
  if (!in.need(4) || in.be16() != 4) return ZIRKJ_FAIL;
  info->restartInterval = in.be16();
  return ZIRKJ_OK;
}

int32_t otherSegment(ZirkjJpegInfo* info, SegmentReader& in, uint8_t marker) {
  uint16_t length;
  if (!in.readLength(&length)) return ZIRKJ_FAIL;
  if (marker == APP0) info->markerFlags->sawJfif = 1;
  if (marker == APP14 && length >= 14 && in.need(12) && std::memcmp(in.peek(), "Adobe", 5) == 0) {
    info->markerFlags->sawAdobe = 1;
    info->markerFlags->adobeTransform = in.peek()[11];
  }
  return in.skip(length - 2u) ? ZIRKJ_OK : ZIRKJ_FAIL;
}

int32_t scanHeader(ZirkjJpegInfo* info, SegmentReader& in) {
  ZirkjMarkerFlags* flags = info->markerFlags;
  if (flags->sofKind == ZIRKJ_SOF_NONE || !info->compInfo || !in.need(3)) return ZIRKJ_FAIL;
  const uint8_t* head = in.peek();
  const uint32_t length = static_cast<uint32_t>(head[0]) << 8 | head[1];
  const uint8_t count = head[2];
  if (count < 1 || count > 4 || length != 6u + 2u * count || !in.need(length)) return ZIRKJ_FAIL;
  in.skip(3);
  info->scanCompCount = count;
  if (!flags->sawSos) {
    info->firstScanCompCount = count;
  } else if (info->firstScanCompCount == info->numComponents) {
    info->firstScanCompCount = static_cast<uint32_t>(-1);  // the first scan covered every component
  }
  for (ZirkjComponentInfo*& comp : info->scanComps) comp = nullptr;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t id = in.byte();
    const uint8_t tables = in.byte();
    int found = -1;
    for (int ci = 0; ci < info->numComponents; ++ci)
      if (info->compInfo[ci].id == id) {
        found = ci;
        break;
      }
    if (found < 0) return ZIRKJ_FAIL;
    ZirkjComponentInfo* comp = &info->compInfo[found];
    for (uint8_t j = 0; j < i; ++j)
      if (info->scanComps[j] == comp) return ZIRKJ_FAIL;  // a component twice in one scan
    const uint8_t dc = tables >> 4, ac = tables & 15;
    if (dc > 3 || ac > 3) return ZIRKJ_FAIL;
    info->singleScanComp = static_cast<uint32_t>(found);
    info->scanComps[i] = comp;
    comp->dcTblNo = dc;
    comp->acTblNo = ac;
  }
  uint32_t ss = in.byte(), se = in.byte();
  const uint8_t approx = in.byte();
  uint32_t ah = approx >> 4, al = approx & 15;
  if (flags->sofKind == ZIRKJ_SOF_PROGRESSIVE) {
    // These index the zig-zag table and the coefficient block, and shift coefficients.
    if (ss > se || se > 63 || (ss == 0) != (se == 0) || (ss > 0 && count != 1) || ah > 13 || al > 13) {
      return ZIRKJ_FAIL;
    }
  } else if (ss != 0 || se != 63 || ah != 0 || al != 0) {
    ss = 0, se = 63, ah = 0, al = 0;
  }
  info->scanSs = ss;
  info->scanSe = se;
  info->scanAh = ah;
  info->scanAl = al;
  flags->sawSos = 1;
  return ZIRKJ_OK;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ParseNextMarker(ZirkjJpegInfo* info, int32_t* status) {
  *status = ZIRKJ_OK;
  if (!info || !info->cursor || !info->markerFlags) {
    *status = ZIRKJ_FAIL;
    return 0;
  }
  SegmentReader in(info->cursor);
  for (;;) {
    uint8_t code = 0;
    do {
      if (!in.nextByte(&code)) {
        *status = ZIRKJ_FAIL;
        return code;
      }
    } while (code != 0xFF);
    do {
      if (!in.nextByte(&code)) {
        *status = ZIRKJ_FAIL;
        return code;
      }
    } while (code == 0xFF);

    int32_t result = ZIRKJ_OK;
    switch (code) {
      case SOF0:
      case SOF1:
        result = frameHeader(info, in, ZIRKJ_SOF_SEQUENTIAL);
        break;
      case SOF2:
        if (info->stream && info->stream->kind == ZIRK_IO_CALLBACKS) result = takeStreamIntoMemory(info, in);
        if (result == ZIRKJ_OK) result = frameHeader(info, in, ZIRKJ_SOF_PROGRESSIVE);
        break;
      case DHT:
        result = huffmanTables(info, in);
        break;
      case SOS:
        *status = scanHeader(info, in);
        return code;
      case DQT:
        result = quantTables(info, in);
        break;
      case DRI:
        result = restartInterval(info, in);
        break;
      case DNL:
      case COM:
        result = otherSegment(info, in, code);
        break;
      default:
        if (code >= APP0 && code <= APP15) result = otherSegment(info, in, code);
        break;  // other frame kinds, RSTn, SOI, EOI, ...: nothing to do
    }
    if (result != ZIRKJ_OK) {
      *status = ZIRKJ_FAIL;
      return code;
    }
  }
}

namespace {

// Three components without an Adobe segment: by their identifiers.
int32_t colorSpaceFromIds(const ZirkjMarkerFlags* flags) {
  const uint8_t* id = flags->componentIds;
  if ((id[0] == 1 && id[1] == 2 && id[2] == 3) || (id[0] == 0 && id[1] == 1 && id[2] == 2)) return ZIRKJ_CS_YCBCR;
  if (id[0] == 'R' && id[1] == 'G' && id[2] == 'B') return ZIRKJ_CS_RGB;
  return -1;
}

// What the reading made stays on the state: its owner releases it.
int32_t failHeader(ZirkjJpegInfo*, int number) {
  zirkj::logFailure("ZIRKJ_ParseHeader", number);
  return ZIRKJ_FAIL;
}

// The start-of-image marker, after whatever bytes come before it.
bool skipToImageStart(ZirkStreamCursor* cursor) {
  SegmentReader in(cursor);
  uint8_t previous = 0, b;
  while (in.nextByte(&b)) {
    if (previous == 0xFF && b == SOI) return true;
    previous = b;
  }
  return false;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ParseHeader(ZirkjJpegInfo* info, int32_t /*unused*/) {
  info->markerFlags = zirkj::allocZeroed<ZirkjMarkerFlags>(info);
  if (!info->markerFlags) return failHeader(info, 18179);
  info->markerFlags->adobeTransform = 1;
  if (!info->cursor || !info->cursor->stream) return failHeader(info, 18189);

  // A stream taken into library memory (for a progressive frame) is parsed again from the image's
  // start too, after the same bytes before the start-of-image marker as the stream it came from.
  if (!skipToImageStart(info->cursor)) return failHeader(info, 18228);
  if (info->decInfo && (!info->stream || info->stream->kind != ZIRK_IO_OWNED_MEMORY))
    info->decInfo->imageType = ZIRK_IMAGE_JPEG;
  int32_t status;
  const int32_t code = ZIRKJ_ParseNextMarker(info, &status);
  if (status != ZIRKJ_OK || code != SOS) return failHeader(info, 18228);

  const ZirkjMarkerFlags* flags = info->markerFlags;
  switch (info->numComponents) {
    case 1:
      info->colorSpace = ZIRKJ_CS_GRAY;
      break;
    case 3:
      if (flags->sawJfif) {
        info->colorSpace = ZIRKJ_CS_YCBCR;
      } else if (flags->sawAdobe) {
        if (flags->adobeTransform > 1) return failHeader(info, 18260);
        info->colorSpace = flags->adobeTransform == 0 ? ZIRKJ_CS_RGB : ZIRKJ_CS_YCBCR;
      } else {
        const int32_t space = colorSpaceFromIds(flags);
        if (space < 0) return failHeader(info, 18275);
        info->colorSpace = static_cast<uint8_t>(space);
      }
      break;
    case 4:
      if (flags->sawAdobe) info->colorSpace = flags->adobeTransform == 0 ? ZIRKJ_CS_CMYK : ZIRKJ_CS_YCCK;
      break;  // without an Adobe segment the set-up refuses the unknown colour space
    default:
      return failHeader(info, 18298);
  }
  if (!flags->sawDht) return failHeader(info, 18305);
  if (flags->sofKind == ZIRKJ_SOF_NONE) return failHeader(info, 18311);
  if (!flags->sawSos) return failHeader(info, 18317);
  if (!flags->sawDqt) return failHeader(info, 18323);
  return ZIRKJ_OK;
}
