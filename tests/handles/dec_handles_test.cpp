// Decoder handles: open, set, decode and close over a path, memory and callbacks; the table's
// limits; the file a path handle opens is closed exactly once; every release path under ASan.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dorvazirk_handle.h"
#include "dorvazirk_parse.h"
#include "dorvazirki_gif.h"
#include "dorvazirkj_decode.h"
#include "support/alloc_failure.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_gif.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace {

// Files being watched: how often the library closed each. A second close of a watched file is
// counted and never reaches fclose, so the fault shows as a count, not as a crash.
std::mutex gWatchMutex;
// An entry means the file is watched, and its value is the number of closes seen so far. The key
// is the FILE* address, which the C library may hand out again after a close, so an entry must not
// outlive its test. A file without an entry is closed normally and uncounted.
std::map<FILE*, int> gCloses;

}  // namespace

// Same behaviour as the library's own, plus the count; linked into this program it is the one
// the library calls.
extern "C" __attribute__((visibility("default"))) int DORVAZIRK_OsFclose(FILE* file) {
  // Null is refused before the map is looked at, as fclose has no defined result for it.
  if (!file) return -1;
  {
    std::lock_guard<std::mutex> lock(gWatchMutex);
    auto it = gCloses.find(file);
    // The post-increment tests the old count. The first close sees 0, leaves 1 and goes on to the
    // real fclose; a second sees 1, leaves 2 and returns -1 without touching the stream.
    if (it != gCloses.end() && it->second++ > 0) return -1;
  }
  // Runs after the lock's scope has ended, so other threads' closes do not wait for this file's
  // flush.
  return fclose(file);
}

namespace {

using Bytes = std::vector<uint8_t>;

// Call it after the open that yields the FILE* and before anything may close it: an earlier close
// would go uncounted. Watching the same address again starts its count over at 0.
void watch(FILE* file) {
  std::lock_guard<std::mutex> lock(gWatchMutex);
  gCloses[file] = 0;
}

// Ends the watch as well as reading it. Without the erase, a later file at the same address would
// still carry a count of 1, and its first real close would be refused. For a file that was not
// watched, at() throws, so each watch allows one call.
int closesOf(FILE* file) {
  std::lock_guard<std::mutex> lock(gWatchMutex);
  const int count = gCloses.at(file);
  gCloses.erase(file);
  return count;
}

// The sides differ, so a swap of width and height shows up in the checks, and both are even, so
// the half-size decode is exactly 24 x 20.
constexpr int kWidth = 48, kHeight = 40;

Bytes baselineJpeg() { return dztest::makeJpeg(dztest::makePattern(kWidth, kHeight), kWidth, kHeight); }

Bytes progressiveJpeg() {
  dztest::JpegMakeOptions options;
  options.progressive = true;
  return dztest::makeJpeg(dztest::makePattern(kWidth, kHeight, 3, 7), kWidth, kHeight, options);
}

// Two frames over a four-colour palette, the second one smaller and offset.
Bytes twoFrameGif() {
  dztest::GifFile gif;
  gif.screenWidth = 20;
  gif.screenHeight = 12;
  gif.globalPalette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  gif.loopCount = 0;
  dztest::GifFrame first;
  first.width = 20;
  first.height = 12;
  // Runs of three equal pixels that shift with each row, kept in 0..3 by the modulo to fit the
  // palette. Pixel 25 (row 1, column 5) gives 25 / 3 + 25 / 20 = 8 + 1 = 9, and 9 % 4 = 1.
  for (int i = 0; i < 20 * 12; ++i) first.indices.push_back(static_cast<uint8_t>((i / 3 + i / 20) % 4));
  first.delay = 5;
  first.hasGraphicControl = true;
  // The copy brings along the delay and the graphic control flag; the geometry and the indices are
  // then replaced, and they must change together, since the index count has to equal width x
  // height.
  dztest::GifFrame second = first;
  second.left = 4;
  second.top = 2;
  second.width = 8;
  second.height = 6;
  // 48 pixels of palette entry 2, which is (0, 255, 0). The frame covers columns 4 to 11 and rows
  // 2 to 7, well inside the 20 x 12 screen.
  second.indices.assign(8 * 6, 2);
  gif.frames = {first, second};
  return dztest::writeGif(gif);
}

enum class Source { kPath, kMemory, kCallbacks };
constexpr Source kSources[] = {Source::kPath, Source::kMemory, Source::kCallbacks};
const char* sourceName(Source s) { return s == Source::kPath ? "path" : s == Source::kMemory ? "memory" : "callbacks"; }

// One input handed over as a handle; keeps what the handle refers to alive.
struct HandleOver {
  // Takes its own copy of the input, so a memory handle points into this object and not into the
  // caller's vector. A failed open is not reported here: the handle stays 0 and the test has to
  // check it.
  HandleOver(Source source, const Bytes& bytes, const std::string& name) : memory(bytes) {
    switch (source) {
      case Source::kPath:
        path = dztest::tempPath(name);
        dztest::writeFile(path, bytes);
        // The size is passed as 0, which leaves the library to measure the file.
        handle = DORVAZIRK_OpenDecHandle(path.data(), 0, ZIRK_IO_FILE_PATH);
        break;
      case Source::kMemory:
        handle = DORVAZIRK_OpenDecHandle(memory.data(), static_cast<uint32_t>(memory.size()), ZIRK_IO_MEMORY);
        break;
      case Source::kCallbacks:
        callbacks.bytes = bytes;
        handle = DORVAZIRK_OpenDecHandle_Stream(&callbacks, static_cast<uint32_t>(bytes.size()), ZIRK_IO_CALLBACKS,
                                                dztest::callbackRead, dztest::callbackSkip, dztest::callbackRewind);
        break;
    }
  }
  // The body runs before the members are destroyed, so the path, the bytes and the callback source
  // are still there while the handle closes. A test that closes the handle itself must set it to 0
  // first, or the number is closed a second time here.
  ~HandleOver() {
    if (handle) DORVAZIRK_CloseDecHandle(handle);
  }
  // A copy would close the same handle number again, and its memory handle would still refer to
  // the first object's bytes.
  HandleOver(const HandleOver&) = delete;
  HandleOver& operator=(const HandleOver&) = delete;

