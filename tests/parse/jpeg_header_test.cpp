// The JPEG marker parser and header: what it records, what it refuses, and the decoder state's
// allocator, release and version.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirk_cursor.h"
#include "dorvazirkj_jpeg.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_craft.h"
#include "support/log_capture.h"
#include "support/oracle_jpeg.h"
#include "support/zirkj_harness.h"

namespace dztest {
namespace {

// Neither 37 nor 21 is a multiple of 8, so the right and bottom blocks are partly filled. With 2 x
// 2 sampling an MCU covers 16 x 16 pixels and the image takes 3 x 2 of them.
std::vector<uint8_t> smallJpeg(int components = 3, bool progressive = false, int restartMcus = 0) {
  JpegMakeOptions o;
  o.components = components;
  o.progressive = progressive;
  o.restartMcus = restartMcus;
  return makeJpeg(makePattern(37, 21, components), 37, 21, o);
}

// The number of the header parser's failure line, 0 when none was logged.
int headerFailure(const LogCapture& log) {
  for (const LogLine& line : log.lines()) {
    int number = 0;
    // sscanf returns 1 as soon as the number is read, so the text after it is not compared. The
    // first line that matches decides the result.
    if (line.tag == "JSTAT" && line.priority == 4 && std::sscanf(line.message.c_str(), "[ZIRKJ_ParseHeader:%d]", &number) == 1)
      return number;
  }
  return 0;
}

TEST(JpegHeader, RecordsFrameTablesAndScan) {
  ZirkjDecoder decoder(smallJpeg(3, false, 5));
  ASSERT_TRUE(decoder.parse());
  const ZirkjJpegInfo* s = decoder.info();
  EXPECT_EQ(s->numComponents, 3);
  EXPECT_EQ(s->imageWidth, 37);
  EXPECT_EQ(s->imageHeight, 21);
  EXPECT_EQ(s->maxHSamp, 2);
  EXPECT_EQ(s->maxVSamp, 2);
  EXPECT_EQ(s->colorSpace, ZIRKJ_CS_YCBCR);
  EXPECT_EQ(s->restartInterval, 5u);
  EXPECT_EQ(s->scanCompCount, 3);
  EXPECT_EQ(s->firstScanCompCount, 3u);
  EXPECT_EQ(s->scanSe, 63u);
  EXPECT_EQ(s->markerFlags->sofKind, ZIRKJ_SOF_SEQUENTIAL);
  EXPECT_EQ(s->markerFlags->sawJfif, 1);
  // A DC and an AC table for luma, and the same pair for chroma.
  EXPECT_EQ(s->rawHuffTblCount, 4u);
  ASSERT_NE(s->quantTbls[0], nullptr);
  ASSERT_NE(s->quantTbls[1], nullptr);
  EXPECT_EQ(s->compInfo[1].quantTblNo, 1);
  // The scan's component list points into compInfo and holds no copies, so a change to a component
  // is seen through both.
  EXPECT_EQ(s->scanComps[2], &s->compInfo[2]);
  EXPECT_EQ(s->compInfo[2].acTblNo, 1);
  EXPECT_EQ(decoder.context()->imageType, ZIRK_IMAGE_JPEG);
}

// One mutation of a valid file, and whether the header still parses.
struct HeaderCase {
  const char* name;
  std::function<void(JpegParts&)> change;
  bool parses;
  // Rows that parse give 0 here, which is also what headerFailure returns when nothing was logged,
  // so one comparison serves both kinds of row.
  int failure;  // logged number when it does not parse
  // These two come last and have defaults, so that a row names them only when it needs another
  // base file.
  int components = 3;
  bool progressive = false;
};

// Works on a sequential or a progressive frame header, one of which must be there. Byte 0 is the
// precision, then come height and width, high byte first: 50000 is stored as 0xC3 0x50.
void setSize(JpegParts& p, int width, int height) {
  std::vector<uint8_t>& sof = p.find(0xC0) ? p.find(0xC0)->payload : p.find(0xC2)->payload;
  sof[1] = static_cast<uint8_t>(height >> 8);
  sof[2] = static_cast<uint8_t>(height);
  sof[3] = static_cast<uint8_t>(width >> 8);
  sof[4] = static_cast<uint8_t>(width);
}

// The payload is a component count, an id and a table byte for each component, then Ss, Se and
// Ah/Al. Three components make ten bytes; rows for any component count reach the last three from
// the end.
std::vector<uint8_t>& sos(JpegParts& p) { return p.find(0xDA)->payload; }

// Each row damages one thing and keeps the rest consistent where it can, so that the logged number
// names the intended check. Faults inside a segment log 18228, while absent tables and unusable
// colour information have numbers of their own.
const HeaderCase kHeaderCases[] = {
    {"width_50000", [](JpegParts& p) { setSize(p, 50000, 50000); }, true, 0},
    {"width_50001", [](JpegParts& p) { setSize(p, 50001, 21); }, false, 18228},
    {"height_50001", [](JpegParts& p) { setSize(p, 37, 50001); }, false, 18228},
    {"width_0", [](JpegParts& p) { setSize(p, 0, 21); }, false, 18228},
    {"height_0", [](JpegParts& p) { setSize(p, 37, 0); }, false, 18228},
    {"precision_12", [](JpegParts& p) { p.find(0xC0)->payload[0] = 12; }, false, 18228},
    {"no_components",
     [](JpegParts& p) {
       // The payload shrinks to its six fixed bytes, so its length agrees with a count of 0 and
       // the count itself is what gets refused.
       p.find(0xC0)->payload.resize(6);
       p.find(0xC0)->payload[5] = 0;
     },
     false, 18228},
    {"five_components",
     [](JpegParts& p) {
       // Two more three-byte entries go in along with the count, 6 + 5 * 3 = 21 bytes, so the
       // length check has nothing to object to.
       auto& sof = p.find(0xC0)->payload;
       sof[5] = 5;
       sof.insert(sof.end(), {4, 0x11, 0, 5, 0x11, 0});
     },
     false, 18228},
    {"sof_length_18", [](JpegParts& p) { p.find(0xC0)->payload.push_back(0); }, false, 18228},
    {"sampling_0", [](JpegParts& p) { p.find(0xC0)->payload[7] = 0x01; }, false, 18228},
    {"sampling_5", [](JpegParts& p) { p.find(0xC0)->payload[7] = 0x51; }, false, 18228},
    {"quant_table_4", [](JpegParts& p) { p.find(0xC0)->payload[8] = 4; }, false, 18228},
    {"second_sof", [](JpegParts& p) { p.insertBefore(0xDA, *p.find(0xC0)); }, false, 18228},
    {"dht_class_2", [](JpegParts& p) { p.find(0xC4)->payload[0] = 0x20; }, false, 18228},
    {"dht_number_4", [](JpegParts& p) { p.find(0xC4)->payload[0] = 0x04; }, false, 18228},
    {"dht_counts_over_256",
     [](JpegParts& p) {
       // Sixteen lengths with 17 codes each make 272, more than the 256 symbols a table can hold.
       auto& d = p.find(0xC4)->payload;
       for (int l = 1; l <= 16; ++l) d[static_cast<size_t>(l)] = 17;
     },
     false, 18228},
    {"dht_counts_past_segment", [](JpegParts& p) { p.find(0xC4)->payload[16] = 200; }, false, 18228},
    {"dht_cut_in_header", [](JpegParts& p) { p.find(0xC4)->payload.push_back(0x01); }, false, 18228},
    {"dqt_length_68", [](JpegParts& p) { p.find(0xDB)->payload.push_back(0); }, false, 18228},
    {"dqt_number_4", [](JpegParts& p) { p.find(0xDB)->payload[0] = 0x04; }, false, 18228},
    {"dri_length_5", [](JpegParts& p) { p.insertBefore(0xDA, {0xDD, {0, 4, 0}}); }, false, 18228},
    {"dri_40000", [](JpegParts& p) { p.insertBefore(0xDA, {0xDD, {0x9C, 0x40}}); }, true, 0},
    {"scan_dc_table_7", [](JpegParts& p) { sos(p)[2] = 0x70; }, false, 18228},
    {"scan_ac_table_4", [](JpegParts& p) { sos(p)[2] = 0x04; }, false, 18228},
    {"scan_unknown_component", [](JpegParts& p) { sos(p)[1] = 9; }, false, 18228},
    {"scan_component_twice", [](JpegParts& p) { sos(p)[3] = sos(p)[1]; }, false, 18228},
    {"scan_no_components", [](JpegParts& p) { sos(p) = {0, 0, 63, 0}; }, false, 18228},
    {"scan_five_components",
     [](JpegParts& p) {
       // Index 7 is just after the count and the three existing pairs. With two pairs added the
       // length fits five components, which leaves the count as the reason for refusal.
       auto& s = sos(p);
       s[0] = 5;
       s.insert(s.begin() + 7, {1, 0, 2, 0});
     },
     false, 18228},
    {"scan_length_mismatch", [](JpegParts& p) { sos(p).push_back(0); }, false, 18228},
    {"baseline_ss_1_is_forced",
     [](JpegParts& p) {
       // The last three bytes become Ss 1, Se 5 and Ah/Al 0x21. They would describe a progressive
       // scan, but in a sequential frame the parser puts its own values in their place and goes
       // on.
       auto& s = sos(p);
       s[s.size() - 3] = 1;
       s[s.size() - 2] = 5;
       s[s.size() - 1] = 0x21;
     },
     true, 0},
    {"no_dht", [](JpegParts& p) { p.remove(0xC4); }, false, 18305},
    {"no_dqt", [](JpegParts& p) { p.remove(0xDB); }, false, 18323},
    {"eoi_before_scan_is_skipped",
     [](JpegParts& p) { p.insertBefore(0xDA, {0xD9, {}}); }, true, 0},
    {"data_ends_before_scan",
     [](JpegParts& p) {
       // The last segment is the scan header. Once it and the data behind it are gone, the parser
       // runs out of bytes while still looking for a scan.
       p.segments.pop_back();
       p.tail.clear();
     },
     false, 18228},
    {"ids_rgb_without_markers",
     [](JpegParts& p) {
       // With the JFIF segment gone, the component ids are left to tell the colour space. They are
       // changed in both frame and scan header, as a scan that names an unknown id is refused
       // earlier with 18228.
       p.remove(0xE0);
       auto& sof = p.find(0xC0)->payload;
       sof[6] = 'R', sof[9] = 'G', sof[12] = 'B';
       auto& s = sos(p);
       s[1] = 'R', s[3] = 'G', s[5] = 'B';
     },
     true, 0},
    {"ids_567_without_markers",
     [](JpegParts& p) {
       // Ids 5, 6 and 7 match no known set, so without a JFIF or Adobe segment the colour space
       // can't be settled.
       p.remove(0xE0);
       auto& sof = p.find(0xC0)->payload;
       sof[6] = 5, sof[9] = 6, sof[12] = 7;
       auto& s = sos(p);
       s[1] = 5, s[3] = 6, s[5] = 7;
     },
     false, 18275},
    {"adobe_transform_0",
     [](JpegParts& p) {
       // The Adobe segment takes twelve bytes, and the last one is the transform. JFIF is removed
       // first so that this byte decides; 0 means that the components are not converted.
       p.remove(0xE0);
       p.insertBefore(0xDB, {0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0}});
     },
     true, 0},
    {"adobe_transform_2",
     [](JpegParts& p) {
       // Transform 2 stands for YCCK, which needs four components, and this frame has three.
       p.remove(0xE0);
       p.insertBefore(0xDB, {0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 2}});
     },
     false, 18260},
    {"adobe_too_short_is_skipped",
     [](JpegParts& p) { p.insertBefore(0xDB, {0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0}}); }, true, 0},
    {"progressive_se_200", [](JpegParts& p) { sos(p)[sos(p).size() - 2] = 200; }, false, 18228, 1, true},
    {"progressive_dc_with_se_5", [](JpegParts& p) { sos(p)[sos(p).size() - 2] = 5; }, false, 18228, 1, true},
    {"progressive_ss_past_se",
     [](JpegParts& p) {
       // Se is smaller than Ss, so the band is empty. The file has a single component, which rules
       // out the limit on components in an AC scan as the cause.
       auto& s = sos(p);
       s[s.size() - 3] = 9, s[s.size() - 2] = 8;
     },
     false, 18228, 1, true},
    {"progressive_ac_of_three_components",
     [](JpegParts& p) {
       // The band 1 to 5 is valid in itself, but in a progressive frame a scan of AC coefficients
       // may hold one component only.
       auto& s = sos(p);
       s[s.size() - 3] = 1, s[s.size() - 2] = 5;
     },
     false, 18228, 3, true},
    {"progressive_al_14", [](JpegParts& p) { sos(p)[sos(p).size() - 1] = 0x0E; }, false, 18228, 1, true},
    {"progressive_ah_14", [](JpegParts& p) { sos(p)[sos(p).size() - 1] = 0xE0; }, false, 18228, 1, true},
};

