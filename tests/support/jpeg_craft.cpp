/*
 * Takes JPEG streams apart, edits them and builds new ones from bits. splitJpeg cuts the headers
 * into segments that can be found, inserted or removed, and joinJpeg writes them back with lengths
 * computed from the payloads. The offset functions work on the raw bytes instead and locate scans
 * and restart markers. grayJpeg assembles a small frame from tables made by dhtPayload and a scan
 * that BitWriter can produce.
 */
#include "support/jpeg_craft.h"

#include <algorithm>

namespace dztest {

JpegSegment* JpegParts::find(uint8_t marker, int nth) {
  // The count drops only on a matching marker, so find(0xC4, 1) gives the second DHT. The pointer
  // refers into segments and does not survive an insertion or removal.
  for (JpegSegment& s : segments)
    if (s.marker == marker && nth-- == 0) return &s;
  return nullptr;
}

void JpegParts::insertBefore(uint8_t marker, JpegSegment segment) {
  // With no such marker this is end(), and the segment is appended.
  auto at = std::find_if(segments.begin(), segments.end(), [&](const JpegSegment& s) { return s.marker == marker; });
  segments.insert(at, std::move(segment));
}

void JpegParts::remove(uint8_t marker) {
  segments.erase(std::remove_if(segments.begin(), segments.end(), [&](const JpegSegment& s) { return s.marker == marker; }),
                 segments.end());
}

JpegParts splitJpeg(const std::vector<uint8_t>& jpeg) {
  JpegParts parts;
  size_t i = 2;  // after SOI
  while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    // The stored length counts its own two bytes, so a length of 4 means a payload of 2.
    const size_t length = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
    JpegSegment s{marker, std::vector<uint8_t>(jpeg.begin() + static_cast<long>(i + 4),
                                               jpeg.begin() + static_cast<long>(std::min(jpeg.size(), i + 2 + length)))};
    parts.segments.push_back(std::move(s));
    i += 2 + length;
    // Leaves after i has moved past the SOS header, so tail begins with the entropy data.
    if (marker == 0xDA) break;
  }
  parts.tail.assign(jpeg.begin() + static_cast<long>(std::min(i, jpeg.size())), jpeg.end());
  return parts;
}

size_t scanDataStart(const std::vector<uint8_t>& jpeg) {
  // A scan that is found gives at least 4, which leaves 0 free to mean none.
  for (size_t i = 2; i + 3 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
  return 0;
}

std::vector<size_t> restartMarkerOffsets(const std::vector<uint8_t>& jpeg) {
  std::vector<size_t> at;
  const size_t start = scanDataStart(jpeg);
  if (start == 0) return at;
  for (size_t i = start; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xD0 && jpeg[i + 1] <= 0xD7) at.push_back(i);
  return at;
}

std::vector<ScanPlace> scanPlaces(const std::vector<uint8_t>& jpeg) {
  std::vector<ScanPlace> scans;
  size_t i = 2;
  while (i + 3 < jpeg.size()) {
    if (jpeg[i] != 0xFF) {
      ++i;
      continue;
    }
    const uint8_t code = jpeg[i + 1];
    // Fill bytes, SOI and restart markers carry no length field, so they are stepped over instead
    // of being used to jump.
    if (code == 0xFF || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
      ++i;
      continue;
    }
    if (code == 0xD9) break;
    const size_t segmentEnd = i + 2 + (size_t{jpeg[i + 2]} << 8 | jpeg[i + 3]);
    if (code != 0xDA) {
      i = segmentEnd;
      continue;
    }
    ScanPlace place{i, segmentEnd, jpeg.size()};
    // The data runs to the first marker that is neither a stuffed 0xFF nor a restart marker.
    for (size_t j = segmentEnd; j + 1 < jpeg.size(); ++j) {
      const uint8_t next = jpeg[j + 1];
      if (jpeg[j] == 0xFF && next != 0x00 && next != 0xFF && (next < 0xD0 || next > 0xD7)) {
        place.end = j;
        break;
      }
    }
    scans.push_back(place);
    // Resumes at the marker that ended the data, so tables between two scans are skipped by their
    // lengths.
    i = place.end;
  }
  return scans;
}

std::vector<uint8_t> joinJpeg(const JpegParts& parts) {
  std::vector<uint8_t> out{0xFF, 0xD8};
  for (const JpegSegment& s : parts.segments) {
    const size_t length = s.payload.size() + 2;
    out.insert(out.end(), {0xFF, s.marker, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
    out.insert(out.end(), s.payload.begin(), s.payload.end());
  }
  out.insert(out.end(), parts.tail.begin(), parts.tail.end());
  return out;
}

void BitWriter::put(uint32_t value, int bits) {
  // Highest bit first: put(5, 3) appends 1, 0, 1.
  for (int i = bits - 1; i >= 0; --i) {
    buffer_ = buffer_ << 1 | ((value >> i) & 1);
    if (++count_ == 8) {
      bytes_.push_back(static_cast<uint8_t>(buffer_));
      // A zero after 0xFF keeps a decoder from reading the data byte as a marker.
      if (bytes_.back() == 0xFF) bytes_.push_back(0);
      buffer_ = 0;
      count_ = 0;
    }
  }
}

void BitWriter::flush() {
  // With 3 bits pending this puts 31 in 5 bits; on a byte boundary it adds nothing.
  if (count_) put((1u << (8 - count_)) - 1, 8 - count_);
}

void BitWriter::putByte(uint8_t byte) {
  flush();
  // Bypasses the stuffing in put, which would break up a marker.
  bytes_.push_back(byte);
}

std::vector<uint8_t> BitWriter::finish() {
  flush();
  return bytes_;
}

std::vector<uint8_t> dhtPayload(int tableClass, int number, const std::vector<uint8_t>& counts,
                                const std::vector<uint8_t>& symbols) {
  std::vector<uint8_t> p{static_cast<uint8_t>(tableClass << 4 | number)};
  // Missing counts become 0, because a DHT has 16 of them.
  for (int l = 0; l < 16; ++l) p.push_back(l < static_cast<int>(counts.size()) ? counts[static_cast<size_t>(l)] : 0);
  p.insert(p.end(), symbols.begin(), symbols.end());
  return p;
}

std::vector<uint8_t> grayJpeg(int width, int height, const std::vector<uint8_t>& dcTable,
                              const std::vector<uint8_t>& acTable, const std::vector<uint8_t>& scan,
                              int restartInterval) {
  JpegParts parts;
  parts.segments.push_back({0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}});
  std::vector<uint8_t> dqt{0x00};
  dqt.insert(dqt.end(), 64, 1);
  parts.segments.push_back({0xDB, dqt});
  // Height comes before width, then one component with id 1, sampling 1 x 1 and quantization table
  // 0.
  parts.segments.push_back({0xC0,
                            {8, static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
                             static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width), 1, 1, 0x11, 0}});
  parts.segments.push_back({0xC4, dcTable});
  parts.segments.push_back({0xC4, acTable});
  if (restartInterval)
    parts.segments.push_back({0xDD, {static_cast<uint8_t>(restartInterval >> 8), static_cast<uint8_t>(restartInterval)}});
  // The scan selects DC table 0 and AC table 0, so both table payloads must carry number 0.
  parts.segments.push_back({0xDA, {1, 1, 0x00, 0, 63, 0}});
  // No EOI is added; a caller who wants one puts it at the end of scan.
  parts.tail = scan;
  return joinJpeg(parts);
}

}  // namespace dztest
