// Inverse DCT kernels: bit-exact against libjpeg's accurate integer transforms, close to a
// double-precision transform, and the dispatch tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "dorvazirkj_idct.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_jpeg.h"
#include "support/oracle_jpeg_coef.h"
#include "support/range_limit.h"

// libjpeg's own C kernels (exported by the library, declared in its private jdct.h).
extern "C" {
// The compiler cannot check these prototypes against the library, and C linkage matches on the
// name alone, so a differing parameter list would still link and then misbehave at run time.
void jpeg_idct_islow(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_4x4(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_2x2(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
void jpeg_idct_1x1(j_decompress_ptr, jpeg_component_info*, JCOEFPTR, JSAMPARRAY, JDIMENSION);
}

namespace {

using Block = std::array<int16_t, 64>;
using Mult = std::array<int32_t, 64>;
// Both sides of the comparison read this one table: libjpeg is given base() and adds its own
// offset, while the kernels take idct(), indexed by the low 10 bits of a centred sample.
const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

// Runs a kernel into an exactly sized guarded buffer (w x h samples at column 3 of rows 3 + w
// wide), so any write outside the block faults; returns the w x h samples.
std::vector<uint8_t> run(ZirkjIdctFunc f, const Block& b, const Mult& m, int w, int h) {
  // A column other than 0 shows whether the kernel honours its column argument. Since a row is
  // exactly 3 + w bytes, the last sample of the last row is also the last byte of the buffer: 8 x
  // 8 samples take 8 rows of 11, or 88 bytes.
  const int col = 3, stride = col + w;
  dztest::GuardedBuffer buf(static_cast<size_t>(stride * h), 0xA5);
  std::vector<uint8_t*> rows(static_cast<size_t>(h));
  for (int r = 0; r < h; ++r) rows[r] = buf.data() + r * stride;
  f(kRange.idct(), m.data(), b.data(), rows.data(), col);
  std::vector<uint8_t> out;
  for (int r = 0; r < h; ++r) out.insert(out.end(), rows[r] + col, rows[r] + col + w);
  // The three leading bytes also guard the right edge: a write just past the end of one row lands
  // in the lead of the next, and only after the last row does it leave the buffer.
  for (int r = 0; r < h; ++r)
    for (int c = 0; c < col; ++c) EXPECT_EQ(rows[r][c], 0xA5) << "wrote left of the block";
  return out;
}

// libjpeg's kernel on the same block and multipliers, with the same range-limit table.
struct Libjpeg {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  // The order matters. The error manager must be in place before jpeg_create_decompress, which
  // reports through it, and that call clears the rest of the struct, so a range table set earlier
  // would be lost. cinfo.err points at the member beside it, so an instance must not be copied or
  // moved.
  Libjpeg() {
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    cinfo.sample_range_limit = const_cast<JSAMPLE*>(kRange.base());
  }
  ~Libjpeg() { jpeg_destroy_decompress(&cinfo); }
  std::vector<uint8_t> run(decltype(&jpeg_idct_islow) f, const Block& b, const Mult& m, int n) {
    short table[64];
    // The accurate transform reads its multipliers as 16-bit values, so this reference is valid
    // only for multipliers up to 32767. Those from randomQuant end at 255.
    for (int k = 0; k < 64; ++k) table[k] = static_cast<short>(m[k]);
    jpeg_component_info comp{};
    comp.dct_table = table;
    JCOEF coef[64];
    for (int k = 0; k < 64; ++k) coef[k] = b[k];
    // The target has room for 8 x 8 samples whichever kernel runs; a reduced kernel fills the
    // top-left n x n, and just that part is returned.
    std::vector<uint8_t> samples(static_cast<size_t>(8 * 8));
    JSAMPROW rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = samples.data() + 8 * r;
    f(&cinfo, &comp, coef, rows, 0);
    std::vector<uint8_t> out;
    for (int r = 0; r < n; ++r) out.insert(out.end(), rows[r], rows[r] + n);
    return out;
  }
};

// Blocks as an encoder makes them: forward DCT of an 8x8 pixel block, quantized.
Block quantizedBlock(std::mt19937& rng, const Mult& q, bool smooth) {
  double px[64];
  std::uniform_int_distribution<int> any(0, 255), step(-12, 12);
  int base = any(rng);
  for (int i = 0; i < 64; ++i) {
    // One random walk passes through all 64 samples in row order, so the step from the end of a
    // row to the start of the next is also at most 12. The clamp keeps the walk within pixel
    // range.
    if (smooth) base = std::clamp(base + step(rng), 0, 255);
    px[i] = (smooth ? base : any(rng)) - 128.0;
  }
  Block b{};
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      double s = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          s += px[8 * y + x] * std::cos((2 * x + 1) * u * M_PI / 16) *
               std::cos((2 * y + 1) * v * M_PI / 16);
      const double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
      // With u and v both 0 the two factors multiply to 1/2, so the DC is the sample sum over 8. A
      // flat block of 127 after the level shift sums to 8128, giving 1016, and a quantizer of 10
      // turns that into 102. No entry of q may be zero.
      b[8 * v + u] = static_cast<int16_t>(std::lround(s * cu * cv / 4 / q[8 * v + u]));
    }
  return b;
}

// A few random coefficients anywhere, dequantized magnitudes up to 1024.
Block sparseBlock(std::mt19937& rng, const Mult& q) {
  Block b{};
  std::uniform_int_distribution<int> pos(0, 63), n(1, 8), val(-1024, 1024);
  // Positions are drawn independently, so one may repeat and replace the earlier value; the block
  // can hold fewer terms than were drawn.
  for (int i = n(rng); i > 0; --i) {
    const int k = pos(rng);
    // Division truncates towards zero, so multiplying back never exceeds the drawn magnitude: 1000
    // with a quantizer of 255 is stored as 3 and dequantizes to 765. A value smaller than its
    // quantizer becomes 0.
    b[k] = static_cast<int16_t>(val(rng) / q[k]);
  }
  return b;
}

// Picks one of three kinds of table: all ones, fine steps of 1 to 16, or coarse steps of 1 to 255.
// Entries are never 0, because the block makers divide by them.
Mult randomQuant(std::mt19937& rng) {
  std::uniform_int_distribution<int> coarse(1, 255), fine(1, 16), pick(0, 2);
  const int kind = pick(rng);
  Mult q{};
  for (auto& v : q) v = kind == 0 ? 1 : kind == 1 ? fine(rng) : coarse(rng);
  return q;
}

struct LibjpegCase {
  const char* name;
  ZirkjIdctFunc ours;
  decltype(&jpeg_idct_islow) theirs;
  int size;
};

class KernelVsLibjpeg : public testing::TestWithParam<LibjpegCase> {};

// The seed is fixed, so every kernel meets the same sequence of tables and blocks, and a reported
// block number can be reproduced. One Libjpeg object serves all the blocks.
TEST_P(KernelVsLibjpeg, SameSamplesOnEncodedSparseAndClampingBlocks) {
  const LibjpegCase& c = GetParam();
  Libjpeg ref;
  std::mt19937 rng(1234);
  std::uniform_int_distribution<int> dc(-2047, 2047);
  for (int i = 0; i < 3000; ++i) {
    const Mult q = randomQuant(rng);
    Block b;
    switch (i % 4) {
      case 0: b = quantizedBlock(rng, q, true); break;
      case 1: b = quantizedBlock(rng, q, false); break;
      case 2: b = sparseBlock(rng, q); break;
      default:  // DC-only and DC plus one AC term, far into clamping
        b = Block{};
        // The dequantized DC reaches 8188 in magnitude, a centred sample of about 1023, where only
        // -128 to 127 escapes clamping.
        b[0] = static_cast<int16_t>(dc(rng) * 4 / q[0]);
        // Every second block of this kind also gets one AC term. Its position advances by 8 modulo
        // 63, and as 8 and 63 share no factor, the 375 such blocks visit all 63 AC positions.
        if (i % 8 == 3) b[1 + i % 63] = static_cast<int16_t>(dc(rng) / 4 / q[1 + i % 63]);
    }
    ASSERT_EQ(run(c.ours, b, q, c.size, c.size), ref.run(c.theirs, b, q, c.size))
        << c.name << " block " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelVsLibjpeg,
    testing::Values(LibjpegCase{"islow", ZIRKJ_DoIdct_islow, jpeg_idct_islow, 8},
                    LibjpegCase{"4x4", ZIRKJ_DoIdct_4x4, jpeg_idct_4x4, 4},
                    LibjpegCase{"2x2", ZIRKJ_DoIdct_2x2, jpeg_idct_2x2, 2},
                    LibjpegCase{"1x1", ZIRKJ_DoIdct_1x1, jpeg_idct_1x1, 1}),
    [](const auto& info) { return std::string("k") + info.param.name; });

// Double-precision references. f(x, y) over the w x h output grid of the transform with the
// low w x h coefficients: (1/8) sum a(u) a(v) F(v, u) cos((2x+1)u pi/2w) cos((2y+1)v pi/2h), with
// a(0) = 1, a(k) = sqrt 2 (the JPEG normalisation, level shift excluded).
double scaledIdct(const Block& b, const Mult& q, int w, int h, int x, int y) {
  double s = 0;
  for (int v = 0; v < h; ++v)
    for (int u = 0; u < w; ++u) {
      const double a = (u ? M_SQRT2 : 1) * (v ? M_SQRT2 : 1);
      s += a * b[8 * v + u] * q[8 * v + u] * std::cos((2 * x + 1) * u * M_PI / (2 * w)) *
           std::cos((2 * y + 1) * v * M_PI / (2 * h));
    }
  // The divisor stays 8 for every output size, so a DC alone gives the same level on any grid: a
  // coefficient of 80 with a multiplier of 2 is 20 above mid-grey everywhere.
  return s / 8;
}
// The level shift is added before rounding and clamping, so -130.2 becomes -2 and then 0. The long
// bounds match the type lround returns, which std::clamp needs to deduce a single type.
uint8_t clampSample(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v + 128), 0L, 255L)); }

// The reduced square kernels equal the full transform followed by box averaging.
double boxAveraged(const Block& b, const Mult& q, int n, int x, int y) {
  // Each output sample covers a k x k box: for n = 4, k is 2 and output (1, 0) averages columns 2
  // and 3 of rows 0 and 1. The mean is taken on unrounded, unclamped values; the caller rounds
  // once.
  const int k = 8 / n;
  double s = 0;
  for (int dy = 0; dy < k; ++dy)
    for (int dx = 0; dx < k; ++dx) s += scaledIdct(b, q, 8, 8, x * k + dx, y * k + dy);
  return s / (k * k);
}

// Keeps the coefficients a kernel reads; smooth, mid-grey blocks so no output clamps.
Block bandLimited(std::mt19937& rng, const Mult& q, int w, int h) {
  Block b = quantizedBlock(rng, q, true);
  // Halving the DC pulls the block towards mid-grey: a flat level of 200 is 72 above 128 and ends
  // up at 164, leaving headroom for the AC terms.
  b[0] = static_cast<int16_t>(b[0] / 2);
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u)
      if (u >= w || v >= h) b[8 * v + u] = 0;
  return b;
}