class HeaderCases : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCases, ParseOrFailWithTheirNumber) {
  const HeaderCase& c = GetParam();
  JpegParts parts = splitJpeg(smallJpeg(c.components, c.progressive));
  c.change(parts);
  // The capture starts after the base file is made and before the decoder exists, so it sees the
  // lines that the decoder logs.
  LogCapture log;
  ZirkjDecoder decoder(joinJpeg(parts));
  EXPECT_EQ(decoder.parse(), c.parses);
  EXPECT_EQ(headerFailure(log), c.failure);
}

// The row's name becomes the test's name, so names must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Segments, HeaderCases, ::testing::ValuesIn(kHeaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JpegHeader, WhatTheAcceptedMutationsRecord) {
  {
    JpegParts parts = splitJpeg(smallJpeg());
    auto& s = sos(parts);
    s[s.size() - 3] = 1;
    s[s.size() - 2] = 5;
    ZirkjDecoder decoder(joinJpeg(parts));
    ASSERT_TRUE(decoder.parse());
    // The scan header said 1 and 5; the state holds the full range that a sequential scan always
    // covers.
    EXPECT_EQ(decoder.info()->scanSs, 0u);
    EXPECT_EQ(decoder.info()->scanSe, 63u);
  }
  {
    JpegParts parts = splitJpeg(smallJpeg());
    parts.insertBefore(0xDA, {0xDD, {0x9C, 0x40}});
    ZirkjDecoder decoder(joinJpeg(parts));
    ASSERT_TRUE(decoder.parse());
    // 40000 is above 32767, so it would turn negative if the interval were read as a signed 16-bit
    // value.
    EXPECT_EQ(decoder.info()->restartInterval, 40000u);
  }
  {
    // Counts adding up to 256: every symbol is read.
    JpegParts parts = splitJpeg(smallJpeg());
    // There are 255 codes of 8 bits and one of 16 bits, 256 in all, which is the largest total
    // accepted. The symbols run downwards from 255, so the last one is 0.
    std::vector<uint8_t> counts(16, 0), symbols(256);
    counts[7] = 255;
    counts[15] = 1;
    for (int i = 0; i < 256; ++i) symbols[static_cast<size_t>(i)] = static_cast<uint8_t>(255 - i);
    // Class 1 with number 3 is the last AC slot, which the file's own tables leave free.
    parts.insertBefore(0xDA, {0xC4, dhtPayload(1, 3, counts, symbols)});
    ZirkjDecoder decoder(joinJpeg(parts));
    ASSERT_TRUE(decoder.parse());
    ASSERT_NE(decoder.info()->acHuffTbls[3], nullptr);
    EXPECT_EQ(decoder.info()->acHuffTbls[3]->huffval[255], 0);
    // The counts are indexed by code length less one, so entry 7 belongs to the 8-bit codes.
    EXPECT_EQ(decoder.info()->acHuffTbls[3]->bits[7], 255);
  }
}

