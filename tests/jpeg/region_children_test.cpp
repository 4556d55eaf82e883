// Child contexts of region decoding: over which parents they can be made, what they read and
// leave alone, and their slots in the parent's table.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_os.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "jpeg/decode_helpers.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/stream_kinds.h"

namespace dztest {
namespace {

constexpr uint32_t kRegionOptions = uint32_t{ZIRK_OPT_KEPT_REGION} | ZIRK_THUMB_NEVER;

std::vector<uint8_t> photo() { return makeJpeg(makePattern(96, 64, 3, 9), 96, 64); }

std::vector<uint8_t> cut(const std::vector<uint8_t>& image, int width, int x, int y, int w, int h) {
  std::vector<uint8_t> out;
  for (int r = y; r < y + h; ++r)
    out.insert(out.end(), image.begin() + (r * width + x) * 4, image.begin() + (r * width + x + w) * 4);
  return out;
}

// A library-owned buffer (kind 5) stays the parent's: each child reads it as caller memory and
// leaves it allocated, so region after region decodes from it (a freed buffer faults under the
// sanitizers).
TEST(RegionChildren, ChildrenOfALibraryOwnedBufferLeaveItToTheParent) {
  const std::vector<uint8_t> jpeg = photo();
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 96, 64, ZIRK_THUMB_NEVER);
  auto* owned = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(jpeg.size()));
  std::memcpy(owned, jpeg.data(), jpeg.size());
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_OWNED_MEMORY, owned, static_cast<uint32_t>(jpeg.size()),
                                           ZIRK_FMT_RGBA, kRegionOptions);
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(DORVAZIRK_ScanHuffmanInfo(c), 1);
  ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->stream->kind, ZIRK_IO_MEMORY);
  EXPECT_EQ(child->stream->source, owned);
  child->jpegInfo = nullptr;
  DORVAZIRK_DestroyDecInfo(child);
  for (int i = 0; i < 3; ++i) {
    GuardedBuffer out(20 * 12 * 4);
    ASSERT_EQ(DORVAZIRK_DecodeRegion(c, out.data(), 96, 64, 30 + i, 20, 20, 12, 1), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.size()), cut(whole.bytes, 96, 30 + i, 20, 20, 12));
  }
  DORVAZIRK_DestroyJpegInfo(c);
  DORVAZIRK_DestroyDecInfo(c);  // frees the buffer, once
}

// A caller's stdio stream or callbacks cannot be read by two readers: no child, no region.
TEST(RegionChildren, SharedReadersOfCallerStreamsAreRefused) {
  const std::vector<uint8_t> jpeg = photo();
  const std::string path = tempPath("children.jpg");
  writeFile(path, jpeg);
  for (StreamKind kind : {StreamKind::kStdioSized, StreamKind::kCallbacks}) {
    SCOPED_TRACE(streamKindName(kind));
    ContextOver over(kind, path, ZIRK_FMT_RGBA, kRegionOptions);
    ZirkDecInfo* c = over.get();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1), nullptr);
    if (DORVAZIRK_ScanHuffmanInfo(c) == 1) {
      GuardedBuffer out(8 * 8 * 4);
      EXPECT_EQ(DORVAZIRK_DecodeRegion(c, out.data(), 96, 64, 0, 0, 8, 8, 1), 0);
    }
    EXPECT_EQ(c->childrenAttached, 0);
    DORVAZIRK_DestroyJpegInfo(c);
  }
  std::remove(path.c_str());
}

// 256 children fill the table; the 257th is made unregistered and its release wipes no entry.
TEST(RegionChildren, TheTableHoldsTwoHundredFiftySixChildren) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                           ZIRK_FMT_RGBA, ZIRK_THUMB_NEVER);
  std::vector<ZirkDecInfo*> children;
  for (int i = 0; i < ZIRK_MAX_CHILDREN; ++i) {
    children.push_back(ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1));
    ASSERT_NE(children.back(), nullptr);
    EXPECT_EQ(children.back()->ownSlot, i);
  }
  ZirkDecInfo* extra = ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->ownSlot, -1);
  EXPECT_EQ(extra->parent, c);
  DORVAZIRK_DestroyDecInfo(extra);
  for (int i = 0; i < ZIRK_MAX_CHILDREN; ++i) EXPECT_EQ(c->children[i], children[static_cast<size_t>(i)]);
  DORVAZIRK_DestroyDecInfo(children[0]);
  EXPECT_EQ(c->children[0], nullptr);
  EXPECT_EQ(c->childrenAttached, ZIRK_MAX_CHILDREN);
  children[0] = ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1);
  EXPECT_EQ(children[0]->ownSlot, 0) << "a freed slot is taken again";
  for (ZirkDecInfo* child : children) DORVAZIRK_DestroyDecInfo(child);
  for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
  DORVAZIRK_DestroyDecInfo(c);
}

// Children made and released on several threads at once each get a slot of their own.
TEST(RegionChildren, ChildrenTakeTheirSlotsUnderTheParentsMutex) {
  const std::vector<uint8_t> jpeg = photo();
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                           ZIRK_FMT_RGBA, ZIRK_THUMB_NEVER);
  std::atomic<int> clashes{0};
  const auto work = [&] {
    for (int i = 0; i < 200; ++i) {
      ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(c, 0, 0, 8, 8, 1);
      if (!child || child->ownSlot < 0 || c->children[child->ownSlot] != child) ++clashes;
      DORVAZIRK_DestroyDecInfo(child);
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(clashes.load(), 0);
  EXPECT_EQ(c->childrenAttached, 800);
  for (ZirkDecInfo* child : c->children) EXPECT_EQ(child, nullptr);
  DORVAZIRK_DestroyDecInfo(c);
}

}  // namespace
}  // namespace dztest

namespace dztest {
namespace {

// A child without a kept state decodes its rows from the image's start: the iMCU rows above the
// region are passed with the skipping decoder, except the one just above it, decoded in full for
// the upsampler's context rows.
TEST(RegionChildren, APlainChildDecodesTheRowAboveItsRegion) {
  JpegMakeOptions o;
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(96, 96, 3, 4), 96, 96, o);
  const Decoded whole = decodeJpegAs(jpeg, ZIRK_FMT_RGBA, 96, 96, ZIRK_THUMB_NEVER);
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* c = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()),
                                           ZIRK_FMT_RGBA, ZIRK_THUMB_NEVER);
  for (int y : {16, 48, 56}) {
    SCOPED_TRACE(y);
    ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(c, 0, y, 96, 16, 1);
    GuardedBuffer out(96 * 16 * 4, 0xA5);
    ASSERT_EQ(DORVAZIRK_DecodeJPEG(child, out.data(), 96, 96), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.data(), out.data() + out.size()), cut(whole.bytes, 96, 0, y, 96, 16));
    DORVAZIRK_DestroyDecInfo(child);
  }
  DORVAZIRK_DestroyDecInfo(c);
}

}  // namespace
}  // namespace dztest
