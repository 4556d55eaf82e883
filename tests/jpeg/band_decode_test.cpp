// Band decoding: every band, in an exactly sized guarded buffer scribbled over between calls (a
// caller filters in place), equals the band a model cuts from DORVAZIRK_DecodeJPEG's output (its
// rows, the border rows from the neighbouring rows, the top band's repeated first row, the last
// band's repeated last row, zeros and 128 after it), over baseline and progressive images of odd
// sizes, with restarts, packed and planar 4:2:0, full size, scaled, cropped and enlarged; the
// baseline index built on the way, whose kept state then serves region decodes; the mid-point
// form; and bad calls that fail cleanly and release the state.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>

#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_band.h"
#include "dorvazirkj_iter.h"
#include "jpeg/decode_helpers.h"
#include "jpeg/region_helpers.h"
#include "support/alloc_failure.h"
#include "support/exif_thumbnail.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::GuardedBuffer;

using Image = dztest::SmallJpeg;
using Context = dztest::BytesContext;

constexpr const auto& kImages = dztest::kSmallJpegs;
// 4:2:0 at full size writes its rows in pairs; without subsampling one at a time.
constexpr Image kOneRowImage = {"baseline_h1v1", 3, 1, 1, false, 64, 33};

constexpr uint32_t kFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_RGBA, ZIRK_FMT_ARGB, ZIRK_FMT_YUV420};
constexpr uint32_t kBandRows[] = {1, 2, 15, 16, 64};

Bytes makeImage(const Image& image) { return dztest::makeSmallJpeg(image, image.width + 3); }

// Prepares the iterative state: with prepare through every preparation step, else by Init alone.
bool start(ZirkDecInfo* context, uint32_t width, uint32_t height, bool prepare) {
  if (!prepare) return DORVAZIRK_InitJPEGIter(context, nullptr, width, height) == 1;
  for (int steps = 0; steps < 64; ++steps) {
    const int r = DORVAZIRK_PrepareJPEGIter(context, width, height);
    if (r == 1) return true;
    if (r != ZIRK_ITER_MORE) return false;
  }
  return false;
}

// The band of rows s to s + B - 1 that the band decoders hand over, cut from a whole decode of
// `height` rows: packed slot j is row s - 1 + j; planar luma slot j row s - 2 + j and chroma slot
// j chroma row s / 2 - 1 + j. Rows above the image repeat its first row; past the last row the
// border rows repeat it (chroma: one row), then 0 (chroma 128).
Bytes modelBand(const Bytes& whole, uint32_t format, uint32_t width, uint32_t height, int64_t first, int64_t s,
                uint32_t bandRows) {
  Bytes band(static_cast<size_t>(zirkBandBufferBytes(format, width, bandRows)));
  const bool planar = format == ZIRK_FMT_YUV420;
  const int64_t border = planar ? 2 : 1;
  const uint64_t rowBytes = dztest::outputBytes(format, width, 1);
  const uint64_t lumaBytes = planar ? width : rowBytes, chromaBytes = (width + 1) / 2;
  auto place = [&](uint8_t* to, const uint8_t* plane, uint64_t bytes, int64_t rows, int64_t top, int64_t r,
                   int64_t pad, uint8_t blank) {
    if (r < top) r = top;
    if (r >= rows && r < rows + pad) r = rows - 1;
    if (r < rows) {
      std::copy_n(plane + r * bytes, bytes, to);
    } else {
      std::fill_n(to, bytes, blank);
    }
  };
  const uint64_t lumaSlots = bandRows + 2 * border;
  for (uint64_t j = 0; j < lumaSlots; ++j)
    place(band.data() + j * lumaBytes, whole.data(), lumaBytes, height, first, s - border + int64_t(j), border, 0);
  if (!planar) return band;
  const int64_t chromaRows = (height + 1) / 2;
  const uint64_t chromaSlots = (bandRows + 1) / 2 + 2;
  const uint8_t* u = whole.data() + uint64_t{width} * height;
  const uint8_t* v = u + chromaBytes * chromaRows;
  uint8_t* bu = band.data() + lumaSlots * lumaBytes;
  uint8_t* bv = bu + chromaSlots * chromaBytes;
  for (uint64_t j = 0; j < chromaSlots; ++j) {
    const int64_t q = (s >> 1) - 1 + int64_t(j);
    place(bu + j * chromaBytes, u, chromaBytes, chromaRows, first / 2, q, 1, 128);
    place(bv + j * chromaBytes, v, chromaBytes, chromaRows, first / 2, q, 1, 128);
  }
  return band;
}

using BandFn = std::function<int(ZirkDecInfo*, uint8_t*, uint32_t width, uint32_t flags, uint32_t bandRows)>;

const BandFn kPlain = [](ZirkDecInfo* c, uint8_t* b, uint32_t w, uint32_t f, uint32_t n) {
  return DORVAZIRK_DecodeJPEGIter4KPR(c, b, w, 0xDEAD, f, n);
};

