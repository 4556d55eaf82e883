// What the parsers report equals what ImageMagick's identify says, through every stream kind.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <map>

#include "dorvazirk_parse.h"
#include "support/fixtures.h"
#include "support/oracle_identify.h"
#include "support/stream_kinds.h"

namespace {

using dztest::StreamKind;

struct Parsed {
  int32_t type = 0;
  int32_t error = 0;
  ZirkImageInfo info{};
  int32_t contextWidth = 0;
  int32_t contextHeight = 0;
};

Parsed parse(StreamKind kind, const std::string& path) {
  dztest::ContextOver context(kind, path);
  Parsed p;
  if (!context.get()) {
    ADD_FAILURE() << "no context over " << path << " (" << dztest::streamKindName(kind) << ")";
    return p;
  }
  p.type = DORVAZIRK_Parser(context.get(), &p.info);
  p.error = gDORVAZIRK_Error.load();
  p.contextWidth = context.get()->imageWidth;
  p.contextHeight = context.get()->imageHeight;
  EXPECT_EQ(context.get()->imageType, p.type);
  return p;
}

uint8_t bmpHeaderSize(const std::string& path) {
  const auto bytes = dztest::readFile(path);
  return bytes.size() > 14 ? bytes[14] : 0;
}

bool hasFrameHeader(const std::string& path, uint8_t lowest, uint8_t highest) {
  const auto bytes = dztest::readFile(path);
  for (size_t i = 0; i + 1 < bytes.size(); ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] >= lowest && bytes[i + 1] <= highest) return true;
  return false;
}

// The type and measurements identify's answer calls for, with the zeros the library reports by design.
void expectAsIdentified(const std::string& path, const Parsed& p, const dztest::Identified& id) {
  SCOPED_TRACE(path);
  const std::string& m = id.magick;
  if (m == "GIF") {
    if (id.width == 0 || id.width > 5000 || id.height == 0 || id.height > 5000) {
      EXPECT_EQ(p.type, 0);
      return;
    }
    EXPECT_EQ(p.type, id.frames == 1 ? ZIRK_IMAGE_GIF : ZIRK_IMAGE_AGIF);
    EXPECT_EQ(p.info.frameCount, id.frames);
  } else if (m == "JPEG") {
    EXPECT_EQ(p.type, ZIRK_IMAGE_JPEG);
    EXPECT_EQ(p.info.frameCount, 1u);
    EXPECT_EQ(p.info.progressive, id.interlaced ? 1u : 0u);
    // Only baseline, extended and progressive Huffman frames are measured.
    if (!hasFrameHeader(path, 0xC0, 0xC2)) {
      EXPECT_EQ(p.info.width, 0u);
      return;
    }
    if (!id.interlaced) {  // sampling is read from sequential frame headers only
      EXPECT_EQ(p.info.maxHSamp, id.maxHSamp);
      EXPECT_EQ(p.info.maxVSamp, id.maxVSamp);
      EXPECT_EQ(p.info.componentCount, id.components);
    }
  } else if (m == "PNG") {
    EXPECT_EQ(p.type, ZIRK_IMAGE_PNG);
    EXPECT_EQ(p.info.progressive, id.interlaced ? 1u : 0u);
  } else if (m.rfind("BMP", 0) == 0) {
    const uint8_t header = bmpHeaderSize(path);
    if (header != 12 && header != 40 && (header < 56 || header > 64)) {
      EXPECT_EQ(p.type, 0);
      return;
    }
    EXPECT_EQ(p.type, ZIRK_IMAGE_BMP);
  } else if (m == "WBMP") {
    EXPECT_EQ(p.type, ZIRK_IMAGE_WBMP);
  } else {
    FAIL() << "unexpected format " << m;
  }
  EXPECT_EQ(p.info.width, id.width);
  EXPECT_EQ(p.info.height, id.height);
  EXPECT_EQ(p.contextWidth, static_cast<int32_t>(id.width));
  EXPECT_EQ(p.contextHeight, static_cast<int32_t>(id.height));
  EXPECT_EQ(p.info.streamSize, dztest::readFile(path).size());
}

// Parses through every stream kind: identical results everywhere, and identify's where it read
// the file.
void checkFile(const std::string& path) {
  const dztest::Identified id = dztest::identify(path);
  const Parsed reference = parse(StreamKind::kPath, path);
  if (id.ok) expectAsIdentified(path, reference, id);
  for (StreamKind kind : dztest::kAllStreamKinds) {
    SCOPED_TRACE(std::string(dztest::streamKindName(kind)) + " " + path);
    const Parsed p = parse(kind, path);
    EXPECT_EQ(p.type, reference.type);
    EXPECT_EQ(p.error, reference.error);
    ZirkImageInfo expected = reference.info;
    if (kind == StreamKind::kStdio) expected.streamSize = 0;  // a FILE* opened with size 0: unknown
    EXPECT_EQ(0, std::memcmp(&p.info, &expected, sizeof p.info));
  }
}

