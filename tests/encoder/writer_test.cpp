// GIF89a block writer and output sinks: exact block bytes, files read back with giflib and
// gifsicle, memory sink against file sink, and failures that latch until finishing.
#include <gtest/gtest.h>

#include <unistd.h>

#include "encoder/encoder_harness.h"
#include "support/fixtures.h"
#include "support/log_capture.h"
#include "support/oracle_gif.h"

using enctest::Capture;
using enctest::Handle;
using enctest::IndexedFrame;

namespace {

// Runs body with a capturing write function installed and returns what it wrote.
template <typename Body>
Capture captureOf(Handle& h, Body body) {
  // The global points at this local only while body runs. The handle keeps captureWrite installed
  // afterwards, so anything to be recorded must be written inside body.
  Capture capture;
  enctest::g_capture = &capture;
  EXPECT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
  body(h.get());
  enctest::g_capture = nullptr;
  return capture;
}

// Runs one block writer without start, so the result holds that block's bytes alone, with no
// signature in front.
std::vector<uint8_t> bytesOf(Handle& h, int (*block)(DorvaAGIFEncoderHandle*)) {
  return captureOf(h, [&](DorvaAGIFEncoderHandle* p) { EXPECT_EQ(block(p), 1); }).bytes;
}

IndexedFrame patterned(int width, int height, int left, int top, int seed, int colours) {
  IndexedFrame f;
  f.width = width;
  f.height = height;
  f.left = left;
  f.top = top;
  // Widening before the multiplication keeps the pixel count from being computed in int.
  f.indices = enctest::randomIndices(size_t(width) * height, uint32_t(seed), colours);
  f.palette = enctest::rampPalette(colours);
  // Mixing in the seed gives frames different palettes, so a frame read back with another frame's
  // table fails the comparison.
  for (auto& b : f.palette) b = uint8_t(b ^ seed);
  return f;
}

// Tables are written with 256 entries of 3 bytes. A palette of 16 colours is 48 bytes and gets 720
// zero bytes after it.
std::vector<uint8_t> padded(std::vector<uint8_t> palette) {
  palette.resize(768, 0);
  return palette;
}

// An animation touching every field the reader reports.
std::vector<IndexedFrame> animation() {
  // Two frames fill the 40 x 30 screen, one sits inside it, and the 1 x 1 frame at (39, 29) takes
  // its last pixel. The colour counts 256, 16, 2 and 200 cover both full and padded tables.
  std::vector<IndexedFrame> frames = {patterned(40, 30, 0, 0, 1, 256), patterned(17, 9, 5, 11, 2, 16),
                                      patterned(1, 1, 39, 29, 3, 2), patterned(40, 30, 0, 0, 4, 200)};
  // Delays are in hundredths of a second; 65535 and 0 are the two ends of the 16-bit field.
  frames[0].delay = 100;
  frames[1].delay = 7;
  frames[2].delay = 65535;
  frames[3].delay = 0;
  frames[0].dispose = 1;
  frames[1].dispose = 2;
  frames[2].dispose = 3;
  frames[3].dispose = 0;
  // Gives the indices 15, 75, 135 and 195. They may lie past a frame's own colours, because each
  // table is padded to 256 entries.
  for (size_t i = 0; i < frames.size(); ++i) frames[i].transparentIndex = int(i * 60 + 15);
  return frames;
}

void expectMatches(const dztest::GifFile& read, const std::vector<IndexedFrame>& frames, int loop, int transparent) {
  EXPECT_EQ(read.screenWidth, 40);
  EXPECT_EQ(read.screenHeight, 30);
  EXPECT_EQ(read.loopCount, loop);
  EXPECT_EQ(read.globalPalette, padded(frames[0].palette));
  // Stops the test on a wrong count, because the loop below indexes both lists.
  ASSERT_EQ(read.frames.size(), frames.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    const dztest::GifFrame& got = read.frames[i];
    EXPECT_EQ(got.left, frames[i].left);
    EXPECT_EQ(got.top, frames[i].top);
    EXPECT_EQ(got.width, frames[i].width);
    EXPECT_EQ(got.height, frames[i].height);
    EXPECT_FALSE(got.interlaced);
    // Compared as one truth value, so a mismatch does not print every index of the frame.
    EXPECT_TRUE(got.indices == frames[i].indices);
    EXPECT_EQ(got.delay, frames[i].delay);
    EXPECT_EQ(got.disposal, frames[i].dispose);
    // With transparency off, at -1, the reader must report no transparent index, even though the
    // frames still carry one.
    EXPECT_EQ(got.transparentIndex, transparent == -1 ? -1 : frames[i].transparentIndex);
    if (i == 0) {
      // The first frame's palette is stored as the global table, so only later frames carry a
      // local one.
      EXPECT_TRUE(got.localPalette.empty());
    } else {
      EXPECT_EQ(got.localPalette, padded(frames[i].palette));
    }
  }
}

// Joins stderr to the output, so the caller's search for "warning" also finds messages that
// gifsicle prints there.
std::string gifsicleInfo(const std::string& path) {
  std::string out;
  EXPECT_EQ(dztest::runCommand("gifsicle --info '" + path + "' 2>&1", &out), 0) << out;
  return out;
}

}  // namespace

