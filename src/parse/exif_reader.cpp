// The EXIF reader: IFD0, the EXIF and GPS sub-IFDs and the IFD1 thumbnail of an APP1 segment.
//
// Everything here reads data from a file: every offset, count and length is checked against the
// buffer in 64 bits before it is used, each sub-IFD is walked at most once, and repeated string
// entries replace their earlier copy.
#include <cstring>

#include "dorvazirkj_exif.h"
#include "parse/cursor_moves.h"
#include "parse/exif_fields.h"

namespace zirk {

// Gives the bytes per unit of a TIFF field type: 1 for BYTE and ASCII, 2 for SHORT, 4 for LONG, 8
// for RATIONAL. Type 0 and types above 12 give 0, which readField takes as a refusal.
uint32_t typeUnitSize(uint32_t type) {
  static constexpr uint8_t kUnit[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type <= 12 ? kUnit[type] : 0;
}

// Decodes the 12-byte entry at position: tag at 0, type at 2, count at 4, value or offset at 8.
// There are two bounds because table and data may lie in different places: bufferLength covers the
// entry, limit the data its offset points to. TiffWalk passes a table loaded into memory with the
// stream's size as limit. On false, *e may be partly filled and must not be used.
bool readField(const uint8_t* buffer, uint64_t bufferLength, uint64_t position, uint64_t limit,
               bool littleEndian, ZirkjExifEntry* e) {
  if (position + 12 > bufferLength) return false;
  const ByteOrder order{littleEndian};
  const uint8_t* p = buffer + position;
  e->tag = static_cast<uint16_t>(order.u16(p));
  e->type = static_cast<uint16_t>(order.u16(p + 2));
  e->count = order.u32(p + 4);
  const uint32_t unit = typeUnitSize(e->type);
  if (e->type < 1 || unit == 0) return false;
  // The product needs 64 bits: a count of 0x20000000 with 8-byte units makes 0x100000000, which
  // cut to 32 bits would be 0 and pass the last check.
  const uint64_t bytes = static_cast<uint64_t>(e->count) * unit;
  e->byteSize = static_cast<uint32_t>(bytes);  // a size that does not fit is refused below
  switch (unit) {
    case 1:
      // Up to four one-byte values sit in the entry itself, so the offset is pointed at them: for
      // an entry at 10 it becomes 18. Callers then read short and long byte data alike through
      // buffer + valueOrOffset.
      if (e->count < 5) {
        e->valueOrOffset = static_cast<uint32_t>(position + 8);
        return true;
      }
      break;
    case 2:
      // From here valueOrOffset holds the number itself, not a position.
      if (e->count == 1) {
        e->valueOrOffset = order.u16(p + 8);
        return true;
      }
      // Two shorts also fill the entry's own four bytes; taken as an offset they would point at
      // unrelated data.
      if (e->count == 2) return false;
      break;
    case 4:
      if (e->count == 1) {
        e->valueOrOffset = order.u32(p + 8);
        return true;
      }
      break;
    default:
      break;
  }
  e->valueOrOffset = order.u32(p + 8);
  return static_cast<uint64_t>(e->valueOrOffset) + bytes <= limit;
}

}  // namespace zirk

namespace {

using namespace zirk;

constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                   kSRational = 10;

// Sub-IFDs met in one read of TIFF data; a pointer to one already walked is not followed again.
struct Visited {
  static constexpr int kMax = 8;
  uint32_t offsets[kMax];
  int count = 0;
  // Records the offset and says whether it may be walked: false for one already listed and, once
  // eight are held, for a new one too. Callers enter IFD0 first, so a pointer back to it is
  // refused as well.
  bool enter(uint32_t offset) {
    for (int i = 0; i < count; ++i)
      if (offsets[i] == offset) return false;
    if (count == kMax) return false;
    offsets[count++] = offset;
    return true;
  }
};

// One IFD being walked: the buffer, its byte order and the entry at hand.
struct Ifd {
  // Entry offsets count from this byte, the start of the TIFF data, not from the IFD.
  const uint8_t* buffer;
  uint32_t limit;
  ByteOrder order;
  ZirkjExifEntry entry;

