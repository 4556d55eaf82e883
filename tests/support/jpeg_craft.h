// Hand-made JPEG streams: marker segments taken apart and put back, and scans written bit by bit,
// for headers and entropy data that no encoder produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace dztest {

struct JpegSegment {
  uint8_t marker;
  std::vector<uint8_t> payload;  // without the length field
};

// The segments from after SOI up to and including the first SOS, and every byte after it.
struct JpegParts {
  std::vector<JpegSegment> segments;
  std::vector<uint8_t> tail;

  JpegSegment* find(uint8_t marker, int nth = 0);
  void insertBefore(uint8_t marker, JpegSegment segment);
  void remove(uint8_t marker);
};

JpegParts splitJpeg(const std::vector<uint8_t>& jpeg);
std::vector<uint8_t> joinJpeg(const JpegParts& parts);

// Where the scan data of a file starts: after its first scan header (0 when it has none).
size_t scanDataStart(const std::vector<uint8_t>& jpeg);
// Offsets of the restart markers (0xFF 0xD0..0xD7) after the file's first scan header.
std::vector<size_t> restartMarkerOffsets(const std::vector<uint8_t>& jpeg);

// Where each scan of a file lies: its SOS marker, the first byte of its entropy data, and the byte
// after that data (the 0xFF of the marker that ends it, or the file's end).
struct ScanPlace {
  size_t header, data, end;
};
std::vector<ScanPlace> scanPlaces(const std::vector<uint8_t>& jpeg);

// Writes entropy-coded bits with byte stuffing; the last byte is padded with ones.
class BitWriter {
 public:
  void put(uint32_t value, int bits);
  void putByte(uint8_t byte);  // a raw byte, e.g. a marker, after flushing
  std::vector<uint8_t> finish();

 private:
  void flush();
  std::vector<uint8_t> bytes_;
  uint32_t buffer_ = 0;
  int count_ = 0;
};

// A DHT payload: class 0 DC or 1 AC, table number, counts of lengths 1..16 and the symbols.
std::vector<uint8_t> dhtPayload(int tableClass, int number, const std::vector<uint8_t>& counts,
                                const std::vector<uint8_t>& symbols);

// A gray baseline frame of width x height whose one DC and one AC table are given, with scan
// data as written; DRI when restartInterval is not 0. Quantization values are all 1.
std::vector<uint8_t> grayJpeg(int width, int height, const std::vector<uint8_t>& dcTable,
                              const std::vector<uint8_t>& acTable, const std::vector<uint8_t>& scan,
                              int restartInterval = 0);

}  // namespace dztest
