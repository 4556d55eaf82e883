// The decode entry: argument checks, EXIF orientation, thumbnail policies, truncated and hostile
// files, the progress check and the cancel word.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "dorvazirk_os.h"
#include "dorvazirk_parse.h"
#include "jpeg/decode_helpers.h"
#include "parse/tiff_builder.h"
#include "support/exif_thumbnail.h"
#include "support/jpeg_craft.h"
#include "support/fixtures.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

using dztest::Decoded;
using Bytes = std::vector<uint8_t>;

Bytes readFixture(const std::string& name) { return dztest::readFile(dztest::fixturePath("jpeg/" + name)); }

// An RGBA image of w x h turned clockwise by quarter turns (the buffer of the turned size).
Bytes turnRgba(const Bytes& src, int w, int h, int turns) {
  Bytes out = src;
  for (int t = 0; t < turns; ++t) {
    Bytes next(out.size());
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        std::copy_n(&out[static_cast<size_t>(y * w + x) * 4], 4, &next[static_cast<size_t>(x * h + (h - 1 - y)) * 4]);
    out.swap(next);
    std::swap(w, h);
  }
  return out;
}

TEST(DecodeEntry, RefusesMissingArgumentsBeforeAnything) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(16, 16), 16, 16);
  gDORVAZIRK_Error = 7;
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(nullptr, nullptr, 16, 16), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), 0);
  ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(jpeg.data()),
                                                 static_cast<uint32_t>(jpeg.size()), ZIRK_FMT_RGBA, 0);
  ASSERT_NE(context, nullptr);
  Bytes out(16 * 16 * 4);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, nullptr, 16, 16), 0);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 0, 16), 0);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 16, 0), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), 0);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 16, 16), 1);
  DORVAZIRK_DestroyDecInfo(context);
}

TEST(DecodeEntry, FrameDecodeOfAGivenCursor) {
  EXPECT_EQ(ZIRKJ_DecodeFrame(nullptr, nullptr, nullptr, 1, 1), 0);
  ZirkjFrameRequest request{};
  EXPECT_EQ(ZIRKJ_DecodeImage(nullptr, nullptr, &request), ZIRKJ_FAIL);
}

TEST(DecodeEntry, ExifOrientationTurnsTheImage) {
  DZ_REQUIRE_FIXTURES();
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const Bytes jpeg = readFixture("orient_landscape_" + std::to_string(n) + ".jpg");
    dztest::ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
    const int w = planes.width, h = planes.height;
    const Decoded unrotated = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, 1);
    ASSERT_EQ(unrotated.ok, 1);
    const int turns = n == 6 ? 1 : n == 3 ? 2 : n == 8 ? 3 : 0;
    const bool quarter = turns % 2 == 1;
    const uint32_t options = 1 | ZIRK_OPT_EXIF_ORIENT;
    const Decoded turned = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, quarter ? h : w, quarter ? w : h, options);
    ASSERT_EQ(turned.ok, 1);
    EXPECT_TRUE(turned.bytes == turnRgba(unrotated.bytes, w, h, turns));
    EXPECT_EQ(turned.optionsAfter, options) << "the caller's options stay as they were";
  }
}

TEST(DecodeEntry, OrientationComposesWithTheAskedRotation) {
  DZ_REQUIRE_FIXTURES();
  const Bytes jpeg = readFixture("orient_landscape_6.jpg");
  dztest::ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  const int w = planes.width, h = planes.height;
  const Decoded unrotated = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, 1);
  // A quarter turn asked for, and the file's quarter turn: half a turn in all, every time.
  for (int round = 0; round < 2; ++round) {
    const Decoded d = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, 1 | 4 | ZIRK_OPT_EXIF_ORIENT);
    ASSERT_EQ(d.ok, 1);
    EXPECT_TRUE(d.bytes == turnRgba(unrotated.bytes, w, h, 2));
  }
}

// ---- Thumbnail policies -------------------------------------------------------------------------

constexpr std::array<uint8_t, 2> kSos{0xFF, 0xDA};

struct ThumbFiles {
  Bytes withThumb;
  Bytes mainOnly, thumbOnly;
};

// A main image (160 x 120 unless given) carrying a thumbnail of thumbW x thumbH with other content.
bool makeThumbFile(int thumbW, int thumbH, ThumbFiles* f, int mainW = 160, int mainH = 120) {
  f->mainOnly = dztest::makeJpeg(dztest::makePattern(mainW, mainH, 3, 1), mainW, mainH);
  dztest::JpegMakeOptions o;
  o.hSamp = o.vSamp = 1;
  f->thumbOnly = dztest::makeJpeg(dztest::makePattern(thumbW, thumbH, 3, 9), thumbW, thumbH, o);
  f->withThumb = dztest::withExifThumbnail(f->mainOnly, f->thumbOnly);
  return !f->withThumb.empty();
}