  // Guards the fixed-size reads: readField has checked count times unit bytes, so a match on
  // kRational and 3 proves that 24 bytes can be read at data().
  bool is(uint16_t type, uint32_t count) const { return entry.type == type && entry.count == count; }
  bool isShortOrLong1() const { return (entry.type == kShort || entry.type == kLong) && entry.count == 1; }
  // Meaningful when valueOrOffset is a position. For a single short or long it is the value, and
  // this pointer must not be read.
  const uint8_t* data() const { return buffer + entry.valueOrOffset; }
  // Writes 2 * n words, numerator before denominator: three rationals fill out[0] to out[5].
  void rationals(uint32_t* out, int n) const {
    for (int i = 0; i < 2 * n; ++i) out[i] = order.u32(data() + 4 * i);
  }
  void signedRational(int32_t* out) const {
    out[0] = static_cast<int32_t>(order.u32(data()));
    out[1] = static_cast<int32_t>(order.u32(data() + 4));
  }
};

// A private copy of the entry's bytes, with a terminating 0 when asked; replaces *slot.
template <typename T>
bool copyData(const Ifd& ifd, T** slot, uint32_t bytes, bool terminate) {
  // The last + 1 keeps the request above zero for an entry of no bytes. Five bytes with a
  // terminator ask for 7, and the sixth is set to 0.
  auto* copy = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(static_cast<size_t>(bytes) + (terminate ? 1 : 0) + 1));
  if (!copy) return false;
  std::memcpy(copy, ifd.data(), bytes);
  if (terminate) copy[bytes] = 0;
  // The old copy goes after the new one is filled, so a failed allocation leaves *slot as it was.
  // *slot must therefore start as null or as a block of this allocator, which is why records are
  // zeroed before their first walk.
  DORVAZIRK_OsFree(*slot);
  *slot = reinterpret_cast<T*>(copy);
  return true;
}

// The walk common to the three EXIF walkers: onEntry returns kStop to end the walk with 0.
enum class Step { kGoOn, kStop };

// Hands onEntry each entry that readField accepts and returns the link to the next IFD. A 0 can
// mean no link, a table outside the limit, a missing link field or a stopped walk; callers cannot
// tell these apart.
template <typename OnEntry>
uint32_t walkIfd(const uint8_t* buffer, uint32_t offset, uint32_t limit, bool littleEndian, OnEntry onEntry) {
  if (!buffer) return 0;
  Ifd ifd{buffer, limit, ByteOrder{littleEndian}, {}};
  if (static_cast<uint64_t>(offset) + 2 > limit) return 0;
  const uint32_t n = ifd.order.u16(buffer + offset);
  const uint64_t entries = static_cast<uint64_t>(offset) + 2;
  // With offset 8 and two entries the table runs from 10 up to 34, and the link takes bytes 34 to
  // 37.
  const uint64_t end = entries + 12ull * n;
  if (end > limit) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    // An unreadable entry is passed over, so it does not cost the entries after it.
    if (!readField(buffer, limit, entries + 12ull * i, limit, littleEndian, &ifd.entry)) continue;
    if (onEntry(ifd) == Step::kStop) return 0;
  }
  // The entries have been handed over by now; a table cut off before its link still counts, with
  // no next IFD.
  if (end + 4 > limit) return 0;
  return ifd.order.u32(buffer + end);
}