struct BandRun {
  std::vector<int> results;
  std::vector<Bytes> bands;
};

// Calls for bands until the result is not 4, into one exactly sized buffer that is scribbled
// over after every band is taken.
BandRun decodeBands(ZirkDecInfo* context, uint32_t format, uint32_t width, uint32_t bandRows,
                    const BandFn& call = kPlain, uint32_t flags = ZIRK_BAND_DECODE) {
  BandRun run;
  GuardedBuffer buffer(static_cast<size_t>(zirkBandBufferBytes(format, width, bandRows)), 0xA5);
  for (int calls = 0; calls < 100000; ++calls) {
    const int r = call(context, buffer.data(), width, flags, bandRows);
    run.results.push_back(r);
    if (r != ZIRK_ITER_MORE && r != 1) break;
    run.bands.emplace_back(buffer.data(), buffer.data() + buffer.size());
    if (r == 1) break;
    std::fill_n(buffer.data(), buffer.size(), static_cast<uint8_t>(0x5A + calls));
  }
  return run;
}

// Every band of a run against the model: 4 for all but the last, 1 for the last band, the one
// holding the last row, and the bands' own rows stitched back give the whole decode's rows.
void expectBands(const BandRun& run, const Bytes& whole, uint32_t format, uint32_t width, uint32_t height,
                 int64_t first, uint32_t bandRows, const std::string& what) {
  const size_t expected = (height - first + bandRows - 1) / bandRows;
  ASSERT_EQ(run.bands.size(), expected) << what;
  ASSERT_EQ(run.results.back(), 1) << what;
  const bool planar = format == ZIRK_FMT_YUV420;
  const uint64_t lumaBytes = planar ? width : dztest::outputBytes(format, width, 1);
  Bytes stitched;
  for (size_t i = 0; i < run.bands.size(); ++i) {
    const int64_t s = first + int64_t(i) * bandRows;
    EXPECT_EQ(run.results[i], i + 1 == expected ? 1 : ZIRK_ITER_MORE) << what << " band " << i;
    EXPECT_TRUE(run.bands[i] == modelBand(whole, format, width, height, first, s, bandRows)) << what << " band " << i;
    const uint64_t rows = std::min<uint64_t>(bandRows, height - s);
    const uint8_t* own = run.bands[i].data() + (planar ? 2 : 1) * lumaBytes;
    stitched.insert(stitched.end(), own, own + rows * lumaBytes);
  }
  EXPECT_TRUE(std::equal(stitched.begin(), stitched.end(), whole.begin() + first * lumaBytes)) << what;
}

struct Size {
  const char* name;
  uint32_t options;
  uint32_t (*w)(uint32_t), (*h)(uint32_t);
};

// Full size, 1/2 (one-to-one at the reduced scale), 1/8 and 1/16 (the DC-only decoders; a
// progressive image whose first scan holds one component is refused there), a covering crop
// (rows above it are dropped) and a stretch to a larger size (several rows from one input row).
constexpr Size kSizes[] = {
    {"full", 0, [](uint32_t w) { return w; }, [](uint32_t h) { return h; }},
    {"half", 0, [](uint32_t w) { return (w + 1) / 2; }, [](uint32_t h) { return (h + 1) / 2; }},
    {"eighth", 0, [](uint32_t w) { return (w + 7) / 8; }, [](uint32_t h) { return (h + 7) / 8; }},
    {"sixteenth", 0, [](uint32_t w) { return (w + 15) / 16; }, [](uint32_t h) { return (h + 15) / 16; }},
    {"cover", ZIRK_FIT_COVER, [](uint32_t w) { return w; }, [](uint32_t h) { return h / 2; }},
    {"stretch", ZIRK_FIT_STRETCH, [](uint32_t w) { return w + w / 3; }, [](uint32_t h) { return 3 * h; }},
};

TEST(JpegBandDecode, BandsEqualTheWholeDecodeWithTheirBorders) {
  std::vector<Image> images(std::begin(kImages), std::end(kImages));
  images.push_back(kOneRowImage);
  for (const Image& image : images) {
    const Bytes jpeg = makeImage(image);
    for (const Size& size : kSizes) {
      const uint32_t w = size.w(image.width), h = size.h(image.height);
      for (uint32_t format : kFormats) {
        const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h, size.options);
        if (!whole.ok) {
          // What the whole decode refuses, bands refuse too.
          Context c(jpeg, format, size.options);
          if (start(c, w, h, true)) {
            EXPECT_EQ(decodeBands(c, format, w, 16).results.back(), 0) << image.name;
          }
          continue;
        }
        for (uint32_t bandRows : kBandRows) {
          for (bool prepare : {true, false}) {
            if (!prepare && !image.progressive) continue;
            const std::string what = std::string(image.name) + " " + size.name + " format " + std::to_string(format) +
                                     " band " + std::to_string(bandRows) + (prepare ? " prepared" : " init");
            Context c(jpeg, format, size.options);
            ASSERT_TRUE(start(c, w, h, prepare)) << what;
            const BandRun run = decodeBands(c, format, w, bandRows);
            expectBands(run, whole.bytes, format, w, h, 0, bandRows, what);
            EXPECT_EQ(c->activeDecoder, nullptr) << what;
            EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_NOTHING) << what;
          }
        }
      }
    }
  }
}

