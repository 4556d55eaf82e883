// The EXIF reader against exiftool on camera files and on files exiftool writes, its entry
// rules, and hostile TIFF data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>

#include "dorvazirk_parse.h"
#include "dorvazirkj_exif.h"
#include "parse/tiff_builder.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/stream_kinds.h"

namespace {

using dztest::TiffBuilder;
using dztest::TiffField;

struct ExifDeleter {
  void operator()(ZirkjExifInfo* x) const { ZIRKJ_DestroyExifInfo(x); }
};
using ExifPtr = std::unique_ptr<ZirkjExifInfo, ExifDeleter>;

ExifPtr exifOf(ZirkDecInfo* context) { return ExifPtr(ZIRKJ_CreatExifInfo(context)); }

// exiftool -n values of the given tags; a missing tag is absent from the map.
std::map<std::string, std::string> exiftool(const std::string& path, const std::vector<std::string>& tags) {
  std::string command = "exiftool -n -s -f";
  for (const auto& t : tags) command += " -" + t;
  std::string out;
  dztest::runCommand(command + " '" + path + "' 2>/dev/null", &out);
  std::map<std::string, std::string> values;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(" : ");
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, line.find(' '));
    std::string value = line.substr(colon + 3);
    if (value != "-") values[name] = value;
  }
  return values;
}

std::string trimmed(const char* s) {
  std::string v = s ? s : "";
  while (!v.empty() && (v.back() == ' ' || v.back() == '\0')) v.pop_back();
  return v;
}

double degrees(const uint32_t* r) {
  double v = 0, scale = 1;
  for (int i = 0; i < 3; ++i, scale *= 60)
    if (r[2 * i + 1]) v += static_cast<double>(r[2 * i]) / r[2 * i + 1] / scale;
  return v;
}

const std::vector<std::string> kTags = {"IFD0:Make",        "IFD0:Model",          "IFD0:Orientation",
                                        "IFD0:Software",    "ExifIFD:DateTimeOriginal", "IFD1:ThumbnailOffset",
                                        "IFD1:ThumbnailLength", "GPSLatitude",     "GPSLongitude",
                                        "GPSLatitudeRef",   "GPSAltitude",         "GPSDateStamp",
                                        "GPSMapDatum"};

// What exiftool reads from a file: the tags above and the thumbnail bytes.
struct Oracle {
  std::map<std::string, std::string> tags;
  std::string thumbnail;
  explicit Oracle(const std::string& path) : tags(exiftool(path, kTags)) {
    if (tags.count("ThumbnailLength")) dztest::runCommand("exiftool -b -ThumbnailImage '" + path + "'", &thumbnail);
  }
};

// Every field the oracle knows equals the record; absent ones are empty or 0 in the record. A
// stream of unknown size gives no thumbnail bytes, since the thumbnail cannot be checked against
// the stream's end.
void expectMatches(const ZirkjExifInfo& x, const Oracle& oracle, bool sizeKnown = true) {
  auto want = oracle.tags;
  auto text = [&](const char* name) { return want.count(name) ? want[name] : std::string(); };
  EXPECT_EQ(text("Make"), trimmed(x.make));
  EXPECT_EQ(text("Model"), trimmed(x.model));
  EXPECT_EQ(text("Software"), trimmed(x.software));
  EXPECT_EQ(text("DateTimeOriginal"), trimmed(x.dateTimeOriginal));
  EXPECT_EQ(want.count("Orientation") ? std::stoul(want["Orientation"]) : 0u, x.orientation);
  if (want.count("ThumbnailLength") && sizeKnown) {
    EXPECT_EQ(1u, x.thumbnail.present);
    EXPECT_EQ(std::stoul(want["ThumbnailOffset"]), x.thumbnail.dataOffset);
    EXPECT_EQ(std::stoul(want["ThumbnailLength"]), x.thumbnail.dataLength);
    ASSERT_NE(nullptr, x.thumbnail.data);
    ASSERT_EQ(oracle.thumbnail.size(), x.thumbnail.dataLength);
    EXPECT_EQ(0, std::memcmp(oracle.thumbnail.data(), x.thumbnail.data, oracle.thumbnail.size()));
  } else {
    EXPECT_EQ(0u, x.thumbnail.present);
    EXPECT_EQ(nullptr, x.thumbnail.data);
  }
  if (want.count("GPSLatitude")) {
    ASSERT_NE(nullptr, x.gps);
    EXPECT_NEAR(std::stod(want["GPSLatitude"]), degrees(x.gps->latitude), 1e-6);
    EXPECT_NEAR(std::stod(want["GPSLongitude"]), degrees(x.gps->longitude), 1e-6);
    EXPECT_EQ(want["GPSLatitudeRef"], std::string(reinterpret_cast<const char*>(x.gps->latitudeRef), 1));
    if (want.count("GPSAltitude")) {
      EXPECT_NEAR(std::stod(want["GPSAltitude"]), double(x.gps->altitude[0]) / x.gps->altitude[1], 1e-6);
    }
    EXPECT_EQ(text("GPSDateStamp"), std::string(x.gps->dateStamp));
    EXPECT_EQ(text("GPSMapDatum"), trimmed(x.gps->mapDatum));
  }
}

