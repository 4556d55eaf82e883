// The image-decoder host's two calls: the reported size at each sample size, the decode equal to
// DORVAZIRK_DecodeJPEG at that size in a buffer of exactly the reported size, the initialisation's
// sample size kept (another, or 0, refused without a byte written), failures that stay failures
// with the rows decoded so far left in the buffer, and the kept state never taken for another
// kind of state nor left behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirkj_host.h"
#include "dorvazirkj_iter.h"
#include "dorvazirki_gif.h"
#include "jpeg/decode_helpers.h"
#include "support/alloc_failure.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::GuardedBuffer;

using Image = dztest::SmallJpeg;
constexpr auto& kImages = dztest::kSmallJpegs;

Bytes makeImage(const Image& image) { return dztest::makeSmallJpeg(image); }

// Host contexts here decode the main image; the kept state is released at the end, as a host
// would.
struct Context : dztest::BytesContext {
  Context(const Bytes& jpeg, uint32_t format, uint32_t options = ZIRK_THUMB_NEVER)
      : dztest::BytesContext(jpeg, format, options) {}
};

uint32_t sampled(int side, int s) { return static_cast<uint32_t>((side - 1 + s) / s); }

Bytes bytesOf(const GuardedBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

bool untouched(const GuardedBuffer& b, uint8_t fill) {
  for (size_t i = 0; i < b.size(); ++i)
    if (b.data()[i] != fill) return false;
  return true;
}

TEST(JpegHostDecode, ReportedSizeAndPixelsFollowTheSampleSize) {
  constexpr uint32_t kFormats[] = {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_GRAY, ZIRK_FMT_YUV420, ZIRK_FMT_NV21};
  for (const Image& image : kImages) {
    const Bytes jpeg = makeImage(image);
    for (uint32_t format : kFormats) {
      for (int s : {1, 2, 3, 4, 8}) {
        SCOPED_TRACE(testing::Message() << image.name << " format " << format << " 1/" << s);
        const uint32_t w = sampled(image.width, s), h = sampled(image.height, s);
        const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, format, w, h, ZIRK_THUMB_NEVER);
        Context c(jpeg, format);
        ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, s), 1);
        EXPECT_EQ(c->outputWidth, static_cast<int32_t>(w));
        EXPECT_EQ(c->outputHeight, static_cast<int32_t>(h));
        EXPECT_EQ(c->imageWidth, image.width);
        EXPECT_EQ(c->imageHeight, image.height);
        // The buffer the host sizes from the report, exactly: an overrun faults.
        GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(format, w, h)), 0xA5);
        const int result = DORVAZIRK_SkiaDecodeJPEG(c, out.data(), s);
        // A progressive gray image has no interleaved DC scan for 1/8: both fail.
        EXPECT_EQ(result, whole.ok);
        if (whole.ok) {
          EXPECT_TRUE(bytesOf(out) == whole.bytes);
        }
        // Released either way: a second decode has nothing to decode.
        EXPECT_EQ(c->jpegInfo, nullptr);
        EXPECT_EQ(c->activeDecoder, nullptr);
        EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_NONE);
        EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), s), 0);
      }
    }
  }
}

TEST(JpegHostDecode, SizesRoundUpAndNeverReachZero) {
  struct Case {
    int width, height, sample;
    int32_t w, h;
  } const cases[] = {{1000, 10, 3, 334, 4}, {100, 100, 3, 34, 34}, {9, 7, 8, 2, 1}, {5, 3, 64, 1, 1}, {16, 16, 16, 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height << " 1/" << k.sample);
    dztest::JpegMakeOptions o;
    o.components = 1;
    Context c(dztest::makeJpeg(dztest::makePattern(k.width, k.height, 1, 5), k.width, k.height, o), ZIRK_FMT_GRAY);
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, k.sample), 1);
    EXPECT_EQ(c->outputWidth, k.w);
    EXPECT_EQ(c->outputHeight, k.h);
  }
}

// The host sized its buffer from the initialisation's report: a smaller sample size would decode
// a larger image into it, and 0 would divide by zero. Both are refused before a byte is written,
// and the state stays for a decode at the right size.
TEST(JpegHostDecode, SampleSizeOtherThanTheInitialisationsIsRefused) {
  const Image& image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const uint32_t w = sampled(image.width, 2), h = sampled(image.height, 2);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, ZIRK_THUMB_NEVER);
  ASSERT_EQ(whole.ok, 1);
  Context c(jpeg, ZIRK_FMT_RGBA);
  ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 2), 1);
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)), 0x5A);
  for (int32_t wrong : {1, 0, 3, 4, -2}) {
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), wrong), 0) << wrong;
    EXPECT_NE(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE) << wrong;
    EXPECT_TRUE(untouched(out, 0x5A)) << wrong;
    EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_HOST_WINDOW) << wrong;
  }
  EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, nullptr, 2), 0);
  EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 2), 1);
  EXPECT_TRUE(bytesOf(out) == whole.bytes);
}