// An entry of an unexpected type leaves its field as it was, and a later duplicate overwrites an
// earlier one. A failed allocation is what stops this walk early.
uint32_t walkExifIfd(const uint8_t* buffer, uint32_t offset, uint32_t limit, bool le, ZirkjExifInfo* x) {
  return walkIfd(buffer, offset, limit, le, [x](const Ifd& f) {
    const ZirkjExifEntry& e = f.entry;
    switch (e.tag) {
      case 33434: if (f.is(kRational, 1)) f.rationals(x->exposureTime, 1); break;
      case 33437: if (f.is(kRational, 1)) f.rationals(x->fNumber, 1); break;
      case 34855: if (e.type == kShort) x->isoSpeed = e.valueOrOffset; break;
      case 36864:
        // The four bytes are kept without a terminator, so exifVersion must be read by length and
        // not as a C string.
        if (f.is(kUndefined, 4) && !copyData(f, &x->exifVersion, 4, false)) return Step::kStop;
        break;
      case 36867:
        // "YYYY:MM:DD HH:MM:SS" and its 0 make 20 bytes. One more 0 is added in case the file's
        // last byte is not one.
        if (f.is(kAscii, 20) && !copyData(f, &x->dateTimeOriginal, 20, true)) return Step::kStop;
        break;
      case 36868:
        if (f.is(kAscii, 20) && !copyData(f, &x->dateTimeDigitized, 20, true)) return Step::kStop;
        break;
      case 37377: if (f.is(kSRational, 1)) f.signedRational(x->shutterSpeed); break;
      case 37380: if (f.is(kSRational, 1)) f.signedRational(x->exposureBias); break;
      case 37385: if (f.is(kShort, 1)) x->flash = e.valueOrOffset; break;
      case 37386: if (f.is(kRational, 1)) f.rationals(x->focalLength, 1); break;
      case 40961: if (f.is(kShort, 1)) x->colorSpace = e.valueOrOffset; break;
      case 40962: if (f.isShortOrLong1()) x->pixelXDimension = e.valueOrOffset; break;
      case 40963: if (f.isShortOrLong1()) x->pixelYDimension = e.valueOrOffset; break;
      case 41986: if (f.is(kShort, 1)) x->exposureMode = e.valueOrOffset; break;
      case 41987: if (f.is(kShort, 1)) x->whiteBalance = e.valueOrOffset; break;
      case 41988: if (f.is(kRational, 1)) f.rationals(x->digitalZoomRatio, 1); break;
      default: break;
    }
    return Step::kGoOn;
  });
}

uint32_t walkGpsIfd(const uint8_t* buffer, uint32_t offset, uint32_t limit, bool le, ZirkjGpsInfo* g) {
  return walkIfd(buffer, offset, limit, le, [g](const Ifd& f) {
    switch (f.entry.tag) {
      // Four bytes fit in the entry, and data() finds them there because readField turned
      // valueOrOffset into their position.
      case 0: if (f.is(kByte, 4)) std::memcpy(g->versionId, f.data(), 4); break;
      case 1: if (f.is(kAscii, 2)) std::memcpy(g->latitudeRef, f.data(), 2); break;
      // Degrees, minutes and seconds, one rational each.
      case 2: if (f.is(kRational, 3)) f.rationals(g->latitude, 3); break;
      case 3: if (f.is(kAscii, 2)) std::memcpy(g->longitudeRef, f.data(), 2); break;
      case 4: if (f.is(kRational, 3)) f.rationals(g->longitude, 3); break;
      case 5: if (f.is(kByte, 1)) g->altitudeRef[0] = f.data()[0]; break;
      case 6: if (f.is(kRational, 1)) f.rationals(g->altitude, 1); break;
      case 7: if (f.is(kRational, 3)) f.rationals(g->timeStamp, 3); break;
      case 18:
        if (f.entry.type == kAscii && !copyData(f, &g->mapDatum, f.entry.byteSize, true)) return Step::kStop;
        break;
      case 27:
        if (f.entry.type == kUndefined && !copyData(f, &g->processingMethod, f.entry.byteSize, false))
          return Step::kStop;
        break;
      case 29:
        // "YYYY:MM:DD" and its 0 make 11 bytes; setting the last one here terminates the field
        // whatever the file holds.
        if (f.is(kAscii, 11)) {
          std::memcpy(g->dateStamp, f.data(), 11);
          g->dateStamp[10] = 0;
        }
        break;
      default: break;
    }
    return Step::kGoOn;
  });
}

