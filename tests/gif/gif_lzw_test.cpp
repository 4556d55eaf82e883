// LZW code streams: every minimum code size, clear runs, the code-equals-next case, a full table
// with and without a clear, cut and oddly terminated data.
#include <algorithm>

#include "gif/gif_helpers.h"
#include "gif/gif_lzw_helpers.h"

namespace {

using namespace giftest;

// The colour indices of a one-image decode in RGBA through the distinct palette (G = 255 - index);
// rows cleared for missing data read as 255.
Bytes decodeIndices(const Bytes& file, int width, int height, int* result) {
  Context c(file);
  dztest::GuardedBuffer out(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0xAB);
  *result = DORVAZIRKI_DecodeGIF(c.d, out.data(), width, height);
  Bytes indices;
  for (size_t i = 0; i < out.size(); i += 4) indices.push_back(static_cast<uint8_t>(255 - out.data()[i + 1]));
  return indices;
}

Bytes randomSymbols(size_t count, int alphabet, uint32_t seed, int runEvery = 0) {
  Bytes v(count);
  uint32_t s = seed;
  for (size_t i = 0; i < count; ++i) {
    s = s * 1664525u + 1013904223u;
    v[i] = runEvery && (i / static_cast<size_t>(runEvery)) % 2 ? v[i - 1] : static_cast<uint8_t>((s >> 24) % static_cast<uint32_t>(alphabet));
  }
  return v;
}

struct LzwCase {
  const char* name;
  LzwOptions options;
  int width, height, alphabet;
  int runEvery = 0;
  size_t blockSize = 255;
};

std::vector<LzwCase> lzwCases() {
  std::vector<LzwCase> cases;
  for (int n = 2; n <= 11; ++n) {
    LzwOptions o;
    o.minCodeSize = n;
    cases.push_back({"minimum code size", o, 61, 37, std::min(1 << n, 256), 3});
  }
  LzwOptions zero;
  zero.minCodeSize = 0;
  cases.push_back({"minimum code size 0", zero, 40, 30, 1});
  LzwOptions one;
  one.minCodeSize = 1;
  cases.push_back({"minimum code size 1", one, 40, 30, 2, 4});
  LzwOptions clears;
  clears.minCodeSize = 4, clears.leadingClears = 6, clears.clearEvery = 9, clears.doubleClears = true;
  cases.push_back({"runs of clear codes", clears, 33, 20, 16, 2});
  LzwOptions same;
  same.minCodeSize = 2;
  cases.push_back({"code equals the next free code (one colour)", same, 100, 50, 1});
  LzwOptions full;
  full.minCodeSize = 8;
  cases.push_back({"full table, then a clear", full, 128, 160, 256});
  LzwOptions deferred = full;
  deferred.clearWhenFull = false;
  cases.push_back({"full table kept without a clear", deferred, 128, 160, 256});
  LzwOptions noEnd;
  noEnd.minCodeSize = 3, noEnd.endCode = false;
  cases.push_back({"no end code, tiny sub-blocks", noEnd, 17, 9, 8, 0, 1});
  return cases;
}

TEST(GifLzw, CodeStreamsGiveTheEncodedIndicesAndGiflibs) {
  const Bytes palette = distinctPalette(256);
  for (const LzwCase& c : lzwCases()) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.options.minCodeSize));
    const size_t pixels = static_cast<size_t>(c.width) * static_cast<size_t>(c.height);
    const Bytes symbols = randomSymbols(pixels, c.alphabet, static_cast<uint32_t>(c.options.minCodeSize) * 77 + 1, c.runEvery);
    const Bytes file = lzwGif(c.width, c.height, c.options.minCodeSize, LzwEncoder(c.options).encode(symbols), palette,
                              c.blockSize);
    int result = 0;
    EXPECT_EQ(decodeIndices(file, c.width, c.height, &result), symbols);
    EXPECT_EQ(result, 1);
    dztest::GifFile gif;
    if (dztest::readGif(file, &gif)) {  // giflib takes minimum code sizes up to 8
      ASSERT_EQ(gif.frames.size(), 1u);
      EXPECT_EQ(gif.frames[0].indices, symbols) << "giflib";
    } else {
      EXPECT_TRUE(c.options.minCodeSize > 8 || c.options.minCodeSize < 2) << "giflib refused it";
    }
  }
}

TEST(GifLzw, InterlacedRowsComeBackInDisplayOrder) {
  const Bytes palette = distinctPalette(256);
  for (int height : {1, 2, 3, 4, 5, 9, 10, 17}) {
    const Bytes display = randomSymbols(static_cast<size_t>(7 * height), 16, static_cast<uint32_t>(height));
    Bytes stored;
    for (int pass = 0; pass < 4; ++pass) {
      static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int y = kStart[pass]; y < height; y += kStep[pass])
        stored.insert(stored.end(), display.begin() + 7 * y, display.begin() + 7 * (y + 1));
    }
    LzwOptions o;
    o.minCodeSize = 4;
    const Bytes file = lzwGif(7, height, 4, LzwEncoder(o).encode(stored), palette, 255, true);
    int result = 0;
    EXPECT_EQ(decodeIndices(file, 7, height, &result), display) << "height " << height;
    dztest::GifFile gif;
    ASSERT_TRUE(dztest::readGif(file, &gif));
    EXPECT_EQ(gif.frames[0].indices, display) << "giflib, height " << height;
  }
}

TEST(GifLzw, CodeSizesAboveElevenFail) {
  const Bytes palette = distinctPalette(256);
  for (int n : {12, 13}) {
    LzwOptions o;
    o.minCodeSize = 11;
    const Bytes file = lzwGif(4, 4, n, LzwEncoder(o).encode(Bytes(16, 1)), palette);
    int result = -1;
    decodeIndices(file, 4, 4, &result);
    EXPECT_EQ(result, 0) << n;
  }
}

