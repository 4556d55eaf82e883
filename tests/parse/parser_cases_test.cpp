// Detection and measurement on hand-made inputs: the edges of every format and the error word.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <initializer_list>
#include <tuple>
#include <vector>

#include "dorvazirk_parse.h"
#include "support/alloc_failure.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/stream_kinds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Values are ints cut to their low 8 bits, so callers can mix character literals, hex bytes and
// variables without narrowing errors in the braces.
void append(Bytes& b, std::initializer_list<int> values) {
  for (int v : values) b.push_back(static_cast<uint8_t>(v));
}
// Low byte first, and bits above 16 are dropped. The shift binds tighter than the mask, so 300
// (0x012C) is appended as 2C 01.
void appendLe16(Bytes& b, uint32_t v) { append(b, {int(v & 0xFF), int(v >> 8 & 0xFF)}); }
void appendLe32(Bytes& b, uint32_t v) {
  appendLe16(b, v & 0xFFFF);
  appendLe16(b, v >> 16);
}

// Writes the 6-byte signature and the 7-byte screen descriptor. Bit 7 of packed announces a global
// colour table of 3 * 2^(n+1) bytes, with n in the low three bits: 0x80 adds 6 zero bytes and 0x81
// adds 12. The table must really be there, or the parser would take the blocks that follow for
// colours.
Bytes gifHeader(uint32_t width, uint32_t height, int packed = 0) {
  Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
  appendLe16(b, width);
  appendLe16(b, height);
  append(b, {packed, 0, 0});
  if (packed & 0x80) b.resize(b.size() + (3u << ((packed & 7) + 1)), 0);
  return b;
}
// Appends a 2x2 image at the origin. Bit 7 of flags adds a local colour table, sized as in
// gifHeader. The pixel data is two sub-blocks of 3 and 1 bytes, so a parser has to follow the
// chain of lengths to reach the closing zero.
void gifImage(Bytes& b, int flags = 0) {
  append(b, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, flags});
  if (flags & 0x80) b.resize(b.size() + (3u << ((flags & 7) + 1)), 0);
  append(b, {2, 3, 0x44, 0x01, 0x00, 1, 0x55, 0});  // code size, two sub-blocks, end
}
// A graphic control extension: block size 4, flags, the delay in hundredths of a second, the
// transparent index and the terminator. It stands before the image it applies to.
void gifDelay(Bytes& b, uint32_t hundredths) {
  append(b, {0x21, 0xF9, 4, 0});
  appendLe16(b, hundredths);
  append(b, {0, 0});
}

// A context over a private copy of bytes (kind 1), destroyed with the fixture.
class Memory {
 public:
  // The context is given a pointer into bytes_, not into the argument, so a temporary may be
  // passed. The copy is made first because bytes_ is declared before context_, and it must not be
  // resized while the context lives.
  explicit Memory(const Bytes& bytes) : bytes_(bytes) {
    context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, bytes_.data(), static_cast<uint32_t>(bytes_.size()), 7, 0);
  }
  // The destructor body runs before the members are destroyed, so the context goes while its input
  // bytes still exist.
  ~Memory() { DORVAZIRK_DestroyDecInfo(context_); }
  ZirkDecInfo* operator->() const { return context_; }
  ZirkDecInfo* get() const { return context_; }

 private:
  Bytes bytes_;
  ZirkDecInfo* context_;
};

int32_t gParseError = 0;  // the error word the last parse() left (destroying clears it)

// Parses bytes through a fresh context and returns the image type, 0 when refused. A caller's info
// is passed on as it stands, so a test that reuses one also sees whether old values are
// overwritten.
int32_t parse(const Bytes& bytes, ZirkImageInfo* info = nullptr) {
  Memory m(bytes);
  ZirkImageInfo local{};
  const int32_t type = DORVAZIRK_Parser(m.get(), info ? info : &local);
  // The word is copied here because m is destroyed on return.
  gParseError = gDORVAZIRK_Error.load();
  return type;
}

