// The stream cursor while the entropy decoder reads through it: its window stays the window, the
// read index and the loaded offset move with the reader, so that the cursor's offset is the stream
// offset of the next unread byte after any MCU, over windows that the reader refilled itself.
#include <gtest/gtest.h>

#include <vector>

#include "dorvazirk_cursor.h"
#include "parse/cursor_moves.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

// Wide enough that the entropy data spans several 16384-byte windows.
std::vector<uint8_t> wideImage(int restartMcus) {
  JpegMakeOptions o;
  o.restartMcus = restartMcus;
  o.quality = 98;
  return makeJpeg(makePattern(1600, 240, 3, 5), 1600, 240, o);
}

// The cursor agrees with the stream and with the bytes: its offset is the stream position less
// what it still holds, and its read position holds the byte at that offset.
void expectCursorAt(ZirkjDecoder& decoder, const std::vector<uint8_t>& jpeg) {
  const ZirkStreamCursor* c = decoder.cursor();
  const uint32_t offset = zirk::cursorOffset(c);
  ASSERT_GE(c->available, 0);
  ASSERT_GE(c->index, 0);
  EXPECT_EQ(offset, decoder.info()->stream->position - static_cast<uint32_t>(c->available));
  ASSERT_LE(offset, jpeg.size());
  if (c->available > 0) {
    EXPECT_EQ(zirk::cursorAt(c)[0], jpeg[offset]);
  }
}

TEST(EntropyCursor, OffsetFollowsTheReaderAcrossWindows) {
  for (int restart : {0, 7}) {
    const std::vector<uint8_t> jpeg = wideImage(restart);
    ASSERT_GT(jpeg.size(), 3u * ZIRK_CURSOR_WINDOW_SIZE);
    for (StreamKind kind : {StreamKind::Memory, StreamKind::File, StreamKind::ShortCallbacks}) {
      SCOPED_TRACE(::testing::Message() << "restart " << restart << " kind " << static_cast<int>(kind));
      ZirkjDecoder decoder(jpeg, kind);
      ASSERT_TRUE(decoder.parse() && decoder.setupScan());
      ZirkjJpegInfo* info = decoder.info();
      JpegCoefficients got = decoder.emptyResult();
      uint32_t before = zirk::cursorOffset(decoder.cursor());
      for (uint32_t row = 0; row < info->mcuRows; ++row) {
        for (uint32_t col = 0; col < info->mcusPerRow; ++col) ASSERT_TRUE(decoder.decodeOne(row, col, &got));
        expectCursorAt(decoder, jpeg);
        const uint32_t now = zirk::cursorOffset(decoder.cursor());
        EXPECT_GT(now, before) << "row " << row;
        before = now;
      }
      // The reader holds at most 32 bits: it stands within four bytes of the end-of-image marker,
      // or just past it when it met the marker.
      const uint32_t eoi = static_cast<uint32_t>(jpeg.size()) - 2;
      ASSERT_EQ(jpeg[eoi + 1], 0xD9);
      if (info->unreadMarker == 0xD9) {
        EXPECT_EQ(before, jpeg.size());
      } else {
        EXPECT_TRUE(before + 4 >= eoi && before <= eoi) << before << " of " << jpeg.size();
      }
    }
  }
}

// The parser reads on from where the entropy decoder left the cursor, with no repair of the cursor
// in between: past the end-of-image marker it finds the next scan header (here a copy of the
// frame's own) and the cursor's offset is just past it.
TEST(EntropyCursor, ParserReadsOnWhereTheDecoderStopped) {
  std::vector<uint8_t> jpeg = wideImage(0);
  size_t sos = 2;
  while (sos + 3 < jpeg.size() && !(jpeg[sos] == 0xFF && jpeg[sos + 1] == 0xDA)) ++sos;
  ASSERT_LT(sos + 3, jpeg.size());
  const size_t sosEnd = sos + 2 + (size_t{jpeg[sos + 2]} << 8 | jpeg[sos + 3]);
  const std::vector<uint8_t> header(jpeg.begin() + static_cast<std::ptrdiff_t>(sos),
                                    jpeg.begin() + static_cast<std::ptrdiff_t>(sosEnd));
  jpeg.insert(jpeg.end(), header.begin(), header.end());
  for (StreamKind kind : {StreamKind::Memory, StreamKind::File, StreamKind::ShortCallbacks}) {
    SCOPED_TRACE(static_cast<int>(kind));
    ZirkjDecoder decoder(jpeg, kind);
    ASSERT_TRUE(decoder.parse() && decoder.setupScan());
    JpegCoefficients got;
    ASSERT_TRUE(decoder.decodeAll(&got));
    ZirkjJpegInfo* info = decoder.info();
    info->unreadMarker = 0;
    int32_t status = ZIRKJ_FAIL;
    EXPECT_EQ(ZIRKJ_ParseNextMarker(info, &status), 0xDA);
    EXPECT_EQ(status, ZIRKJ_OK);
    EXPECT_EQ(zirk::cursorOffset(decoder.cursor()), jpeg.size());
  }
}

}  // namespace
}  // namespace dztest