// The 0th IFD's text tags (any length) and its tags of one short.
struct TextTag {
  uint16_t tag;
  char* ZirkjExifInfo::*field;
};
// Pointers to members let walk0thIfd serve these tags with one loop. A text field added here must
// also be released in ZIRKJ_DestroyExifInfo.
constexpr TextTag kTextTags[] = {{271, &ZirkjExifInfo::make},
                                 {272, &ZirkjExifInfo::model},
                                 {305, &ZirkjExifInfo::software},
                                 {33432, &ZirkjExifInfo::copyright}};
struct ShortTag {
  uint16_t tag;
  uint32_t ZirkjExifInfo::*field;
};
constexpr ShortTag kShortTags[] = {{259, &ZirkjExifInfo::compression},
                                   {274, &ZirkjExifInfo::orientation},
                                   {296, &ZirkjExifInfo::resolutionUnit},
                                   {531, &ZirkjExifInfo::ycbcrPositioning}};

uint32_t walk0thIfd(const uint8_t* buffer, uint32_t offset, uint32_t limit, bool le, ZirkjExifInfo* x,
                    Visited* visited) {
  return walkIfd(buffer, offset, limit, le, [&](const Ifd& f) {
    const ZirkjExifEntry& e = f.entry;
    // The || binds tighter than the ?:, so an entry that is not ASCII gives kGoOn and leaves the
    // field alone.
    for (const TextTag& t : kTextTags)
      if (e.tag == t.tag)  // a copy that cannot be allocated stops the walk
        return e.type != kAscii || copyData(f, &(x->*t.field), e.byteSize, true) ? Step::kGoOn : Step::kStop;
    for (const ShortTag& t : kShortTags) {
      if (e.tag != t.tag) continue;
      if (f.is(kShort, 1)) x->*t.field = e.valueOrOffset;
      return Step::kGoOn;
    }
    switch (e.tag) {
      case 258:
        // Three shorts take six bytes and so lie outside the entry, where data() can reach them.
        if (f.is(kShort, 3))
          for (int i = 0; i < 3; ++i) x->bitsPerSample[i] = f.order.u16(f.data() + 2 * i);
        break;
      case 282: if (f.is(kRational, 1)) f.rationals(x->xResolution, 1); break;
      case 283: if (f.is(kRational, 1)) f.rationals(x->yResolution, 1); break;
      case 34665:
        // A sub-IFD that links on to another IFD ends this walk with 0, and ZIRKJ_ReadExifInfo
        // then looks for no thumbnail. One that cannot be read returns 0 and the walk goes on.
        if (visited->enter(e.valueOrOffset) && walkExifIfd(buffer, e.valueOrOffset, limit, le, x) != 0)
          return Step::kStop;
        break;
      case 34853:
        if (!visited->enter(e.valueOrOffset)) break;
        // The record is made once and shared if a second GPS pointer follows. Zeroing it gives
        // copyData null slots to replace.
        if (!x->gps) {
          x->gps = static_cast<ZirkjGpsInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjGpsInfo)));
          if (!x->gps) return Step::kStop;
          std::memset(x->gps, 0, sizeof(ZirkjGpsInfo));
        }
        if (walkGpsIfd(buffer, e.valueOrOffset, limit, le, x->gps) != 0) return Step::kStop;
        break;
      default: break;
    }
    return Step::kGoOn;
  });
}

