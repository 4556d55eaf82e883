// The progressive MCU decoders over whole files, scan after scan, against libjpeg's coefficients:
// default and finely split scan scripts, every sampling, odd sizes, restart intervals and every
// stream kind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_prog_harness.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::JpegCoefficients;
using dztest::JpegMakeOptions;
using dztest::JpegScan;
using dztest::ProgDecoders;
using dztest::ProgressiveRun;
using dztest::StreamKind;

enum class Script { Simple, Fine, SeparateDc };

// Bands split into small pieces and every refinement bit in a scan of its own, so that EOB runs
// cross many blocks and refinement meets coefficients of every history.
std::vector<JpegScan> fineScript(int components, Script script) {
  std::vector<JpegScan> scans;
  std::vector<int> all;
  for (int c = 0; c < components; ++c) all.push_back(c);
  if (script == Script::SeparateDc) {
    for (int c = 0; c < components; ++c) scans.push_back({{c}, 0, 0, 0, 2});
  } else {
    scans.push_back({all, 0, 0, 0, 2});
  }
  scans.push_back({{0}, 1, 2, 0, 3});
  scans.push_back({{0}, 3, 9, 0, 3});
  scans.push_back({{0}, 10, 63, 0, 3});
  for (int c = 1; c < components; ++c) scans.push_back({{c}, 1, 63, 0, 2});
  if (script == Script::SeparateDc) {
    for (int c = components - 1; c >= 0; --c) scans.push_back({{c}, 0, 0, 2, 1});
  } else {
    scans.push_back({all, 0, 0, 2, 1});
  }
  scans.push_back({{0}, 1, 5, 3, 2});
  scans.push_back({{0}, 6, 63, 3, 2});
  for (int c = 1; c < components; ++c) scans.push_back({{c}, 1, 63, 2, 1});
  scans.push_back({{0}, 1, 63, 2, 1});
  scans.push_back(script == Script::SeparateDc ? JpegScan{{0}, 0, 0, 1, 0} : JpegScan{all, 0, 0, 1, 0});
  if (script == Script::SeparateDc)
    for (int c = 1; c < components; ++c) scans.push_back({{c}, 0, 0, 1, 0});
  for (int c = components - 1; c >= 1; --c) scans.push_back({{c}, 1, 63, 1, 0});
  scans.push_back({{0}, 1, 20, 1, 0});
  scans.push_back({{0}, 21, 63, 1, 0});
  return scans;
}

struct Case {
  const char* name;
  int width, height;
  int components;
  int h, v;  // luma sampling
  Script script;
  int restartMcus;
  int quality;
};

Bytes makeProgressive(const Case& c, uint32_t seed = 3) {
  JpegMakeOptions o;
  o.components = c.components;
  o.hSamp = c.h;
  o.vSamp = c.v;
  o.quality = c.quality;
  o.restartMcus = c.restartMcus;
  if (c.script == Script::Simple) o.progressive = true;
  else o.scans = fineScript(c.components, c.script);
  return dztest::makeJpeg(dztest::makePattern(c.width, c.height, c.components, seed), c.width, c.height, o);
}

// Every scan through the library's decoders, then every coefficient against libjpeg's.
void expectLibjpegCoefficients(const Bytes& jpeg, ProgDecoders which, StreamKind kind = StreamKind::Memory) {
  JpegCoefficients want;
  ASSERT_TRUE(dztest::readJpegCoefficients(jpeg, &want));
  ASSERT_TRUE(want.progressive);
  ProgressiveRun run(jpeg, kind);
  ASSERT_TRUE(run.start());
  JpegCoefficients got = run.emptyResult();
  ASSERT_TRUE(run.decodeAll(which, &got)) << "scan " << run.scan() << " of " << run.scanCount();
  EXPECT_EQ(run.scan() + 1, run.scanCount());
  EXPECT_TRUE(dztest::coefficientsEqual(want, got));
}

constexpr Case kCases[] = {
    {"Gray1x1", 1, 1, 1, 1, 1, Script::Simple, 0, 90},
    {"Gray17x9Fine", 17, 9, 1, 1, 1, Script::Fine, 0, 90},
    {"Gray67x45SeparateDcRestarts", 67, 45, 1, 1, 1, Script::SeparateDc, 7, 75},
    {"Yuv444_17x9", 17, 9, 3, 1, 1, Script::Simple, 0, 90},
    {"Yuv444_67x45Fine", 67, 45, 3, 1, 1, Script::Fine, 0, 95},
    {"Yuv444_67x45FineRestarts", 67, 45, 3, 1, 1, Script::Fine, 5, 95},
    {"Yuv420_1x1", 1, 1, 3, 2, 2, Script::Simple, 0, 90},
    {"Yuv420_227x149", 227, 149, 3, 2, 2, Script::Simple, 0, 85},
    {"Yuv420_227x149Fine", 227, 149, 3, 2, 2, Script::Fine, 0, 60},
    {"Yuv420_227x149SeparateDc", 227, 149, 3, 2, 2, Script::SeparateDc, 0, 98},
    {"Yuv420_227x149FineRestarts", 227, 149, 3, 2, 2, Script::Fine, 3, 85},
    {"Yuv422_67x45Fine", 67, 45, 3, 2, 1, Script::Fine, 0, 90},
    {"Yuv440_67x45Fine", 67, 45, 3, 1, 2, Script::Fine, 11, 90},
    {"Yuv411_67x45Fine", 67, 45, 3, 4, 1, Script::Fine, 0, 90},
    {"Yuv420_1001x750", 1001, 750, 3, 2, 2, Script::Simple, 0, 90},
    {"Yuv420_1001x750Fine", 1001, 750, 3, 2, 2, Script::Fine, 0, 40},
};