TEST(JpegHeader, ColourSpaces) {
  struct Case {
    int components;
    bool rgb, ycck;
    uint8_t want;
  };
  for (const Case& c : {Case{1, false, false, ZIRKJ_CS_GRAY}, Case{3, false, false, ZIRKJ_CS_YCBCR},
                        Case{3, true, false, ZIRKJ_CS_RGB}, Case{4, false, false, ZIRKJ_CS_CMYK},
                        Case{4, false, true, ZIRKJ_CS_YCCK}}) {
    // The same pattern is written in each colour form, so what differs between rows of equal
    // component count is how the file marks its colours.
    JpegMakeOptions o;
    o.components = c.components;
    o.rgb = c.rgb;
    o.ycck = c.ycck;
    ZirkjDecoder decoder(makeJpeg(makePattern(16, 16, c.components), 16, 16, o));
    ASSERT_TRUE(decoder.parse());
    EXPECT_EQ(decoder.info()->colorSpace, c.want) << c.components;
  }
  // Four components without an Adobe segment parse with the colour space unknown.
  JpegMakeOptions o;
  o.components = 4;
  JpegParts parts = splitJpeg(makeJpeg(makePattern(16, 16, 4), 16, 16, o));
  parts.remove(0xEE);
  ZirkjDecoder decoder(joinJpeg(parts));
  ASSERT_TRUE(decoder.parse());
  // Unlike two components, four are accepted without a known colour space, so a caller must be
  // ready for this value after a successful parse.
  EXPECT_EQ(decoder.info()->colorSpace, ZIRKJ_CS_UNKNOWN);
  // Two components are refused.
  JpegParts two = splitJpeg(smallJpeg(3));
  auto& sof = two.find(0xC0)->payload;
  // Frame and scan header are both rewritten for two components, 6 + 2 * 3 = 12 and 1 + 2 * 2 + 3
  // = 8 bytes. Each segment is valid alone, and the refusal comes from the component count with
  // 18298.
  sof[5] = 2;
  sof.resize(12);
  sos(two) = {2, 1, 0x00, 2, 0x11, 0, 63, 0};
  LogCapture log;
  ZirkjDecoder refused(joinJpeg(two));
  EXPECT_FALSE(refused.parse());
  EXPECT_EQ(headerFailure(log), 18298);
}