// Offsets in the IFD count from the TIFF data; base is where that data starts for the caller. With
// base 12 and an entry offset of 500, dataOffset becomes 512, while the bytes are read here at
// buffer + 500.
void walkThumbnailIfd(const uint8_t* buffer, uint32_t offset, uint32_t base, uint32_t length, bool le,
                      ZirkjThumbnailInfo* t) {
  walkIfd(buffer, offset, length, le, [&](const Ifd& f) {
    const ZirkjExifEntry& e = f.entry;
    const uint64_t absolute = static_cast<uint64_t>(base) + e.valueOrOffset;
    const bool shortOrLong = e.type == kShort || e.type == kLong;
    switch (e.tag) {
      case 256: if (f.isShortOrLong1()) t->width = e.valueOrOffset; break;
      case 257: if (f.isShortOrLong1()) t->height = e.valueOrOffset; break;
      case 259: if (f.is(kShort, 1)) t->compression = e.valueOrOffset; break;
      case 262: if (f.is(kShort, 1)) t->photometric = e.valueOrOffset; break;
      case 273:
        if (shortOrLong && absolute <= UINT32_MAX) t->dataOffset = static_cast<uint32_t>(absolute);
        break;
      case 279:
        if (shortOrLong) {
          t->dataLength = e.valueOrOffset;
          // Tags 259 and 514 write this field too, so the last of the three in the table decides.
          t->compression = 0;
        }
        break;
      case 282: if (f.is(kRational, 1)) f.rationals(t->xResolution, 1); break;
      case 283: if (f.is(kRational, 1)) f.rationals(t->yResolution, 1); break;
      case 284: if (f.is(kShort, 1)) t->planarConfig = e.valueOrOffset; break;
      case 513:
        if (!f.is(kLong, 1) || absolute > UINT32_MAX) break;
        t->dataOffset = static_cast<uint32_t>(absolute);
        // A frame header found in the thumbnail replaces the size from tags 256 and 257; without
        // one they stay, as the result code is ignored. The scan may run to the end of the TIFF
        // data because tag 514, the length, may not have been met yet.
        if (e.valueOrOffset < length)
          ZIRKJ_GetJPEGResolution(buffer + e.valueOrOffset, length - e.valueOrOffset, &t->width, &t->height);
        break;
      case 514:
        if (f.is(kLong, 1)) {
          t->dataLength = e.valueOrOffset;
          t->compression = 6;
        }
        break;
      case 4173: if (f.is(kShort, 1)) t->tag104D = e.valueOrOffset; break;
      default: break;
    }
    return Step::kGoOn;
  });
}

// Takes the address of a pointer, whatever its type, and nulls the pointer after freeing its
// block.
void freeString(void* slot) {
  void** p = static_cast<void**>(slot);
  DORVAZIRK_OsFree(*p);
  *p = nullptr;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ReadExifField(const uint8_t* buffer, uint32_t position, uint32_t limit,
                                      int32_t littleEndian, ZirkjExifEntry* entry) {
  if (!buffer || !entry) return 0;
  return readField(buffer, limit, position, limit, littleEndian != 0, entry) ? 1 : 0;
}

// Returns the offset of the next IFD. Each call starts its own Visited, so nothing is remembered
// between calls.
DZ_EXPORT uint32_t ZIRKJ_Read0thIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                        int32_t littleEndian, ZirkjExifInfo* exif) {
  if (!exif) return 0;
  Visited visited;
  visited.enter(offset);
  return walk0thIfd(buffer, offset, limit, littleEndian != 0, exif, &visited);
}

DZ_EXPORT uint32_t ZIRKJ_ReadExifIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                         int32_t littleEndian, ZirkjExifInfo* exif) {
  return exif ? walkExifIfd(buffer, offset, limit, littleEndian != 0, exif) : 0;
}

DZ_EXPORT uint32_t ZIRKJ_ReadGpsIFDInfo(const uint8_t* buffer, uint32_t offset, uint32_t limit,
                                        int32_t littleEndian, ZirkjGpsInfo* gps) {
  return gps ? walkGpsIfd(buffer, offset, limit, littleEndian != 0, gps) : 0;
}