class ProgressiveCoefficients : public ::testing::TestWithParam<Case> {};

TEST_P(ProgressiveCoefficients, EqualLibjpeg) { expectLibjpegCoefficients(makeProgressive(GetParam()), ProgDecoders::Plain); }

// The two combined decoders take every band of either kind and give the same coefficients.
TEST_P(ProgressiveCoefficients, CombinedDecodersEqualLibjpeg) {
  expectLibjpegCoefficients(makeProgressive(GetParam()), ProgDecoders::Combined);
}

// The indexing forms decode exactly as the plain ones while they write the index; a file with more
// scan rows than the index has tables fails at the first one beyond it.
TEST_P(ProgressiveCoefficients, ScanFormsEqualLibjpeg) {
  const Bytes jpeg = makeProgressive(GetParam());
  ProgressiveRun run(jpeg);
  ASSERT_TRUE(run.start());
  run.setMarking(true);
  JpegCoefficients got = run.emptyResult(), want;
  if (!run.decodeAll(ProgDecoders::Scan, &got)) {
    EXPECT_EQ(run.info()->currentScan, uint32_t{ZIRKJ_MAX_SCANS}) << "scan " << run.scan();
    return;
  }
  ASSERT_TRUE(dztest::readJpegCoefficients(jpeg, &want));
  EXPECT_TRUE(dztest::coefficientsEqual(want, got));
}

INSTANTIATE_TEST_SUITE_P(Files, ProgressiveCoefficients, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Windows that end inside nearly every MCU, over files and callbacks.
class ProgressiveStreamKinds : public ::testing::TestWithParam<StreamKind> {};

TEST_P(ProgressiveStreamKinds, EqualLibjpeg) {
  expectLibjpegCoefficients(makeProgressive({"", 227, 149, 3, 2, 2, Script::Fine, 0, 90}), ProgDecoders::Plain, GetParam());
  expectLibjpegCoefficients(makeProgressive({"", 67, 45, 3, 1, 1, Script::Fine, 4, 95}), ProgDecoders::Plain, GetParam());
}

INSTANTIATE_TEST_SUITE_P(All, ProgressiveStreamKinds,
                         ::testing::Values(StreamKind::File, StreamKind::Callbacks, StreamKind::ShortCallbacks,
                                           StreamKind::TinyCallbacks));

// A scan script given to cjpeg itself.
TEST(ProgressiveCoefficients, CjpegScanScript) {
  DZ_REQUIRE_TOOL("cjpeg");
  constexpr int kWidth = 131, kHeight = 77;
  const Bytes pixels = dztest::makePattern(kWidth, kHeight, 3, 9);
  std::string ppm = "P6\n" + std::to_string(kWidth) + " " + std::to_string(kHeight) + "\n255\n";
  Bytes file(ppm.begin(), ppm.end());
  file.insert(file.end(), pixels.begin(), pixels.end());
  const std::string in = dztest::tempPath("prog_scans.ppm"), script = dztest::tempPath("prog_scans.txt"),
                    out = dztest::tempPath("prog_scans.jpg");
  dztest::writeFile(in, file);
  const std::string text =
      "0,1,2: 0-0, 0, 1;\n0: 1-1, 0, 2;\n0: 2-5, 0, 2;\n0: 6-63, 0, 2;\n1: 1-63, 0, 1;\n2: 1-63, 0, 1;\n"
      "0,1,2: 0-0, 1, 0;\n0: 1-9, 2, 1;\n0: 10-63, 2, 1;\n0: 1-63, 1, 0;\n1: 1-63, 1, 0;\n2: 1-63, 1, 0;\n";
  dztest::writeFile(script, Bytes(text.begin(), text.end()));
  ASSERT_EQ(dztest::runCommand("cjpeg -quality 80 -sample 2x2 -scans " + script + " -outfile " + out + " " + in), 0);
  expectLibjpegCoefficients(dztest::readFile(out), ProgDecoders::Plain);
}

// The progressive photos among the shared fixtures.
TEST(ProgressiveCoefficients, Fixtures) {
  DZ_REQUIRE_FIXTURES();
  int seen = 0;
  for (const std::string& path : dztest::fixtureFiles("jpeg", ".jpg")) {
    const Bytes jpeg = dztest::readFile(path);
    JpegCoefficients want;
    if (!dztest::readJpegCoefficients(jpeg, &want) || !want.progressive) continue;
    SCOPED_TRACE(path);
    ++seen;
    expectLibjpegCoefficients(jpeg, ProgDecoders::Plain);
  }
  if (seen == 0) GTEST_SKIP() << "no progressive file among the fixtures";
}

}  // namespace