  std::string path;
  Bytes memory;
  dztest::CallbackSource callbacks;
  // 0 stands for no handle, the value a refused open returns.
  int32_t handle = 0;
};

// Any format other than RGB565 and GRAY counts as four bytes, so a new format of another size
// needs a branch here or the output buffers get the wrong length.
size_t bytesPerPixel(int32_t format) { return format == ZIRK_FMT_RGB565 ? 2 : format == ZIRK_FMT_GRAY ? 1 : 4; }

using DecodeFn = int (*)(ZirkDecInfo*, uint8_t*, int32_t, int32_t);
// Adapts the JPEG decoder's unsigned sizes to the signature of the GIF entry points, so that one
// table of cases can hold both. Sizes must not be negative, since the cast would turn them into
// huge ones.
int decodeJpeg(ZirkDecInfo* c, uint8_t* p, int32_t w, int32_t h) {
  return DORVAZIRK_DecodeJPEG(c, p, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
}

struct Decoded {
  int ok = 0;
  Bytes pixels;
};

// The buffer has exactly the size the picture needs, with no slack: 24 x 20 in RGB565 is 960
// bytes. The pixels are copied out before the buffer goes, and they are copied even when the
// decode fails, so check ok before comparing them.
Decoded decodeInto(ZirkDecInfo* context, DecodeFn decode, int32_t format, int width, int height) {
  dztest::GuardedBuffer out(static_cast<size_t>(width) * static_cast<size_t>(height) * bytesPerPixel(format), 0xAB);
  Decoded d;
  d.ok = decode(context, out.data(), width, height);
  d.pixels.assign(out.data(), out.data() + out.size());
  return d;
}

// The same input decoded through a plain memory context, parsed first as a handle's Set does.
Decoded reference(const Bytes& bytes, DecodeFn decode, int32_t format, int width, int height) {
  // The context takes a non-const pointer to the data, and this copy has to live until the context
  // is destroyed at the end of the function.
  Bytes copy = bytes;
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, copy.data(), static_cast<uint32_t>(copy.size()), format, 0);
  EXPECT_NE(c, nullptr);
  ZirkImageInfo info;
  DORVAZIRK_Parser(c, &info);
  Decoded d = decodeInto(c, decode, format, width, height);
  // Both codecs' teardown is run whatever the input was, and it comes before the context itself is
  // destroyed, since both calls still need the context.
  DORVAZIRKI_AborAGIF(c);
  DORVAZIRK_DestroyJpegInfo(c);
  DORVAZIRK_DestroyDecInfo(c);
  return d;
}

TEST(DecHandles, DecodeThroughEverySourceEqualsAPlainDecode) {
  // Width and height are the size asked of the decoder, which may be smaller than the picture;
  // type is what the parse should report for the bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    DecodeFn decode;
    int32_t format;
    int width, height;
    int32_t type;
  };
  const Case cases[] = {
      {"baseline JPEG RGBA", baselineJpeg(), decodeJpeg, ZIRK_FMT_RGBA, kWidth, kHeight, ZIRK_IMAGE_JPEG},
      {"baseline JPEG RGB565 half", baselineJpeg(), decodeJpeg, ZIRK_FMT_RGB565, kWidth / 2, kHeight / 2,
       ZIRK_IMAGE_JPEG},
      {"GIF first image", twoFrameGif(), DORVAZIRKI_DecodeGIF, ZIRK_FMT_RGBA, 20, 12, ZIRK_IMAGE_AGIF},
      {"GIF first frame", twoFrameGif(), DORVAZIRKI_DecodeAGIF, ZIRK_FMT_BGRA, 20, 12, ZIRK_IMAGE_AGIF},
  };
  for (const Case& c : cases) {
    const Decoded expected = reference(c.bytes, c.decode, c.format, c.width, c.height);
    // A failed reference stops the test here, since comparing every source with its pixels would
    // prove nothing.
    ASSERT_EQ(expected.ok, 1) << c.name;
    for (Source source : kSources) {
      SCOPED_TRACE(std::string(c.name) + " over " + sourceName(source));
      // Lives for one pass of the loop, so its handle is closed and its slot is free before the
      // next source opens.
      HandleOver h(source, c.bytes, "decode.img");
      ASSERT_NE(h.handle, 0);
      ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h.handle, c.format);
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(context->outputFormat, c.format);
      const ZirkDecHandle* record = zik_dec_handle_get_struct(h.handle);
      ASSERT_NE(record, nullptr);
      EXPECT_EQ(record->outputFormat, c.format);
      if (source == Source::kCallbacks) {
        EXPECT_EQ(record->imageType, ZIRK_IMAGE_UNKNOWN);  // not parsed: the decode reads the header
        EXPECT_EQ(h.callbacks.reads, 0u);
      } else {
        // The record holds the picture's own size, not the requested one: the half-size case
        // decodes to 24 x 20 and still expects 48 x 40 here.
        EXPECT_EQ(record->imageType, c.type);
        EXPECT_EQ(record->width, c.type == ZIRK_IMAGE_JPEG ? kWidth : 20);
        EXPECT_EQ(record->height, c.type == ZIRK_IMAGE_JPEG ? kHeight : 12);
      }
      for (int round = 0; round < 2; ++round) {  // the second Set refills the stream from the start
        ASSERT_EQ(DORVAZIRK_SetDecInfoFromHandle(h.handle, c.format), context);
        const Decoded got = decodeInto(context, c.decode, c.format, c.width, c.height);
        DORVAZIRKI_AborAGIF(context);  // an animation starts again at its first frame
        EXPECT_EQ(got.ok, 1) << "round " << round;
        EXPECT_EQ(got.pixels, expected.pixels) << "round " << round;
      }
      EXPECT_EQ(DORVAZIRK_GetDecInfoFromHandle(h.handle), context);
    }
  }
}