TEST(JpegHeader, BytesBeforeTheImageStartAreSkipped) {
  std::vector<uint8_t> jpeg = smallJpeg();
  // The padding holds single and doubled 0xFF bytes that no 0xD8 follows, so the search has to
  // carry on after a false start.
  std::vector<uint8_t> padded{0x00, 0xFF, 0x12, 0xFF, 0xFF, 0x34};
  padded.insert(padded.end(), jpeg.begin(), jpeg.end());
  ZirkjDecoder decoder(padded);
  ASSERT_TRUE(decoder.parse());
  EXPECT_EQ(decoder.info()->imageWidth, 37);
}

// Every prefix of a file, and the file itself, on a buffer that faults at its end.
TEST(JpegHeader, EveryPrefixFailsOrDecodesInBounds) {
  for (bool progressive : {false, true}) {
    const std::vector<uint8_t> jpeg = makeJpeg(makePattern(24, 16, 3), 24, 16, [&] {
      JpegMakeOptions o;
      o.progressive = progressive;
      o.restartMcus = 2;
      return o;
    }());
    for (size_t n = 1; n <= jpeg.size(); ++n) {
      // The buffer is exactly n bytes long, so a read of even one byte beyond the prefix faults.
      GuardedBuffer bytes(jpeg.data(), n);
      ZirkjDecoder decoder(bytes.data(), n);
      // Progressive files stop after the header here. For the others, decoding is tried only once
      // both the header and the scan setup have succeeded.
      if (!decoder.parse() || progressive || !decoder.setupScan()) continue;
      JpegCoefficients out;
      // The result is left unchecked, because a cut scan may well fail to decode; staying inside
      // the buffer is the point.
      decoder.decodeAll(&out);
    }
  }
}

