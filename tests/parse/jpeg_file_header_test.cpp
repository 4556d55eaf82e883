// The file-header scanner's thumbnail rules (JFIF, JFXX, EXIF IFD1, image resources) and the
// end-of-image scanner.
#include <gtest/gtest.h>

#include <cstring>

#include "dorvazirk_jpeg_header.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_exif.h"
#include "parse/tiff_builder.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::TiffBuilder;

// Appends by resize and copy: vector::insert of short runs trips a false -Warray-bounds in GCC 12.
void append(Bytes& out, const Bytes& more) {
  // The old end is read before the resize, because the new bytes go there. An empty source is
  // skipped, since its data() may be null and memcpy must not be given a null pointer.
  const size_t at = out.size();
  out.resize(at + more.size());
  if (!more.empty()) std::memcpy(out.data() + at, more.data(), more.size());
}

// The length field counts its own two bytes but not the marker, so 14 bytes of content give
// 0x0010. It is written high byte first, and content over 65533 bytes would no longer fit in it.
Bytes segment(uint8_t code, const Bytes& content) {
  const size_t length = content.size() + 2;
  Bytes out = {0xFF, code, uint8_t(length >> 8), uint8_t(length)};
  append(out, content);
  return out;
}

// Height comes before width, as the format orders them. Fifteen content bytes (six fixed, three
// for each of three components) give a length of 17; the first component is sampled 2 x 2, the
// others 1 x 1.
Bytes sof(uint8_t code, uint16_t width, uint16_t height, uint8_t precision = 8) {
  return segment(code, {precision, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3, 1,
                        0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}

// A stream of SOI, the given segments, then SOS and EOI.
Bytes jpeg(std::initializer_list<Bytes> segments) {
  // SOI takes offsets 0 and 1, so the first segment's marker lies at 2 and its content at 6. The
  // offsets expected in the tests are added up from there.
  Bytes out = {0xFF, 0xD8};
  for (const Bytes& s : segments) append(out, s);
  // A scan header for one component over coefficients 0 to 63, followed by two bytes of scan data
  // and the end marker.
  const Bytes tail = segment(0xDA, {1, 1, 0, 0, 63, 0});
  append(out, tail);
  append(out, Bytes{0x12, 0x34, 0xFF, 0xD9});
  return out;
}

// Runs a scanner over guarded memory holding bytes, with the cursor's loaded offset at base.
template <typename Scan>
int32_t scan(const Bytes& bytes, ZirkjHeaderInfo* header, Scan run) {
  dztest::GuardedBuffer memory(bytes.data(), bytes.size());
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, memory.data(), uint32_t(bytes.size()));
  // A stream that can't be opened counts as a failed scan, so callers see one failure value, 201.
  if (!stream) return 201;
  ZirkStreamCursor cursor{};
  cursor.stream = stream;
  cursor.size = stream->size;
  cursor.window = ZIRKJ_AllocateStreamBuffer(stream);
  // Cleared before each run, so a field the scanner leaves alone reads 0 and nothing remains from
  // an earlier call with the same header.
  std::memset(header, 0, sizeof *header);
  const int32_t result = run(&cursor, 8, header);
  // The window was allocated for this stream, so it is given back while the stream is still open.
  ZIRKJ_ReleaseStreamBuffer(stream, cursor.window);
  DORVAZIRK_Close_IO(stream);
  return result;
}

int32_t fileHeader(const Bytes& bytes, ZirkjHeaderInfo* h) { return scan(bytes, h, ZIRKJ_ParseFileHeader); }

// The thumbnail's byte count is passed apart from x and y, so that a test can declare 2 x 2
// pixels, which need 12 bytes, and supply 11.
Bytes jfif(uint8_t x, uint8_t y, size_t thumbnailBytes) {
  const uint8_t head[14] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, x, y};
  Bytes c(sizeof head + thumbnailBytes, 0x55);
  std::memcpy(c.data(), head, sizeof head);
  return segment(0xE0, c);
}