TEST(DecodeEntry, ThumbnailPoliciesPickThumbnailOrMainImage) {
  ThumbFiles f;
  ASSERT_TRUE(makeThumbFile(160, 120, &f));
  const Bytes mainAlone = dztest::decodeJpegAs(f.mainOnly, ZIRK_FMT_RGBA, 160, 120, 1).bytes;
  const Bytes thumbAlone = dztest::decodeJpegAs(f.thumbOnly, ZIRK_FMT_RGBA, 160, 120, 1).bytes;
  ASSERT_NE(mainAlone, thumbAlone);
  struct Case {
    uint32_t policy, w, h;
    bool thumb;
  } cases[] = {{1, 160, 120, false}, {0, 160, 120, true}, {2, 160, 120, true}, {3, 160, 120, true},
               {0, 161, 120, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << c.policy << " request " << c.w << "x" << c.h);
    const Decoded d = dztest::decodeJpegAs(f.withThumb, ZIRK_FMT_RGBA, c.w, c.h, c.policy);
    ASSERT_EQ(d.ok, 1) << d.error;
    if (c.w == 160) {
      EXPECT_TRUE(d.bytes == (c.thumb ? thumbAlone : mainAlone));
    } else {  // the main image, placed in the wider buffer
      const Bytes wide = dztest::decodeJpegAs(f.mainOnly, ZIRK_FMT_RGBA, c.w, c.h, 1).bytes;
      EXPECT_TRUE(d.bytes == wide);
    }
  }
}

TEST(DecodeEntry, MainImageAfterAFailedThumbnailReadsIntoItsOwnWindow) {
  // Found by fuzz_jpeg_decode: the fall-back decode of the main image took over the cursor with
  // its window field still the failed thumbnail decode's read pointer, and a FILE* or callback
  // stream then read a whole window there, past the end of the block.
  ThumbFiles f;
  ASSERT_TRUE(makeThumbFile(160, 120, &f, 960, 720));
  ASSERT_GT(f.withThumb.size(), 3u * 16384) << "the main scan must need further windows";
  // The thumbnail (the first scan header, inside the EXIF segment) names Huffman tables it does
  // not have: its decode fails at the first MCU, after its scan has been set up.
  const size_t sos = static_cast<size_t>(std::search(f.withThumb.begin(), f.withThumb.end(), kSos.begin(), kSos.end()) -
                                         f.withThumb.begin());
  ASSERT_LT(sos + 6, f.withThumb.size());
  f.withThumb[sos + 6] = 0x33;
  const std::string path = dztest::tempPath("failed_thumbnail.jpg");
  dztest::writeFile(path, f.withThumb);
  const Bytes want = dztest::decodeJpegAs(f.mainOnly, ZIRK_FMT_RGBA, 960, 720, 1).bytes;
  for (dztest::StreamKind kind : dztest::kAllStreamKinds) {
    SCOPED_TRACE(dztest::streamKindName(kind));
    dztest::ContextOver context(kind, path, ZIRK_FMT_RGBA, 2);
    ASSERT_NE(context.get(), nullptr);
    dztest::GuardedBuffer out(want.size());
    ASSERT_EQ(DORVAZIRK_DecodeJPEG(context.get(), out.data(), 960, 720), 1);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.data()));
  }
}

TEST(DecodeEntry, TurnedThumbnailIsDecodedSwappedUnderPolicy3) {
  ThumbFiles f;
  ASSERT_TRUE(makeThumbFile(120, 160, &f));
  // A portrait thumbnail of a landscape image: decoded with the request swapped, through a
  // reduced decode here, then turned.
  EXPECT_EQ(dztest::decodeJpegAs(f.withThumb, ZIRK_FMT_RGB565, 120, 160, 3).ok, 1);
  // Policy 0 uses the same thumbnail as it is.
  const Decoded d = dztest::decodeJpegAs(f.withThumb, ZIRK_FMT_RGB565, 120, 160, 0);
  ASSERT_EQ(d.ok, 1);
  EXPECT_TRUE(d.bytes == dztest::decodeJpegAs(f.thumbOnly, ZIRK_FMT_RGB565, 120, 160, 1).bytes);
}

// ---- Truncation, hostile files, progress and cancel ---------------------------------------------