TEST(GifWriter, ScreenDescriptorUsesGlobalSizeOnlyWhenBothAreSet) {
  struct Case {
    int globalWidth, globalHeight;
    std::vector<uint8_t> bytes;
  };
  // Sizes are stored low byte first: 300 is 0x012C, written 2C 01, and 513 is 0x0201, written 01
  // 02. With 500 x 0 both dimensions come from the frame size, not just the missing one. In the
  // packed byte 0xF7, the top bit announces a global table and the low three bits, 7, give its 256
  // entries.
  const std::vector<Case> cases = {
      {0, 0, {0x2C, 0x01, 0xC8, 0x00, 0xF7, 0x00, 0x00}},
      {500, 0, {0x2C, 0x01, 0xC8, 0x00, 0xF7, 0x00, 0x00}},
      {1000, 513, {0xE8, 0x03, 0x01, 0x02, 0xF7, 0x00, 0x00}},
  };
  for (const Case& c : cases) {
    Handle h;
    // Set directly, because setGlobalSize would replace a height of 0 with its default and the
    // half-set case could not arise.
    h->width = 300;
    h->height = 200;
    h->globalWidth = c.globalWidth;
    h->globalHeight = c.globalHeight;
    EXPECT_EQ(bytesOf(h, writeLSD), c.bytes);
  }
}

TEST(GifWriter, PaletteIsPaddedTo768AndNeverLonger) {
  for (int bytes : {0, 12, 767, 768}) {
    SCOPED_TRACE(bytes);
    Handle h;
    // Three more 0xAB bytes follow the stated length. A writer that read past it would emit 0xAB
    // where the test expects zero padding.
    std::vector<uint8_t> table(size_t(bytes) + 3, 0xAB);
    h->colorTable = table.data();
    h->colorTableBytes = bytes;
    const std::vector<uint8_t> out = bytesOf(h, writePalette);
    // The vector owns this memory and is destroyed before the handle, so the borrowed pointer is
    // taken out first.
    h->colorTable = nullptr;
    ASSERT_EQ(out.size(), 768u);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], i < size_t(bytes) ? 0xAB : 0) << i;
  }
  Handle h;
  std::vector<uint8_t> longTable(900, 0x11);
  h->colorTable = longTable.data();
  h->colorTableBytes = 900;
  EXPECT_EQ(bytesOf(h, writePalette), std::vector<uint8_t>(768, 0x11));
  h->colorTable = nullptr;
}

TEST(GifWriter, LoopExtensionBytes) {
  Handle h;
  // 300 is 0x012C and appears as 2C 01 near the end. 0x0B is the length of the 11-character name,
  // 0x03 that of the data sub-block, and the last zero closes the extension.
  h->repeat = 300;
  const std::vector<uint8_t> expected = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A', 'P',
                                         'E',  '2',  '.',  '0', 0x03, 0x01, 0x2C, 0x01, 0x00};
  EXPECT_EQ(bytesOf(h, writeNetscapeExt), expected);
}