struct RefCase {
  const char* name;
  ZirkjIdctFunc f;
  int w, h;
  bool averaged;  // reduced square kernel: compare with the box-averaged full transform
};

class KernelVsDouble : public testing::TestWithParam<RefCase> {};

TEST_P(KernelVsDouble, WithinOneOfTheExactTransform) {
  const RefCase& c = GetParam();
  std::mt19937 rng(99);
  int worst = 0;
  for (int i = 0; i < 400; ++i) {
    const Mult q = randomQuant(rng);
    // The 4 x 4 and 2 x 2 kernels also read coefficients beyond their low n x n corner, so
    // averaged cases get the whole block. The others are given only the low w x h coefficients,
    // which are all that their reference sums.
    const Block b = c.averaged ? quantizedBlock(rng, q, true) : bandLimited(rng, q, c.w, c.h);
    const auto got = run(c.f, b, q, c.w, c.h);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) {
        const double exact = c.averaged ? boxAveraged(b, q, c.w, x, y) : scaledIdct(b, q, c.w, c.h, x, y);
        // Both samples widen to int before the subtraction, so the difference is signed. The worst
        // one over all blocks is kept and judged once at the end.
        worst = std::max(worst, std::abs(got[y * c.w + x] - clampSample(exact)));
      }
  }
  EXPECT_LE(worst, 1) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelVsDouble,
    testing::Values(RefCase{"islow", ZIRKJ_DoIdct_islow, 8, 8, false},
                    RefCase{"4x4", ZIRKJ_DoIdct_4x4, 4, 4, true},
                    RefCase{"2x2", ZIRKJ_DoIdct_2x2, 2, 2, true},
                    RefCase{"1x1", ZIRKJ_DoIdct_1x1, 1, 1, true},
                    RefCase{"8x4", ZIRKJ_DoIdct_8x4, 8, 4, false},
                    RefCase{"4x8", ZIRKJ_DoIdct_4x8, 4, 8, false},
                    RefCase{"4x2", ZIRKJ_DoIdct_4x2, 4, 2, false},
                    RefCase{"2x4", ZIRKJ_DoIdct_2x4, 2, 4, false},
                    RefCase{"2x1", ZIRKJ_DoIdct_2x1, 2, 1, false},
                    RefCase{"1x2", ZIRKJ_DoIdct_1x2, 1, 2, false}),
    [](const auto& info) { return std::string("k") + info.param.name; });