// A progressive JPEG over callbacks turns the stream into library memory; decoding again and
// closing keep to one copy, and the result matches a plain decode however far that path goes.
TEST(DecHandles, ProgressiveDecodeThroughEverySourceMatchesAPlainDecode) {
  const Bytes jpeg = progressiveJpeg();
  const Decoded expected = reference(jpeg, decodeJpeg, ZIRK_FMT_RGBA, kWidth, kHeight);
  for (Source source : kSources) {
    SCOPED_TRACE(sourceName(source));
    HandleOver h(source, jpeg, "progressive.jpg");
    ASSERT_NE(h.handle, 0);
    for (int round = 0; round < 2; ++round) {
      ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_RGBA);
      ASSERT_NE(context, nullptr);
      const Decoded got = decodeInto(context, decodeJpeg, ZIRK_FMT_RGBA, kWidth, kHeight);
      // The outcome has to agree with the plain decode, whether that succeeded or not; pixels are
      // compared only when both succeeded, as a failed decode promises nothing about them.
      EXPECT_EQ(got.ok, expected.ok) << "round " << round;
      if (got.ok && expected.ok) {
        EXPECT_EQ(got.pixels, expected.pixels) << "round " << round;
      }
    }
  }
}

// Closing releases the codec state a decode left behind: an animation stopped after its first
// frame (the leak check sees the rest).
TEST(DecHandles, CloseReleasesAnUnfinishedAnimation) {
  for (Source source : kSources) {
    SCOPED_TRACE(sourceName(source));
    auto h = std::make_unique<HandleOver>(source, twoFrameGif(), "animation.gif");
    ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h->handle, ZIRK_FMT_RGBA);
    ASSERT_NE(context, nullptr);
    Bytes out(20 * 12 * 4);
    ASSERT_EQ(DORVAZIRKI_DecodeAGIF(context, out.data(), 20, 12), 1);
    // Makes sure there really is decoder state left for the close to release; without it the test
    // would pass without trying anything.
    ASSERT_NE(context->activeDecoder, nullptr);
    EXPECT_EQ(DORVAZIRK_CloseDecHandle(h->handle), 1);
    // The handle is already closed, so the destructor must find 0 and skip its own close.
    h->handle = 0;
  }
}

