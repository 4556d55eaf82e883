// Progressive scans that no encoder writes: runs past the band, refinements with nowhere to put a
// new coefficient, EOB runs cut by restart markers, data cut short and bit flips. The decoders
// stay inside the block and the band, take back what a failed refinement placed, fail at the
// input's true end, and never read or write outside their buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/jpeg_craft.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/zirkj_prog_harness.h"
#include "jpeg/entropy/zigzag.h"

namespace {

using Bytes = std::vector<uint8_t>;
using dztest::BitWriter;
using dztest::CraftedScan;
using dztest::JpegCoefficients;
using dztest::ProgDecoders;
using dztest::ProgressiveRun;
using dztest::StreamKind;

// DC sizes 0..11 as 4-bit codes; the AC symbols below as 8-bit codes, code = position in the list.
const Bytes kAcSymbols = {0x00, 0x01, 0x02, 0x10, 0x20, 0xA1, 0xE0, 0xF0, 0xF1};
Bytes dcTable() { return dztest::dhtPayload(0, 0, {0, 0, 0, 12}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}); }
Bytes acTable() { return dztest::dhtPayload(1, 0, {0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(kAcSymbols.size())}, kAcSymbols); }

void putAc(BitWriter& w, uint8_t symbol) {
  const auto at = std::find(kAcSymbols.begin(), kAcSymbols.end(), symbol);
  ASSERT_NE(at, kAcSymbols.end());
  w.put(static_cast<uint32_t>(at - kAcSymbols.begin()), 8);
}

// A DC first scan giving every one of `blocks` blocks the DC difference 1 (so the DC is 1, 2, ...).
CraftedScan dcScan(int blocks) {
  BitWriter w;
  for (int b = 0; b < blocks; ++b) {
    w.put(1, 4);
    w.put(1, 1);
  }
  return {0, 0, 0, 0, w.finish()};
}

// Every scan of the file with the plain decoders; the coefficients and, per scan, whether every
// MCU decoded.
struct Outcome {
  bool started = false;
  std::vector<bool> scans;
  JpegCoefficients coefs;
};

Outcome decodeEveryScan(ProgressiveRun& run, ProgDecoders which = ProgDecoders::Plain) {
  Outcome o;
  o.started = run.start();
  if (!o.started) return o;
  o.coefs = run.emptyResult();
  for (;;) {
    o.scans.push_back(run.decodeScan(which, &o.coefs));
    if (!run.nextScan()) break;
  }
  return o;
}

Outcome decodeBytes(const Bytes& jpeg, StreamKind kind = StreamKind::Memory) {
  ProgressiveRun run(jpeg, kind);
  return decodeEveryScan(run);
}

const int16_t* firstBlock(const Outcome& o) { return o.coefs.components[0].block(0, 0); }

// A first-scan code whose run points past the band's end places nothing: not at zig-zag 11 for a
// band that ends at 5, not at coefficient 63 (where the order table's guard entries would put it)
// for one that ends at 63.
TEST(ProgressiveDamage, ARunPastTheBandPlacesNothing) {
  BitWriter low, high;
  putAc(low, 0xA1);  // run 10, one value bit, from zig-zag 1: position 11
  low.put(1, 1);
  for (int i = 0; i < 3; ++i) putAc(high, 0xF0);  // 6 -> 22 -> 38 -> 54
  putAc(high, 0xA1);                              // 54 + 10 = 64
  high.put(1, 1);
  const Bytes jpeg = dztest::progressiveGrayJpeg(8, 8, dcTable(), acTable(),
                                                 {dcScan(1), {1, 5, 0, 0, low.finish()}, {6, 63, 0, 0, high.finish()}});
  const Outcome o = decodeBytes(jpeg);
  ASSERT_TRUE(o.started);
  EXPECT_EQ(o.scans, (std::vector<bool>{true, true, true}));
  const int16_t* block = firstBlock(o);
  EXPECT_EQ(block[0], 1);
  for (int k = 1; k < 64; ++k) EXPECT_EQ(block[k], 0) << "coefficient " << k;
}