// Offsets inside the TIFF data count from just after the six identifier bytes. In the first
// segment that is stream offset 2 + 4 + 6 = 12.
Bytes exifApp1(const Bytes& tiff) {
  Bytes c = {'E', 'x', 'i', 'f', 0, 0};
  append(c, tiff);
  return segment(0xE1, c);
}

TEST(FileHeader, MainSizeAndFailures) {
  ZirkjHeaderInfo h;
  EXPECT_EQ(200, fileHeader(jpeg({sof(0xC0, 640, 480)}), &h));
  EXPECT_EQ(640u, h.width);
  EXPECT_EQ(480u, h.height);
  EXPECT_EQ(0u, h.progressive);
  EXPECT_EQ(200, fileHeader(jpeg({sof(0xC2, 10, 20)}), &h));
  EXPECT_EQ(1u, h.progressive);
  EXPECT_EQ(201, fileHeader(jpeg({sof(0xC0, 640, 480, 12)}), &h));
  EXPECT_EQ(201, fileHeader(jpeg({sof(0xC0, 0, 480)}), &h));
  EXPECT_EQ(201, fileHeader(jpeg({sof(0xC0, 50001, 480)}), &h));
  EXPECT_EQ(201, fileHeader({0x00, 0x11, 0x22, 0x33}, &h));
  EXPECT_EQ(201, fileHeader({0x00, 0x11, 0xFF, 0xD8}, &h));  // SOI as the last two bytes
  // The file is valid here. The lambda ignores the 8 that scan passes and gives 4 instead, so the
  // refusal comes from that argument alone.
  EXPECT_EQ(201, scan(jpeg({sof(0xC0, 640, 480)}), &h, [](ZirkStreamCursor* c, int32_t, ZirkjHeaderInfo* x) {
              return ZIRKJ_ParseFileHeader(c, 4, x);
            }));
}

TEST(FileHeader, JfifAndJfxxThumbnails) {
  ZirkjHeaderInfo h;
  // 2 x 2 RGB thumbnail: L = 16 + 12 = 28.
  const Bytes file = jpeg({jfif(2, 2, 12), sof(0xC0, 64, 64)});
  ASSERT_EQ(200, fileHeader(file, &h));
  EXPECT_EQ(1u, h.thumbnail.present);
  EXPECT_EQ(1u, h.thumbnail.compression);
  EXPECT_EQ(2u, h.thumbnail.photometric);
  EXPECT_EQ(2u, h.thumbnail.width);
  EXPECT_EQ(12u, h.thumbnail.dataLength);
  // SOI, then marker and length, then the 14 bytes of the JFIF head: the pixels start at offset
  // 20.
  EXPECT_EQ(2u + 4u + 14u, h.thumbnail.dataOffset);
  // A size that does not match is not published.
  ASSERT_EQ(200, fileHeader(jpeg({jfif(2, 2, 11), sof(0xC0, 64, 64)}), &h));
  // 2 x 2 pixels at three bytes each need 12 bytes, but the segment holds 11.
  EXPECT_EQ(0u, h.thumbnail.present);
  // Short JFIF and JFXX segments are passed over whole, and the parse goes on.
  for (const Bytes& shortApp0 : {segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2}), segment(0xE0, {'J', 'F', 'X', 'X', 0}),
                                 segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10}), segment(0xE0, {})}) {
    ASSERT_EQ(200, fileHeader(jpeg({shortApp0, sof(0xC0, 33, 44)}), &h));
    EXPECT_EQ(0u, h.thumbnail.present);
    EXPECT_EQ(0u, h.thumbnail.dataLength);
    // The width can come only from the frame header behind the short segment, so it shows that the
    // scanner stepped over the right number of bytes.
    EXPECT_EQ(33u, h.width);
  }
  // A JFXX JPEG thumbnail.
  ASSERT_EQ(200, fileHeader(jpeg({segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 0xFF, 0xD8, 0xFF, 0xD9}),
                                  sof(0xC0, 64, 64)}),
                            &h));
  EXPECT_EQ(1u, h.thumbnail.present);
  EXPECT_EQ(6u, h.thumbnail.compression);
  EXPECT_EQ(4u, h.thumbnail.dataLength);
  // The JFXX head is six bytes, five of identifier and one for the thumbnail's format, so the
  // embedded JPEG starts at 12 and its length is the four bytes left.
  EXPECT_EQ(2u + 4u + 6u, h.thumbnail.dataOffset);
}

