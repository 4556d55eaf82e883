// Progressive JPEGs through DORVAZIRK_DecodeJPEG, which keeps one iMCU row of coefficients and
// replays every scan for each row: full size in every format against the writers' formulas on
// libjpeg's own planes, libjpeg's default and finely split scan scripts, restart intervals, the
// reduced scales against libjpeg's scaled decodes, data cut short, and every stream kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_decode.h"
#include "jpeg/decode_helpers.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::ComponentPlanes;
using dztest::JpegScan;

constexpr auto& kFormats = dztest::kJpegFormats;

struct Kind {
  const char* name;
  int components, h, v;
};
constexpr Kind kKinds[] = {{"h2v2", 3, 2, 2}, {"h2v1", 3, 2, 1}, {"h1v2", 3, 1, 2},
                           {"h1v1", 3, 1, 1}, {"h4v1", 3, 4, 1}, {"gray", 1, 1, 1}};

// Scan scripts beside libjpeg's default: DC of each component alone (the first scan holds one
// component), and AC bands split finely with two refinement bits, refined band by band.
enum class Script { Default, SeparateDc, FineBands };

std::vector<JpegScan> scriptFor(Script script, int components) {
  std::vector<JpegScan> scans;
  if (script == Script::Default) return scans;
  std::vector<int> all;
  for (int c = 0; c < components; ++c) all.push_back(c);
  if (script == Script::SeparateDc) {
    for (int c = 0; c < components; ++c) scans.push_back({{c}, 0, 0, 0, 1});
    for (int c = 0; c < components; ++c) scans.push_back({{c}, 1, 63, 0, 0});
    scans.push_back({all, 0, 0, 1, 0});
    return scans;
  }
  scans.push_back({all, 0, 0, 0, 2});
  for (int c = 0; c < components; ++c)
    for (auto [ss, se] : {std::pair{1, 2}, {3, 9}, {10, 63}}) scans.push_back({{c}, ss, se, 0, 2});
  scans.push_back({all, 0, 0, 2, 1});
  for (int c = 0; c < components; ++c)
    for (auto [ss, se] : {std::pair{1, 5}, {6, 63}}) scans.push_back({{c}, ss, se, 2, 1});
  scans.push_back({all, 0, 0, 1, 0});
  for (int c = 0; c < components; ++c) scans.push_back({{c}, 1, 63, 1, 0});
  return scans;
}

struct Case {
  Kind kind;
  int width, height;
  int restartMcus;
  Script script;
};

Bytes makeImage(const Case& c, int quality = 85) {
  dztest::JpegMakeOptions o;
  o.components = c.kind.components;
  o.hSamp = c.kind.h;
  o.vSamp = c.kind.v;
  o.restartMcus = c.restartMcus;
  o.quality = quality;
  o.progressive = c.script == Script::Default;
  o.scans = scriptFor(c.script, c.kind.components);
  return dztest::makeJpeg(dztest::makePattern(c.width, c.height, c.kind.components, c.width * 3 + c.height), c.width,
                          c.height, o);
}

int maxDifference(const Bytes& a, const Bytes& b) {
  int worst = a.size() == b.size() ? 0 : 256;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

// Each format of the file at its own size within 1 of the formulas on libjpeg's planes.
template <size_t N>
void expectFormatsCloseToLibjpeg(const Bytes& jpeg, const uint32_t (&formats)[N], uint32_t options = 0) {
  ASSERT_FALSE(jpeg.empty());
  ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  for (uint32_t format : formats) {
    const auto w = static_cast<uint32_t>(planes.width), h = static_cast<uint32_t>(planes.height);
    const dztest::Decoded d = dztest::decodeJpegAs(jpeg, format, w, h, options);
    ASSERT_EQ(d.ok, 1) << "format " << format << " error " << d.error;
    EXPECT_LE(maxDifference(d.bytes, dztest::expectedOutput(planes, format)), 1) << "format " << format;
  }
}

class ProgressiveDecode : public testing::TestWithParam<Case> {};

TEST_P(ProgressiveDecode, EveryFormatWithinOneOfTheFormulasOnLibjpegPlanes) {
  expectFormatsCloseToLibjpeg(makeImage(GetParam()), kFormats);
}

std::vector<Case> allCases() {
  std::vector<Case> cases;
  for (const Kind& k : kKinds) {
    for (auto [w, h] : {std::pair{1, 1}, {17, 9}, {67, 45}, {227, 149}}) cases.push_back({k, w, h, 0, Script::Default});
    cases.push_back({k, 67, 45, 1, Script::Default});  // a restart marker after every MCU
    cases.push_back({k, 40, 33, 3, Script::Default});
    cases.push_back({k, 67, 45, 0, Script::SeparateDc});
    cases.push_back({k, 67, 45, 0, Script::FineBands});
    cases.push_back({k, 67, 45, 2, Script::FineBands});
  }
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  const char* script = c.script == Script::Default ? "" : c.script == Script::SeparateDc ? "_dc" : "_fine";
  return std::string(c.kind.name) + "_" + std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.restartMcus ? "_rst" + std::to_string(c.restartMcus) : "") + script;
}