constexpr dztest::StreamKind kSizedKinds[] = {dztest::StreamKind::kPath, dztest::StreamKind::kMemory,
                                              dztest::StreamKind::kStdioSized, dztest::StreamKind::kCallbacks};

TEST(ExifOracle, CameraFilesMatchExiftoolThroughEveryStreamKind) {
  DZ_REQUIRE_FIXTURES();
  DZ_REQUIRE_TOOL("exiftool");
  const auto files = dztest::fixtureFiles("jpeg", ".jpg");
  int cameras = 0;
  for (const std::string& path : files) {
    if (path.find("/cam_") == std::string::npos) continue;
    ++cameras;
    const Oracle oracle(path);
    for (auto kind : dztest::kAllStreamKinds) {
      SCOPED_TRACE(path + " " + dztest::streamKindName(kind));
      dztest::ContextOver context(kind, path);
      ExifPtr exif = exifOf(context.get());
      ASSERT_NE(nullptr, exif);
      expectMatches(*exif, oracle, kind != dztest::StreamKind::kStdio);
    }
  }
  EXPECT_GE(cameras, 5);
}

// A small baseline JPEG made with cjpeg from a generated image.
std::string makeBaseJpeg(const std::string& name, int width, int height) {
  std::vector<uint8_t> ppm;
  const std::string header = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
  ppm.assign(header.begin(), header.end());
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) ppm.insert(ppm.end(), {uint8_t(x * 5), uint8_t(y * 7), uint8_t(x ^ y)});
  const std::string ppmPath = dztest::tempPath(name + ".ppm");
  const std::string jpegPath = dztest::tempPath(name + ".jpg");
  dztest::writeFile(ppmPath, ppm);
  EXPECT_EQ(0, dztest::runCommand("cjpeg -quality 80 '" + ppmPath + "' > '" + jpegPath + "'"));
  return jpegPath;
}

TEST(ExifOracle, OrientationsWrittenByExiftool) {
  DZ_REQUIRE_TOOL("exiftool");
  DZ_REQUIRE_TOOL("cjpeg");
  const std::string base = makeBaseJpeg("orientation_base", 40, 24);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    const std::string path = dztest::tempPath("orientation_" + std::to_string(orientation) + ".jpg");
    ASSERT_EQ(0, dztest::runCommand("exiftool -q -n -o '" + path + "' -Orientation=" + std::to_string(orientation) +
                                    " '" + base + "' 2>/dev/null; test -f '" + path + "'"));
    dztest::ContextOver context(dztest::StreamKind::kMemory, path);
    ExifPtr exif = exifOf(context.get());
    ASSERT_NE(nullptr, exif);
    EXPECT_EQ(uint32_t(orientation), exif->orientation);
    expectMatches(*exif, Oracle(path));
  }
}

TEST(ExifOracle, OrientationFixtures) {
  DZ_REQUIRE_FIXTURES();
  for (int orientation = 1; orientation <= 8; ++orientation) {
    dztest::ContextOver context(dztest::StreamKind::kPath,
                                dztest::fixturePath("jpeg/orient_landscape_" + std::to_string(orientation) + ".jpg"));
    ExifPtr exif = exifOf(context.get());
    ASSERT_NE(nullptr, exif);
    EXPECT_EQ(uint32_t(orientation), exif->orientation);
  }
}