TEST(GifWriter, GraphicControlPackedFieldByTransparencyMode) {
  struct Case {
    int transparent, dispose, firstFrame;
    uint8_t packed;
  };
  // The packed byte is the disposal's low 3 bits shifted left by 2, plus 1 for the transparency
  // flag: disposal 9 keeps 1 and gives 0x04. With no disposal set, keying (0) uses 1 and a colour
  // uses 2. Keying raises the flag only after the first frame, so -1 gives 0x04 and then 0x05,
  // while a colour raises it from the start: 2 * 4 + 1 = 0x09. An explicit disposal, even 0,
  // replaces the default.
  const std::vector<Case> cases = {
      {-1, -1, 1, 0x00}, {-1, 2, 0, 0x08}, {-1, 9, 0, 0x04},  // only the low 3 bits of a disposal
      {0, -1, 1, 0x04},  {0, -1, 0, 0x05}, {0, 2, 1, 0x08},   {0, 2, 0, 0x09},
      {0xFF00FF, -1, 1, 0x09}, {0xFF00FF, 0, 0, 0x01}, {0xFF00FF, 3, 1, 0x0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.transparent << " " << c.dispose << " " << c.firstFrame);
    Handle h;
    h->transparent = c.transparent;
    h->dispose = c.dispose;
    h->firstFrame = c.firstFrame;
    h->delay = 100;
    // The index byte, 0xFF, is written in every row, including those whose flag is off; the flag
    // alone decides whether it counts.
    h->transparentIndex = 255;
    EXPECT_EQ(bytesOf(h, writeGraphicCtrlExt), (std::vector<uint8_t>{0x21, 0xF9, 0x04, c.packed, 0x64, 0x00, 0xFF, 0x00}));
  }
  Handle h;
  h->delay = 70000;  // held to what the 16-bit field takes
  EXPECT_EQ(bytesOf(h, writeGraphicCtrlExt), (std::vector<uint8_t>{0x21, 0xF9, 0x04, 0x00, 0xFF, 0xFF, 0x00, 0x00}));
}

TEST(GifWriter, ImageDescriptorNamesALocalTableAfterTheFirstFrame) {
  Handle h;
  // Each field is stored low byte first: 258 is 0x0102, written 02 01, and 640 is 0x0280, written
  // 80 02.
  h->left = 258;
  h->top = 3;
  h->width = 640;
  h->height = 480;
  // When the header blocks go out with this frame, its table is the global one and the last byte
  // is 0x00. Otherwise it is 0x87: the local table flag plus size code 7.
  h->writeHeaderBlocks = 1;
  EXPECT_EQ(bytesOf(h, writeImageDesc), (std::vector<uint8_t>{0x2C, 0x02, 0x01, 0x03, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x00}));
  h->writeHeaderBlocks = 0;
  EXPECT_EQ(bytesOf(h, writeImageDesc), (std::vector<uint8_t>{0x2C, 0x02, 0x01, 0x03, 0x00, 0x80, 0x02, 0xE0, 0x01, 0x87}));
}