constexpr uint32_t kIndexed = ZIRK_BAND_DECODE | ZIRK_BAND_INDEX;

// The end of a band decode that built the index: the state kept for regions, no longer the active
// decoder, without its cursor and carried rows, with the map's word.
void expectKept(ZirkDecInfo* c, const std::string& what) {
  EXPECT_EQ(c->activeDecoder, nullptr) << what;
  ASSERT_NE(c->jpegInfo, nullptr) << what;
  EXPECT_EQ(c->jpegInfo->regionRole, ZIRKJ_ROLE_KEPT) << what;
  EXPECT_EQ(c->jpegInfo->cursor, nullptr) << what;
  EXPECT_EQ(c->jpegInfo->bandCarry0, nullptr) << what;
  ASSERT_NE(c->regionMap, nullptr) << what;
  EXPECT_EQ(*c->regionMap, 1) << what;
}

// Bands decoded with the index flag are those of a plain band decode, at every size the bands
// serve (a covering crop leaves rows for the index to pass over after the last band); the
// finished decode then serves region decodes, every window equal byte for byte to the same
// window of a map made by the indexing pass.
TEST(JpegBandDecode, IndexedBandsServeRegions) {
  for (const Image& image : {kImages[0], kImages[1], kImages[2], kOneRowImage}) {
    const Bytes jpeg = makeImage(image);
    const int W = image.width, H = image.height;
    for (uint32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_RGBA, ZIRK_FMT_YUV420}) {
      dztest::RegionMap map(jpeg, format);
      ASSERT_TRUE(map.index()) << image.name;
      for (const Size& size : kSizes) {
        const uint32_t w = size.w(W), h = size.h(H);
        const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h, size.options);
        ASSERT_EQ(whole.ok, 1) << image.name << " " << size.name;
        for (uint32_t bandRows : {1u, 16u, 64u}) {
          const std::string what = std::string(image.name) + " " + size.name + " format " + std::to_string(format) +
                                   " band " + std::to_string(bandRows);
          Context c(jpeg, format, size.options);
          ASSERT_TRUE(start(c, w, h, true)) << what;
          const BandRun run = decodeBands(c, format, w, bandRows, kPlain, kIndexed);
          expectBands(run, whole.bytes, format, w, h, 0, bandRows, what);
          expectKept(c, what);
          // Regions are cut unfitted from the whole image.
          c->options = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;
          for (int sample : {1, 2}) {
            const int sw = (W + sample - 1) / sample, sh = (H + sample - 1) / sample;
            for (const dztest::Rect& r : dztest::rectangles(sw, sh)) {
              if (r.x < 0 || r.y < 0 || r.w <= 0 || r.h <= 0 || r.x + r.w > sw || r.y + r.h > sh) continue;
              const auto ow = static_cast<uint32_t>(sw), oh = static_cast<uint32_t>(sh);
              const Bytes want = map.region(ow, oh, r.x, r.y, r.w, r.h, sample);
              if (format == ZIRK_FMT_YUV420 && (r.y & 1)) {
                // An odd top in a layout that halves chroma down is refused by both.
                EXPECT_TRUE(want.empty()) << what << " 1/" << sample << " " << r.x << "," << r.y;
                EXPECT_TRUE(dztest::regionBytes(c, format, ow, oh, r.x, r.y, r.w, r.h, sample).empty()) << what;
                continue;
              }
              ASSERT_FALSE(want.empty()) << what << " 1/" << sample << " " << r.x << "," << r.y;
              EXPECT_TRUE(dztest::regionBytes(c, format, ow, oh, r.x, r.y, r.w, r.h, sample) == want)
                  << what << " 1/" << sample << " " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            }
          }
          // Complete: the abort says so and releases the kept state with its word.
          EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), 1) << what;
          EXPECT_EQ(c->jpegInfo, nullptr) << what;
          EXPECT_EQ(c->regionMap, nullptr) << what;
        }
      }
    }
  }
}