TEST(ExifOracle, StringsGpsAndThumbnailWrittenByExiftool) {
  DZ_REQUIRE_TOOL("exiftool");
  DZ_REQUIRE_TOOL("cjpeg");
  const std::string base = makeBaseJpeg("tagged_base", 320, 200);
  const std::string thumb = makeBaseJpeg("tagged_thumb", 32, 20);
  for (const char* order : {"II", "MM"}) {
    SCOPED_TRACE(order);
    const std::string path = dztest::tempPath(std::string("tagged_") + order + ".jpg");
    const std::string command =
        "exiftool -q -n -o '" + path + "' -ExifByteOrder=" + (order[0] == 'I' ? "Little-endian" : "Big-endian") +
        " -Make='Dorva Test' -Model='Model 7' -Software='zirk 1.0' -Orientation=6"
        " '-DateTimeOriginal=2021:02:03 04:05:06' -GPSLatitude=48.8583 -GPSLatitudeRef=N"
        " -GPSLongitude=2.2944 -GPSLongitudeRef=E -GPSAltitude=35.5 -GPSAltitudeRef=0"
        " -GPSDateStamp=2021:02:03 -GPSMapDatum=WGS-84 '-ThumbnailImage<=" + thumb + "' '" + base + "'";
    ASSERT_EQ(0, dztest::runCommand(command + " 2>/dev/null; test -f '" + path + "'"));
    const Oracle oracle(path);
    ASSERT_TRUE(oracle.tags.count("GPSLatitude"));
    ASSERT_FALSE(oracle.thumbnail.empty());
    for (auto kind : kSizedKinds) {
      SCOPED_TRACE(dztest::streamKindName(kind));
      dztest::ContextOver context(kind, path);
      ExifPtr exif = exifOf(context.get());
      ASSERT_NE(nullptr, exif);
      EXPECT_EQ("Dorva Test", trimmed(exif->make));
      ASSERT_NE(nullptr, exif->gps);
      EXPECT_EQ('E', exif->gps->longitudeRef[0]);
      EXPECT_EQ(6u, exif->thumbnail.compression);
      EXPECT_EQ(32u, exif->thumbnail.width);  // measured from the thumbnail's own frame header
      EXPECT_EQ(20u, exif->thumbnail.height);
      expectMatches(*exif, oracle);
    }
  }
}

// ---- Entry rules ----------------------------------------------------------------------------

struct FieldCase {
  const char* what;
  uint16_t type;
  uint32_t count;
  uint32_t value;  // the 4-byte value field
  int usable;
  uint32_t valueOrOffset;
};

TEST(ExifEntry, UsabilityAndValueByTypeAndCount) {
  const uint32_t limit = 64;
  const FieldCase cases[] = {
      {"type 0", 0, 1, 0, 0, 0},
      {"type 13", 13, 1, 0, 0, 0},
      {"SHORT count 1 in the entry", 3, 1, 0x0007, 1, 7},
      {"SHORT count 2 refused", 3, 2, 0x00050004, 0, 0},
      {"SHORT count 3 at an offset inside", 3, 3, 40, 1, 40},
      {"SHORT count 3 ending past the limit", 3, 3, 60, 0, 0},
      {"ASCII of 4 bytes in the entry", 2, 4, 0x64636261, 1, 8},
      {"ASCII of 5 bytes at an offset", 2, 5, 50, 1, 50},
      {"ASCII ending exactly at the limit", 2, 14, 50, 1, 50},
      {"ASCII one byte past the limit", 2, 15, 50, 0, 0},
      {"LONG count 1 is the value", 4, 1, 0xDEADBEEF, 1, 0xDEADBEEF},
      {"RATIONAL always by offset", 5, 1, 56, 1, 56},
      {"RATIONAL count 2^29 wraps 32 bits", 5, 1u << 29, 0, 0, 0},
      {"LONG count 2^30 + offset wraps", 4, 1u << 30, 8, 0, 0},
      {"UNDEFINED offset near 2^32", 7, 16, 0xFFFFFFF8, 0, 0},
  };
  for (const FieldCase& c : cases) {
    SCOPED_TRACE(c.what);
    TiffBuilder b;
    std::vector<uint8_t> entry;
    for (auto part : {b.u16(271), b.u16(c.type), b.u32(c.count), b.u32(c.value)})
      entry.insert(entry.end(), part.begin(), part.end());
    entry.resize(limit, 0);
    dztest::GuardedBuffer buffer(entry.data(), entry.size());
    ZirkjExifEntry e{};
    EXPECT_EQ(c.usable, ZIRKJ_ReadExifField(buffer.data(), 0, limit, 1, &e));
    if (c.usable) {
      EXPECT_EQ(c.valueOrOffset, e.valueOrOffset);
      EXPECT_EQ(c.count, e.count);
    }
  }
  // An entry that does not lie inside the buffer is not read.
  dztest::GuardedBuffer tail(8);
  ZirkjExifEntry e{};
  EXPECT_EQ(0, ZIRKJ_ReadExifField(tail.data(), 0, 8, 1, &e));
}