INSTANTIATE_TEST_SUITE_P(Progressive, ProgressiveDecode, testing::ValuesIn(allCases()), caseName);

TEST(ProgressiveDecodeFixtures, ProgressivePhotosMatchLibjpeg) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"flower.jpg", "cam_Canon_40D.jpg", "hopper_gray.jpg"}) {
    SCOPED_TRACE(name);
    const Bytes baseline = dztest::readFile(dztest::fixturePath(std::string("jpeg/") + name));
    ASSERT_FALSE(baseline.empty());
    // The same picture made progressive by libjpeg from its own decode.
    dztest::DecodedImage picture;
    ASSERT_TRUE(dztest::decodeJpeg(baseline, &picture, 8, name == std::string("hopper_gray.jpg") ? 1 : 3));
    dztest::JpegMakeOptions o;
    o.components = picture.components;
    o.progressive = true;
    o.quality = 92;
    const uint32_t formats[] = {ZIRK_FMT_RGBA, ZIRK_FMT_YUV420, ZIRK_FMT_RGB565};
    expectFormatsCloseToLibjpeg(dztest::makeJpeg(picture.pixels, picture.width, picture.height, o), formats, 1);
  }
}

// ---- Reduced scales ------------------------------------------------------------------------------

double psnrOf(const Bytes& want, const Bytes& got, uint32_t format) {
  if (format == ZIRK_FMT_RGBA) return dztest::psnrRgb(want.data(), 4, got.data(), 4, want.size() / 4);
  double sum = 0;
  for (size_t i = 0; i < want.size(); ++i) sum += (want[i] - got[i]) * (want[i] - got[i]);
  return sum == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * static_cast<double>(want.size()) / sum);
}

// 1/2 and 1/4 stop reading scans once every component had a band past what their kernels read,
// so later refinement bits are left out; 1/8 reads the first (DC) scan alone, without its
// refinement. Against libjpeg's scaled decode of every scan, each stays within the PSNR that the
// baseline scaled decodes reach.
TEST(ProgressiveDecodeScaled, ReducedRequestsCloseToLibjpegsScaledDecode) {
  const std::pair<int, int> scales[] = {{2, 4}, {4, 2}, {8, 1}};
  for (const Kind& kind : {kKinds[0], kKinds[3], kKinds[5]}) {
    for (const auto& [w, h] : {std::pair{203, 131}, std::pair{64, 48}}) {
      const Bytes jpeg = makeImage({kind, w, h, 0, Script::Default}, 90);
      for (auto [k, num] : scales) {
        if (k == 8 && kind.components == 1) continue;  // below
        SCOPED_TRACE(std::string(kind.name) + " " + std::to_string(w) + "x" + std::to_string(h) + " 1/" +
                     std::to_string(k));
        ComponentPlanes planes;
        ASSERT_TRUE(dztest::decodeJpegPlanesAt(jpeg, num, &planes));
        const uint32_t ow = static_cast<uint32_t>((w + k - 1) / k), oh = static_cast<uint32_t>((h + k - 1) / k);
        for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_GRAY}) {
          const dztest::Decoded got = dztest::decodeJpegAs(jpeg, format, ow, oh, 1);
          ASSERT_EQ(got.ok, 1) << format;
          const Bytes want = dztest::expectedOutput(planes, format);
          ASSERT_EQ(got.bytes.size(), want.size());
          EXPECT_GE(psnrOf(want, got.bytes, format), 28.0) << "format " << format;
        }
      }
    }
  }
}