TEST(GifWriter, FileOfPreparedFramesReadsBackExactly) {
  const std::vector<IndexedFrame> frames = animation();
  struct Case {
    const char* name;
    int repeat, transparent;
  };
  for (const Case& c : {Case{"loop forever, colour transparency", 0, 0x123456}, Case{"no loop, opaque", -1, -1},
                        Case{"300 loops", 300, 0x010203}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dztest::tempPath(std::string("frames_") + std::to_string(c.repeat) + ".gif");
    Handle h;
    setRepeat(h.get(), c.repeat);
    h->transparent = c.transparent;
    h->globalWidth = 40;
    h->globalHeight = 30;
    ASSERT_EQ(start(h.get(), path.c_str()), 1);
    // Disposal comes from the frames; the colour mode must not add disposal 2 over them.
    ASSERT_TRUE(enctest::writeFrames(h.get(), frames));
    ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
    dztest::GifFile read;
    std::string error;
    ASSERT_TRUE(dztest::readGifFile(path, &read, &error)) << error;
    expectMatches(read, frames, c.repeat, c.transparent);
    // gifsicle is an optional second reader; without it the check by the library above still
    // applies.
    if (dztest::haveTool("gifsicle")) {
      const std::string info = gifsicleInfo(path);
      EXPECT_NE(info.find("4 images"), std::string::npos) << info;
      EXPECT_EQ(info.find("warning"), std::string::npos) << info;
    }
  }
}

TEST(GifWriter, MemorySinkGivesTheFileSinkBytes) {
  const std::vector<IndexedFrame> frames = animation();
  const std::string filePath = dztest::tempPath("sink_file.gif");
  const std::string memoryPath = dztest::tempPath("sink_memory.gif");
  // Shared by the three runs, so that a difference in their bytes can come only from the sink.
  auto setUp = [](DorvaAGIFEncoderHandle* h) {
    setRepeat(h, 0);
    setGlobalSize(h, 40, 30);
  };
  {
    Handle h;
    setUp(h.get());
    ASSERT_EQ(start(h.get(), filePath.c_str()), 1);
    ASSERT_TRUE(enctest::writeFrames(h.get(), frames));
    ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  }
  const std::vector<uint8_t> fromFile = dztest::readFile(filePath);
  // Guards against a comparison that passes because hardly anything was written.
  ASSERT_GT(fromFile.size(), 1000u);
  {
    // In memory only: the buffer holds the file up to the trailer.
    Handle h;
    setUp(h.get());
    ASSERT_EQ(setWriteFunc(h.get(), 1, 2, 3, nullptr), 1);
    // A null function makes the handle use its own buffer callback, with the three words kept in
    // the output record.
    EXPECT_EQ(h->writeFunc, EncodeBufferCallBackProc);
    EXPECT_EQ(h->output->word0 + h->output->word1 + h->output->word2, 6u);
    ASSERT_EQ(start(h.get(), nullptr), 1);
    ASSERT_TRUE(enctest::writeFrames(h.get(), frames));
    // The whole animation fits in the first step, so this run does not exercise growth;
    // MemorySinkGrowsInWholeSteps does.
    ASSERT_EQ(h->output->capacity, DORVA_MEMORY_SINK_STEP);
    // The last byte of the file is the trailer, which only finishing adds. The buffer has to be
    // read before that, because finishing releases the output record.
    EXPECT_EQ(std::vector<uint8_t>(h->output->data, h->output->data + h->output->used),
              std::vector<uint8_t>(fromFile.begin(), fromFile.end() - 1));
    ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
    EXPECT_EQ(h->output, nullptr);
  }
  {
    // In memory with a path: finishing writes the whole buffer to the file once.
    Handle h;
    setUp(h.get());
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, nullptr), 1);
    ASSERT_EQ(start(h.get(), memoryPath.c_str()), 1);
    ASSERT_TRUE(enctest::writeFrames(h.get(), frames));
    ASSERT_EQ(finishAGIFEncoder(h.get(), 1), 1);
  }
  EXPECT_EQ(dztest::readFile(memoryPath), fromFile);
}