// A stream of 8 x 8 pixels in sub-blocks of 4 bytes, with an offset into it for the cuts.
struct CutFixture {
  Bytes symbols = randomSymbols(64, 8, 5);
  Bytes file;
  size_t dataStart = 0;
  CutFixture() {
    LzwOptions o;
    o.minCodeSize = 3;
    file = lzwGif(8, 8, 3, LzwEncoder(o).encode(symbols), distinctPalette(256), 4);
    dataStart = 13 + 768 + 10 + 1;  // first size byte
  }
};

TEST(GifLzw, CutDataKeepsTheRowsBeforeTheCut) {
  CutFixture f;
  // Cut inside the third sub-block: the rows that came before it are kept, the rest are zero.
  const Bytes cut(f.file.begin(), f.file.begin() + static_cast<ptrdiff_t>(f.dataStart + 2 * 5 + 3));
  int result = 0;
  const Bytes got = decodeIndices(cut, 8, 8, &result);
  EXPECT_EQ(result, 1);
  size_t good = 0;
  while (good < got.size() && got[good] == f.symbols[good]) ++good;
  EXPECT_GE(good, 8u);
  EXPECT_LT(good, 64u);
  const size_t firstMissing = good / 8 * 8;
  for (size_t i = firstMissing + 8; i < got.size(); ++i) ASSERT_EQ(got[i], 255) << i;

  // Cut right after a size byte: nothing of the sub-block came, the frame fails.
  const Bytes afterSize(f.file.begin(), f.file.begin() + static_cast<ptrdiff_t>(f.dataStart + 5 + 1));
  decodeIndices(afterSize, 8, 8, &result);
  EXPECT_EQ(result, 0);
}

TEST(GifLzw, FileEndingAfterACompleteSubBlockDecodesIt) {
  CutFixture f;
  // Drop the terminator and trailer: the last, complete sub-block still counts.
  const Bytes cut(f.file.begin(), f.file.end() - 2);
  int result = 0;
  EXPECT_EQ(decodeIndices(cut, 8, 8, &result), f.symbols);
  EXPECT_EQ(result, 1);
  Context c(cut);
  dztest::GuardedBuffer out(256);
  EXPECT_EQ(DORVAZIRKI_DecodeAGIF(c.d, out.data(), 8, 8), 3);
}

TEST(GifLzw, ZeroSizedSubBlockEndsTheFrameData) {
  CutFixture f;
  Bytes file(f.file.begin(), f.file.begin() + static_cast<ptrdiff_t>(f.dataStart + 2 * 5));
  file.push_back(0);  // the data ends here; what follows is blocks again
  file.push_back(0x3B);
  int result = 0;
  const Bytes got = decodeIndices(file, 8, 8, &result);
  EXPECT_EQ(result, 1);
  EXPECT_NE(got, f.symbols);
  EXPECT_EQ(got.back(), 255);
}

TEST(GifLzw, LeftoverDataAfterTheLastRowInventsNoFrame) {
  // After the rows, more sub-blocks whose bytes look like an image descriptor and an extension.
  LzwOptions o;
  o.minCodeSize = 2, o.endCode = false;
  const Bytes symbols = randomSymbols(16, 4, 9);
  Bytes codes = LzwEncoder(o).encode(symbols);
  Bytes file = lzwGif(4, 4, 2, codes, distinctPalette(4));
  file.resize(file.size() - 2);  // before the terminator
  const Bytes junk = {0x2C, 0, 0, 0, 0, 2, 0, 2, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x21, 0xF9, 4, 0, 0, 0, 0, 0};
  file.push_back(static_cast<uint8_t>(junk.size()));
  file.insert(file.end(), junk.begin(), junk.end());
  file.push_back(0);
  file.push_back(0x3B);
  dztest::GifFile gif;
  ASSERT_TRUE(dztest::readGif(file, &gif));
  ASSERT_EQ(gif.frames.size(), 1u);
  const auto frames = decodeAllRgba(file);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].result, 3);
  EXPECT_EQ(firstDifference(frames[0].pixels, ReferenceCompositor(gif).nextRgba(), 4), "");
}

TEST(GifLzw, TranslationTableFunctions) {
  ZirkiLzwTable t{};
  std::vector<uint32_t> prefix(ZIRKI_LZW_CODES), length(ZIRKI_LZW_CODES);
  std::vector<uint8_t> suffix(ZIRKI_LZW_CODES);
  t.prefix = prefix.data(), t.suffix = suffix.data(), t.length = length.data();
  EXPECT_EQ(ZIRKI_InitializeTransTBL(12, &t), 0);
  ASSERT_EQ(ZIRKI_InitializeTransTBL(2, &t), 1);
  EXPECT_EQ(length[5], 1u);
  EXPECT_EQ(length[6], 0u);
  ZIRKI_AddToTranslationTable(3, 1, 6, &t);
  ZIRKI_AddToTranslationTable(6, 2, 7, &t);
  uint8_t line[8] = {};
  int32_t error = 0;
  EXPECT_EQ(ZIRKI_TranslateCode(7, &t, 2, line, &error, 8), 3u);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(Bytes(line + 2, line + 5), (Bytes{3, 1, 2}));
  // A string that would run past the line fails and writes nothing past it.
  EXPECT_EQ(ZIRKI_TranslateCode(7, &t, 6, line, &error, 8), 0u);
  EXPECT_EQ(error, -1);
}

}  // namespace