ExifPtr readTiff(const std::vector<uint8_t>& tiff, uint32_t base = 12, int* result = nullptr) {
  dztest::GuardedBuffer buffer(tiff.data(), tiff.size());
  ExifPtr exif(static_cast<ZirkjExifInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjExifInfo))));
  std::memset(exif.get(), 0, sizeof(ZirkjExifInfo));
  const int r = ZIRKJ_ReadExifInfo(buffer.data(), base, static_cast<uint32_t>(tiff.size()), exif.get());
  if (result) *result = r;
  return exif;
}

TEST(ExifTiff, TagRulesAndThumbnailDescription) {
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    TiffBuilder b(le);
    const uint32_t ifd0 = b.addIfd({b.ascii(271, "Mk"), b.ascii(272, "ModelName"), b.shortField(274, 8),
                                    b.rationals(282, {72, 1}), b.raw(34665, 4, 1, 0)});
    const uint32_t exifIfd = b.addIfd({b.ascii(36867, "2020:01:01 00:00:00"), b.ascii(36868, "2020:01:01 00:00:0"),
                                       b.rationals(37380, {uint32_t(-1), 3}, 10), b.shortField(37385, 16)});
    b.setValue(ifd0, 4, exifIfd);
    const uint32_t ifd1 = b.addIfd({b.shortField(259, 1), b.longField(513, 100), b.longField(514, 4000)});
    b.setLink(ifd0, ifd1);
    int result = 0;
    ExifPtr x = readTiff(b.bytes(), 12, &result);
    EXPECT_EQ(1, result);
    EXPECT_STREQ("Mk", x->make);  // 3 bytes: read from inside the entry
    EXPECT_STREQ("ModelName", x->model);
    EXPECT_EQ(8u, x->orientation);
    EXPECT_EQ(72u, x->xResolution[0]);
    EXPECT_STREQ("2020:01:01 00:00:00", x->dateTimeOriginal);
    EXPECT_EQ(nullptr, x->dateTimeDigitized);  // count 19 is not stored
    EXPECT_EQ(-1, x->exposureBias[0]);
    EXPECT_EQ(16u, x->flash);
    EXPECT_EQ(1u, x->thumbnail.present);
    EXPECT_EQ(6u, x->thumbnail.compression);  // the length tag wins over Compression 1
    EXPECT_EQ(112u, x->thumbnail.dataOffset);
    EXPECT_EQ(4000u, x->thumbnail.dataLength);
  }
}

TEST(ExifTiff, StripsAndSubIfdWithALink) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 3)});
  const uint32_t ifd1 = b.addIfd({b.longField(273, 100), b.longField(279, 5000)});
  b.setLink(ifd0, ifd1);
  ExifPtr x = readTiff(b.bytes());
  EXPECT_EQ(112u, x->thumbnail.dataOffset);
  EXPECT_EQ(5000u, x->thumbnail.dataLength);
  EXPECT_EQ(0u, x->thumbnail.compression);
  EXPECT_EQ(1u, x->thumbnail.present);

  // An EXIF sub-IFD with a next link ends the IFD0 walk: no thumbnail.
  TiffBuilder c;
  const uint32_t i0 = c.addIfd({c.raw(34665, 4, 1, 0), c.shortField(274, 6)});
  const uint32_t sub = c.addIfd({c.shortField(37385, 1)}, 8);
  c.setValue(i0, 0, sub);
  const uint32_t i1 = c.addIfd({c.longField(514, 10)});
  c.setLink(i0, i1);
  ExifPtr y = readTiff(c.bytes());
  EXPECT_EQ(1u, y->flash);
  EXPECT_EQ(0u, y->orientation);
  EXPECT_EQ(0u, y->thumbnail.present);
}