TEST(DecHandles, AHandlesContextCarriesTheProgressCheckAndTheStandardWindow) {
  HandleOver h(Source::kMemory, baselineJpeg(), "");
  ZirkDecInfo* fresh = DORVAZIRK_GetDecInfoFromHandle(h.handle);  // never Set: nothing to read
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->checkFn, &DORVAZIRK_CheckFn);
  EXPECT_EQ(fresh->stream->windowSize, ZIRK_IO_WINDOW_SIZE);
  EXPECT_EQ(fresh->imageType, ZIRK_IMAGE_UNKNOWN);
  EXPECT_EQ(zik_dec_handle_get_struct(h.handle)->imageType, ZIRK_IMAGE_UNKNOWN);

  ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_GRAY);
  ASSERT_EQ(context, fresh);
  EXPECT_EQ(context->checkFn, &DORVAZIRK_CheckFn);
  EXPECT_EQ(context->stream->windowSize, ZIRK_IO_WINDOW_SIZE);
  EXPECT_EQ(context->stream->kind, ZIRK_IO_MEMORY);
  EXPECT_EQ(context->stream->size, h.memory.size());
  // A listener attached by the caller is reached through the check on the decode's rows.
  struct Seen {
    int calls = 0;
  } seen;
  // Zeroed memory leaves any field not set below at zero.
  context->progressListener = static_cast<ZirkProgressListener*>(std::calloc(1, sizeof(ZirkProgressListener)));
  context->progressListener->user = &seen;
  // The lambda captures nothing, so that it converts to a plain function pointer; the counter
  // reaches it through the user pointer.
  context->progressListener->fn = [](void* user, int) {
    ++static_cast<Seen*>(user)->calls;
    return 1;
  };
  gDORVAZIRK_CheckCount = 3;  // the next check reports
  Bytes out(kWidth * kHeight);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), kWidth, kHeight), 1);
  EXPECT_GT(seen.calls, 0);
}