// The DC-only path at 1/8 takes an interleaved first scan; a first scan of one component (every
// gray image) is refused, and either way no state stays on the context.
TEST(ProgressiveDecodeScaled, EighthNeedsAnInterleavedFirstScan) {
  struct Probe {
    const char* what;
    Case c;
    int ok;
  } probes[] = {{"interleaved DC", {kKinds[0], 64, 48, 0, Script::Default}, 1},
                {"gray", {kKinds[5], 64, 48, 0, Script::Default}, 0},
                {"DC of each component alone", {kKinds[0], 64, 48, 0, Script::SeparateDc}, 0}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    const Bytes jpeg = makeImage(p.c);
    dztest::GuardedBuffer input(jpeg.data(), jpeg.size());
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                                   ZIRK_FMT_RGBA, 1);
    ASSERT_NE(context, nullptr);
    Bytes out(8 * 6 * 4);
    EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 8, 6), p.ok);
    if (!p.ok) {
      EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
    }
    EXPECT_EQ(context->jpegInfo, nullptr);
    // A second decode over the same context starts afresh.
    EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 8, 6), p.ok);
    DORVAZIRK_DestroyDecInfo(context);
  }
}

// ---- Rotation, fitting, stream kinds -------------------------------------------------------------

TEST(ProgressiveDecodeLayout, RotationAndCoverCropAsForTheUprightDecode) {
  const Bytes jpeg = makeImage({kKinds[0], 64, 48, 0, Script::Default});
  const dztest::Decoded upright = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 64, 48, 1);
  ASSERT_EQ(upright.ok, 1);
  // Half a turn: the same pixels in reverse order.
  const dztest::Decoded half = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 64, 48, 1 | 8);
  ASSERT_EQ(half.ok, 1);
  for (size_t i = 0; i < 64 * 48; ++i)
    ASSERT_TRUE(std::equal(&half.bytes[4 * i], &half.bytes[4 * i + 4], &upright.bytes[4 * (64 * 48 - 1 - i)])) << i;
  // Cover and crop into 48 x 48: the centre columns of the upright decode.
  const dztest::Decoded crop = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 48, 48, 1 | 0x300);
  ASSERT_EQ(crop.ok, 1);
  for (int y = 0; y < 48; ++y)
    ASSERT_TRUE(std::equal(&crop.bytes[4 * (48 * y)], &crop.bytes[4 * (48 * y + 48)], &upright.bytes[4 * (64 * y + 8)]))
        << y;
}

TEST(ProgressiveDecodeStreams, EveryStreamKindGivesTheMemoryResult) {
  for (Script script : {Script::Default, Script::FineBands}) {
    const Bytes jpeg = makeImage({kKinds[0], 227, 149, 0, script});
    const std::vector<dztest::KindResult> results = dztest::decodeThroughEveryKind(jpeg, 227, 149, ZIRK_FMT_RGBA);
    dztest::expectOneResult(results);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].ok, 1);
  }
}

// ---- Data cut short -------------------------------------------------------------------------------

// Offsets of the scan headers (0xFF 0xDA) of a file.
std::vector<size_t> scanHeaders(const Bytes& jpeg) {
  std::vector<size_t> at;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) at.push_back(i);
  return at;
}

Bytes prefix(const Bytes& jpeg, size_t n) { return Bytes(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n)); }

// Cut inside the first scan or early inside a late refinement scan, the decode fails (0, error 2)
// through every stream kind; cut near the end of the last scan, where only the last rows miss
// their last bits, it completes with the rows above as before.
TEST(ProgressiveDecodeTruncated, CutsFollowTheLastRowsRule) {
  // 150 rows of 4:2:0: the last iMCU row holds rows 144 to 149, within the last 15.
  const int w = 96, h = 150;
  const Bytes jpeg = makeImage({kKinds[0], w, h, 0, Script::Default});
  const std::vector<size_t> sos = scanHeaders(jpeg);
  ASSERT_GE(sos.size(), 8u);
  const size_t eoi = jpeg.size() - 2;
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_GRAY, w, h, 1);
  ASSERT_EQ(whole.ok, 1);
  struct Cut {
    const char* what;
    size_t keep;
    int ok;
  } cuts[] = {{"inside the first scan", sos[0] + 40, 0},
              {"early in the last scan", sos.back() + 40, 0},
              {"one byte short of the end", eoi - 1, 1},
              {"without EOI", eoi, 1}};
  for (const Cut& c : cuts) {
    SCOPED_TRACE(c.what);
    const std::vector<dztest::KindResult> results = dztest::decodeThroughEveryKind(prefix(jpeg, c.keep), w, h);
    dztest::expectOneResult(results);
    ASSERT_FALSE(results.empty());
    EXPECT_EQ(results[0].ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(results[0].error, ZIRK_ERR_DECODE);
    }
    if (c.ok) {
      // Rows above the last iMCU row are complete.
      const size_t above = static_cast<size_t>(w) * 144;
      EXPECT_TRUE(std::equal(results[0].pixels.begin(), results[0].pixels.begin() + above, whole.bytes.begin()));
    }
  }
}

