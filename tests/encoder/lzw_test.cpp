// LZW coder: exact bytes of the smallest frame, round trips through an independent decoder and
// giflib, clear codes, and the 254-byte sub-block rule.
#include <gtest/gtest.h>

#include "encoder/encoder_harness.h"
#include "support/oracle_gif.h"

using enctest::Capture;
using enctest::Handle;
using enctest::IndexedFrame;

namespace {

// Encodes one frame through the block writer into memory; returns the file.
std::vector<uint8_t> encodeOne(const IndexedFrame& frame) {
  // Install the capture before start(), which already writes the file signature through the write
  // function; set later, those first bytes would have nowhere to go.
  Capture capture;
  enctest::g_capture = &capture;
  Handle h;
  EXPECT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
  EXPECT_EQ(start(h.get(), nullptr), 1);
  EXPECT_TRUE(enctest::writeFrames(h.get(), {frame}));
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  // The global points at a local, so it must be cleared before this function returns.
  enctest::g_capture = nullptr;
  return capture.bytes;
}

// The palette has 256 entries, so any byte is a valid index; indices must hold width * height of
// them.
IndexedFrame frameOf(int width, int height, std::vector<uint8_t> indices) {
  IndexedFrame f;
  f.width = width;
  f.height = height;
  f.indices = std::move(indices);
  f.palette = enctest::rampPalette(256);
  return f;
}

// The data of the only frame, with the checks every stream must pass.
enctest::ImageData onlyImage(const std::vector<uint8_t>& gif) {
  std::vector<enctest::ImageData> images;
  EXPECT_TRUE(enctest::imageDataOf(gif, &images));
  EXPECT_EQ(images.size(), 1u);
  // The EXPECT above only records a failure and carries on, so an empty result has to leave here
  // before images[0] is read.
  if (images.empty()) return {};
  for (size_t i = 0; i < images[0].subBlocks.size(); ++i) {
    if (i + 1 < images[0].subBlocks.size()) {
      EXPECT_EQ(images[0].subBlocks[i], 254) << "sub-block " << i;
    } else {
      EXPECT_LE(images[0].subBlocks[i], 254);
    }
  }
  return images[0];
}

}  // namespace

TEST(Lzw, OnePixelFrameGivesClearPixelEndAtNineBits) {
  const std::vector<uint8_t> gif = encodeOne(frameOf(1, 1, {0}));
  // After "GIF89a", screen descriptor, global table, graphic control and image descriptor.
  const size_t data = 6 + 7 + 768 + 8 + 10;
  // Seven bytes of image data (code size, sub-block length, four data bytes, terminator), then the
  // file trailer.
  ASSERT_EQ(gif.size(), data + 7 + 1);
  // Three 9-bit codes, packed from the lowest bit: clear 256, pixel 0, end 257. Their bits 8, 18
  // and 26 are set, so the 27 bits fill four bytes: 00 01 04 04.
  const std::vector<uint8_t> expected = {0x08, 0x04, 0x00, 0x01, 0x04, 0x04, 0x00, 0x3B};
  EXPECT_EQ(std::vector<uint8_t>(gif.begin() + data, gif.end()), expected);
}

TEST(Lzw, RandomFrameRoundTripsWithClearCodes) {
  const int w = 700, h = 700;
  const IndexedFrame frame = frameOf(w, h, enctest::randomIndices(size_t(w) * h, 7));
  const std::vector<uint8_t> gif = encodeOne(frame);
  const enctest::ImageData image = onlyImage(gif);
  EXPECT_EQ(image.minCodeSize, 8);
  const enctest::Decoded decoded = enctest::decodeLzw(image, frame.indices.size());
  EXPECT_TRUE(decoded.endCode);
  // Clearing must happen before a 13-bit code is needed, as GIF codes stop at 12 bits.
  EXPECT_EQ(decoded.widestCode, 12);
  // Random bytes fill the 4096-code table every few thousand codes.
  EXPECT_GT(decoded.clearCodes, 50);
  EXPECT_TRUE(decoded.indices == frame.indices);

  dztest::GifFile read;
  std::string error;
  ASSERT_TRUE(dztest::readGif(gif, &read, &error)) << error;
  ASSERT_EQ(read.frames.size(), 1u);
  EXPECT_TRUE(read.frames[0].indices == frame.indices);
}