TEST(GifParse, TrailerAfterOneOrMoreImages) {
  Bytes one = gifHeader(10, 7, 0x81);
  gifImage(one, 0x80);
  // Copied before either trailer is added, so each stream gets its own 0x3B and the two differ by
  // one image.
  Bytes two = one;
  gifImage(two);
  ZirkImageInfo info{};
  one.push_back(0x3B);
  two.push_back(0x3B);
  EXPECT_EQ(parse(one, &info), ZIRK_IMAGE_GIF);
  EXPECT_EQ(info.frameCount, 1u);
  EXPECT_EQ(info.width, 10u);
  EXPECT_EQ(info.height, 7u);
  EXPECT_EQ(parse(two, &info), ZIRK_IMAGE_AGIF);
  EXPECT_EQ(info.frameCount, 2u);
  // Without a trailer, fully read data still decides by the images counted.
  one.pop_back();
  two.pop_back();
  EXPECT_EQ(parse(one), ZIRK_IMAGE_GIF);
  EXPECT_EQ(parse(two), ZIRK_IMAGE_AGIF);
  // A valid screen and a trailer are not enough: with no image counted the type is 0.
  Bytes none = gifHeader(10, 7);
  none.push_back(0x3B);
  EXPECT_EQ(parse(none), 0);
}

TEST(GifParse, ScreenLimits) {
  // Each side may be 1 to 5000, so 5000 passes and 5001 does not. The first entry names the tuple
  // type, and the braced ones after it are converted to that.
  for (auto [w, h, type] : {std::tuple{5001u, 10u, 0}, {5000u, 5000u, ZIRK_IMAGE_GIF}, {0u, 10u, 0}, {10u, 0u, 0}}) {
    Bytes b = gifHeader(w, h);
    gifImage(b);
    b.push_back(0x3B);
    EXPECT_EQ(parse(b), type) << w << "x" << h;
  }
}

TEST(GifParse, DelaysSumWithTheMinimum) {
  Bytes b = gifHeader(4, 4);
  gifDelay(b, 5);
  gifImage(b);
  gifDelay(b, 0);
  gifImage(b);
  append(b, {0x21, 0xFE, 3, 'a', 'b', 'c', 0});  // comment
  append(b, {0x21, 0x77});                       // unknown label: scanning goes on
  b.push_back(0x3B);
  Memory m(b);
  ZirkImageInfo info{};
  EXPECT_EQ(DORVAZIRK_SimpleParserGIF(m.get(), &info, 20), ZIRK_IMAGE_AGIF);
  // Delays are summed in milliseconds with a floor of 20 each: 5 hundredths give 50, the 0 is
  // raised to 20, and the total is 70.
  EXPECT_EQ(m->gifDelay, 70);
  EXPECT_EQ(info.frameCount, 2u);
  // The whole input counts, including the comment, the unknown block and the trailer.
  EXPECT_EQ(info.streamSize, b.size());
  // The plain parser takes no minimum.
  m->gifDelay = 0;
  // The same context is parsed a second time, so the parser has to start again from the first byte
  // to find both images.
  EXPECT_EQ(DORVAZIRK_Parser(m.get(), &info), ZIRK_IMAGE_AGIF);
  // With no floor the zero delay adds nothing: 50 + 0.
  EXPECT_EQ(m->gifDelay, 50);
}

TEST(GifParse, DelaySumStopsAtTheLargestValue) {
  Bytes b = gifHeader(4, 4);
  // Each delay is 655350 ms, so 4000 of them make 2,621,400,000, above INT32_MAX (2,147,483,647).
  // The sum reaches the limit at the 3277th delay and must stay there instead of wrapping to a
  // negative value.
  for (int i = 0; i < 4000; ++i) gifDelay(b, 65535);
  gifImage(b);
  b.push_back(0x3B);
  Memory m(b);
  // A null info is accepted. The type follows the images, not the control blocks, so 4000 delays
  // and one image are still a plain GIF.
  EXPECT_EQ(DORVAZIRK_Parser(m.get(), nullptr), ZIRK_IMAGE_GIF);
  EXPECT_EQ(m->gifDelay, INT32_MAX);
}