// Generated images: name -> how convert (or cjpeg) makes it.
const std::map<std::string, std::string> kGenerated = {
    {"restart.jpg", "convert -size 40x40 gradient:white-black ppm:- | cjpeg -restart 5B >"},
    {"baseline.jpg", "convert -size 45x31 gradient:red-blue -sampling-factor 2x2 -quality 90"},
    {"h2v1.jpg", "convert -size 33x17 plasma:fractal -seed 3 -sampling-factor 2x1"},
    {"h1v2.jpg", "convert -size 17x33 gradient:white-black -colorspace sRGB -type TrueColor -sampling-factor 1x2"},
    {"full.jpg", "convert -size 64x48 gradient:green-yellow -sampling-factor 1x1"},
    {"gray.jpg", "convert -size 50x20 gradient:white-black -colorspace Gray"},
    {"progressive.jpg", "convert -size 70x50 gradient:red-blue -interlace JPEG"},
    {"cmyk.jpg", "convert -size 30x30 gradient:cyan-magenta -colorspace CMYK"},
    {"one.gif", "convert -size 31x17 xc:red"},
    {"three.gif", "convert -delay 7 -size 20x10 xc:red xc:blue xc:green"},
    {"large.gif", "convert -size 4000x3 xc:red"},
    {"screen-too-wide.gif", "convert -size 5001x2 xc:red"},
    {"plain.png", "convert -size 41x29 gradient:white-black"},
    {"interlaced.png", "convert -size 41x29 gradient:white-black -interlace PNG"},
    {"os2.bmp", "convert -size 35x21 gradient:white-black -type TrueColor BMP2:"},
    {"windows.bmp", "convert -size 35x21 gradient:white-black -type TrueColor BMP3:"},
    {"palette.bmp", "convert -size 19x7 gradient:white-black -colors 16 BMP3:"},
    {"v5.bmp", "convert -size 35x21 gradient:white-black BMP:"},
    {"small.wbmp", "convert -size 100x60 xc:white -monochrome WBMP:"},
    {"wide.wbmp", "convert -size 300x130 pattern:checkerboard -monochrome WBMP:"},
};

// Writes the named image into the test's scratch folder; its path, or "" when that failed.
std::string generate(const std::string& name) {
  const std::string path = dztest::tempPath(name);
  const std::string& command = kGenerated.at(name);
  // A trailing "FORMAT:" names the output's coder; otherwise the extension does.
  const bool coder = command.back() == ':';
  dztest::runCommand(command + (coder ? "" : " ") + path + " 2>/dev/null");
  return dztest::readFile(path).empty() ? "" : path;
}

class IdentifyGenerated : public ::testing::TestWithParam<std::string> {};

TEST_P(IdentifyGenerated, MatchesIdentifyThroughEveryStreamKind) {
  DZ_REQUIRE_TOOL("identify");
  DZ_REQUIRE_TOOL("convert");
  const std::string path = generate(GetParam());
  ASSERT_FALSE(path.empty()) << "could not generate " << GetParam();
  ASSERT_TRUE(dztest::identify(path).ok) << "identify cannot read " << path;
  checkFile(path);
}

std::vector<std::string> generatedNames() {
  std::vector<std::string> names;
  for (const auto& entry : kGenerated) names.push_back(entry.first);
  return names;
}

std::string caseName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name;
  for (char ch : info.param) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, IdentifyGenerated, ::testing::ValuesIn(generatedNames()), caseName);

TEST(JpegMeasure, RestartIntervalIsRead) {
  DZ_REQUIRE_TOOL("cjpeg");
  const std::string path = generate("restart.jpg");
  ASSERT_FALSE(path.empty());
  for (StreamKind kind : dztest::kAllStreamKinds) {
    dztest::ContextOver context(kind, path);
    ZirkImageInfo info{};
    ASSERT_EQ(DORVAZIRK_Parser(context.get(), &info), ZIRK_IMAGE_JPEG);
    EXPECT_EQ(info.restartInterval, 5u);
    EXPECT_EQ(context.get()->parsedRestartInterval, 5);
  }
}

TEST(IdentifyFixtures, GifFiles) {
  DZ_REQUIRE_FIXTURES();
  DZ_REQUIRE_TOOL("identify");
  for (const auto& path : dztest::fixtureFiles("gif", ".gif")) checkFile(path);
}

TEST(IdentifyFixtures, JpegFiles) {
  DZ_REQUIRE_FIXTURES();
  DZ_REQUIRE_TOOL("identify");
  for (const auto& path : dztest::fixtureFiles("jpeg", ".jpg")) checkFile(path);
}

}  // namespace