// AAN-scaled multipliers of the 3/8 kernel: (q * A) >> 2, A the 14-bit AAN factors.
Mult aanScaled(const Mult& q) {
  Mult m{};
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c) {
      const double sr = r ? M_SQRT2 * std::cos(r * M_PI / 16) : 1;
      const double sc = c ? M_SQRT2 * std::cos(c * M_PI / 16) : 1;
      // The shift comes after the product with q, so the fraction is dropped once. At row 0,
      // column 1 the factor is 22725: q = 4 gives 90900 >> 2 = 22725, whereas four times the entry
      // for q = 1 (5681) would be 22724.
      m[8 * r + c] = static_cast<int32_t>((q[8 * r + c] * std::lround(16384 * sr * sc)) >> 2);
    }
  return m;
}

TEST(Idct8to3, AanFactorsAndApproximationOfItsSamplePositions) {
  const Mult ones = [] { Mult q; q.fill(1); return q; }();
  const Mult aan = aanScaled(ones);
  EXPECT_EQ(aan[0] * 4, 16384);
  EXPECT_EQ(aan[1] * 4, 22724);  // 22725 >> 2 << 2
  // The last position has the smallest factor: 0.2759 squared times 16384 rounds to 1247, stored
  // as 311.
  EXPECT_EQ(aan[63], 1247 >> 2);

  // Output rows are transform rows 0, 4 and 6; output columns average columns (0, 1), the middle
  // pair (3, 4) and (6, 7). Blocks stop before zig-zag position 9, as its MCU decoder stores them.
  std::mt19937 rng(5);
  int worst = 0;
  for (int i = 0; i < 400; ++i) {
    std::uniform_int_distribution<int> qd(1, 8);
    Mult q;
    for (auto& v : q) v = qd(rng);
    const Block b = bandLimited(rng, q, 3, 3);
    // This kernel takes the AAN-scaled multipliers, while the reference below takes the plain q.
    // Handing either one the other's table would change the scale of the result.
    const auto got = run(ZIRKJ_DoIdct_8to3, b, aanScaled(q), 3, 3);
    for (int r = 0; r < 3; ++r) {
      static constexpr int kRows[] = {0, 4, 6};
      const int y = kRows[r];
      auto f = [&](int x) { return scaledIdct(b, q, 8, 8, x, y); };
      // The outer columns average two finished samples and drop the half, so 100 and 103 give 101.
      // The middle one averages before rounding, so the same pair gives 101.5 and then 102.
      const int want[3] = {(clampSample(f(0)) + clampSample(f(1))) / 2,
                           clampSample((f(3) + f(4)) / 2),
                           (clampSample(f(6)) + clampSample(f(7))) / 2};
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[3 * r + c] - want[c]));
    }
  }
  EXPECT_LE(worst, 2);
}