TEST(DecHandles, SetParsesOnceAndKeepsTheFirstParse) {
  HandleOver h(Source::kPath, baselineJpeg(), "once.jpg");
  ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_RGBA);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->imageWidth, kWidth);
  context->imageWidth = 12345;  // a second parse would write it again
  EXPECT_EQ(DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_RGB565), context);
  EXPECT_EQ(context->imageWidth, 12345);
  EXPECT_EQ(context->outputFormat, ZIRK_FMT_RGB565);
  // The record took the width at the first parse and is separate from the context's field, so it
  // still holds 48 after the context's was overwritten with 12345.
  EXPECT_EQ(zik_dec_handle_get_struct(h.handle)->width, kWidth);
}

// The options of the holder are handed to the context by every Set, so bits a decode ORed in
// (the EXIF rotation) do not pile up from one Set to the next.
TEST(DecHandles, SetHandsTheHoldersOptionsToTheContext) {
  HandleOver h(Source::kMemory, baselineJpeg(), "");
  ZirkDecHandle* record = zik_dec_handle_get_struct(h.handle);
  ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_RGBA);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->options, 0u);
  // Plays the part of a decode that has added a rotation bit to the context.
  context->options |= ZIRK_ROTATE_90;
  record->holder->options = uint32_t{ZIRK_OPT_EXIF_ORIENT} | ZIRK_THUMB_NEVER;
  ASSERT_EQ(DORVAZIRK_SetDecInfoFromHandle(h.handle, ZIRK_FMT_RGBA), context);
  // An exact comparison, so the test fails if the rotation bit survives next to the two options:
  // Set has to replace the context's options, not merge into them.
  EXPECT_EQ(context->options, uint32_t{ZIRK_OPT_EXIF_ORIENT} | ZIRK_THUMB_NEVER);
}

TEST(DecHandles, APathHandleKeepsItsOwnCopyOfThePath) {
  const std::string path = dztest::tempPath("own_path.jpg");
  dztest::writeFile(path, baselineJpeg());
  // A heap block of exactly the path and its terminator, so that it can be freed while the handle
  // is open and a later read of it is caught.
  char* callers = static_cast<char*>(std::malloc(path.size() + 1));
  std::memcpy(callers, path.c_str(), path.size() + 1);
  const int32_t handle = DORVAZIRK_OpenDecHandle(callers, 0, ZIRK_IO_FILE_PATH);
  ASSERT_NE(handle, 0);
  const ZirkDecHandle* record = zik_dec_handle_get_struct(handle);
  EXPECT_NE(record->source, static_cast<void*>(callers));
  // Overwriting before the free means that a handle which kept the caller's pointer sees a wrong
  // path even where the freed block stays readable.
  std::memset(callers, 'x', path.size());
  std::free(callers);  // the handle must not read it again (ASan)

  ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(record->imageType, ZIRK_IMAGE_JPEG);
  EXPECT_EQ(record->size, dztest::readFile(path).size());  // measured for size 0
  ASSERT_NE(context->stream->pathCopy, nullptr);
  EXPECT_STREQ(context->stream->pathCopy, path.c_str());
  EXPECT_STREQ(static_cast<const char*>(record->source), path.c_str());
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 1);
}