TEST(GifWriter, WritesGoFieldByFieldThroughTheWriteFunction) {
  Handle h;
  const Capture capture = captureOf(h, [](DorvaAGIFEncoderHandle* p) {
    ASSERT_EQ(start(p, nullptr), 1);
    // 90000 random indices compress badly and so produce a long run of image data, enough to show
    // whether it is handed over in small pieces.
    ASSERT_TRUE(enctest::writeFrames(p, {patterned(300, 300, 0, 0, 5, 256)}));
  });
  ASSERT_GE(capture.calls.size(), 3u);
  EXPECT_EQ(capture.calls[0], 6);  // "GIF89a"
  EXPECT_EQ(std::vector<uint8_t>(capture.bytes.begin(), capture.bytes.begin() + 6),
            (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
  // The largest single piece is the 768-byte colour table; image data must not arrive in larger
  // ones.
  for (int32_t n : capture.calls) EXPECT_LE(n, 768);
}

TEST(GifWriter, FailedGrowthOfTheMemorySinkLatches) {
  dztest::LogCapture log;
  Handle h;
  ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, nullptr), 1);
  ASSERT_EQ(start(h.get(), nullptr), 1);
  const std::vector<IndexedFrame> frames = animation();
  // Writes a real frame first, so the sink already owns a buffer and the failure below hits a
  // growth, not the first allocation.
  ASSERT_TRUE(enctest::writeFrames(h.get(), {frames[0]}));
  // Pretend the buffer is as large as its 32-bit capacity allows: the next growth must fail.
  DorvaEncodeOutput* out = h->output;
  out->capacity = INT32_MAX - 100;
  out->used = out->capacity;
  EXPECT_EQ(writeIndexedPixels(h.get(), nullptr, 1, 40, 30), 0);
  // Null data with a non-zero capacity marks a sink that has failed. An unused sink has zero
  // capacity, so the next append can tell the two apart and does not start a new buffer with the
  // beginning missing.
  EXPECT_EQ(out->data, nullptr);
  EXPECT_NE(out->capacity, 0);
  const uint8_t byte = 1;
  EXPECT_EQ(EncodeBufferCallBackProc(out, 1, &byte), 0);
  // Prepares the second frame as a later one, to show that the failure outlasts the frame in which
  // it happened.
  h->firstFrame = 0;
  enctest::loadFrame(h.get(), frames[1]);
  EXPECT_EQ(writeIndexedPixels(h.get(), nullptr, 1, 17, 9), 0);
  EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 0);
  const std::vector<dztest::LogLine> lines = log.lines();
  // Several appends are refused, but only the failed growth itself is logged.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].priority, 6);
  EXPECT_EQ(lines[0].tag, "DORVA");
  EXPECT_EQ(lines[0].message, "DAGIF - [EncodeBufferCallBackProc:2286, alloc size : " +
                                  std::to_string(INT32_MAX) + "]");
}

TEST(GifWriter, MemorySinkGrowsInWholeSteps) {
  // Starts as an unused sink, with null data and zero capacity, so the first append has to
  // allocate.
  DorvaEncodeOutput out{};
  std::vector<uint8_t> chunk(3 * DORVA_MEMORY_SINK_STEP + 5);
  for (size_t i = 0; i < chunk.size(); ++i) chunk[i] = uint8_t(i * 31);
  ASSERT_EQ(EncodeBufferCallBackProc(&out, 10, chunk.data()), 1);
  EXPECT_EQ(out.capacity, DORVA_MEMORY_SINK_STEP);
  // Fills the buffer to its last byte: 10 + (step - 10) is exactly one step. A full buffer must
  // not grow until another byte arrives, which the next append supplies.
  ASSERT_EQ(EncodeBufferCallBackProc(&out, DORVA_MEMORY_SINK_STEP - 10, chunk.data() + 10), 1);
  EXPECT_EQ(out.capacity, DORVA_MEMORY_SINK_STEP);
  ASSERT_EQ(EncodeBufferCallBackProc(&out, 1, chunk.data() + DORVA_MEMORY_SINK_STEP), 1);
  EXPECT_EQ(out.capacity, 2 * DORVA_MEMORY_SINK_STEP);
  // More than a step at once: grown far enough before the copy.
  const int32_t rest = int32_t(chunk.size()) - DORVA_MEMORY_SINK_STEP - 1;
  ASSERT_EQ(EncodeBufferCallBackProc(&out, rest, chunk.data() + DORVA_MEMORY_SINK_STEP + 1), 1);
  EXPECT_EQ(out.capacity, 4 * DORVA_MEMORY_SINK_STEP);
  ASSERT_EQ(out.used, int32_t(chunk.size()));
  EXPECT_EQ(std::vector<uint8_t>(out.data, out.data + out.used), chunk);
  EXPECT_EQ(EncodeBufferCallBackProc(&out, -1, chunk.data()), 0);
  // No encoder owns this record, so the test frees the buffer itself, with the counterpart of
  // malloc.
  std::free(out.data);

  // A first allocation that cannot be made refuses this and every later append.
  dztest::LogCapture log;
  DorvaEncodeOutput huge{};
  // Ten more bytes would take the total past INT32_MAX, so the size needed cannot be held in 32
  // bits.
  huge.used = INT32_MAX - 5;
  EXPECT_EQ(EncodeBufferCallBackProc(&huge, 10, chunk.data()), 0);
  // Back to 0, so the size is no longer a reason to refuse. The next append can fail only because
  // the sink remembers the first failure.
  huge.used = 0;
  EXPECT_EQ(EncodeBufferCallBackProc(&huge, 1, chunk.data()), 0);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].message, "DAGIF - [EncodeBufferCallBackProc:2269]");
}