TEST(IdctEdgeCases, DcOnlyBlocksAgreeBetweenFullSizeAndOneSample) {
  Block b{};
  Mult q{};
  for (int m : {1, 3, 16, 255})
    for (int c = -2048; c <= 2047; c += 7) {
      q.fill(m);
      b[0] = static_cast<int16_t>(c);
      const auto full = run(ZIRKJ_DoIdct_islow, b, q, 8, 8);
      const auto one = run(ZIRKJ_DoIdct_1x1, b, q, 1, 1);
      // This is the DC over 8, rounded, then cut to 10 bits. For c = -2048 and m = 1 it is -256,
      // index 768. For m = 255 it is -65280, which wraps to index 256, the same as for +256, so
      // both kernels must wrap alike rather than saturate.
      const uint8_t want = kRange.idct()[((((c * m) << 2) + 16) >> 5) & 0x3FF];
      ASSERT_EQ(one[0], want);
      for (uint8_t s : full) ASSERT_EQ(s, want) << c << " x " << m;
    }
}

// Centred values are taken modulo 1024, so the table clamps properly only from -512 to 511. Beyond
// that, -513 shares index 511 with +511 and reads 255, and 512 shares its index with -512 and
// reads 0.
TEST(IdctEdgeCases, CentredResultsWrapThroughTheTable) {
  // A DC of 8v gives the centred value v in every sample.
  const std::pair<int, int> cases[] = {{-129, 0}, {127, 255}, {128, 255}, {-512, 0}, {512, 0},
                                       {-128, 0}, {0, 128},   {511, 255}, {-513, 255}};
  Mult q;
  q.fill(1);
  for (auto [v, want] : cases) {
    Block b{};
    b[0] = static_cast<int16_t>(8 * v);
    EXPECT_EQ(run(ZIRKJ_DoIdct_islow, b, q, 8, 8)[27], want) << v;
    EXPECT_EQ(run(ZIRKJ_DoIdct_1x1, b, q, 1, 1)[0], want) << v;
  }
}