TEST(GifParse, MalformedBlocksAreRefused) {
  Bytes badControl = gifHeader(4, 4);
  // The block is complete for its stated size, with five data bytes and a terminator, so the size
  // of 5 instead of 4 is the one thing wrong with it.
  append(badControl, {0x21, 0xF9, 5, 0, 0, 0, 0, 0, 0});
  gifImage(badControl);
  badControl.push_back(0x3B);
  EXPECT_EQ(parse(badControl), 0);

  Bytes shortDescriptor = gifHeader(4, 4);
  // An image descriptor has nine bytes after the 0x2C, and here three are left.
  append(shortDescriptor, {0x2C, 0, 0, 0});
  EXPECT_EQ(parse(shortDescriptor), 0);
}

// A sub-block running past the end is refused through every stream of known size; a FILE* of
// unknown size cannot tell a cut file from a whole one.
TEST(GifParse, SubBlockPastTheEndIsRefusedByEveryKind) {
  Bytes b = gifHeader(4, 4);
  gifImage(b);
  // The second image declares a sub-block of 200 bytes and supplies 3.
  append(b, {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 200, 1, 2, 3});
  const std::string path = dztest::tempPath("cut.gif");
  dztest::writeFile(path, b);
  for (dztest::StreamKind kind : dztest::kAllStreamKinds) {
    dztest::ContextOver context(kind, path);
    // For the FILE* the result is a GIF and not an animated one: the first image counts, the cut
    // one does not.
    EXPECT_EQ(DORVAZIRK_Parser(context.get(), nullptr), kind == dztest::StreamKind::kStdio ? ZIRK_IMAGE_GIF : 0)
        << dztest::streamKindName(kind);
  }
}

// Builds a 14-byte file header, then the info header's size field, width and height, padded with
// zeros to 64 bytes.
Bytes bmp(int headerSize, int32_t width, int32_t height, uint8_t first = 'B') {
  Bytes b(14, 0);
  b[0] = first;
  b[1] = 'M';
  appendLe32(b, static_cast<uint32_t>(headerSize));
  // The 12-byte header stores its sizes in 16 bits and the others in 32. Negative sizes go out as
  // two's complement, so -100 becomes 9C FF FF FF.
  if (headerSize == 12) {
    appendLe16(b, static_cast<uint32_t>(width));
    appendLe16(b, static_cast<uint32_t>(height));
  } else {
    appendLe32(b, static_cast<uint32_t>(width));
    appendLe32(b, static_cast<uint32_t>(height));
  }
  b.resize(64, 0);
  return b;
}

TEST(BmpParse, HeaderSizesAndSigns) {
  struct Case {
    Bytes bytes;
    int32_t type, width, height;
  };
  // Negative sizes are reported as their magnitude. INT32_MIN has none that fits in int32_t, so it
  // is refused on either axis. In refused rows the zero sizes are placeholders and are not
  // compared.
  const Case cases[] = {
      {bmp(12, 300, 200), ZIRK_IMAGE_BMP, 300, 200},
      {bmp(40, 17, -100), ZIRK_IMAGE_BMP, 17, 100},
      {bmp(56, -8, 9), ZIRK_IMAGE_BMP, 8, 9},
      {bmp(64, 70000, 3), ZIRK_IMAGE_BMP, 70000, 3},
      {bmp(108, 17, 10), 0, 0, 0},
      {bmp(124, 17, 10), 0, 0, 0},
      {bmp(40, 17, INT32_MIN), 0, 0, 0},
      {bmp(40, INT32_MIN, 5), 0, 0, 0},
      {bmp(40, 6, 5, 'X'), ZIRK_IMAGE_BMP, 6, 5},  // any first byte before "M"
  };
  for (const Case& c : cases) {
    ZirkImageInfo info{};
    EXPECT_EQ(parse(c.bytes, &info), c.type);
    if (c.type) {
      EXPECT_EQ(info.width, static_cast<uint32_t>(c.width));
      EXPECT_EQ(info.height, static_cast<uint32_t>(c.height));
      EXPECT_EQ(info.frameCount, 1u);
    }
  }
  Bytes cut = bmp(40, 1, 1);
  // The height occupies bytes 22 to 25, so a length of 25 cuts off just its last byte.
  cut.resize(25);
  EXPECT_EQ(parse(cut), 0);
  EXPECT_EQ(gParseError, ZIRK_ERR_HEADER);
}