// A progressive frame over callbacks is read whole into library memory, and parsing goes on in it.
TEST(JpegHeader, ProgressiveFrameOverCallbacksMovesIntoLibraryMemory) {
  JpegMakeOptions o;
  o.progressive = true;
  // High quality on a larger picture makes a file that has to be fetched through several callback
  // reads.
  o.quality = 98;
  const std::vector<uint8_t> jpeg = makeJpeg(makePattern(300, 200, 3), 300, 200, o);
  // An APP segment large enough that the frame header lies past the first window.
  JpegParts parts = splitJpeg(jpeg);
  parts.insertBefore(0xDB, {0xE1, std::vector<uint8_t>(20000, 0x5A)});
  const std::vector<uint8_t> big = joinJpeg(parts);
  // Both kinds of callback stream must give the same block, also when a read returns fewer bytes
  // than it was asked for.
  for (StreamKind kind : {StreamKind::Callbacks, StreamKind::ShortCallbacks}) {
    ZirkjDecoder decoder(big, kind);
    ASSERT_TRUE(decoder.parse());
    ZirkjJpegInfo* s = decoder.info();
    EXPECT_EQ(s->markerFlags->sofKind, ZIRKJ_SOF_PROGRESSIVE);
    ASSERT_EQ(s->stream->kind, ZIRK_IO_OWNED_MEMORY);
    EXPECT_EQ(s->stream->readFn, nullptr);
    // The comparison starts at byte 0, so the block must also hold what was consumed before the
    // frame header was found.
    EXPECT_EQ(0, std::memcmp(s->stream->source, big.data(), big.size()));
    EXPECT_EQ(decoder.context()->activeDecoder, nullptr);
    // The cursor reads on in the block, at the same stream offset.
    ZirkStreamCursor* c = decoder.cursor();
    const uint8_t* base = static_cast<const uint8_t*>(s->stream->source);
    // window + index is the next unread byte, and adding available gives the end of what is
    // loaded. In the block that end must be base + loaded, or later reads would skip or repeat
    // bytes.
    EXPECT_EQ(c->window + c->index + c->available, base + c->loaded);
    EXPECT_EQ(s->stream->position, c->loaded);
    EXPECT_EQ(s->scanCompCount, 3);
  }
}