TEST(FileHeader, ExifThumbnailReplacesJfifAndDamagedSegmentsArePassedOver) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 1)});
  // Tags 513 and 514 hold the thumbnail's offset and length, 256 its width. The 4000 bytes named
  // are not in this short file, yet the values are still expected in the header: the scanner
  // reports where the data should lie without reading it.
  const uint32_t ifd1 = b.addIfd({b.longField(513, 1000), b.longField(514, 4000), b.shortField(256, 160)});
  // The thumbnail is looked up in the directory after the first, so IFD1 has to be linked from
  // IFD0 to be found.
  b.setLink(ifd0, ifd1);
  ZirkjHeaderInfo h;
  ASSERT_EQ(200, fileHeader(jpeg({exifApp1(b.bytes()), sof(0xC0, 64, 64)}), &h));
  EXPECT_EQ(1u, h.thumbnail.present);
  EXPECT_EQ(6u, h.thumbnail.compression);
  EXPECT_EQ(1012u, h.thumbnail.dataOffset);  // the TIFF header lies at stream offset 12
  EXPECT_EQ(4000u, h.thumbnail.dataLength);
  EXPECT_EQ(160u, h.thumbnail.width);

  ASSERT_EQ(200, fileHeader(jpeg({jfif(2, 2, 12), exifApp1(b.bytes()), sof(0xC0, 64, 64)}), &h));
  // Compression 6 marks the EXIF thumbnail; the JFIF one before it would have left 1 and a length
  // of 12.
  EXPECT_EQ(6u, h.thumbnail.compression);
  EXPECT_EQ(4000u, h.thumbnail.dataLength);

  // No IFD1: the JFIF thumbnail stays.
  TiffBuilder c;
  c.addIfd({c.shortField(274, 1)});
  ASSERT_EQ(200, fileHeader(jpeg({jfif(2, 2, 12), exifApp1(c.bytes()), sof(0xC0, 64, 64)}), &h));
  EXPECT_EQ(1u, h.thumbnail.compression);
  EXPECT_EQ(12u, h.thumbnail.dataLength);

  // Every truncation of the TIFF data and hostile offsets: the segment is passed over.
  for (size_t n = 0; n < b.bytes().size(); ++n) {
    // With n = 0 the segment holds just its six identifier bytes and no TIFF header.
    Bytes cut(b.bytes().begin(), b.bytes().begin() + n);
    ASSERT_EQ(200, fileHeader(jpeg({exifApp1(cut), sof(0xC0, 64, 48)}), &h)) << n;
    EXPECT_EQ(48u, h.height);
  }
  TiffBuilder d;
  // Both offsets point far past the segment and sit close to a 32-bit limit: adding 16 wraps
  // 0xFFFFFFF0 to 0 and takes 0x7FFFFFF0 out of the signed range. A bounds check that adds before
  // it compares would let them through.
  d.addIfd({d.longField(513, 10)}, 0xFFFFFFF0);
  d.setIfd0(0x7FFFFFF0);
  ASSERT_EQ(200, fileHeader(jpeg({exifApp1(d.bytes()), sof(0xC0, 64, 48)}), &h));
  EXPECT_EQ(0u, h.thumbnail.present);
}