// The record must be zeroed or filled by an earlier read, since old blocks in it are freed.
// Returns 1 once IFD0's offset lies inside the data, even if no field was found.
DZ_EXPORT int32_t ZIRKJ_ReadExifInfo(const uint8_t* buffer, uint32_t base, uint32_t length, ZirkjExifInfo* exif) {
  bool le = false;
  if (!buffer || !exif || length < 8 || !tiffHeader(buffer, &le)) return 0;
  const ByteOrder order{le};
  const uint32_t ifd0 = order.u32(buffer + 4);
  if (ifd0 >= length) return 0;
  Visited visited;
  visited.enter(ifd0);
  const uint32_t ifd1 = walk0thIfd(buffer, ifd0, length, le, exif, &visited);
  // A link back to an IFD already read (IFD0 itself, a sub-IFD) describes no thumbnail.
  if (ifd1 == 0 || static_cast<uint64_t>(ifd1) + 2 > length || !visited.enter(ifd1)) return 1;
  const uint32_t n = order.u16(buffer + ifd1);
  // walkIfd checks this too, but failing here keeps the thumbnail already in the record.
  if (static_cast<uint64_t>(ifd1) + 2 + 12ull * n > length) return 1;
  ZirkjThumbnailInfo thumbnail;
  std::memset(&thumbnail, 0, sizeof thumbnail);
  walkThumbnailIfd(buffer, ifd1, base, length, le, &thumbnail);
  if (thumbnail.dataLength != 0) thumbnail.present = 1;
  // The new description holds no data pointer, so the assignment would lose the old block. The
  // bytes themselves are loaded later by loadThumbnail, from dataOffset and dataLength.
  DORVAZIRK_OsFree(exif->thumbnail.data);
  exif->thumbnail = thumbnail;
  return 1;
}

// Frees the record itself as well, so it must come from DORVAZIRK_OsMalloc and cannot be used
// afterwards. The GPS strings go first because they are reached through gps.
DZ_EXPORT int32_t ZIRKJ_DestroyExifInfo(ZirkjExifInfo* exif) {
  if (!exif) return 0;
  freeString(&exif->make);
  freeString(&exif->model);
  freeString(&exif->software);
  freeString(&exif->copyright);
  freeString(&exif->exifVersion);
  freeString(&exif->dateTimeOriginal);
  freeString(&exif->dateTimeDigitized);
  if (exif->gps) {
    freeString(&exif->gps->mapDatum);
    freeString(&exif->gps->processingMethod);
    freeString(&exif->gps);
  }
  freeString(&exif->thumbnail.data);
  DORVAZIRK_OsFree(exif);
  return 1;
}

// Walks the markers and returns 200 at the start of scan, 201 otherwise. Neither code vouches for
// the size: 201 can follow after it was written, and 200 can come with no frame header met.
DZ_EXPORT int32_t ZIRKJ_GetJPEGResolution(const uint8_t* buffer, uint32_t length, uint32_t* width,
                                          uint32_t* height) {
  if (!buffer || length < 2 || buffer[0] != 0xFF || buffer[1] != 0xD8) return 201;
  // In 64 bits a segment jump cannot wrap; one past the end is caught by the next bounds test.
  uint64_t i = 2;
  for (;;) {
    while (i + 1 < length && buffer[i] != 0xFF) ++i;
    if (i + 1 >= length) return 201;  // a marker needs its code byte
    const uint8_t code = buffer[i + 1];
    if (code == 0xDA) return 200;
    if (code == 0xC0 || code == 0xC2) {
      // Two marker bytes plus the 17 of a frame segment with three components.
      if (i + 19 > length) return 201;
      const uint8_t* p = buffer + i + 2;
      const uint32_t segment = be16(p);
      if (segment < 2 || p[2] != 8) return 201;
      if (height) *height = be16(p + 3);
      if (width) *width = be16(p + 5);
      i += 2 + segment;
    } else if (code == 0xC4 || code == 0xDB || code == 0xDD || (code >= 0xE0 && code <= 0xEF) || code == 0xFE ||
               code == 0xDC) {
      if (i + 4 > length) return 201;
      const uint32_t segment = be16(buffer + i + 2);
      if (segment < 2) return 201;
      // The length counts its own two bytes but not the marker: a table of length 67 moves the
      // scan by 69.
      i += 2 + segment;
    } else {
      // After FF FF the second FF may itself begin a marker, so the step is one byte.
      i += code == 0xFF ? 1 : 2;
    }
  }
}

DZ_EXPORT int32_t ZIRKJ_DecodeUncompressThumbnail(void) { return 1; }