// The context's stream refers to the handle's FILE*; only the handle closes it, once, whether
// or not the stream was ever filled.
TEST(DecHandles, APathHandleClosesItsFileExactlyOnce) {
  // The stages build on each other: 0 only opens, 1 also sets the context, 2 also decodes. Each
  // ends with the same close and the same expected count.
  for (int stage = 0; stage < 3; ++stage) {
    SCOPED_TRACE(stage == 0 ? "opened only" : stage == 1 ? "set" : "set and decoded");
    const std::string path = dztest::tempPath("closed_once.jpg");
    dztest::writeFile(path, baselineJpeg());
    const int32_t handle = DORVAZIRK_OpenDecHandle(const_cast<char*>(path.c_str()), 0, ZIRK_IO_FILE_PATH);
    ASSERT_NE(handle, 0);
    FILE* file = zik_dec_handle_get_struct(handle)->file;
    ASSERT_NE(file, nullptr);
    // Has to happen between the open, which reveals the FILE*, and the close that is to be
    // counted.
    watch(file);
    if (stage >= 1) {
      ZirkDecInfo* context = DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA);
      ASSERT_NE(context, nullptr);
      EXPECT_EQ(context->stream->fileHandle, static_cast<ZirkFileHandle>(reinterpret_cast<intptr_t>(file)));
      if (stage == 2) {
        Bytes out(kWidth * kHeight * 4);
        EXPECT_EQ(DORVAZIRK_DecodeJPEG(context, out.data(), kWidth, kHeight), 1);
      }
    }
    EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 1);
    // 0 here would mean a leaked file, 2 a close by both the handle and the stream.
    EXPECT_EQ(closesOf(file), 1);
  }
}

TEST(DecHandles, OpenRefusesWhatItCannotServeAndHoldsNoSlot) {
  Bytes bytes = baselineJpeg();
  const std::string missing = dztest::tempPath("no_such_file.jpg");
  const std::string folder = dztest::tempPath("");
  dztest::CallbackSource callbacks;
  struct Case {
    const char* name;
    // The cases capture different things and so have different lambda types; std::function lets
    // one array hold them. They capture by reference, so the inputs above must outlive the loop.
    std::function<int32_t()> open;
    int32_t error;
  };
  const Case cases[] = {
      {"memory of size 0", [&] { return DORVAZIRK_OpenDecHandle(bytes.data(), 0, ZIRK_IO_MEMORY); },
       ZIRK_ERR_EMPTY_MEMORY},
      {"kind 2", [&] { return DORVAZIRK_OpenDecHandle(stdin, 10, ZIRK_IO_STDIO); }, ZIRK_ERR_STREAM_KIND},
      {"kind 4 without the stream form", [&] { return DORVAZIRK_OpenDecHandle(&callbacks, 10, ZIRK_IO_CALLBACKS); },
       ZIRK_ERR_STREAM_KIND},
      {"stream form, kind 5",
       [&] { return DORVAZIRK_OpenDecHandle_Stream(bytes.data(), 10, ZIRK_IO_OWNED_MEMORY, nullptr, nullptr, nullptr); },
       ZIRK_ERR_STREAM_KIND},
      {"null source", [&] { return DORVAZIRK_OpenDecHandle(nullptr, 10, ZIRK_IO_MEMORY); }, ZIRK_ERR_NULL},
      {"null user word",
       [&] {
         return DORVAZIRK_OpenDecHandle_Stream(nullptr, 10, ZIRK_IO_CALLBACKS, dztest::callbackRead,
                                               dztest::callbackSkip, dztest::callbackRewind);
       },
       ZIRK_ERR_NULL},
      {"missing file",
       [&] { return DORVAZIRK_OpenDecHandle(const_cast<char*>(missing.c_str()), 0, ZIRK_IO_FILE_PATH); },
       ZIRK_ERR_OPEN},
      {"directory", [&] { return DORVAZIRK_OpenDecHandle(const_cast<char*>(folder.c_str()), 0, ZIRK_IO_FILE_PATH); },
       ZIRK_ERR_OPEN},
  };
  for (const Case& c : cases) {
    // Reset before each case, because neighbouring cases expect the same code: without it, an open
    // that forgot to set the error could pass on the value left by the case before.
    gDORVAZIRK_Error = 99;
    EXPECT_EQ(c.open(), 0) << c.name;
    EXPECT_EQ(gDORVAZIRK_Error.load(), c.error) << c.name;
  }
  EXPECT_EQ(callbacks.reads, 0u);
  // No refusal kept a slot: the next handle is the first.
  const int32_t first = DORVAZIRK_OpenDecHandle(bytes.data(), static_cast<uint32_t>(bytes.size()), ZIRK_IO_MEMORY);
  // Number 1 also relies on the tests before this one in the process having closed their handles,
  // as the lowest free number is handed out first.
  EXPECT_EQ(first, 1);
  // A successful open clears the error that the last refusal left.
  EXPECT_EQ(gDORVAZIRK_Error.load(), ZIRK_ERR_NONE);
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(first), 1);
}