// The index flag on frames whose index region decoding cannot serve (progressive, at full size
// and on the DC-only path at 1/8, or the EXIF thumbnail decoded in place of the main image) gives
// the bands of a plain band decode, and the finished decode is released, not kept.
TEST(JpegBandDecode, IndexFlagWhereNoIndexCanBeBuilt) {
  const Bytes thumbnailed = dztest::withExifThumbnail(
      dztest::makeSmallJpeg(kImages[0]), dztest::makeJpeg(dztest::makeQuadrants(102, 71), 102, 71));
  ASSERT_FALSE(thumbnailed.empty());
  struct Case {
    const char* name;
    Bytes jpeg;
    uint32_t width, height, options;
    bool prepare;  // the preparation always decodes the main image
  } const cases[] = {{"progressive", makeImage(kImages[3]), 203, 141, 0, true},
                     {"progressive gray, initialised alone", makeImage(kImages[5]), 77, 90, 0, false},
                     {"progressive at 1/8", makeImage(kImages[4]), 13, 7, 0, true},
                     {"thumbnail", thumbnailed, 51, 36, ZIRK_THUMB_IF_LARGE_ENOUGH, false}};
  for (const Case& k : cases) {
    for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_YUV420}) {
      const std::string what = std::string(k.name) + " format " + std::to_string(format);
      const dztest::Decoded whole = dztest::decodeJpegAs(k.jpeg, format, k.width, k.height, k.options);
      ASSERT_EQ(whole.ok, 1) << what;
      Context c(k.jpeg, format, k.options);
      ASSERT_TRUE(start(c, k.width, k.height, k.prepare)) << what;
      const bool thumbnail = std::string(k.name) == "thumbnail";
      EXPECT_EQ(static_cast<const ZirkjJpegInfo*>(c->activeDecoder)->decodeMode == ZIRK_DECODE_THUMBNAIL, thumbnail)
          << what;
      const BandRun run = decodeBands(c, format, k.width, 16, kPlain, kIndexed);
      expectBands(run, whole.bytes, format, k.width, k.height, 0, 16, what);
      EXPECT_EQ(c->activeDecoder, nullptr) << what;
      EXPECT_EQ(c->jpegInfo, nullptr) << what;
      EXPECT_EQ(c->regionMap, nullptr) << what;
    }
  }
}

using dztest::cancelPastOutput;
using dztest::gCheckLimit;
using dztest::kCover;
using dztest::stopPastOutput;

// The completion after the last band serves windows below the bands, and ends on the progress
// check, the cancel word and data that end short, with everything released (ASan counts).
TEST(JpegBandDecode, IndexIsCompletedBelowTheLastBand) {
  const Bytes jpeg = dztest::tallImage();
  dztest::RegionMap map(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(map.index());
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 64, 64, kCover);
  ASSERT_EQ(whole.ok, 1);
  // The crop is rows 96 to 159: the data cut where the map's index puts image row 208.
  const ZirkjJpegInfo* mapped = map.context()->jpegInfo;
  ASSERT_NE(mapped, nullptr);
  const ZirkjEntropySnapshot& below = mapped->entropyIndex[mapped->indexRows * 13 / 16][0];
  const size_t cut = below.streamPosition - below.bytesLeft;
  ASSERT_LT(cut, jpeg.size() - 64);
  gCheckLimit = 64;
  struct Case {
    const char* name;
    int (*check)(ZirkDecInfo*, int);
    size_t keep;  // bytes of the file
    int result;
  } const cases[] = {{"completed", nullptr, jpeg.size(), 1},
                     {"the progress check says stop", stopPastOutput, jpeg.size(), 0},
                     {"cancelled", cancelPastOutput, jpeg.size(), ZIRK_ITER_CANCELLED},
                     {"data cut below the bands", nullptr, cut, 0}};
  for (const Case& k : cases) {
    for (uint32_t bandRows : {16u, 64u}) {
      const std::string what = std::string(k.name) + " band " + std::to_string(bandRows);
      Context c(Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(k.keep)), ZIRK_FMT_RGBA, kCover);
      if (k.check) c->checkFn = k.check;
      ASSERT_TRUE(start(c, 64, 64, true)) << what;
      const BandRun run = decodeBands(c, ZIRK_FMT_RGBA, 64, bandRows, kPlain, kIndexed);
      // Every band before the last is handed over whole; the last call says how the index ended.
      ASSERT_EQ(run.results.size(), 64 / bandRows) << what;
      EXPECT_EQ(run.results.back(), k.result) << what;
      EXPECT_EQ(c->activeDecoder, nullptr) << what;
      if (k.result != 1) {
        EXPECT_EQ(c->jpegInfo, nullptr) << what;
        EXPECT_EQ(c->regionMap, nullptr) << what;
        continue;
      }
      expectBands(run, whole.bytes, ZIRK_FMT_RGBA, 64, 64, 0, bandRows, what);
      expectKept(c, what);
      c->options = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;
      for (const dztest::Rect& r : {dztest::Rect{0, 0, 64, 256}, {3, 200, 50, 56}, {0, 240, 64, 16}}) {
        const Bytes want = map.region(64, 256, r.x, r.y, r.w, r.h, 1);
        ASSERT_FALSE(want.empty()) << what;
        EXPECT_TRUE(dztest::regionBytes(c, ZIRK_FMT_RGBA, 64, 256, r.x, r.y, r.w, r.h, 1) == want)
            << what << " " << r.x << "," << r.y;
      }
    }
  }
}

