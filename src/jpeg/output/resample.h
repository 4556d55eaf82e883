// The resampling engine behind every scaled, enlarging and fast converter: a decoded window of
// srcW x srcH samples mapped onto dstW x dstH output pixels. Output row y takes window rows
// (y * srcH + t) / dstH for its taps t, column j columns (j * srcW + t) / dstW: the accurate rule
// sums two rows by two columns at a quarter and three quarters of the pixel's span, the centre
// rule takes the middle sample four times, so one writer (a division by four) serves both, and
// one body serves reduction and enlargement alike.
#pragma once

#include <stdint.h>
#include <string.h>

#include "dorvazirkj_jpeg.h"
#include "jpeg/output/sample_rows.h"

namespace zirkj {

// Pixel sources over a row of packed sums of four samples.
struct YccMeans {
  const uint32_t* acc;
  const uint8_t* T;
  Ycc ycc(int32_t j) const {
    const uint32_t w = acc[j];
    return {static_cast<uint8_t>(w >> 22), static_cast<uint8_t>((w >> 12) & 0xFF),
            static_cast<uint8_t>((w >> 2) & 0xFF)};
  }
  Rgb rgb(int32_t j) const {
    const Ycc c = ycc(j);
    return yccToRgb(T, c.y, chromaTerms(c.cb, c.cr));
  }
};
struct RgbMeans {
  const uint32_t* acc;
  Rgb rgb(int32_t j) const {
    const uint32_t w = acc[j];
    return {static_cast<uint8_t>(w >> 22), static_cast<uint8_t>((w >> 12) & 0xFF),
            static_cast<uint8_t>((w >> 2) & 0xFF)};
  }
  Ycc ycc(int32_t j) const { return rgbToYcc(rgb(j)); }
};
struct GrayMeans {
  const uint32_t* acc;
  Rgb rgb(int32_t j) const {
    const uint8_t g = static_cast<uint8_t>(acc[j] >> 22);
    return {g, g, g};
  }
  Ycc ycc(int32_t j) const { return {static_cast<uint8_t>(acc[j] >> 22), 128, 128}; }
};

// The window and the output it is mapped onto; col0 and row0 place the window in the decoded rows.
struct Geometry {
  uint64_t srcW = 0, srcH = 0, dstW = 0, dstH = 0;
  uint32_t col0 = 0;
  int64_t row0 = 0;
  bool usable() const { return srcW && srcH && dstW && dstH; }
};

// Tap offsets inside a span of n: a quarter and three quarters, or the middle twice.
template <bool Centre>
constexpr uint64_t firstTap(uint64_t n) { return Centre ? n / 2 : n / 4; }
template <bool Centre>
constexpr uint64_t secondTap(uint64_t n) { return Centre ? n / 2 : 3 * n / 4; }

// Walks x = (tap + j * n) / out for j = 0, 1, 2, ... without dividing per step.
struct ColumnWalk {
  uint64_t x, rem, q, r, out;
  ColumnWalk(uint64_t tap, uint64_t n, uint64_t out_)
      : x(tap / out_), rem(tap % out_), q(n / out_), r(n % out_), out(out_) {}
  void next() {
    x += q;
    rem += r;
    if (rem >= out) {
      rem -= out;
      ++x;
    }
  }
};

// Adds one decoded row to an accumulator row: weight 1, or 2 when both row taps of an output row
// fall on it.
template <bool Centre, class Rows>
void accumulateRow(uint32_t* acc, const Rows& rows, const Geometry& g, uint32_t shift) {
  ColumnWalk a(firstTap<Centre>(g.srcW), g.srcW, g.dstW);
  ColumnWalk b(secondTap<Centre>(g.srcW), g.srcW, g.dstW);
  for (uint64_t j = 0; j < g.dstW; ++j, a.next(), b.next()) {
    const uint32_t v = Centre ? rows.word(static_cast<uint32_t>(a.x)) << 1
                              : rows.word(static_cast<uint32_t>(a.x)) + rows.word(static_cast<uint32_t>(b.x));
    acc[j] += v << shift;
  }
}

// Feeds the state's current input row to the output rows that take samples from it, and hands
// every completed accumulator row to write(acc). Output row y lives in accumulator row y & 1;
// accumSel0 counts the output rows whose first sample is in, accumSel1 the rows completed. Rows
// must arrive in order; positions are taken in 64 bits.
template <bool Centre, class Rows, class Write>
void resampleRow(ZirkjJpegInfo* info, const Geometry& g, const Rows& rows, Write&& write) {
  const int64_t w = static_cast<int64_t>(info->inputRowCounter) - g.row0;
  if (w < 0 || static_cast<uint64_t>(w) >= g.srcH) return;
  uint32_t* accRows[2] = {info->accumRow0, info->accumRow1};
  if (!accRows[0] || !accRows[1]) return;
  const uint64_t H = g.srcH, end = (static_cast<uint64_t>(w) + 1) * g.dstH;
  const uint64_t t1 = firstTap<Centre>(H), t2 = secondTap<Centre>(H);
  uint32_t& opened = info->accumSel0;
  uint32_t& closed = info->accumSel1;
  for (uint64_t y = closed; y < g.dstH; ++y) {
    uint32_t taps = 0;
    if (y >= opened) {
      if (y * H + t1 >= end) break;  // this and every later row start below this input row
      ++taps;
      opened = static_cast<uint32_t>(y + 1);
    }
    const bool completes = y * H + t2 < end;
    taps += completes;
    uint32_t* acc = accRows[y & 1];
    if (taps) accumulateRow<Centre>(acc, rows, g, taps - 1);
    if (completes) {
      write(static_cast<const uint32_t*>(acc));
      memset(acc, 0, static_cast<size_t>(g.dstW) * sizeof(uint32_t));
      closed = static_cast<uint32_t>(y + 1);
    }
  }
}

}  // namespace zirkj