TEST(DecHandles, UnknownHandlesAndDoubleClosesAreRefused) {
  Bytes bytes = baselineJpeg();
  // Valid numbers run from 1 to 255. 0, -1, 256 and 1000 lie outside them, while 200 and 255 are
  // in range but empty; both kinds must be refused alike.
  for (int32_t handle : {0, -1, 200, 255, 256, 1000}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 0);
    EXPECT_EQ(DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA), nullptr);
    EXPECT_EQ(DORVAZIRK_GetDecInfoFromHandle(handle), nullptr);
    EXPECT_EQ(zik_dec_handle_get_struct(handle), nullptr);
    EXPECT_EQ(zik_dec_handle_destory(handle), 0);
    EXPECT_EQ(zik_dec_handle_close(handle), 0);
  }
  const int32_t handle = DORVAZIRK_OpenDecHandle(bytes.data(), static_cast<uint32_t>(bytes.size()), ZIRK_IO_MEMORY);
  ASSERT_NE(handle, 0);
  ASSERT_NE(DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA), nullptr);
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 1);
  // The number is in range but its slot is empty again, so the second close reports 0 and releases
  // nothing.
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 0);
  EXPECT_EQ(DORVAZIRK_SetDecInfoFromHandle(handle, ZIRK_FMT_RGBA), nullptr);
  EXPECT_EQ(DORVAZIRK_GetDecInfoFromHandle(handle), nullptr);

  // The table operations themselves.
  int32_t made = 0;
  ZirkDecHandle* record = reinterpret_cast<ZirkDecHandle*>(&made);
  // 3 is not one of the table's operations; the next call names a real one but gives it nowhere to
  // store the new number.
  EXPECT_EQ(__zik_dec_handle_contorl(0, &made, nullptr, 3), 0);
  EXPECT_EQ(__zik_dec_handle_contorl(0, nullptr, nullptr, ZIK_DEC_HANDLE_CREATE), 0);
  ASSERT_EQ(__zik_dec_handle_contorl(0, &made, nullptr, ZIK_DEC_HANDLE_CREATE), 1);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(__zik_dec_handle_contorl(made, nullptr, &record, ZIK_DEC_HANDLE_LOOKUP), 1);
  EXPECT_NE(record, nullptr);
  // Looking up an empty slot succeeds and stores null, whereas number 0 below is out of range and
  // the call itself returns 0. A caller has to check both the result and the pointer.
  EXPECT_EQ(__zik_dec_handle_contorl(7, nullptr, &record, ZIK_DEC_HANDLE_LOOKUP), 1);  // empty slot
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(__zik_dec_handle_contorl(0, nullptr, &record, ZIK_DEC_HANDLE_LOOKUP), 0);
  EXPECT_EQ(__zik_dec_handle_contorl(made, nullptr, nullptr, ZIK_DEC_HANDLE_DESTROY), 1);
  EXPECT_EQ(__zik_dec_handle_contorl(made, nullptr, nullptr, ZIK_DEC_HANDLE_DESTROY), 0);
}