TEST(WbmpParse, MultiByteSizes) {
  ZirkImageInfo info{};
  // Each size byte carries 7 bits, and the high bit says another follows: 0x81 0x00 is 1 * 128 + 0
  // = 128, and 0x05 alone is 5.
  EXPECT_EQ(parse({0, 0, 0x81, 0x00, 0x05, 0xFF, 0xFF, 0xFF}, &info), ZIRK_IMAGE_WBMP);
  EXPECT_EQ(info.width, 128u);
  EXPECT_EQ(info.height, 5u);
  EXPECT_EQ(info.frameCount, 1u);
  // 0xA7 0x08 is 39 * 128 + 8 = 5000, the largest side accepted; 0x09 as the last byte makes it
  // 5001.
  EXPECT_EQ(parse({0, 0, 0xA7, 0x08, 0xA7, 0x08, 0, 0}), ZIRK_IMAGE_WBMP);  // 5000 x 5000
  EXPECT_EQ(parse({0, 0, 0xA7, 0x09, 0x01, 0x00, 0, 0}), 0);               // 5001 wide
  // Endless continuation bytes stop at the limit without overflowing.
  Bytes endless = {0, 0};
  endless.resize(40, 0xFF);
  EXPECT_EQ(parse(endless), 0);
  Bytes zeros = {0, 0};
  zeros.resize(40, 0x80);  // value stays 0 but exceeds the byte count
  EXPECT_EQ(parse(zeros), 0);
  // Data that ends inside the height.
  EXPECT_EQ(parse({0, 0, 0x05, 0x80, 0x80, 0x80, 0x80, 0x80}), 0);
  EXPECT_EQ(gParseError, ZIRK_ERR_HEADER);
}

TEST(PngParse, SizeInterlaceAndShortInput) {
  // These 29 bytes end with the interlace byte of IHDR. The width 00 01 00 00 is 65536, far above
  // the 5000 at which GIF and WBMP stop.
  Bytes png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
               0, 1, 0, 0, 0, 0, 0, 9, 8, 2, 0, 0, 1};
  ZirkImageInfo info{};
  EXPECT_EQ(parse(png, &info), ZIRK_IMAGE_PNG);
  EXPECT_EQ(info.width, 65536u);
  EXPECT_EQ(info.height, 9u);
  EXPECT_EQ(info.progressive, 1u);
  // Drops the interlace byte alone, which is enough for a header error. Below, 7 bytes are one
  // short of the signature.
  png.resize(28);
  EXPECT_EQ(parse(png), 0);
  EXPECT_EQ(gParseError, ZIRK_ERR_HEADER);
  png.resize(7);
  EXPECT_EQ(parse(png), 0);
  EXPECT_EQ(gParseError, ZIRK_ERR_HEADER);
}

TEST(Detection, UnknownAndTiffInputs) {
  const Bytes unknown = {'h', 'e', 'l', 'l', 'o', '!', '!', '!'};
  EXPECT_EQ(parse(unknown), 0);
  // A return of 0 does not tell an unknown format from a broken one; the error word does.
  EXPECT_EQ(gParseError, ZIRK_ERR_NONE);
  // A TIFF file whose embedded JPEG cannot be located is not recognised, and is no error.
  const Bytes mm = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 0};
  const Bytes ii = {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0};
  EXPECT_EQ(parse(mm), 0);
  EXPECT_EQ(parse(ii), 0);
  EXPECT_EQ(gParseError, ZIRK_ERR_NONE);
  Memory m(mm);
  // Seeded with 7 so that the zeros below prove both outputs are written on failure.
  uint32_t start = 7, end = 7;
  EXPECT_EQ(DORVAZIRK_GetJpegOffset(m.get(), &start, &end), 0);
  EXPECT_EQ(start, 0u);
  EXPECT_EQ(end, 0u);
}