TEST(Lzw, FramesOfEveryIndexAndOfRunsRoundTrip) {
  struct Case {
    const char* name;
    int width, height;
    std::vector<uint8_t> indices;
  };
  std::vector<uint8_t> everyIndex, runs, stripes;
  for (int i = 0; i < 256 * 3; ++i) everyIndex.push_back(uint8_t(i % 256));
  // Runs of 997 pixels do not divide the 300-pixel rows, so they cross row ends; the indices go
  // from 0 to 60.
  for (int i = 0; i < 300 * 200; ++i) runs.push_back(uint8_t((i / 997) % 256));
  for (int i = 0; i < 64 * 64; ++i) stripes.push_back(uint8_t(255 - i % 2));
  const std::vector<Case> cases = {
      {"1x1 index 255", 1, 1, {255}},
      {"every index", 256, 3, everyIndex},
      {"long runs", 300, 200, runs},
      {"two indices", 64, 64, stripes},
      {"one column", 1, 500, enctest::randomIndices(500, 3)},
      {"one row", 5000, 1, enctest::randomIndices(5000, 4, 4)},
  };
  for (const Case& c : cases) {
    // Names the case in any failure below, including those raised inside onlyImage().
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> gif = encodeOne(frameOf(c.width, c.height, c.indices));
    const enctest::ImageData image = onlyImage(gif);
    EXPECT_TRUE(enctest::decodeLzw(image, c.indices.size()).indices == c.indices);
    dztest::GifFile read;
    ASSERT_TRUE(dztest::readGif(gif, &read));
    ASSERT_EQ(read.frames.size(), 1u);
    EXPECT_TRUE(read.frames[0].indices == c.indices);
  }
}

TEST(Lzw, DataOf255BytesIsOneFullAndOneSingleByteSubBlock) {
  // Longer random rows give longer streams; find the row that codes to exactly 255 bytes.
  const std::vector<uint8_t> pool = enctest::randomIndices(400, 11);
  bool found = false;
  // Codes start at 9 bits, so one more pixel can lengthen the data by two bytes and a given size
  // can be skipped. 150 pixels need at most 152 codes, 171 bytes, which is safely below 255.
  for (int n = 150; n <= 400 && !found; ++n) {
    const std::vector<uint8_t> gif = encodeOne(frameOf(n, 1, {pool.begin(), pool.begin() + n}));
    const enctest::ImageData image = onlyImage(gif);
    if (image.data.size() != 255) continue;
    found = true;
    EXPECT_EQ(image.subBlocks, (std::vector<int>{254, 1}));
  }
  // Without this check the test would pass having compared nothing if no row gave 255 bytes.
  EXPECT_TRUE(found);
}

TEST(Lzw, DirectUseOfTheCoderRefusesWhatItCannotRead) {
  DorvaLZWEncoder state;
  const uint8_t pixels[4] = {1, 2, 3, 4};
  // Initialisation accepts the short buffer; the refusal is expected from encode().
  ASSERT_EQ(initDorvaLZWEncoder(&state, 4, 2, pixels, 4, 8), 1);  // 8 pixels, 4 bytes
  EXPECT_EQ(state.initCodeSize, 8);
  EXPECT_EQ(encode(&state, nullptr), 0);
  finishLZWEncoder(&state);
  // Depths outside 2 to 8 are clamped: 1 gives 2, and 30 further down gives 8.
  ASSERT_EQ(initDorvaLZWEncoder(&state, 2, 2, pixels, 4, 1), 1);
  EXPECT_EQ(state.initCodeSize, 2);
  finishLZWEncoder(&state);
  ASSERT_EQ(initDorvaLZWEncoder(&state, 2, 2, pixels, 4, 30), 1);
  EXPECT_EQ(state.initCodeSize, 8);
  EXPECT_EQ(state.hashSize, 5003);
  EXPECT_EQ(state.maxMaxCode, 4096);
  EXPECT_EQ(state.masks[16], 0xFFFFu);
  finishLZWEncoder(&state);
  // The largest code of n bits is 2^n - 1, so maxMaxCode, 4096, is one past the last 12-bit code.
  EXPECT_EQ(MAXCODE(9), 511);
  EXPECT_EQ(MAXCODE(12), 4095);
}