TEST(ExifTiff, BadHeadersFail) {
  const std::vector<std::vector<uint8_t>> bad = {
      {'I', 'I', 42, 0, 8, 0, 0},                    // shorter than 8
      {'I', 'M', 42, 0, 8, 0, 0, 0},                 // byte order
      {'I', 'I', 0, 42, 8, 0, 0, 0},                 // magic in the other order
      {'M', 'M', 0, 42, 0, 0, 0, 8},                 // IFD0 at the end
      {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF, 0},  // IFD0 far past it
  };
  for (const auto& tiff : bad) {
    int result = -1;
    readTiff(tiff, 12, &result);
    EXPECT_EQ(0, result);
  }
}

// ---- Hostile data ---------------------------------------------------------------------------

// TIFF data with every kind of entry the reader stores.
TiffBuilder fullTiff() {
  TiffBuilder b;
  const uint32_t ifd0 =
      b.addIfd({b.ascii(271, "Maker of things"), b.ascii(305, "Soft"), b.raw(34665, 4, 1, 0), b.raw(34853, 4, 1, 0),
                b.shortField(274, 5)});
  const uint32_t exifIfd = b.addIfd({b.ascii(36867, "2020:01:01 00:00:00"), b.rationals(33434, {1, 60})});
  const uint32_t gps = b.addIfd({b.ascii(1, "N"), b.rationals(2, {48, 1, 51, 1, 2970, 100}), b.ascii(18, "WGS-84"),
                                 TiffField{27, 7, 6, {'A', 'S', 'C', 'I', 'I', 0}}, b.ascii(29, "2021:02:03")});
  b.setValue(ifd0, 2, exifIfd);
  b.setValue(ifd0, 3, gps);
  const uint32_t ifd1 = b.addIfd({b.longField(513, 8), b.longField(514, 16)});
  b.setLink(ifd0, ifd1);
  return b;
}

TEST(ExifHostile, EveryTruncationOfTheTiffData) {
  TiffBuilder b = fullTiff();
  ExifPtr whole = readTiff(b.bytes());
  ASSERT_NE(nullptr, whole->gps);
  EXPECT_EQ(2970u, whole->gps->latitude[4]);
  EXPECT_STREQ("WGS-84", whole->gps->mapDatum);
  EXPECT_STREQ("2021:02:03", whole->gps->dateStamp);
  EXPECT_EQ(1u, whole->thumbnail.present);
  for (size_t n = 0; n < b.bytes().size(); ++n) {
    std::vector<uint8_t> prefix(b.bytes().begin(), b.bytes().begin() + n);
    readTiff(prefix);  // no read outside the guarded prefix, nothing leaked
  }
}

TEST(ExifHostile, HugeCountsAndOffsetsAreRefused) {
  TiffBuilder b;
  b.addIfd({b.raw(271, 2, 1u << 29, 8), b.raw(258, 3, 3, 0xFFFFFFFE), b.raw(282, 5, 1, 0xFFFFFFFC),
            b.raw(34665, 4, 1, 0xFFFFFFF0), b.raw(34853, 4, 1, 1u << 31), b.raw(305, 2, 0xFFFFFFFF, 2)},
           0xFFFFFFF0);
  int result = 0;
  ExifPtr x = readTiff(b.bytes(), 12, &result);
  EXPECT_EQ(1, result);
  EXPECT_EQ(nullptr, x->make);
  EXPECT_EQ(nullptr, x->software);
  EXPECT_EQ(0u, x->xResolution[0]);
  EXPECT_EQ(0u, x->thumbnail.present);
  // An IFD whose entry count runs past the data.
  TiffBuilder c;
  c.bytes().insert(c.bytes().end(), {0xFF, 0xFF, 0, 0});
  readTiff(c.bytes(), 12, &result);
  EXPECT_EQ(1, result);
}