// The real-world photos among the shared fixtures, main image, at full size: bands of the
// planar format (written unturned) and of RGBA, which refuses the rows of a turned photo.
TEST(JpegBandDecode, Fixtures) {
  DZ_REQUIRE_FIXTURES();
  int seen = 0;
  for (const std::string& path : dztest::fixtureFiles("jpeg", ".jpg")) {
    const Bytes jpeg = dztest::readFile(path);
    ZirkImageInfo header{};
    {
      Context probe(jpeg, ZIRK_FMT_RGBA);
      if (DORVAZIRK_JpgParser(probe, &header) != 1 || header.width == 0 || header.width > 4096 ||
          header.height > 4096)
        continue;
    }
    const uint32_t w = header.width, h = header.height;
    for (uint32_t format : {ZIRK_FMT_YUV420, ZIRK_FMT_RGBA}) {
      const std::string what = path + " format " + std::to_string(format);
      const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h, ZIRK_THUMB_NEVER);
      if (!whole.ok) continue;
      Context c(jpeg, format, ZIRK_THUMB_NEVER);
      ASSERT_TRUE(start(c, w, h, true)) << what;
      const bool turned = static_cast<const ZirkjJpegInfo*>(c->activeDecoder)->rotation != ZIRK_ROTATE_0;
      const BandRun run = decodeBands(c, format, w, 16);
      if (turned && format != ZIRK_FMT_YUV420) {
        EXPECT_EQ(run.results, std::vector<int>{0}) << what;
        continue;
      }
      ++seen;
      expectBands(run, whole.bytes, format, w, h, 0, 16, what);
    }
  }
  if (seen == 0) GTEST_SKIP() << "no decodable JPEG among the fixtures";
}

TEST(JpegBandDecode, FirstBandsOfRgb565AtSixteenRows) {
  const Image image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const uint32_t w = image.width, h = image.height, row = 2 * w;
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGB565, w, h);
  ASSERT_EQ(whole.ok, 1);
  Context c(jpeg, ZIRK_FMT_RGB565);
  ASSERT_TRUE(start(c, w, h, true));
  GuardedBuffer band(18 * row);
  auto imageRow = [&](int r) { return Bytes(whole.bytes.begin() + r * row, whole.bytes.begin() + (r + 1) * row); };
  auto bandRow = [&](int j) { return Bytes(band.data() + j * row, band.data() + (j + 1) * row); };
  ASSERT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_MORE);
  EXPECT_EQ(bandRow(0), bandRow(1));
  for (int j = 1; j <= 16; ++j) EXPECT_EQ(bandRow(j), imageRow(j - 1)) << j;
  EXPECT_EQ(bandRow(17), imageRow(16));
  std::fill_n(band.data(), band.size(), 0);  // the caller's filter may write over the band
  ASSERT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_MORE);
  EXPECT_EQ(bandRow(0), imageRow(15));
  EXPECT_EQ(bandRow(1), imageRow(16));
  EXPECT_EQ(bandRow(17), imageRow(32));
}

// An allocation failing anywhere in a band decode (the carried rows, and the coefficient row and
// scan index of a progressive image initialised without the preparation) ends it with 0 and
// leaves nothing behind (ASan counts), or, where the allocation was optional, the bands are whole.
TEST(JpegBandDecode, EveryFailedAllocationLeavesNothingBehind) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    const uint32_t w = image.width, h = image.height;
    const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_YUV420, w, h);
    ASSERT_EQ(whole.ok, 1);
    // With the index flag the index's rows and the region-map word fail in turn too; a
    // baseline decode that completes is kept for regions.
    for (uint32_t flags : {uint32_t{ZIRK_BAND_DECODE}, kIndexed}) {
      const std::string what = std::string(image.name) + " flags " + std::to_string(flags);
      const bool kept = flags == kIndexed && !image.progressive;
      auto run = [&](int nth, int* allocations) {
        Context c(jpeg, ZIRK_FMT_YUV420);
        if (!start(c, w, h, false)) return false;
        dztest::FailingAllocation fail(nth);
        const BandRun bands = decodeBands(c, ZIRK_FMT_YUV420, w, 16, kPlain, flags);
        if (allocations) *allocations = fail.calls();
        if (bands.results.back() != 1) {
          EXPECT_EQ(bands.results.back(), 0) << what << " " << nth;
          EXPECT_EQ(c->activeDecoder, nullptr) << what << " " << nth;
          EXPECT_EQ(c->jpegInfo, nullptr) << what << " " << nth;
          EXPECT_EQ(c->regionMap, nullptr) << what << " " << nth;
          return false;
        }
        expectBands(bands, whole.bytes, ZIRK_FMT_YUV420, w, h, 0, 16, what);
        if (kept) {
          expectKept(c, what + " " + std::to_string(nth));
        } else {
          EXPECT_EQ(c->jpegInfo, nullptr) << what << " " << nth;
        }
        return true;
      };
      int total = 0;
      ASSERT_TRUE(run(1 << 30, &total));
      // Some allocations are optional (kept transform plans): the decode goes on without them.
      int failed = 0;
      for (int nth = 1; nth <= total; ++nth) failed += !run(nth, nullptr);
      EXPECT_GE(failed, kept ? 5 : 3) << what << ": the three carried blocks at least, with the index and its word";
    }
  }
}