TEST(GifWriter, FailedWritesMakeFinishingFail) {
  {
    // A write function that refuses.
    Handle h;
    Capture capture;
    capture.answer = 0;
    enctest::g_capture = &capture;
    ASSERT_EQ(setWriteFunc(h.get(), 0, 0, 0, enctest::captureWrite), 1);
    EXPECT_EQ(start(h.get(), nullptr), 0);
    EXPECT_EQ(h->started, 0);
    capture.answer = 1;
    // A failed start does not latch: the write function is still installed, and the same handle
    // starts once it accepts bytes.
    ASSERT_EQ(start(h.get(), nullptr), 1);
    capture.answer = 0;
    EXPECT_FALSE(enctest::writeFrames(h.get(), {animation()[0]}));
    // The function accepts bytes again before finishing, so the 0 that follows comes from the
    // remembered failure, not from a new one.
    capture.answer = 1;
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 0);
    enctest::g_capture = nullptr;
  }
  // The device exists on Linux and refuses the data when it is flushed; elsewhere this part is
  // skipped.
  if (access("/dev/full", W_OK) == 0) {
    // A full device: the bytes are buffered, the flush fails.
    Handle h;
    ASSERT_EQ(start(h.get(), "/dev/full"), 1);
    // The result is left unchecked, because it depends on whether the file buffer fills up and is
    // flushed during the frames. Only the result of finishing is certain.
    enctest::writeFrames(h.get(), animation());
    EXPECT_EQ(finishAGIFEncoder(h.get(), 1), 0);
  }
}

TEST(GifWriter, FramesThatDoNotFitTheFieldsOrTheirIndicesAreRefused) {
  struct Case {
    const char* name;
    int width, height, left, top;
    int64_t capacity;
    bool pixelsRefused;  // the image data alone cannot be coded either
  };
  // Each row breaks one rule. 10 x 10 needs 100 indices, so 99 is one short, while 65536 x 1 has
  // all its indices and fails only on the 16-bit width field.
  const std::vector<Case> cases = {
      {"indices shorter than the frame", 10, 10, 0, 0, 99, true},
      {"zero width", 0, 10, 0, 0, 100, true},
      {"width over 16 bits", 65536, 1, 0, 0, 65536, false},
      {"negative left", 10, 10, -1, 0, 100, false},
      {"top over 16 bits", 10, 10, 0, 65536, 100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle h;
    const Capture capture = captureOf(h, [&](DorvaAGIFEncoderHandle* p) {
      IndexedFrame f = patterned(1, 1, 0, 0, 1, 4);
      f.indices.resize(size_t(c.capacity));
      enctest::loadFrame(p, f);
      // These come after loadFrame, which would otherwise put the 1 x 1 frame's own geometry back.
      p->width = c.width;
      p->height = c.height;
      p->left = c.left;
      p->top = c.top;
      p->writeHeaderBlocks = 1;
      EXPECT_EQ(writeIndexedPixels(p, nullptr, 1, c.width, c.height), 0);
      if (c.pixelsRefused) {
        EXPECT_EQ(writePixels(p), 0);
      }
    });
    if (!c.pixelsRefused) continue;
    // When the image data itself cannot be coded, the refusal must come before the first byte, so
    // that no header blocks are left in the output without an image.
    EXPECT_TRUE(capture.bytes.empty());
  }
}
