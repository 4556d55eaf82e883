// Scan resume points: a scan saved part way and loaded again after the stream and the reader were
// moved elsewhere continues at the exact bit, over every stream kind; a failed seek fails the load.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

// Each test parses a generated JPEG, sets up its scan and has ZIRKJ_SetupScanInfo make a record of
// the scan's state. ZIRKJ_SaveScanInfo refreshes that record and ZIRKJ_LoadScanInfo puts it back
// into the decoder info. The first test makes this round trip for every MCU row and compares the
// coefficients with the oracle's; the others set single fields and check what is carried over.
// RecordOwner frees the record with the library's own deallocator, and it is declared after the
// decoder so that the record goes first.
struct RecordOwner {
  ZirkjScanInfo* record = nullptr;
  ~RecordOwner() { DORVAZIRK_OsFree(record); }
};

std::vector<uint8_t> testImage(int restartMcus, int width = 400) {
  JpegMakeOptions o;
  o.restartMcus = restartMcus;
  // High quality keeps the entropy data long: ResumeOffsetAndPendingMarker needs at least 32868
  // bytes from its 1200-pixel-wide image.
  o.quality = 98;
  return makeJpeg(makePattern(width, 300, 3, 11), width, 300, o);
}

TEST(ScanResume, SavedScanContinuesAtTheExactBit) {
  for (StreamKind kind : {StreamKind::Memory, StreamKind::File, StreamKind::ShortCallbacks}) {
    // Without restarts a row may end inside a byte, with live DC predictors. With an interval of
    // 5, a row of 25 MCUs (400 / 16) holds five whole intervals, so each save falls on a restart
    // boundary.
    for (int restart : {0, 5}) {
      SCOPED_TRACE(static_cast<int>(kind) * 10 + restart);
      const std::vector<uint8_t> jpeg = testImage(restart);
      JpegCoefficients want;
      ASSERT_TRUE(readJpegCoefficients(jpeg, &want));
      ZirkjDecoder decoder(jpeg, kind);
      ASSERT_TRUE(decoder.parse() && decoder.setupScan());
      ZirkjJpegInfo* info = decoder.info();
      RecordOwner owner;
      ZirkjScanInfo* slot = nullptr;
      ASSERT_NE(ZIRKJ_SetupScanInfo(info, &slot), nullptr);
      owner.record = slot;
      EXPECT_EQ(slot->unreadMarker, 0u);
      // Four luma blocks and one for each chroma component: the test image is 4:2:0.
      EXPECT_EQ(slot->blocksInMcu, 6u);
      EXPECT_EQ(slot->mcusPerRow, info->mcusPerRow);

      JpegCoefficients got = decoder.emptyResult();
      const uint32_t rows = info->mcuRows, cols = info->mcusPerRow;
      for (uint32_t row = 0; row < rows; ++row) {
        // Row 0 loads the record just as ZIRKJ_SetupScanInfo made it; later rows load what the
        // previous row saved.
        ASSERT_EQ(ZIRKJ_LoadScanInfo(info, slot), ZIRKJ_OK);
        for (uint32_t col = 0; col < cols; ++col) ASSERT_TRUE(decoder.decodeOne(row, col, &got));
        ZIRKJ_SaveScanInfo(info, slot);
        // Meanwhile another scan moves the stream and clobbers the reader.
        ASSERT_GE(DORVAZIRK_Seek_IO(info->stream, 3, 0), 0);
        info->entropy->bitBuffer = 0xDEADBEEF;
        info->entropy->bitsLeft = 3;
        info->entropy->lastDc[0] = 999;
        info->cursor->available = 0;
        info->blocksInMcu = 1;
        info->scanComps[0] = nullptr;
        // The marker record is shared by every scan: the other one leaves its restart number.
        if (info->markerFlags) info->markerFlags->nextRestartNum = static_cast<uint8_t>(row * 3 + 5);
      }
      ASSERT_EQ(want.components.size(), got.components.size());
      for (size_t c = 0; c < want.components.size(); ++c) EXPECT_EQ(want.components[c].coef, got.components[c].coef) << c;
    }
  }
}