struct BadCall {
  const char* name;
  uint32_t format = ZIRK_FMT_RGBA;
  uint32_t options = 0;
  int widthDelta = 0;      // against the output's width (the buffer is sized for the width given)
  uint32_t bandRows = 16;
  uint32_t flags = ZIRK_BAND_DECODE;
  bool nullBuffer = false;
  int laterWidthDelta = 0;  // a second band call with another width or band height
  int laterRowsDelta = 0;
  uint32_t laterFlags = 0;  // flags added on the second band call
};

TEST(JpegBandDecode, BadCallsFailCleanlyAndRelease) {
  const BadCall kCalls[] = {
      {.name = "band height 0", .bandRows = 0},
      {.name = "planar band height 0", .format = ZIRK_FMT_YUV420, .bandRows = 0},
      {.name = "narrower than the output", .widthDelta = -1},
      {.name = "planar narrower than the output", .format = ZIRK_FMT_YUV420, .widthDelta = -2},
      {.name = "wider than the output", .widthDelta = 1},
      {.name = "gray is not a band format", .format = ZIRK_FMT_GRAY},
      {.name = "4:2:2 is not a band format", .format = ZIRK_FMT_YUV422},
      {.name = "turned rows are not bands", .options = 0x8},
      {.name = "the index asked for after the first band", .laterFlags = ZIRK_BAND_INDEX},
      {.name = "without the decode bit", .flags = 0},
      {.name = "no buffer", .nullBuffer = true},
      {.name = "width changed", .laterWidthDelta = -1},
      {.name = "band height changed", .laterRowsDelta = 1},
  };
  const Image image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const uint32_t w = image.width, h = image.height;
  for (const BadCall& bad : kCalls) {
    Context c(jpeg, bad.format, bad.options);
    ASSERT_TRUE(start(c, w, h, true)) << bad.name;
    const uint32_t width = w + bad.widthDelta;
    const uint64_t bytes = std::max<uint64_t>(zirkBandBufferBytes(bad.format, width, bad.bandRows), 1);
    GuardedBuffer band(static_cast<size_t>(bytes), 0xA5);
    uint8_t* at = bad.nullBuffer ? nullptr : band.data();
    int r = DORVAZIRK_DecodeJPEGIter4KPR(c, at, width, 0, bad.flags, bad.bandRows);
    if (bad.laterWidthDelta || bad.laterRowsDelta || bad.laterFlags) {
      ASSERT_EQ(r, ZIRK_ITER_MORE) << bad.name;
      r = DORVAZIRK_DecodeJPEGIter4KPR(c, at, width + bad.laterWidthDelta, 0, bad.flags | bad.laterFlags,
                                       bad.bandRows + bad.laterRowsDelta);
    }
    EXPECT_EQ(r, 0) << bad.name;
    EXPECT_EQ(c->activeDecoder, nullptr) << bad.name;
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, at, width, 0, ZIRK_BAND_DECODE, 16), 0) << bad.name;
  }
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(nullptr, nullptr, w, 0, ZIRK_BAND_DECODE, 16), 0);
}

TEST(JpegBandDecode, CancelEndsWithSixAndReleases) {
  const Image image = kImages[3];
  const Bytes jpeg = makeImage(image);
  Context c(jpeg, ZIRK_FMT_YUV420);
  ASSERT_TRUE(start(c, image.width, image.height, true));
  GuardedBuffer band(static_cast<size_t>(zirkBandBufferBytes(ZIRK_FMT_YUV420, image.width, 16)));
  ASSERT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), image.width, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_MORE);
  c->cancel.store(1);
  EXPECT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), image.width, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_CANCELLED);
  EXPECT_EQ(c->activeDecoder, nullptr);
}

// The rows of a band decode are written where its own steps put them: a row-by-row call in the
// middle of it fails and releases, and an abort releases the carried rows (ASan counts them).
TEST(JpegBandDecode, OtherCallsInTheMiddleOfABandDecode) {
  const Image image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const uint32_t w = image.width, h = image.height;
  GuardedBuffer band(static_cast<size_t>(zirkBandBufferBytes(ZIRK_FMT_RGBA, w, 16)));
  GuardedBuffer rows(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
  {
    Context c(jpeg, ZIRK_FMT_RGBA);
    ASSERT_TRUE(start(c, w, h, true));
    ASSERT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter(c, rows.data(), w, h, ZIRK_ITER_SET_PLANES, 16), 0);
    EXPECT_EQ(c->activeDecoder, nullptr);
  }
  {
    Context c(jpeg, ZIRK_FMT_RGBA);
    ASSERT_TRUE(start(c, w, h, true));
    ASSERT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_AbortJPEGIter(c), ZIRK_ITER_MORE);
  }
  {
    // Rows already output by the row-by-row calls would be missing from the bands.
    Context c(jpeg, ZIRK_FMT_RGBA);
    ASSERT_TRUE(start(c, w, h, true));
    ASSERT_EQ(DORVAZIRK_DecodeJPEGIter(c, rows.data(), w, h, 0, 16), ZIRK_ITER_MORE);
    EXPECT_EQ(DORVAZIRK_DecodeJPEGIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, 16), 0);
    EXPECT_EQ(c->activeDecoder, nullptr);
  }
}