TEST(ExifHostile, SelfReferencingSubIfdsAreWalkedOnce) {
  TiffBuilder b;
  // IFD0 names itself as its EXIF and GPS sub-IFDs, twice each, and links back to itself.
  const uint32_t ifd0 = b.addIfd({b.ascii(271, "Repeated make"), b.raw(34665, 4, 1, 8), b.raw(34853, 4, 1, 8),
                                  b.raw(34665, 4, 1, 8), b.ascii(271, "Second make"), b.raw(34853, 4, 1, 8)});
  b.setLink(ifd0, ifd0);
  int result = 0;
  ExifPtr x = readTiff(b.bytes(), 12, &result);
  EXPECT_EQ(1, result);
  EXPECT_STREQ("Second make", x->make);  // the repeat replaced the first copy, which was freed
  EXPECT_EQ(0u, x->thumbnail.present);

  // Two sub-IFDs that point to each other through every pointer tag.
  TiffBuilder c;
  const uint32_t a = c.addIfd({c.raw(34665, 4, 1, 0), c.raw(34853, 4, 1, 0), c.ascii(271, "A")});
  const uint32_t d = c.addIfd({c.raw(34665, 4, 1, a), c.raw(34853, 4, 1, a), c.ascii(18, "datum")});
  c.setValue(a, 0, d);
  c.setValue(a, 1, d);
  ExifPtr y = readTiff(c.bytes());
  EXPECT_STREQ("A", y->make);
  // The second IFD was read once, as the EXIF sub-IFD; as a GPS IFD it is not read again.
  EXPECT_EQ(nullptr, y->gps);
}

TEST(ExifHostile, ThumbnailOutsideTheStreamIsDropped) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 1)});
  const uint32_t ifd1 = b.addIfd({b.longField(513, 0xFFFF0000), b.longField(514, 0x7FFFFFFF)});
  b.setLink(ifd0, ifd1);
  const auto jpeg = dztest::jpegWithExif(b.bytes(), {0xFF, 0xD9});
  dztest::GuardedBuffer memory(jpeg.data(), jpeg.size());
  ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, memory.data(), uint32_t(jpeg.size()), 7, 0);
  ExifPtr x = exifOf(context);
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(1u, x->orientation);
  EXPECT_EQ(0u, x->thumbnail.present);
  EXPECT_EQ(nullptr, x->thumbnail.data);
  DORVAZIRK_DestroyDecInfo(context);
}

TEST(ExifHostile, EveryTruncationOfAJpegWithExif) {
  const auto jpeg = dztest::jpegWithExif(fullTiff().bytes(), {0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9});
  for (size_t n = 0; n <= jpeg.size(); ++n) {
    dztest::GuardedBuffer memory(jpeg.data(), n);
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, memory.data(), uint32_t(n), 7, 0);
    if (!context) continue;
    ExifPtr x = exifOf(context);
    if (n == jpeg.size()) {
      ASSERT_NE(nullptr, x);
      EXPECT_EQ(5u, x->orientation);
      ASSERT_EQ(1u, x->thumbnail.present);
      EXPECT_EQ(0, std::memcmp(x->thumbnail.data, jpeg.data() + 12 + 8, 16));
    }
    DORVAZIRK_DestroyDecInfo(context);
  }
}

TEST(ExifHostile, OddFixtures) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"invalid-exif.jpg", "exif-ifd-offset.jpg", "truncated_jpeg.jpg", "junk_jpeg_header.jpg",
                           "app13.jpg"}) {
    SCOPED_TRACE(name);
    for (auto kind : kSizedKinds) {
      dztest::ContextOver context(kind, dztest::fixturePath(std::string("jpeg/") + name));
      exifOf(context.get());
    }
  }
  dztest::ContextOver context(dztest::StreamKind::kMemory, dztest::fixturePath("jpeg/exif-ifd-offset.jpg"));
  ExifPtr x = exifOf(context.get());
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(1u, x->orientation);  // as exiftool reads it
}

TEST(ExifBuffer, SegmentGivenAsABuffer) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.shortField(274, 7)});
  const uint32_t ifd1 = b.addIfd({b.longField(513, 30), b.longField(514, 2)});
  b.setLink(ifd0, ifd1);
  auto jpeg = dztest::jpegWithExif(b.bytes(), {0});
  std::vector<uint8_t> segment(jpeg.begin() + 2, jpeg.end());
  dztest::GuardedBuffer buffer(segment.data(), segment.size());
  ExifPtr x(ZIRKJ_CreatExifInfoUseExifBuffer(buffer.data(), uint32_t(segment.size())));
  ASSERT_NE(nullptr, x);
  EXPECT_EQ(7u, x->orientation);
  EXPECT_EQ(40u, x->thumbnail.dataOffset);  // an offset into the caller's buffer
  EXPECT_EQ(nullptr, x->thumbnail.data);
  segment[8] = 1;  // "Exif" followed by 0x01
  dztest::GuardedBuffer broken(segment.data(), segment.size());
  EXPECT_EQ(nullptr, ZIRKJ_CreatExifInfoUseExifBuffer(broken.data(), uint32_t(segment.size())));
  EXPECT_EQ(nullptr, ZIRKJ_CreatExifInfoUseExifBuffer(buffer.data(), uint32_t(segment.size() - 2)));
}