TEST(DecHandles, TwoHundredFiftyFiveHandlesAtOnceAndTheLowestFreeNumberIsReused) {
  Bytes bytes = baselineJpeg();
  const uint32_t size = static_cast<uint32_t>(bytes.size());
  std::vector<int32_t> handles;
  // With an empty table the numbers come out in order, 1 to 255, so any slot leaked by an earlier
  // test fails this loop.
  for (int i = 0; i < 255; ++i) {
    handles.push_back(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY));
    ASSERT_EQ(handles.back(), i + 1);
  }
  // The 256th open finds no slot, and creating a bare handle directly meets the same limit.
  EXPECT_EQ(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY), 0);
  EXPECT_EQ(zik_dec_handle_create(), 0);
  // Every handle has a context of its own that decodes.
  ZirkDecInfo* last = DORVAZIRK_SetDecInfoFromHandle(255, ZIRK_FMT_GRAY);
  ZirkDecInfo* first = DORVAZIRK_SetDecInfoFromHandle(1, ZIRK_FMT_GRAY);
  ASSERT_NE(last, nullptr);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(first, last);
  Bytes out(kWidth * kHeight);
  EXPECT_EQ(DORVAZIRK_DecodeJPEG(last, out.data(), kWidth, kHeight), 1);

  // Two gaps, so that the next two opens show the order of reuse: 17 before 200, after which the
  // table is full once more.
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(17), 1);
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(200), 1);
  EXPECT_EQ(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY), 17);
  EXPECT_EQ(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY), 200);
  EXPECT_EQ(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY), 0);
  // The list still matches the open handles, since the two that were closed came back under their
  // old numbers.
  for (int32_t handle : handles) EXPECT_EQ(DORVAZIRK_CloseDecHandle(handle), 1);
  EXPECT_EQ(DORVAZIRK_OpenDecHandle(bytes.data(), size, ZIRK_IO_MEMORY), 1);
  EXPECT_EQ(DORVAZIRK_CloseDecHandle(1), 1);
}

// Every allocation of an open, Set and decode failing in turn: each failure is a clean 0 (or
// null) that leaves no slot, no file and no memory behind.
TEST(DecHandles, EveryFailedAllocationLeavesNothingBehind) {
  const Bytes jpeg = baselineJpeg();
  for (Source source : kSources) {
    SCOPED_TRACE(sourceName(source));
    bool completed = false;
    // nth is the allocation to fail, counted from 1, and moves on by one each run until a run gets
    // through untouched. The bound of 200 keeps a sequence that never completes from looping on.
    for (int nth = 1; nth < 200 && !completed; ++nth) {
      SCOPED_TRACE(nth);
      // Declared outside the inner block, so that the checks and the release below run after the
      // simulated failure has ended.
      HandleOver* h = nullptr;
      ZirkDecInfo* context = nullptr;
      int decoded = 0;
      FILE* file = nullptr;
      {
        dztest::FailingAllocation failing(nth);
        h = new HandleOver(source, jpeg, "failing.jpg");
        if (h->handle) {
          if (source == Source::kPath) {
            file = zik_dec_handle_get_struct(h->handle)->file;
            watch(file);
          }
          context = DORVAZIRK_SetDecInfoFromHandle(h->handle, ZIRK_FMT_RGBA);
          if (context) {
            Bytes out(kWidth * kHeight * 4);
            decoded = DORVAZIRK_DecodeJPEG(context, out.data(), kWidth, kHeight);
          }
        }
        // Fewer calls than nth means that the failing allocation was never reached. If the whole
        // sequence makes 12, the runs for 1 to 12 each lose one and the run for 13 is the first
        // complete one.
        completed = failing.calls() < nth;
      }
      // The table was empty before the open, so a slot kept by a failed one would be number 1.
      if (!h->handle) {
        EXPECT_EQ(zik_dec_handle_get_struct(1), nullptr);
      }
      if (completed) {
        EXPECT_NE(context, nullptr);
        EXPECT_EQ(decoded, 1);
      }
      // Closes the handle if there is one, which is why the count of closes is read only
      // afterwards.
      delete h;
      if (file) {
        EXPECT_EQ(closesOf(file), 1);
      }
    }
    // Fails if the bound was hit first, in which case the later allocations were not tried.
    EXPECT_TRUE(completed);
  }
}

}  // namespace