TEST(DecodeEntry, TruncatedEntropyData) {
  // Gray, one restart interval per MCU row of 8 rows: 13 rows of MCUs for 100 rows.
  dztest::JpegMakeOptions o;
  o.components = 1;
  o.restartRows = 1;
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(48, 100, 1), 48, 100, o);
  const std::vector<size_t> rst = dztest::restartMarkerOffsets(jpeg);
  ASSERT_EQ(rst.size(), 12u);
  // Data ending before the last MCU row (rows 96 to 99): the rows above are whole, the call succeeds.
  const Bytes cutLate(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(rst.back()));
  const Decoded late = dztest::decodeJpegAs(cutLate, ZIRK_FMT_GRAY, 48, 100, 1);
  ASSERT_EQ(late.ok, 1);
  const Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_GRAY, 48, 100, 1);
  EXPECT_TRUE(std::equal(late.bytes.begin(), late.bytes.begin() + 48 * 96, whole.bytes.begin()));
  // Data ending in the middle: the MCU decoder fails with far more than 15 rows still wanted, and
  // so does the decode.
  const Bytes cutMiddle(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(rst[5]));
  const Decoded middle = dztest::decodeJpegAs(cutMiddle, ZIRK_FMT_GRAY, 48, 100, 1);
  EXPECT_EQ(middle.ok, 0);
  EXPECT_EQ(middle.error, ZIRK_ERR_DECODE);
}

TEST(DecodeEntry, EveryPrefixOfASmallFileDecodesOrFails) {
  dztest::JpegMakeOptions o;
  o.restartMcus = 2;
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(33, 20), 33, 20, o);
  for (size_t n = 0; n <= jpeg.size(); ++n) {
    const Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n));
    const Decoded d = dztest::decodeJpegAs(prefix.empty() ? Bytes{0} : prefix, ZIRK_FMT_RGB565, 33, 20, 1);
    if (n == jpeg.size()) {
      EXPECT_EQ(d.ok, 1);
    }
  }
}

TEST(DecodeEntry, HostileFixturesDecodeOrFail) {
  DZ_REQUIRE_FIXTURES();
  EXPECT_EQ(dztest::decodeJpegAs(readFixture("testimgari.jpg"), ZIRK_FMT_RGBA, 227, 149, 1).ok, 0)
      << "arithmetic coding is refused";
  for (const char* name : {"truncated_jpeg.jpg", "junk_jpeg_header.jpg", "invalid-exif.jpg"}) {
    const Bytes jpeg = readFixture(name);
    dztest::ComponentPlanes planes;
    const bool sized = dztest::decodeJpegPlanes(jpeg, &planes);
    const uint32_t w = sized ? planes.width : 64, h = sized ? planes.height : 64;
    for (uint32_t policy : {0u, 1u}) dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, policy | ZIRK_OPT_EXIF_ORIENT);
  }
}

int gChecks = 0;
int stopAfterThree(ZirkDecInfo*, int) { return ++gChecks <= 3; }

TEST(DecodeEntry, ProgressCheckAndListenerStopTheDecode) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(64, 64), 64, 64);
  dztest::DecodeRequest r;
  r.width = r.height = 64;
  r.options = 1;
  r.prepare = [](ZirkDecInfo* c) { c->checkFn = stopAfterThree; };
  gChecks = 0;
  const Decoded stopped = dztest::decodeJpegWith(jpeg, r);
  EXPECT_EQ(stopped.ok, 0);
  EXPECT_EQ(gChecks, 4);
  // The default check asks the caller's listener; its 0 stops the decode as well.
  r.prepare = [](ZirkDecInfo* c) {
    auto* l = static_cast<ZirkProgressListener*>(DORVAZIRK_OsMalloc(sizeof(ZirkProgressListener)));
    l->user = nullptr;
    l->fn = [](void*, int) { return 0; };
    c->progressListener = l;
  };
  EXPECT_EQ(dztest::decodeJpegWith(jpeg, r).ok, 0);
}

// Sets the cancel word from inside the decode (set-up clears it), as another thread would.
int cancelAtFirstCheck(ZirkDecInfo* context, int) {
  context->cancel.store(1);
  return 1;
}

TEST(DecodeEntry, CancelWordEndsTheFullSizeLoopOnly) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(64, 64, 1), 64, 64, [] {
    dztest::JpegMakeOptions o;
    o.components = 1;
    return o;
  }());
  dztest::DecodeRequest r;
  r.format = ZIRK_FMT_GRAY;
  r.width = r.height = 64;
  r.options = 1;
  r.fill = 0x5A;
  r.prepare = [](ZirkDecInfo* c) { c->checkFn = cancelAtFirstCheck; };
  // The full-size row loop stops after the step that saw the check; the frame still succeeds,
  // with the rows that were written.
  const Decoded d = dztest::decodeJpegWith(jpeg, r);
  EXPECT_EQ(d.ok, 1);
  EXPECT_EQ(std::count(d.bytes.begin(), d.bytes.end(), 0x5A), 63 * 64) << "one row was written";
  // A cancel seen while rows above a crop are skipped ends the frame with a failure.
  r.height = 32;
  r.options = 1 | 0x300;
  EXPECT_EQ(dztest::decodeJpegWith(jpeg, r).ok, 0);
}