// The size field holds the data length without the pad byte: three data bytes store 3 and occupy
// four. The name is copied as given, so the caller pads it to an even length, as in {0, 0} for an
// empty one.
Bytes resource(uint16_t id, const Bytes& name, const Bytes& data) {
  Bytes r = {'8', 'B', 'I', 'M', uint8_t(id >> 8), uint8_t(id)};
  append(r, name);
  const uint32_t n = uint32_t(data.size());
  append(r, Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)});
  append(r, data);
  if (n % 2) r.push_back(0);
  return r;
}

TEST(FileHeader, ImageResourceThumbnail) {
  // The header's fields are 32-bit big-endian words, so in a zeroed block it is enough to set the
  // last byte of a word for values below 256.
  Bytes header(28, 0);
  header[3] = 1;                 // format 1: JPEG
  header[7] = 80, header[11] = 60;  // 80 x 60
  header[23] = 5;                // compressed size
  Bytes data = header;
  append(data, Bytes{1, 2, 3, 4, 5});
  Bytes content(14, 'P');
  // The first resource has a name and an odd data size, so the thumbnail resource is found only if
  // the walk counts both the name and the pad byte.
  for (const Bytes& r : {resource(0x0409, {3, 'a', 'b', 'c'}, {9, 9, 9}), resource(0x040C, {0, 0}, data)})
    append(content, r);
  ZirkjHeaderInfo h;
  const Bytes file = jpeg({segment(0xED, content), sof(0xC0, 64, 64)});
  ASSERT_EQ(200, fileHeader(file, &h));
  EXPECT_EQ(1u, h.thumbnail.present);
  EXPECT_EQ(7u, h.thumbnail.compression);
  EXPECT_EQ(80u, h.thumbnail.width);
  EXPECT_EQ(60u, h.thumbnail.height);
  EXPECT_EQ(5u, h.thumbnail.dataLength);
  // The first and the last of the five data bytes show that the offset skips the 28-byte thumbnail
  // header.
  EXPECT_EQ(1, file[h.thumbnail.dataOffset]);
  EXPECT_EQ(5, file[h.thumbnail.dataOffset + 4]);
  // After an EXIF thumbnail the resource segment is not read.
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 1)});
  // This IFD1 gives a length and no offset, and that is already enough to keep the later resource
  // from replacing it: 77 stays, not 5.
  b.setLink(ifd0, b.addIfd({b.longField(514, 77)}));
  ASSERT_EQ(200, fileHeader(jpeg({exifApp1(b.bytes()), segment(0xED, content), sof(0xC0, 64, 64)}), &h));
  EXPECT_EQ(77u, h.thumbnail.dataLength);
  // A resource whose size runs past the segment.
  Bytes hostile(14, 'P');
  const Bytes r = resource(0x0409, {0, 0}, {1});
  append(hostile, r);
  // Offset 22 is the high byte of the size field, after 14 leading bytes, six of signature and id,
  // and two of name. The size turns from 1 into 0x7F000001.
  hostile[14 + 6 + 2] = 0x7F;
  ASSERT_EQ(200, fileHeader(jpeg({segment(0xED, hostile), sof(0xC0, 64, 64)}), &h));
  EXPECT_EQ(0u, h.thumbnail.present);
}

TEST(FileHeader, EveryPrefixOfAFileWithThumbnails) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 1)});
  b.setLink(ifd0, b.addIfd({b.longField(513, 8), b.longField(514, 16)}));
  Bytes content(14, 'P');
  const Bytes r = resource(0x040C, {0, 0}, Bytes(30, 0));
  append(content, r);
  const Bytes file = jpeg({jfif(1, 1, 3), exifApp1(b.bytes()), segment(0xED, content), sof(0xC2, 64, 64)});
  ZirkjHeaderInfo h;
  for (size_t n = 0; n < file.size(); ++n) {
    Bytes prefix(file.begin(), file.begin() + n);
    // The status is not checked, as it depends on whether the cut falls before or after the frame
    // header. What counts is that no read goes past the prefix in its guarded buffer.
    fileHeader(prefix, &h);
  }
}