// ---- TIFF files wrapping a JPEG ---------------------------------------------------------------

TEST(TiffWrapped, JpegFoundThroughSubIfdsAndMeasured) {
  DZ_REQUIRE_TOOL("cjpeg");
  const auto jpeg = dztest::readFile(makeBaseJpeg("wrapped", 48, 30));
  for (bool le : {true, false}) {
    SCOPED_TRACE(le ? "II" : "MM");
    TiffBuilder b(le);
    // IFD0 -> SubIFDs (count 2: an array of offsets) -> a child that points back to IFD0 and
    // names the JPEG stream.
    const uint32_t ifd0 = b.addIfd({b.raw(330, 4, 2, 0)});
    const uint32_t array = b.size();
    b.append(b.u32(0));
    b.append(b.u32(0));
    const uint32_t child = b.addIfd({b.raw(330, 4, 1, ifd0), b.raw(513, 4, 1, 0)});
    b.setValue(ifd0, 0, array);
    auto& bytes = b.bytes();
    auto first = b.u32(child);
    std::copy(first.begin(), first.end(), bytes.begin() + array);
    b.bytes().resize(4096, 0);
    b.setValue(child, 1, 4096);
    b.append(jpeg);
    const std::string path = dztest::tempPath(le ? "wrapped_ii.tif" : "wrapped_mm.tif");
    dztest::writeFile(path, b.bytes());
    for (auto kind : kSizedKinds) {
      SCOPED_TRACE(dztest::streamKindName(kind));
      dztest::ContextOver context(kind, path);
      ZirkImageInfo info{};
      EXPECT_EQ(1, DORVAZIRK_Parser(context.get(), &info));
      EXPECT_EQ(4096u, context.get()->tiffJpegOffset);
      EXPECT_EQ(4096u, info.jpegOffset);
      EXPECT_EQ(48u, info.width);
      EXPECT_EQ(30u, info.height);
      uint32_t start = 0, end = 0;
      EXPECT_EQ(1, DORVAZIRK_GetJpegOffset(context.get(), &start, &end));
      EXPECT_EQ(4096u, start);
      EXPECT_EQ(4096u + jpeg.size(), end);
    }
    // The walk to the end of the embedded stream measures it the same.
    dztest::ContextOver context(dztest::StreamKind::kMemory, path);
    ZirkIoStream* stream = context.get()->stream;
    ZirkStreamCursor cursor{};
    cursor.stream = stream;
    cursor.size = stream->size;
    cursor.window = ZIRKJ_AllocateStreamBuffer(stream);
    ZirkImageInfo info{};
    EXPECT_EQ(1, ZIRK_ParseJPEGOffset(context.get(), &cursor, &info));
    EXPECT_EQ(4096u, info.jpegOffset);
    EXPECT_EQ(48u, info.width);
    ZIRKJ_ReleaseStreamBuffer(stream, cursor.window);
  }
}

TEST(TiffWrapped, HostileTiffFilesAreNotRecognised) {
  TiffBuilder b;
  const uint32_t ifd0 = b.addIfd({b.raw(330, 4, 1, 8), b.raw(330, 4, 3, 0xFFFFFFF0), b.raw(513, 4, 1, 0xFFFFFF00)},
                                 0xFFFFFFF0);
  (void)ifd0;
  for (size_t n = 0; n <= b.bytes().size(); ++n) {
    dztest::GuardedBuffer memory(b.bytes().data(), n);
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, memory.data(), uint32_t(n), 7, 0);
    if (!context) continue;
    ZirkImageInfo info{};
    EXPECT_EQ(0, DORVAZIRK_Parser(context, &info));
    DORVAZIRK_DestroyDecInfo(context);
  }
}

}  // namespace