// A refinement whose new coefficient finds no zero coefficient left in the band places nothing
// past it (zig-zag 3 here, outside the band 1..2), after the correction bits of the band.
TEST(ProgressiveDamage, ARefinementWithNowhereToPlaceItsValuePlacesNothing) {
  BitWriter first, refine;
  for (int i = 0; i < 2; ++i) {
    putAc(first, 0x01);  // zig-zag 1 and 2 get 1 << Al = 2
    first.put(1, 1);
  }
  putAc(refine, 0x01);  // a new +1 ...
  refine.put(1, 1);
  refine.put(1, 1);  // ... the correction bit of zig-zag 1: it becomes 3
  refine.put(0, 1);  // zig-zag 2 stays 2, and the band is over
  const Bytes jpeg = dztest::progressiveGrayJpeg(8, 8, dcTable(), acTable(),
                                                 {dcScan(1), {1, 2, 0, 1, first.finish()}, {1, 2, 1, 0, refine.finish()}});
  const Outcome o = decodeBytes(jpeg);
  ASSERT_TRUE(o.started);
  EXPECT_EQ(o.scans, (std::vector<bool>{true, true, true}));
  const int16_t* block = firstBlock(o);
  EXPECT_EQ(block[zirkj::kNaturalOrder[1]], 3);
  EXPECT_EQ(block[zirkj::kNaturalOrder[2]], 2);
  for (int k = 3; k < 64; ++k) EXPECT_EQ(block[zirkj::kNaturalOrder[k]], 0) << "zig-zag " << k;
}

// A refinement that fails (the data ends) after placing new coefficients sets every one of them
// back to 0; with 62 placed, the list of new coefficients is all but full.
TEST(ProgressiveDamage, AFailedRefinementTakesBackWhatItPlaced) {
  for (int placed : {2, 62}) {
    SCOPED_TRACE(std::to_string(placed) + " placed");
    BitWriter refine;
    for (int i = 0; i < placed; ++i) {
      putAc(refine, 0x01);
      refine.put(i & 1, 1);
    }
    Bytes jpeg = dztest::progressiveGrayJpeg(8, 8, dcTable(), acTable(), {dcScan(1), {1, 63, 1, 0, refine.finish()}});
    jpeg.resize(jpeg.size() - 2);  // no EOI: the band's next code runs into the end of the input
    const Outcome o = decodeBytes(jpeg);
    ASSERT_TRUE(o.started);
    EXPECT_EQ(o.scans, (std::vector<bool>{true, false}));
    const int16_t* block = firstBlock(o);
    EXPECT_EQ(block[0], 1);
    for (int k = 1; k < 64; ++k) EXPECT_EQ(block[k], 0) << "coefficient " << k;
  }
}

// An EOB run never runs on past a restart marker: the block after it decodes its own codes, as
// libjpeg decodes them.
TEST(ProgressiveDamage, ARestartEndsTheEobRun) {
  BitWriter ac;
  putAc(ac, 0x20);  // EOB2 with bits 11: a run of 7 blocks
  ac.put(3, 2);
  ac.putByte(0xFF);
  ac.putByte(0xD0);
  putAc(ac, 0x01);
  ac.put(1, 1);
  putAc(ac, 0x00);
  BitWriter dc;
  dc.put(1, 4);
  dc.put(1, 1);
  dc.putByte(0xFF);
  dc.putByte(0xD0);
  dc.put(1, 4);
  dc.put(1, 1);
  const Bytes jpeg = dztest::progressiveGrayJpeg(16, 8, dcTable(), acTable(),
                                                 {{0, 0, 0, 0, dc.finish()}, {1, 63, 0, 0, ac.finish()}}, 1);
  JpegCoefficients want;
  ASSERT_TRUE(dztest::readJpegCoefficients(jpeg, &want));
  const Outcome o = decodeBytes(jpeg);
  EXPECT_EQ(o.scans, (std::vector<bool>{true, true}));
  EXPECT_TRUE(dztest::coefficientsEqual(want, o.coefs));
  EXPECT_EQ(o.coefs.components[0].block(0, 1)[1], 1);
}

dztest::JpegMakeOptions fineOptions(int restartMcus) {
  dztest::JpegMakeOptions o;
  o.quality = 85;
  o.restartMcus = restartMcus;
  o.scans = {{{0, 1, 2}, 0, 0, 0, 1}, {{0}, 1, 5, 0, 2}, {{2}, 1, 63, 0, 1}, {{1}, 1, 63, 0, 1},
             {{0}, 6, 63, 0, 2},       {{0}, 1, 63, 2, 1}, {{0, 1, 2}, 0, 0, 1, 0}, {{2}, 1, 63, 1, 0},
             {{1}, 1, 63, 1, 0},       {{0}, 1, 63, 1, 0}};
  return o;
}

Bytes fineFile(int width, int height, int restartMcus) {
  return dztest::makeJpeg(dztest::makePattern(width, height, 3, 21), width, height, fineOptions(restartMcus));
}