TEST(FileHeader, CameraFixturesAgreeWithTheExifReader) {
  DZ_REQUIRE_FIXTURES();
  for (const std::string& path : dztest::fixtureFiles("jpeg", ".jpg")) {
    SCOPED_TRACE(path);
    const Bytes bytes = dztest::readFile(path);
    ZirkjHeaderInfo h;
    const int32_t status = fileHeader(bytes, &h);
    // Each fixture is scanned, but just the camera files must parse and agree with the EXIF
    // reader.
    if (path.find("/cam_") == std::string::npos) continue;
    ASSERT_EQ(200, status);
    dztest::ContextOver context(dztest::StreamKind::kMemory, path);
    ZirkjExifInfo* exif = ZIRKJ_CreatExifInfo(context.get());
    ASSERT_NE(nullptr, exif);
    EXPECT_EQ(exif->thumbnail.present, h.thumbnail.present);
    if (exif->thumbnail.present) {
      EXPECT_EQ(exif->thumbnail.dataOffset, h.thumbnail.dataOffset);
      EXPECT_EQ(exif->thumbnail.dataLength, h.thumbnail.dataLength);
    }
    ZIRKJ_DestroyExifInfo(exif);
  }
}

TEST(EoiParser, EndOffsetAndSegmentsSkippedByLength) {
  // 0xFF 0xD9 inside an APP segment does not end the stream.
  const Bytes file = jpeg({segment(0xE5, {0xFF, 0xD9, 0xFF, 0xD9}), sof(0xC2, 64, 32)});
  ZirkjHeaderInfo h;
  // On success this scanner returns the offset just past the end marker instead of 200. The marker
  // is the file's last two bytes, so that is the file size.
  EXPECT_EQ(int32_t(file.size()), scan(file, &h, ZIRKJ_EOIParser));
  EXPECT_EQ(1u, h.progressive);
  EXPECT_EQ(32u, h.height);
  EXPECT_EQ(201, scan(jpeg({sof(0xC0, 64, 32, 12)}), &h, ZIRKJ_EOIParser));
  Bytes unterminated = file;
  // This removes the end marker. The 0xFF 0xD9 pairs in the APP segment remain and must not be
  // taken for it.
  unterminated.resize(file.size() - 2);
  EXPECT_EQ(201, scan(unterminated, &h, ZIRKJ_EOIParser));

  dztest::GuardedBuffer memory(file.data(), file.size());
  ZirkIoStream* stream = DORVAZIRK_Open_IO(ZIRK_IO_MEMORY, memory.data(), uint32_t(file.size()));
  ZirkImageInfo info{};
  // The same answer through the entry point that takes a bare stream and needs no cursor from the
  // caller.
  EXPECT_EQ(int32_t(file.size()), ZIRKJ_GetEOIOffset(stream, &info));
  EXPECT_EQ(64u, info.width);
  EXPECT_EQ(1u, info.progressive);
  DORVAZIRK_Close_IO(stream);
}

TEST(JpegResolution, FrameHeaderInABuffer) {
  // The leading APP0 holds no valid JFIF data, so the frame header is reached by the segment's
  // length alone.
  const Bytes file = jpeg({segment(0xE0, {1, 2, 3}), sof(0xC0, 123, 45)});
  uint32_t w = 0, h = 0;
  EXPECT_EQ(200, ZIRKJ_GetJPEGResolution(file.data(), uint32_t(file.size()), &w, &h));
  EXPECT_EQ(123u, w);
  EXPECT_EQ(45u, h);
  for (size_t n = 0; n < file.size(); ++n) {
    dztest::GuardedBuffer prefix(file.data(), n);
    ZIRKJ_GetJPEGResolution(prefix.data(), uint32_t(n), &w, &h);
  }
  // A segment length of 1 is less than the two bytes of the length field itself; subtracting 2
  // without a check would go below zero.
  const Bytes bad = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x01};
  EXPECT_EQ(201, ZIRKJ_GetJPEGResolution(bad.data(), uint32_t(bad.size()), &w, &h));
}

}  // namespace