TEST(IdctEdgeCases, KernelsIgnoreTheCoefficientsTheyDoNotRead) {
  std::mt19937 rng(7);
  Mult q;
  q.fill(2);
  const Block base = quantizedBlock(rng, q, true);
  struct Case {
    ZirkjIdctFunc f;
    int w, h;
    // True for a position that must have no influence on the output. The lambdas capture nothing,
    // which lets them convert to this plain function pointer.
    bool (*ignored)(int r, int c);
  };
  const Case cases[] = {
      {ZIRKJ_DoIdct_4x4, 4, 4, [](int r, int c) { return r == 4 || c == 4; }},
      {ZIRKJ_DoIdct_2x2, 2, 2, [](int r, int c) { return r == 2 || r == 4 || r == 6 || c == 2 || c == 4 || c == 6; }},
      {ZIRKJ_DoIdct_1x1, 1, 1, [](int r, int c) { return r + c > 0; }},
      {ZIRKJ_DoIdct_8to3, 3, 3, [](int r, int c) { return r > 3 || c > 2; }},
      {ZIRKJ_DoIdct_8x4, 8, 4, [](int r, int) { return r > 3; }},
      {ZIRKJ_DoIdct_4x8, 4, 8, [](int, int c) { return c > 3; }},
      {ZIRKJ_DoIdct_4x2, 4, 2, [](int r, int c) { return r > 1 || c > 3; }},
      {ZIRKJ_DoIdct_2x4, 2, 4, [](int r, int c) { return r > 3 || c > 1; }},
      {ZIRKJ_DoIdct_2x1, 2, 1, [](int r, int c) { return r > 0 || c > 1; }},
      {ZIRKJ_DoIdct_1x2, 1, 2, [](int r, int c) { return r > 1 || c > 0; }},
  };
  for (const Case& c : cases) {
    // The filler 300 - 7k is never zero, running from 293 at k = 1 to -141 at k = 63. Each kernel
    // is compared with itself on the two blocks, so this checks independence from those positions,
    // not accuracy.
    Block noisy = base;
    for (int k = 0; k < 64; ++k)
      if (c.ignored(k / 8, k % 8)) noisy[k] = static_cast<int16_t>(300 - 7 * k);
    EXPECT_EQ(run(c.f, base, q, c.w, c.h), run(c.f, noisy, q, c.w, c.h)) << c.w << "x" << c.h;
  }
}