TEST(RowDrivers, GreatestCommonDivisor) {
  EXPECT_EQ(ZIRKJ_GetGCD(12, 16), 4);
  EXPECT_EQ(ZIRKJ_GetGCD(-6, 0), 6);
  EXPECT_EQ(ZIRKJ_GetGCD(0, -9), 9);
  EXPECT_EQ(ZIRKJ_GetGCD(INT32_MIN, 0), INT32_MIN) << "no magnitude fits: the value comes back";
}

}  // namespace

namespace {

TEST(DecodeEntry, EveryStreamKindGivesTheSameImage) {
  DZ_REQUIRE_FIXTURES();
  // The EXIF thumbnail and its camera-file header are read through the same cursor as the scan.
  for (const char* name : {"flower.jpg", "cam_Pentax_K10D.jpg", "orient_landscape_6.jpg"}) {
    SCOPED_TRACE(name);
    const std::string path = dztest::fixturePath(std::string("jpeg/") + name);
    dztest::ComponentPlanes planes;
    ASSERT_TRUE(dztest::decodeJpegPlanes(dztest::readFile(path), &planes));
    const Bytes want = dztest::expectedOutput(planes, ZIRK_FMT_RGBA);
    for (dztest::StreamKind kind : dztest::kAllStreamKinds) {
      SCOPED_TRACE(dztest::streamKindName(kind));
      dztest::ContextOver context(kind, path, ZIRK_FMT_RGBA, 0);
      ASSERT_NE(context.get(), nullptr);
      dztest::GuardedBuffer out(want.size());
      ASSERT_EQ(DORVAZIRK_DecodeJPEG(context.get(), out.data(), planes.width, planes.height), 1);
      EXPECT_TRUE(std::equal(want.begin(), want.end(), out.data()));
    }
  }
}

}  // namespace

namespace {

TEST(DecodeEntry, JpegInsideATiffFile) {
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(48, 30), 48, 30);
  dztest::ComponentPlanes planes;
  ASSERT_TRUE(dztest::decodeJpegPlanes(jpeg, &planes));
  // A one-entry IFD0 whose JPEG interchange format tag names the stream at offset 1000.
  dztest::TiffBuilder b(false);
  const uint32_t ifd0 = b.addIfd({b.raw(513, 4, 1, 0)});
  b.bytes().resize(1000, 0);
  b.setValue(ifd0, 0, 1000);
  b.append(jpeg);
  dztest::GuardedBuffer input(b.bytes().data(), b.bytes().size());
  ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(input.size()),
                                                 ZIRK_FMT_RGBA, ZIRK_OPT_EXIF_ORIENT);
  ASSERT_NE(context, nullptr);
  ZirkImageInfo info{};
  ASSERT_EQ(DORVAZIRK_Parser(context, &info), 1);
  ASSERT_EQ(context->tiffJpegOffset, 1000u);
  const Bytes want = dztest::expectedOutput(planes, ZIRK_FMT_RGBA);
  dztest::GuardedBuffer out(want.size());
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), 48, 30), 1);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), out.data()));
  DORVAZIRK_DestroyDecInfo(context);
}

}  // namespace

namespace {

TEST(DecodeEntry, DamagedFilesDecodeOrFail) {
  // Bytes flipped anywhere in small files of several samplings, restart intervals included: each
  // decode either succeeds or fails, inside its buffers (the sanitizers and guard pages watch).
  dztest::JpegMakeOptions kinds[3];
  kinds[1].hSamp = 1;
  kinds[1].vSamp = 2;
  kinds[1].restartMcus = 1;
  kinds[2].components = 1;
  uint32_t noise = 99;
  for (const dztest::JpegMakeOptions& o : kinds) {
    const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(37, 29, o.components), 37, 29, o);
    for (int round = 0; round < 120; ++round) {
      Bytes damaged = jpeg;
      for (int k = 0; k < 1 + round % 4; ++k) {
        noise = noise * 1664525u + 1013904223u;
        damaged[2 + (noise >> 8) % (damaged.size() - 2)] ^= static_cast<uint8_t>(1u << (noise % 8));
      }
      dztest::decodeJpegAs(damaged, round % 2 ? ZIRK_FMT_YUV420 : ZIRK_FMT_RGBA, 37, 29, round % 3 == 0 ? 0 : 1);
    }
  }
}

}  // namespace