BandFn midPart(int32_t part) {
  return [part](ZirkDecInfo* c, uint8_t* b, uint32_t w, uint32_t f, uint32_t n) {
    return DORVAZIRK_DecodeJPEGMidpIter4KPR(c, b, w, 0, f, part, n);
  };
}

TEST(JpegBandDecode, MidPointFormWithoutAListIsThePlainForm) {
  const Image image = kImages[0];
  const Bytes jpeg = makeImage(image);
  for (auto [w, h, d] : {std::tuple{203u, 141u, 1}, std::tuple{102u, 71u, 2}}) {
    const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_YUV420, w, h);
    ASSERT_EQ(whole.ok, 1);
    for (int32_t part : {0, 1, 3}) {
      Context c(jpeg, ZIRK_FMT_YUV420);
      ASSERT_TRUE(start(c, w, h, true));
      const BandRun run = decodeBands(c, ZIRK_FMT_YUV420, w, 16, midPart(part));
      expectBands(run, whole.bytes, ZIRK_FMT_YUV420, w, h, 0, 16, "part " + std::to_string(part));
      EXPECT_EQ(c->sampleSize, d);
    }
  }
}

// A part's instance: an iterative state of its own context that has decoded some rows short of
// its mid point, hung on the first context's lists as a caller would.
struct Part {
  Context owner;
  ZirkjJpegInfo* instance = nullptr;
  Part(const Bytes& jpeg, uint32_t format, uint32_t w, uint32_t h, uint32_t rowsBefore)
      : owner(jpeg, format) {
    if (!start(owner, w, h, true)) return;
    GuardedBuffer rows(static_cast<size_t>(dztest::outputBytes(format, w, h)));
    if (rowsBefore && DORVAZIRK_DecodeJPEGIter(owner, rows.data(), w, h, 0, rowsBefore) != ZIRK_ITER_MORE) return;
    instance = static_cast<ZirkjJpegInfo*>(owner->activeDecoder);
    // Its rows so far went to that buffer; from here on they go to the bands.
    instance->plane0 = instance->planeU = instance->planeV = nullptr;
  }
};

TEST(JpegBandDecode, MidPointPartStartsAtItsRecordsMcuRow) {
  const Image image = kImages[0];  // 4:2:0: MCUs of 16 rows
  const Bytes jpeg = makeImage(image);
  const uint32_t w = image.width, h = image.height;
  for (uint32_t format : {ZIRK_FMT_RGBA, ZIRK_FMT_YUV420}) {
    const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h);
    ASSERT_EQ(whole.ok, 1);
    for (uint32_t bandRows : {1u, 15u, 16u}) {
      // With the index flag the part decodes as without it, leaving the active decoder's index
      // to that decoder: the first part, decoded to the end, is then kept for regions.
      for (uint32_t flags : {uint32_t{ZIRK_BAND_DECODE}, kIndexed}) {
        const std::string what = "format " + std::to_string(format) + " band " + std::to_string(bandRows) +
                                 " flags " + std::to_string(flags);
        Context c(jpeg, format);
        ASSERT_TRUE(start(c, w, h, true)) << what;
        Part part(jpeg, format, w, h, 20);
        ASSERT_NE(part.instance, nullptr) << what;
        int32_t records[2][12] = {};
        records[1][11] = 3;  // row 48
        c->midPoints[0] = records[0];
        c->midPoints[1] = records[1];
        c->midPointCount = 2;
        c->partDecoders[1] = part.instance;
        const BandRun run = decodeBands(c, format, w, bandRows, midPart(2), flags);
        expectBands(run, whole.bytes, format, w, h, 48, bandRows, what);
        EXPECT_EQ(c->sampleSize, 1) << what;
        EXPECT_EQ(part.instance->midPointBand, 1u) << what;
        EXPECT_EQ(part.instance->bandCarry0, nullptr) << what;
        EXPECT_EQ(part.instance->entropyIndex, nullptr) << what;
        ASSERT_NE(c->activeDecoder, nullptr) << what;
        EXPECT_EQ(static_cast<const ZirkjJpegInfo*>(c->activeDecoder)->entropyIndex, nullptr) << what;
        const BandRun first = decodeBands(c, format, w, bandRows, midPart(1), flags);
        expectBands(first, whole.bytes, format, w, h, 0, bandRows, what + " part 1");
        if (flags == kIndexed) {
          expectKept(c, what);
        } else {
          EXPECT_EQ(c->jpegInfo, nullptr) << what;
        }
        // The list is the caller's; the context must not free it.
        c->midPoints[0] = c->midPoints[1] = nullptr;
        c->partDecoders[1] = nullptr;
        c->midPointCount = 0;
      }
    }
  }
}