// Data cut inside the first scan and inside the last refinement scan: the scans before the cut
// decode as in the whole file, the cut scan fails where its data runs out, in every stream kind.
TEST(ProgressiveDamage, DataCutShortFailsTheScanItEndsIn) {
  const Bytes jpeg = fineFile(227, 149, 0);
  const std::vector<dztest::ScanPlace> places = dztest::scanPlaces(jpeg);
  ASSERT_EQ(places.size(), 10u);
  ProgressiveRun whole(jpeg);
  ASSERT_TRUE(whole.start());
  JpegCoefficients all = whole.emptyResult();
  std::vector<JpegCoefficients> after;
  ASSERT_TRUE(whole.decodeAll(ProgDecoders::Plain, &all, &after));
  for (size_t cutScan : {size_t{0}, size_t{9}}) {
    const Bytes cut(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>((places[cutScan].data + places[cutScan].end) / 2));
    for (StreamKind kind : {StreamKind::Memory, StreamKind::File, StreamKind::TinyCallbacks}) {
      SCOPED_TRACE("cut in scan " + std::to_string(cutScan) + ", stream kind " + std::to_string(static_cast<int>(kind)));
      ProgressiveRun run(cut, kind);
      ASSERT_TRUE(run.start());
      JpegCoefficients got = run.emptyResult();
      for (size_t s = 0; s < cutScan; ++s) {
        ASSERT_TRUE(run.decodeScan(ProgDecoders::Plain, &got));
        EXPECT_TRUE(dztest::coefficientsEqual(after[s], got));
        ASSERT_TRUE(run.nextScan());
      }
      EXPECT_FALSE(run.decodeScan(ProgDecoders::Plain, &got));
      EXPECT_FALSE(run.nextScan());
    }
  }
}

// Every prefix of a small file decodes or fails alike over memory, a file and callbacks that
// deliver a few bytes per read, and inside its buffers.
TEST(ProgressiveDamage, EveryPrefixGivesOneResultThroughEveryStreamKind) {
  const Bytes jpeg = fineFile(19, 11, 2);
  const size_t first = dztest::scanPlaces(jpeg).at(0).data;
  for (size_t n = first - 4; n <= jpeg.size(); ++n) {
    SCOPED_TRACE("prefix of " + std::to_string(n) + " bytes");
    const Bytes prefix(jpeg.begin(), jpeg.begin() + static_cast<ptrdiff_t>(n));
    dztest::GuardedBuffer guarded(prefix.data(), prefix.size());
    ProgressiveRun inGuard(guarded.data(), guarded.size());
    const Outcome memory = decodeEveryScan(inGuard);
    for (StreamKind kind : {StreamKind::File, StreamKind::Callbacks, StreamKind::TinyCallbacks}) {
      const Outcome other = decodeBytes(prefix, kind);
      ASSERT_EQ(other.started, memory.started);
      EXPECT_EQ(other.scans, memory.scans);
      if (memory.started) {
        EXPECT_TRUE(dztest::coefficientsEqual(memory.coefs, other.coefs));
      }
    }
  }
}

// Bit flips anywhere in the entropy data: every scan decodes or fails, over guarded memory, with
// the plain, indexing and combined decoders.
TEST(ProgressiveDamage, BitFlipsDecodeOrFailInsideTheirBuffers) {
  uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  for (int restartMcus : {0, 3}) {
    const Bytes jpeg = fineFile(67, 45, restartMcus);
    const std::vector<dztest::ScanPlace> places = dztest::scanPlaces(jpeg);
    for (int trial = 0; trial < 150; ++trial) {
      Bytes damaged = jpeg;
      for (int f = 0; f < 1 + trial % 4; ++f) {
        const dztest::ScanPlace& p = places[next() % places.size()];
        if (p.end <= p.data) continue;
        damaged[p.data + next() % (p.end - p.data)] ^= static_cast<uint8_t>(1u << (next() % 8));
      }
      dztest::GuardedBuffer guarded(damaged.data(), damaged.size());
      ProgressiveRun run(guarded.data(), guarded.size());
      const ProgDecoders which = trial % 3 == 0 ? ProgDecoders::Plain : trial % 3 == 1 ? ProgDecoders::Scan : ProgDecoders::Combined;
      run.setMarking(which == ProgDecoders::Scan);
      const Outcome o = decodeEveryScan(run, which);
      EXPECT_TRUE(o.started);
    }
  }
}

}  // namespace