TEST(JpegState, AlignedBlocksKeepTheirWholeAddress) {
  // The sizes lie on both sides of the 16-byte alignment, and a request for 0 bytes must still
  // give a block that can be freed.
  for (size_t size : {0, 1, 15, 16, 17, 1000, 100000}) {
    void* block = ZIRK_FakeMalloc(nullptr, size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    // Filling the whole block shows that all of the requested size is usable after the start has
    // been aligned.
    std::memset(block, 0xA5, size);
    ZIRK_FakeFree(block);
  }
  ZIRK_FakeFree(nullptr);
  // Adding 16 bytes for alignment to this size would wrap round to 7, and a tiny block would pass
  // for a huge one. The allocator must return null instead.
  EXPECT_EQ(ZIRK_FakeMalloc(nullptr, SIZE_MAX - 8), nullptr);
}

TEST(JpegState, VersionAndDestroy) {
  EXPECT_STREQ(ZIRKJ_GetVersion(), "3.7.18.11255");
  EXPECT_EQ(ZIRKJ_DestroyJpegInfo(nullptr), 0);
  ZirkjDecoder decoder(smallJpeg());
  // The decoder has not parsed yet, so its context holds no state; that still counts as success,
  // while a null context gives 0.
  EXPECT_EQ(ZIRKJ_DestroyJpegInfo(decoder.context()), 1);  // nothing kept
  ZirkjDecoder kept(smallJpeg());
  ASSERT_TRUE(kept.parse());
  ZirkDecInfo* context = kept.context();
  // The cursor is static so that its address stays valid after the lambda returns, and it is
  // cleared to leave its stream null.
  ZirkjJpegInfo* other = ZIRKJ_PreInitialize(context, [&] {
    static ZirkStreamCursor cursor;
    cursor = {};
    return &cursor;
  }());
  EXPECT_EQ(other, nullptr);  // a cursor over no stream
}

// A region child borrows its parent's tables and index: releasing it leaves them intact.
TEST(JpegState, ReleasingABorrowingStateLeavesTheParentsTables) {
  ZirkjDecoder parent(makeJpeg(makePattern(64, 48, 3), 64, 48));
  ASSERT_TRUE(parent.parse());
  ASSERT_TRUE(parent.setupScan());
  ZirkjJpegInfo* kept = parent.info();
  // Both release functions must respect the borrowing role, so the parent's tables are put at risk
  // twice before they are used again.
  for (auto release : {ZIRKJ_DeleteDecoderInfo, ZIRKJ_RegionDeleteDecoderInfo}) {
    // The test allocates the child's own memory and frees it after the release, so the release
    // functions must free what the child owns and leave the structure itself.
    auto* child = static_cast<ZirkjJpegInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjJpegInfo)));
    std::memset(child, 0, sizeof *child);
    // This role tells the release functions that the table pointers copied below belong to another
    // state. Without it the parent's tables would be freed with the child.
    child->regionRole = ZIRKJ_ROLE_BORROWS;
    std::memcpy(child->quantTbls, kept->quantTbls, sizeof kept->quantTbls);
    std::memcpy(child->dcHuffTbls, kept->dcHuffTbls, sizeof kept->dcHuffTbls);
    std::memcpy(child->acHuffTbls, kept->acHuffTbls, sizeof kept->acHuffTbls);
    std::memcpy(child->rawHuffTblList, kept->rawHuffTblList, sizeof kept->rawHuffTblList);
    child->compInfo = kept->compInfo;
    child->numComponents = kept->numComponents;
    // Marker flags and entropy state are the child's own blocks, from the aligned allocator, and
    // go with it. Their contents are copied from the parent, including pointers that must not be
    // freed.
    child->markerFlags = static_cast<ZirkjMarkerFlags*>(ZIRK_FakeMalloc(child, sizeof(ZirkjMarkerFlags)));
    *child->markerFlags = *kept->markerFlags;
    child->entropy = static_cast<ZirkjEntropyState*>(ZIRK_FakeMalloc(child, sizeof(ZirkjEntropyState)));
    *child->entropy = *kept->entropy;  // the twelve table slots of the parent
    release(child);
    DORVAZIRK_OsFree(child);
  }
  JpegCoefficients got, want;
  // The parent decodes after both releases and is compared with coefficients read independently,
  // so a table freed or altered by a child would show here.
  ASSERT_TRUE(parent.decodeAll(&got));
  ASSERT_TRUE(readJpegCoefficients(makeJpeg(makePattern(64, 48, 3), 64, 48), &want));
  EXPECT_EQ(got.components[0].coef, want.components[0].coef);
}