// The instance's input is made again from its stream's position record: a file handle moved by
// someone else since (a shared file, another thread), or a stale read pointer, does not change
// the part's rows. Callbacks cannot be sought back: refused.
TEST(JpegBandDecode, MidPointPartReadsItsInputAgain) {
  const uint32_t w = 960, h = 640;
  dztest::JpegMakeOptions o;
  o.quality = 100;
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(w, h, 3, 7), w, h, o);
  ASSERT_GT(jpeg.size(), 3u * 16384) << "the part must need refills after its mid point";
  const std::string path = testing::TempDir() + "band_mid_point.jpg";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h);
  ASSERT_EQ(whole.ok, 1);
  for (dztest::StreamKind kind : dztest::kAllStreamKinds) {
    const std::string what = dztest::streamKindName(kind);
    Context c(jpeg, ZIRK_FMT_RGBA);
    ASSERT_TRUE(start(c, w, h, true)) << what;
    dztest::ContextOver owner(kind, path, ZIRK_FMT_RGBA);
    ASSERT_TRUE(start(owner.get(), w, h, true)) << what;
    GuardedBuffer rows(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
    ASSERT_EQ(DORVAZIRK_DecodeJPEGIter(owner.get(), rows.data(), w, h, 0, 40), ZIRK_ITER_MORE) << what;
    auto* instance = static_cast<ZirkjJpegInfo*>(owner.get()->activeDecoder);
    instance->plane0 = nullptr;
    // Someone else moves the file under the part, or the read pointer is stale.
    if (instance->stream->fileHandle != ZIRK_NO_FILE) DORVAZIRK_SeekFile(instance->stream->fileHandle, 0, 0);
    if (kind == dztest::StreamKind::kMemory) instance->cursor->window = static_cast<uint8_t*>(instance->stream->source);
    int32_t records[2][12] = {};
    records[1][11] = 3;
    c->midPoints[0] = records[0];
    c->midPoints[1] = records[1];
    c->midPointCount = 2;
    c->partDecoders[1] = instance;
    const BandRun run = decodeBands(c, ZIRK_FMT_RGBA, w, 16, midPart(2));
    if (kind == dztest::StreamKind::kCallbacks) {
      EXPECT_EQ(run.results, std::vector<int>{0}) << what;
    } else {
      expectBands(run, whole.bytes, ZIRK_FMT_RGBA, w, h, 48, 16, what);
    }
    c->midPoints[0] = c->midPoints[1] = nullptr;
    c->partDecoders[1] = nullptr;
    c->midPointCount = 0;
    DORVAZIRK_AbortJPEGIter(owner.get());
  }
  std::remove(path.c_str());
}

TEST(JpegBandDecode, MidPointPartOutsideTheListsIsRefused) {
  const Image image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const uint32_t w = image.width, h = image.height;
  Context c(jpeg, ZIRK_FMT_RGBA);
  ASSERT_TRUE(start(c, w, h, true));
  Part part(jpeg, ZIRK_FMT_RGBA, w, h, 0);
  ASSERT_NE(part.instance, nullptr);
  int32_t records[4][12] = {};
  for (auto& record : records) record[11] = 1;
  GuardedBuffer band(static_cast<size_t>(zirkBandBufferBytes(ZIRK_FMT_RGBA, w, 16)), 0xA5);
  const Bytes untouched(band.data(), band.data() + band.size());
  struct Case {
    const char* name;
    int32_t count, part;
    bool record, instance;
  };
  const Case kCases[] = {
      {"part past the count", 2, 3, true, true},   {"part past the lists", 4, 5, true, true},
      {"part of a count of 5", 5, 5, true, true},  {"negative part", 2, -1, true, true},
      {"no instance", 2, 2, true, false},          {"no record", 2, 2, false, true},
  };
  for (const Case& k : kCases) {
    c->midPoints[0] = records[0];
    for (int i = 1; i < 4; ++i) {
      c->midPoints[i] = k.record ? records[i] : nullptr;
      c->partDecoders[i] = k.instance ? part.instance : nullptr;
    }
    c->midPointCount = k.count;
    EXPECT_EQ(DORVAZIRK_DecodeJPEGMidpIter4KPR(c, band.data(), w, 0, ZIRK_BAND_DECODE, k.part, 16), 0) << k.name;
    EXPECT_TRUE(std::equal(untouched.begin(), untouched.end(), band.data())) << k.name;
    EXPECT_EQ(part.instance->bandCarry0, nullptr) << k.name;
  }
  for (auto& entry : c->midPoints) entry = nullptr;
  for (auto& entry : c->partDecoders) entry = nullptr;
  c->midPointCount = 0;
  // The active decode was not the one refused.
  EXPECT_NE(c->activeDecoder, nullptr);
}

}  // namespace