TEST(Detection, SignatureOnly) {
  struct Case {
    Bytes bytes;
    int32_t type;
  };
  // BMP is accepted on either letter: a 'B' followed by 'x', or an 'M' in second place. That is
  // why big-endian TIFF data has the BMP type here, although the full parser returns 0 for it.
  const Case cases[] = {
      {{'G', 'I', 'F', '8', '9', 'a', 0, 0}, ZIRK_IMAGE_GIF},  // frames are not counted
      {{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, ZIRK_IMAGE_PNG},
      {{0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0, 0}, ZIRK_IMAGE_JPEG},
      {{'B', 'x', 0, 0, 0, 0, 0, 0}, ZIRK_IMAGE_BMP},
      {{0, 0x7F, 0, 0, 0, 0, 0, 0}, ZIRK_IMAGE_WBMP},
      {{0, 0x80, 0, 0, 0, 0, 0, 0}, 0},
      {{'M', 'M', 0, 42, 0, 0, 0, 8}, ZIRK_IMAGE_BMP},
      {{'I', 'I', 42, 0, 8, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    Memory m(c.bytes);
    EXPECT_EQ(DORVAZIRK_GetImageType(m.get()), c.type);
    // The answer is also stored in the context, including a 0 for unknown data.
    EXPECT_EQ(m->imageType, c.type);
  }
  Memory shortInput(Bytes{'G', 'I', 'F'});
  EXPECT_EQ(DORVAZIRK_GetImageType(shortInput.get()), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_HEADER);
}

TEST(Detection, NullContextsAreError1) {
  ZirkImageInfo info{};
  uint32_t start, end;
  EXPECT_EQ(DORVAZIRK_Parser(nullptr, &info), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  // Cleared before each next call, so that an error left by the previous one cannot satisfy the
  // check.
  gDORVAZIRK_Error = 0;
  EXPECT_EQ(DORVAZIRK_GetImageType(nullptr), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  gDORVAZIRK_Error = 0;
  EXPECT_EQ(DORVAZIRK_SimpleParserGIF(nullptr, &info, 0), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  gDORVAZIRK_Error = 0;
  EXPECT_EQ(DORVAZIRK_JpgParser(nullptr, &info), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
  gDORVAZIRK_Error = 0;
  EXPECT_EQ(DORVAZIRK_GetJpegOffset(nullptr, &start, &end), 0);
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NULL);
}

// JPEG markers around a frame header: SOI, then the given segments, then SOS.
Bytes jpeg(std::initializer_list<Bytes> segments) {
  Bytes b = {0xFF, 0xD8};
  for (const Bytes& s : segments) b.insert(b.end(), s.begin(), s.end());
  // SOS has length 8 and one component, followed by two bytes of scan data and EOI.
  append(b, {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0x12, 0x34, 0xFF, 0xD9});
  return b;
}
// Height comes before width, as in the segment itself. The length counts itself but not the
// marker: 8 + 3 * 3 = 17 for three components. Each factor holds the horizontal sampling in its
// high four bits and the vertical in its low four.
Bytes sof(int code, int precision, uint32_t height, uint32_t width, std::initializer_list<int> factors) {
  Bytes b = {0xFF, static_cast<uint8_t>(code)};
  const auto length = static_cast<uint32_t>(8 + 3 * factors.size());
  append(b, {int(length >> 8), int(length & 0xFF), precision, int(height >> 8), int(height & 0xFF),
             int(width >> 8), int(width & 0xFF), int(factors.size())});
  int id = 1;
  for (int f : factors) append(b, {id++, f, 0});
  return b;
}

TEST(JpegMeasure, FrameHeaders) {
  ZirkImageInfo info{};
  const Bytes app = {0xFF, 0xE1, 0, 6, 0xFF, 0xD9, 0xFF, 0xC0};  // marker-like bytes inside a segment
  // The two maxima are taken separately: 2 horizontally from 0x21 and 3 vertically from 0x13. A
  // height of 50000 is the largest accepted.
  EXPECT_EQ(parse(jpeg({app, sof(0xC0, 8, 50000, 3, {0x21, 0x11, 0x13})}), &info), ZIRK_IMAGE_JPEG);
  EXPECT_EQ(info.width, 3u);
  EXPECT_EQ(info.height, 50000u);
  EXPECT_EQ(info.maxHSamp, 2u);
  EXPECT_EQ(info.maxVSamp, 3u);
  EXPECT_EQ(info.componentCount, 3u);
  EXPECT_EQ(info.progressive, 0u);

  EXPECT_EQ(parse(jpeg({sof(0xC2, 8, 20, 30, {0x22, 0x11, 0x11})}), &info), ZIRK_IMAGE_JPEG);
  EXPECT_EQ(info.progressive, 1u);
  EXPECT_EQ(info.width, 30u);
  // The info still held 2 and 3 components from the parse above, so these zeros show that it is
  // reset and that a progressive frame leaves them unset.
  EXPECT_EQ(info.maxHSamp, 0u);
  EXPECT_EQ(info.componentCount, 0u);

  // A 12-bit frame is measured as far as it was read: nothing.
  EXPECT_EQ(parse(jpeg({sof(0xC1, 12, 20, 30, {0x11})}), &info), ZIRK_IMAGE_JPEG);
  // The previous parse left 30 here, so 0 is a fresh result.
  EXPECT_EQ(info.width, 0u);

  const Bytes restart = {0xFF, 0xDD, 0, 4, 0x01, 0x02};
  EXPECT_EQ(parse(jpeg({restart, sof(0xC0, 8, 2, 2, {0x11})}), &info), ZIRK_IMAGE_JPEG);
  // Read high byte first: 01 02 is 258.
  EXPECT_EQ(info.restartInterval, 0x102u);

  Memory m(jpeg({sof(0xC0, 8, 9, 11, {0x11})}));
  // The return value is a plain success flag here, not an image type.
  EXPECT_EQ(DORVAZIRK_JpgParser(m.get(), &info), 1);
  EXPECT_EQ(m->imageWidth, 11);
  EXPECT_EQ(m->imageHeight, 9);
  EXPECT_EQ(m->parsedComponents, 1);
  EXPECT_EQ(m->imageType, 0);  // the JPEG parser does not set the type
}

TEST(JpegMeasure, BadHeadersAreError5) {
  // A restart segment must have length 4. This one says 5 and carries the extra byte, so it is
  // refused for its length and not for missing data.
  const Bytes badRestart = {0xFF, 0xDD, 0, 5, 0x01, 0x02, 0};
  // A segment length includes its own two bytes, so 1 is impossible.
  const Bytes shortSegment = {0xFF, 0xE0, 0, 1};
  const Bytes cases[] = {
      jpeg({sof(0xC0, 8, 0, 30, {0x11})}),
      jpeg({sof(0xC0, 8, 20, 50001, {0x11})}),
      jpeg({sof(0xC2, 8, 50001, 2, {0x11})}),
      jpeg({badRestart}),
      jpeg({shortSegment}),
      {0xFF, 0xD8, 0xFF, 0xC4, 0x7F, 0xFF, 1, 2},  // a segment longer than the data
      {0xFF, 0xD8, 0, 0, 0, 0, 0, 0},              // no marker after the start
  };
  for (const Bytes& c : cases) {
    EXPECT_EQ(parse(c), 0);
    EXPECT_EQ(gParseError, ZIRK_ERR_HEADER);
  }
  Memory m(Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xD8});
  ZirkImageInfo info{};
  EXPECT_EQ(DORVAZIRK_JpgParser(m.get(), &info), 0);  // its only start marker is the last pair
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_HEADER);
}

// Every prefix of a small GIF and JPEG parses without reading outside the input.
TEST(Detection, EveryPrefixStaysInside) {
  Bytes gif = gifHeader(5, 5, 0x80);
  gifDelay(gif, 3);
  gifImage(gif);
  gif.push_back(0x3B);
  const Bytes jpg = jpeg({sof(0xC0, 8, 9, 11, {0x22, 0x11, 0x11})});
  // The cast gives both list elements one type; gif is not const and jpg is, so their addresses
  // would differ.
  for (const Bytes* whole : {static_cast<const Bytes*>(&gif), &jpg}) {
    // Starts at 1 because a memory stream of size 0 is refused at creation.
    for (size_t n = 1; n <= whole->size(); ++n) {
      dztest::GuardedBuffer guarded(whole->data(), n);
      ZirkDecInfo* context = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, guarded.data(), static_cast<uint32_t>(n), 7, 0);
      ASSERT_NE(context, nullptr);
      ZirkImageInfo info{};
      // Results are ignored, since a prefix may or may not be a usable image. The four calls share
      // one context, so each has to cope with the stream position the one before it left.
      DORVAZIRK_Parser(context, &info);
      DORVAZIRK_GetImageType(context);
      DORVAZIRK_SimpleParserGIF(context, &info, 10);
      DORVAZIRK_JpgParser(context, &info);
      DORVAZIRK_DestroyDecInfo(context);
    }
  }
}

TEST(Detection, NoWindowIsError4) {
  const std::string path = dztest::tempPath("window.gif");
  Bytes gif = gifHeader(5, 5);
  gifImage(gif);
  gif.push_back(0x3B);
  dztest::writeFile(path, gif);
  // Created before any allocation is made to fail, so the failure hits the parse and not the
  // creation.
  dztest::ContextOver context(dztest::StreamKind::kPath, path);
  ZirkImageInfo info{};
  for (int call = 0; call < 3; ++call) {
    {
      // The first allocation inside this scope fails, and normal allocation returns when the scope
      // ends. A new one is needed for each entry point.
      dztest::FailingAllocation failing(1);
      const int32_t type = call == 0   ? DORVAZIRK_Parser(context.get(), &info)
                           : call == 1 ? DORVAZIRK_GetImageType(context.get())
                                       : DORVAZIRK_SimpleParserGIF(context.get(), &info, 0);
      EXPECT_EQ(type, 0);
    }
    EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NO_MEMORY) << call;
  }
  // Three failures leave the context usable: the window can still be allocated and the file read
  // from its start.
  EXPECT_EQ(DORVAZIRK_Parser(context.get(), &info), ZIRK_IMAGE_GIF);
}

// A library-owned memory stream (as the JPEG reader makes from callbacks) parses like caller
// memory, and its buffer goes with the context.
TEST(Detection, LibraryOwnedMemory) {
  Bytes gif = gifHeader(6, 3, 0x80);
  gifImage(gif);
  gifImage(gif);
  gif.push_back(0x3B);
  // Ownership passes to the context at creation, so the test must not free this buffer afterwards.
  auto* owned = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(gif.size()));
  std::memcpy(owned, gif.data(), gif.size());
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_OWNED_MEMORY, owned, static_cast<uint32_t>(gif.size()), 7, 0);
  ASSERT_NE(c, nullptr);
  ZirkImageInfo info{};
  EXPECT_EQ(DORVAZIRK_Parser(c, &info), ZIRK_IMAGE_AGIF);
  EXPECT_EQ(info.frameCount, 2u);
  // Detection looks at the signature alone and says GIF, even after the parser has counted two
  // images.
  EXPECT_EQ(DORVAZIRK_GetImageType(c), ZIRK_IMAGE_GIF);
  EXPECT_EQ(DORVAZIRK_SimpleParserGIF(c, &info, 0), ZIRK_IMAGE_AGIF);
  EXPECT_EQ(DORVAZIRK_DestroyDecInfo(c), 1);
}

}  // namespace