// Every scan resume record a state counts is released with it (a leak shows under the sanitizers).
TEST(JpegState, ReleasesEveryScanRecordAndBuffer) {
  ZirkjDecoder decoder(smallJpeg());
  ASSERT_TRUE(decoder.parse());
  ZirkjJpegInfo* s = decoder.info();
  for (uint32_t i = 0; i < ZIRKJ_MAX_SCANS; ++i)
    s->scanInfos[i] = static_cast<ZirkjScanInfo*>(DORVAZIRK_OsMalloc(sizeof(ZirkjScanInfo)));
  // The count must match the records filled in above, since it tells the release how many there
  // are. Here it is the maximum, which tests the end of the array.
  s->scansStarted = ZIRKJ_MAX_SCANS;
  // These three come from the plain allocator, the next two from the aligned one. The release has
  // to free each field with the matching function, so a field can't change allocator on one side
  // alone.
  s->accumRow0 = static_cast<uint32_t*>(DORVAZIRK_OsMalloc(64));
  s->spareBufferA = DORVAZIRK_OsMalloc(8);
  s->spareBufferB = DORVAZIRK_OsMalloc(8);
  s->progCoefBuf = static_cast<int16_t*>(ZIRK_FakeMalloc(s, 1024));
  s->colorConverter = static_cast<ZirkjColorConverter*>(ZIRK_FakeMalloc(s, sizeof(ZirkjColorConverter)));
  uint8_t* chroma = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(ZIRKJ_RANGE_LIMIT_SIZE));
  uint8_t* luma = static_cast<uint8_t*>(ZIRK_FakeMalloc(s, ZIRKJ_RANGE_LIMIT_SIZE));
  // The stored pointer lies inside the block, so that the table can also be indexed with negative
  // values. The release must subtract the same offset to get back to the address that was
  // allocated.
  s->rangeLimitChroma = chroma + ZIRKJ_RANGE_LIMIT_OFFSET;
  s->rangeLimitLuma = luma + ZIRKJ_RANGE_LIMIT_OFFSET;
  // This flag marks the chroma table as a separate block of the state's own, to be released apart
  // from luma.
  s->ownsChromaRange = 1;
  // The option bit that once decided the chroma table's release no longer matters.
  decoder.context()->options = 0;
  // Nothing is released by hand after this; the decoder does it as it goes out of scope, with
  // everything above still attached.
  s->compInfo[0].multiplier = static_cast<int32_t*>(ZIRK_FakeMalloc(s, 256));
}

}  // namespace
}  // namespace dztest