TEST(JpegHostDecode, InitialisationRefusals) {
  const Bytes jpeg = makeImage(kImages[0]);
  {
    Context c(jpeg, ZIRK_FMT_RGBA);
    EXPECT_EQ(DORVAZIRK_SkiaInitializeJPEG(nullptr, 1), 0);
    for (int32_t s : {0, -1}) {
      EXPECT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, s), 0) << s;
      EXPECT_EQ(c->jpegInfo, nullptr);
      EXPECT_EQ(c->activeDecoder, nullptr);
    }
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 1), 1);
    // Once is enough: a second would lose the first state.
    ZirkjJpegInfo* kept = c->jpegInfo;
    EXPECT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 2), 0);
    EXPECT_EQ(c->jpegInfo, kept);
    EXPECT_EQ(c->sampleSize, 1);
  }
  {
    // Not a JPEG: the header fails, nothing is kept.
    Context c(Bytes(700, 0x21), ZIRK_FMT_RGBA);
    EXPECT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 1), 0);
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
  }
  {
    // A decode without an initialisation has nothing to decode.
    Context c(jpeg, ZIRK_FMT_RGBA);
    GuardedBuffer out(16, 0x5A);
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 1), 0);
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(nullptr, out.data(), 1), 0);
    EXPECT_TRUE(untouched(out, 0x5A));
  }
}

// Where the first scan's data starts.
size_t firstScanData(const Bytes& jpeg) {
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i + 2;
  return 0;
}

// Data that ends part way, a third or five sixths into the entropy data: the decode fails (also
// with more than half of the rows done), and the buffer holds what DORVAZIRK_DecodeJPEG leaves
// in it on the same data.
TEST(JpegHostDecode, DataThatEndsIsAFailureWithTheRowsKept) {
  for (const Image& image : {kImages[0], kImages[2], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
    const size_t data = firstScanData(jpeg);
    ASSERT_GT(data, 0u);
    for (int sixths : {2, 5}) {
      SCOPED_TRACE(testing::Message() << image.name << " cut at " << sixths << "/6");
      const size_t keep = data + (jpeg.size() - data) * static_cast<size_t>(sixths) / 6;
      const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(keep));
      dztest::DecodeRequest r;
      r.format = ZIRK_FMT_GRAY;
      r.width = w;
      r.height = h;
      r.options = ZIRK_THUMB_NEVER;
      r.fill = 0x5A;
      const dztest::Decoded whole = dztest::decodeJpegWith(cut, r);
      EXPECT_EQ(whole.ok, 0);
      Context c(cut, ZIRK_FMT_GRAY);
      ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 1), 1);
      GuardedBuffer out(static_cast<size_t>(w) * h, 0x5A);
      EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 1), 0);
      EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_DECODE);
      EXPECT_EQ(c->jpegInfo, nullptr);
      EXPECT_TRUE(bytesOf(out) == whole.bytes);
      // Most of a sequential image's data: more than half of its rows are in the buffer.
      if (sixths == 5 && !image.progressive) {
        uint32_t rows = h;
        while (rows > 0 && std::all_of(out.data() + (rows - 1) * w, out.data() + rows * w,
                                       [](uint8_t b) { return b == 0x5A; }))
          --rows;
        EXPECT_GT(rows, h / 2);
      }
    }
  }
}

// Sequential images at 1/8 and progressive ones at 1/8 (the DC-only path) fail when the first
// scan's data ends, like every other scale.
TEST(JpegHostDecode, EighthScaleFailuresAreFailures) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    // Cut inside the first scan's data.
    const size_t data = firstScanData(jpeg);
    ASSERT_GT(data, 0u);
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<long>(data + 60));
    const uint32_t w = sampled(image.width, 8), h = sampled(image.height, 8);
    SCOPED_TRACE(image.name);
    EXPECT_EQ(dztest::decodeJpegAs(cut, ZIRK_FMT_RGBA, w, h, ZIRK_THUMB_NEVER).ok, 0);
    Context c(cut, ZIRK_FMT_RGBA);
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 8), 1);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 8), 0);
    EXPECT_EQ(c->jpegInfo, nullptr);
  }
}

int cancelAtRow40(ZirkDecInfo* context, int row) {
  if (row >= 40) context->cancel.store(1);
  return 1;
}

TEST(JpegHostDecode, CancelGivesSixAndReleases) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    Context c(makeImage(image), ZIRK_FMT_RGBA);
    c->checkFn = cancelAtRow40;
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 1), 1);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)));
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 1), ZIRKJ_CANCELLED) << image.name;
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
  }
}

// The host's state is tagged as such: the iterative calls and the GIF decoder leave it alone
// (none of them takes it for its own state, none frees it), and it decodes afterwards as ever.
TEST(JpegHostDecode, OtherEntryPointsLeaveTheHostStateAlone) {
  const Image& image = kImages[0];
  const Bytes jpeg = makeImage(image);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 203, 141, ZIRK_THUMB_NEVER);
  Context c(jpeg, ZIRK_FMT_RGBA);
  ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 1), 1);
  void* const held = c->activeDecoder;
  ZirkjJpegInfo* const kept = c->jpegInfo;
  GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, 203, 141)), 0x5A);
  dztest::expectIterativeCallsRefused(c, out.data(), 203, 141);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c, out.data(), 203, 141), 0);
  EXPECT_EQ(c->activeDecoder, held);
  EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_HOST_WINDOW);
  EXPECT_EQ(c->jpegInfo, kept);
  EXPECT_TRUE(untouched(out, 0x5A));
  EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 1), 1);
  EXPECT_TRUE(bytesOf(out) == whole.bytes);
}