TEST(ScanResume, ResumeOffsetAndPendingMarker) {
  const std::vector<uint8_t> jpeg = testImage(0, 1200);
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(decoder.parse() && decoder.setupScan());
  ZirkjJpegInfo* info = decoder.info();
  info->unreadMarker = 0xD9;  // pending when the record is made: not carried
  RecordOwner owner;
  ZirkjScanInfo* record = ZIRKJ_SetupScanInfo(info, &owner.record);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->unreadMarker, 0u);

  ASSERT_GE(jpeg.size(), 32768u + 100);
  // The stream stands past the bytes the cursor has not consumed yet, so the resume point is
  // position minus available: 32768 - 200 = 32568.
  info->stream->position = 32768;
  info->cursor->available = 200;
  // Buffered bits have already left the cursor, so they are saved as bits and do not change the
  // offset. 0x1ABC is exactly 13 bits long.
  info->entropy->bitsLeft = 13;
  info->entropy->bitBuffer = 0x1ABC;
  ZIRKJ_SaveScanInfo(info, record);
  EXPECT_EQ(record->resumeOffset, 32568u);
  EXPECT_EQ(record->unreadMarker, 0xD9u);
  EXPECT_EQ(record->entropy.bitsLeft, 13);

  ASSERT_EQ(ZIRKJ_LoadScanInfo(info, record), ZIRKJ_OK);
  // The two jpeg.data() terms cancel out, leaving stream->source + 32568.
  EXPECT_EQ(info->cursor->window, jpeg.data() + 32568 - (jpeg.data() - static_cast<uint8_t*>(info->stream->source)));
  EXPECT_EQ(info->cursor->window[0], jpeg[32568]);
  EXPECT_EQ(info->entropy->bitsLeft, 13);
  EXPECT_EQ(info->entropy->bitBuffer, 0x1ABCu);
  EXPECT_EQ(info->unreadMarker, 0xD9u);
  // After a load the scan uses the record's own component copies, so the record must outlive the
  // decoding that follows.
  for (int c = 0; c < info->numComponents; ++c) EXPECT_EQ(info->scanComps[c], &record->comps[c]);
}

TEST(ScanResume, OneComponentScanOfAColourImage) {
  const std::vector<uint8_t> jpeg = testImage(0);
  ZirkjDecoder decoder(jpeg);
  ASSERT_TRUE(decoder.parse() && decoder.setupScan());
  ZirkjJpegInfo* info = decoder.info();
  info->scanCompCount = 1;
  info->scanComps[0] = &info->compInfo[2];
  info->compInfo[2].acTblNo = 1;
  info->compInfo[2].lastRowHeight = 1;
  info->firstScanCompCount = 1;
  RecordOwner owner;
  ZirkjScanInfo* record = ZIRKJ_SetupScanInfo(info, &owner.record);
  ASSERT_NE(record, nullptr);
  // The index of the component in the frame, not its place in the scan, which would be 0.
  EXPECT_EQ(record->singleComp, 2u);
  // Changed after the record took its copy, so only the load can bring the 1 back.
  info->compInfo[2].acTblNo = 0;
  ASSERT_EQ(ZIRKJ_LoadScanInfo(info, record), ZIRKJ_OK);
  EXPECT_EQ(info->scanCompCount, 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(info->scanComps[c], &record->comps[c]);
  EXPECT_EQ(info->compInfo[2].acTblNo, 1) << "the frame record takes the scan's tables back";
}

TEST(ScanResume, FailedSeekFailsTheLoadAndLeavesTheState) {
  const std::vector<uint8_t> jpeg = testImage(0);
  for (StreamKind kind : {StreamKind::Memory, StreamKind::File}) {
    ZirkjDecoder decoder(jpeg, kind);
    ASSERT_TRUE(decoder.parse() && decoder.setupScan());
    ZirkjJpegInfo* info = decoder.info();
    RecordOwner owner;
    ZirkjScanInfo* record = ZIRKJ_SetupScanInfo(info, &owner.record);
    ASSERT_NE(record, nullptr);
    record->resumeOffset = 0xFFFFFF00;  // no stream can be positioned there
    // A value to recognise: finding it in the reader afterwards would mean that the record was
    // copied before the seek had succeeded.
    record->entropy.lastDc[0] = 77;
    const uint8_t* window = info->cursor->window;
    const int32_t available = info->cursor->available;
    EXPECT_EQ(ZIRKJ_LoadScanInfo(info, record), ZIRKJ_FAIL);
    EXPECT_EQ(info->cursor->window, window);
    EXPECT_EQ(info->cursor->available, available);
    EXPECT_NE(info->entropy->lastDc[0], 77);
  }
}

}  // namespace
}  // namespace dztest