// Every prefix of a small progressive file decodes or fails, without a fault (under the sanitizers
// and the guarded buffers).
TEST(ProgressiveDecodeTruncated, EveryPrefixDecodesOrFailsCleanly) {
  const Bytes jpeg = makeImage({kKinds[0], 17, 9, 0, Script::FineBands});
  for (size_t n = 1; n <= jpeg.size(); ++n) {
    const dztest::Decoded d = dztest::decodeJpegAs(prefix(jpeg, n), ZIRK_FMT_RGBA, 17, 9, 1);
    if (!d.ok) {
      EXPECT_NE(d.error, 0) << n;
    }
  }
}

// ---- The snapshot index's bound -------------------------------------------------------------------

// A single-component scan of 2 x 2-sampled luma takes two snapshot numbers per iMCU row: an
// interleaved DC scan and 29 luma bands reach 59, past the 30 tables of the index. The indexing
// pass stops there and fails; a plain decode, which keeps no index, decodes every scan.
TEST(ProgressiveDecodeIndex, SnapshotNumbersPastTheTablesFailTheIndexingPass) {
  std::vector<JpegScan> scans = {{{0, 1, 2}, 0, 0, 0, 0}};
  for (int band = 1; band < 30; ++band) scans.push_back({{0}, band, band < 29 ? band : 63, 0, 0});
  dztest::JpegMakeOptions o;
  o.scans = scans;
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(40, 40, 3, 7), 40, 40, o);
  ASSERT_FALSE(jpeg.empty());
  ASSERT_EQ(scanHeaders(jpeg).size(), 30u);
  ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  const dztest::Decoded plain = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 40, 40, 1);
  ASSERT_EQ(plain.ok, 1);
  EXPECT_LE(maxDifference(plain.bytes, dztest::expectedOutput(planes, ZIRK_FMT_RGBA)), 1);

  // The indexing pass: the frame decode of a state with the region option.
  dztest::GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* context =
      DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_GRAY, 1);
  ASSERT_NE(context, nullptr);
  context->options |= ZIRK_OPT_KEPT_REGION;
  ZirkStreamCursor cursor{};
  cursor.stream = context->stream;
  cursor.size = context->stream->size;
  cursor.window = ZIRKJ_AllocateStreamBuffer(context->stream);
  Bytes out(40 * 40);
  EXPECT_EQ(ZIRKJ_DecodeFrame(context, &cursor, out.data(), 40, 40), 0);
  EXPECT_EQ(context->jpegInfo, nullptr);
  ZIRKJ_ReleaseStreamBuffer(context->stream, cursor.window);
  DORVAZIRK_DestroyDecInfo(context);
}

TEST(ProgressiveSnapshotNumber, SumsOneRowPerInterleavedScanAndVPerSingleComponentScan) {
  ZirkjJpegInfo info{};
  ZirkjScanInfo scans[4]{};
  scans[0].compsInScan = 3;          // interleaved DC: 1
  scans[1].compsInScan = 1;          // luma of V 2: 2
  scans[1].comps[0].vSamp = 2;
  scans[2].compsInScan = 1;          // chroma of V 1: 1
  scans[2].comps[0].vSamp = 1;
  scans[3].compsInScan = 1;
  scans[3].comps[0].vSamp = 2;
  for (int s = 0; s < 4; ++s) info.scanInfos[s] = &scans[s];
  info.scansStarted = 4;
  const uint32_t want[] = {0, 1, 3, 4, 6, 6};
  for (int n = 0; n <= 5; ++n) EXPECT_EQ(ZIRKJ_GetSnapshotNumber(&info, n), want[n]) << n;
  EXPECT_EQ(ZIRKJ_GetSnapshotNumber(&info, -3), 0u);
  EXPECT_EQ(ZIRKJ_GetCurrentSnapshotNumber(&info), 6u);
  info.scansStarted = 2;
  EXPECT_EQ(ZIRKJ_GetCurrentSnapshotNumber(&info), 3u);
  EXPECT_EQ(ZIRKJ_GetSnapshotNumber(nullptr, 2), 0u);
}

}  // namespace