TEST(IdctEdgeCases, SmallKernelsShortcuts) {
  Mult q;
  q.fill(4);
  Block b{};
  b[0] = 100;
  b[24] = 50;  // (3, 0) with (1, 0) and (2, 0) zero: the 3/8 kernel writes DC everywhere
  const auto three = run(ZIRKJ_DoIdct_8to3, b, aanScaled(q), 3, 3);
  for (uint8_t s : three) EXPECT_EQ(s, three[0]);
  // The DC dequantizes to 400 and contributes 50, so all nine samples are 178 although (3, 0) is
  // not zero.
  EXPECT_EQ(three[0], 128 + 100 * 4 / 8);
  for (auto f : {ZIRKJ_DoIdct_2x1, ZIRKJ_DoIdct_1x2}) {
    const bool wide = f == ZIRKJ_DoIdct_2x1;
    auto two = run(f, b, q, wide ? 2 : 1, wide ? 1 : 2);
    EXPECT_EQ(two[0], two[1]);
    b[wide ? 1 : 8] = 20;
    two = run(f, b, q, wide ? 2 : 1, wide ? 1 : 2);
    // The AC term dequantizes to 80 and its weight is exactly 1 at both samples, added in one and
    // subtracted in the other. The 4 rounds the division by 8: 484 / 8 gives 60 and 324 / 8 gives
    // 40, so the samples are 188 and 168.
    EXPECT_EQ(two[0], 128 + (400 + 4 + 80) / 8);
    EXPECT_EQ(two[1], 128 + (400 + 4 - 80) / 8);
    b[wide ? 1 : 8] = 0;
  }
}

TEST(IdctEdgeCases, DamagedBlocksStayDefined) {
  // Extreme coefficients and multipliers overflow 32 bits: the kernels wrap (sanitizers check
  // that nothing undefined happens) and write only their block.
  const struct { ZirkjIdctFunc f; int w, h; } kernels[] = {
      {ZIRKJ_DoIdct_islow, 8, 8}, {ZIRKJ_DoIdct_4x4, 4, 4}, {ZIRKJ_DoIdct_2x2, 2, 2},
      {ZIRKJ_DoIdct_1x1, 1, 1},   {ZIRKJ_DoIdct_8to3, 3, 3}, {ZIRKJ_DoIdct_8x4, 8, 4},
      {ZIRKJ_DoIdct_4x8, 4, 8},   {ZIRKJ_DoIdct_4x2, 4, 2}, {ZIRKJ_DoIdct_2x4, 2, 4},
      {ZIRKJ_DoIdct_2x1, 2, 1},   {ZIRKJ_DoIdct_1x2, 1, 2}};
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) {
    Block b;
    Mult q;
    for (int k = 0; k < 64; ++k) {
      // Odd rounds alternate the two 16-bit extremes, even rounds take random bits. With a
      // multiplier of 65535 a single product still just fits 32 bits (32767 x 65535 = 2147385345),
      // so it is the sums that overflow; the random multipliers overflow in the product itself.
      b[k] = static_cast<int16_t>(i % 2 ? (k % 3 ? 32767 : -32768) : static_cast<int>(rng()));
      q[k] = i % 3 ? 65535 : static_cast<int32_t>(rng());
    }
    // The samples are dropped on purpose, as no value is expected of them; the guarded buffer and
    // the left-edge check inside run do the testing.
    for (const auto& k : kernels) run(k.f, b, q, k.w, k.h);
  }
}