// Released without a decode, over every kind of input: the state, its cursor and the window go
// (ASan's leak check sees what stays), and the context is free for the next initialisation.
TEST(JpegHostDecode, DestroyingTheKeptStateReleasesCursorAndWindow) {
  const Bytes jpeg = makeImage(kImages[1]);
  const std::string path = dztest::tempPath("host_kinds.jpg");
  dztest::writeFile(path, jpeg);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGB565, 51, 26, ZIRK_THUMB_NEVER);
  ASSERT_EQ(whole.ok, 1);
  for (dztest::StreamKind kind : dztest::kAllStreamKinds) {
    SCOPED_TRACE(dztest::streamKindName(kind));
    dztest::ContextOver over(kind, path, ZIRK_FMT_RGB565, ZIRK_THUMB_NEVER);
    ZirkDecInfo* c = over.get();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 2), 1);
    EXPECT_EQ(DORVAZIRK_DestroyJpegInfo(c), 1);
    EXPECT_EQ(c->jpegInfo, nullptr);
    EXPECT_EQ(c->activeDecoder, nullptr);
    EXPECT_EQ(c->activeKind, ZIRK_ACTIVE_NONE);
    // The stream is read again from the JPEG's start.
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 2), 1);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGB565, 51, 26)));
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 2), 1);
    EXPECT_TRUE(bytesOf(out) == whole.bytes);
  }
  std::remove(path.c_str());
}

// Every allocation of the two calls failing in turn: each call fails cleanly (0, the state then
// released or never kept) or the pair completes with the whole decode's pixels; ASan's leak check
// sees anything left.
TEST(JpegHostDecode, EveryFailedAllocationLeavesNothingBehind) {
  for (const Image& image : {kImages[0], kImages[3]}) {
    const Bytes jpeg = makeImage(image);
    const uint32_t w = sampled(image.width, 2), h = sampled(image.height, 2);
    const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGBA, w, h, ZIRK_THUMB_NEVER);
    ASSERT_EQ(whole.ok, 1);
    auto run = [&](int nth, int* allocations) {
      Context c(jpeg, ZIRK_FMT_RGBA);
      GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGBA, w, h)));
      dztest::FailingAllocation fail(nth);
      const int init = DORVAZIRK_SkiaInitializeJPEG(c, 2);
      const int decoded = init ? DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 2) : 0;
      if (allocations) *allocations = fail.calls();
      EXPECT_EQ(c->jpegInfo, nullptr) << nth;
      EXPECT_EQ(c->activeDecoder, nullptr) << nth;
      if (decoded == 1) {
        EXPECT_TRUE(bytesOf(out) == whole.bytes) << nth;
      } else {
        EXPECT_NE(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE) << nth;
      }
      return decoded == 1;
    };
    int total = 0;
    ASSERT_TRUE(run(1 << 30, &total));
    ASSERT_GT(total, 3);
    for (int nth = 1; nth <= total; ++nth) run(nth, nullptr);
  }
}

// Below 1024 pixels on a side the decode modes do not apply: the host decodes as mode 0 does.
TEST(JpegHostDecode, SmallImagesDecodeInTheDefaultMode) {
  dztest::JpegMakeOptions o;
  const int width = 1000, height = 1100;
  const Bytes jpeg = dztest::makeJpeg(dztest::makePattern(width, height, 3, 4), width, height, o);
  const uint32_t w = sampled(width, 2), h = sampled(height, 2);
  const dztest::Decoded whole = dztest::decodeJpegAs(jpeg, ZIRK_FMT_RGB565, w, h, ZIRK_THUMB_NEVER);
  ASSERT_EQ(whole.ok, 1);
  for (int32_t mode : {ZIRK_DECODE_FAST, ZIRK_DECODE_SMALLER_FULL_TO_3_8, ZIRK_DECODE_EIGHTH}) {
    Context c(jpeg, ZIRK_FMT_RGB565);
    DORVAZIRK_SetDecMode(c, mode);
    ASSERT_EQ(DORVAZIRK_SkiaInitializeJPEG(c, 2), 1);
    GuardedBuffer out(static_cast<size_t>(dztest::outputBytes(ZIRK_FMT_RGB565, w, h)));
    EXPECT_EQ(DORVAZIRK_SkiaDecodeJPEG(c, out.data(), 2), 1) << mode;
    EXPECT_EQ(c->decodeMode, ZIRK_DECODE_DEFAULT);
    EXPECT_TRUE(bytesOf(out) == whole.bytes) << mode;
  }
}

}  // namespace