namespace dztest {
namespace {

// Through the decoder context: a kept state goes with DORVAZIRK_DestroyJpegInfo, and a
// progressive frame's library memory with the context.
TEST(JpegState, KeptOnARealContext) {
  for (bool progressive : {false, true}) {
    JpegMakeOptions o;
    o.progressive = progressive;
    std::vector<uint8_t> jpeg = makeJpeg(makePattern(40, 30, 3), 40, 30, o);
    struct Source {
      std::vector<uint8_t>* bytes;
      size_t at;
    } source{&jpeg, 0};
    ZirkDecInfo* context = DORVAZIRK_CreateDecInfoWithStream(
        &source, static_cast<uint32_t>(jpeg.size()),
        [](void* user, void* buffer, uint32_t count) -> uint32_t {
          auto* s = static_cast<Source*>(user);
          // Near the end the count is cut to the bytes that are left, so the last read is short
          // and the next returns 0.
          const uint32_t n = static_cast<uint32_t>(std::min<size_t>(count, s->bytes->size() - s->at));
          std::memcpy(buffer, s->bytes->data() + s->at, n);
          s->at += n;
          return n;
        },
        [](void* user, int32_t, int32_t count) -> int32_t {
          auto* s = static_cast<Source*>(user);
          // The skip stops at the end of the data, which keeps the subtraction in the read
          // callback from wrapping.
          s->at = std::min(s->bytes->size(), s->at + static_cast<size_t>(count));
          return static_cast<int32_t>(s->at);
        },
        [](void* user, int32_t, int32_t) -> int32_t { return static_cast<Source*>(user)->at = 0; }, ZIRK_FMT_RGBA, 0);
    ASSERT_NE(context, nullptr);
    ZirkStreamCursor cursor{};
    cursor.stream = context->stream;
    cursor.size = context->stream->size;
    // Two pointers to the same buffer: window may later be moved into library memory, while
    // ownedWindow keeps the address that has to be released.
    cursor.window = cursor.ownedWindow = ZIRKJ_AllocateStreamBuffer(context->stream);
    context->jpegInfo = ZIRKJ_PreInitialize(context, &cursor);
    ASSERT_NE(context->jpegInfo, nullptr);
    // The progressive frame has been read whole into library memory, while the sequential one
    // still reads through its callbacks.
    EXPECT_EQ(context->stream->kind, progressive ? ZIRK_IO_OWNED_MEMORY : ZIRK_IO_CALLBACKS);
    EXPECT_EQ(DORVAZIRK_DestroyJpegInfo(context), 1);
    // The pointer must be cleared, or destroying the context below would find a state that is
    // already gone.
    EXPECT_EQ(context->jpegInfo, nullptr);
    // The buffer is released through the context's stream, so this comes before the context is
    // destroyed. It uses ownedWindow, as window no longer points to this buffer after a
    // progressive frame.
    ZIRKJ_ReleaseStreamBuffer(context->stream, cursor.ownedWindow);
    DORVAZIRK_DestroyDecInfo(context);
  }
}

}  // namespace
}  // namespace dztest