// Real photographs: each component's blocks, made into a gray JPEG of their own, decoded by libjpeg
// at 8/8, 4/8, 2/8 and 1/8 with its accurate transform, equal the kernels' samples.
TEST(KernelsOnPhotos, EqualLibjpegScaledDecodes) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"jpeg/flower.jpg", "jpeg/testorig.jpg", "jpeg/hopper_16bit_qtables.jpg",
                           "jpeg/cam_Nikon_D70.jpg"}) {
    dztest::JpegCoefficients all;
    ASSERT_TRUE(dztest::readJpegCoefficients(dztest::readFile(dztest::fixturePath(name)), &all)) << name;
    for (const dztest::ComponentCoefficients& comp : all.components) {
      dztest::JpegCoefficients one;
      // Sizes in whole blocks leave no partly cropped block at the edges, so block (by, bx) starts
      // at sample (bx * n, by * n) of the decoded image at each scale.
      one.width = comp.widthInBlocks * 8;
      one.height = comp.heightInBlocks * 8;
      one.components.push_back(comp);
      // The copied component still carries the sampling factors of its colour image; alone in a
      // gray image it is given 1 x 1.
      one.components[0].hSamp = one.components[0].vSamp = 1;
      const std::vector<uint8_t> gray = dztest::writeJpegCoefficients(one);
      Mult q;
      for (int k = 0; k < 64; ++k) q[k] = comp.quant[k];
      const struct { int scaleNum; ZirkjIdctFunc f; int n; } scales[] = {
          {8, ZIRKJ_DoIdct_islow, 8}, {4, ZIRKJ_DoIdct_4x4, 4}, {2, ZIRKJ_DoIdct_2x2, 2},
          {1, ZIRKJ_DoIdct_1x1, 1}};
      for (const auto& sc : scales) {
        dztest::DecodedImage ref;
        ASSERT_TRUE(dztest::decodeJpeg(gray, &ref, sc.scaleNum, 1, true)) << name;
        ASSERT_EQ(ref.width, comp.widthInBlocks * sc.n);
        // Counting gives one report per component and scale instead of one for every differing
        // sample.
        int mismatches = 0;
        for (int by = 0; by < comp.heightInBlocks; ++by)
          for (int bx = 0; bx < comp.widthInBlocks; ++bx) {
            Block b;
            std::copy_n(comp.block(by, bx), 64, b.begin());
            const auto got = run(sc.f, b, q, sc.n, sc.n);
            for (int y = 0; y < sc.n; ++y)
              for (int x = 0; x < sc.n; ++x)
                mismatches += got[y * sc.n + x] !=
                              ref.pixels[static_cast<size_t>(by * sc.n + y) * ref.width + bx * sc.n + x];
          }
        EXPECT_EQ(mismatches, 0) << name << " component " << comp.id << " at " << sc.scaleNum << "/8";
      }
    }
  }
}

// Slots are compared by function address, so a different function giving identical samples would
// still fail here.
TEST(IdctTables, EverySlotHoldsTheKernelOfItsScale) {
  for (int i = 0; i < ZIRKJ_IDCT_FULL_SLOTS; ++i) {
    EXPECT_EQ(pIDctFunc[i], ZIRKJ_DoIdct_islow);
    EXPECT_EQ(pIDctFuncIslow[i], ZIRKJ_DoIdct_islow);
  }
  for (int i = 0; i < ZIRKJ_IDCT_RESIZE_SLOTS; ++i) {
    EXPECT_EQ(pIDctResizeFunc[i], ZIRKJ_DoIdct_4x4);
    EXPECT_EQ(pIDctResizeFunc2to1[i], ZIRKJ_DoIdct_4x4);
    EXPECT_EQ(pIDctResizeFunc4to1[i], ZIRKJ_DoIdct_2x2);
    EXPECT_EQ(pIDctResizeFunc8to1[i], ZIRKJ_DoIdct_1x1);
    EXPECT_EQ(pIDctResizeFunc8to3[i], ZIRKJ_DoIdct_8to3);
  }
  const ZirkjIdctFunc prog[] = {ZIRKJ_DoIdct_islow, ZIRKJ_DoIdct_4x4, ZIRKJ_DoIdct_2x2,
                                ZIRKJ_DoIdct_1x1};
  // The slots go by halving: index i holds the kernel that makes 8 >> i samples a side.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(pIDctProgScaleFunc[i], prog[i]);
}

}  // namespace
