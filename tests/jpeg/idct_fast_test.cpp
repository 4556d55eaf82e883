// The fast AAN inverse DCTs: close to a double-precision transform of the coefficients each one
// reads, the identities between the variants, the dithered form, and writes confined to the block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dorvazirkj_idct.h"
#include "support/guarded_buffer.h"
#include "support/idct_reference.h"
#include "support/range_limit.h"

namespace {

using dztest::CoefBlock;
using dztest::Multipliers;
using dztest::QuantTable;
using Mask = uint64_t;  // bit k: natural-order coefficient k is read

const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

constexpr Mask topLeft(int n) {
  Mask m = 0;
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) m |= Mask{1} << (8 * r + c);
  return m;
}
constexpr Mask kDc = 1, kVertical = 1 | Mask{1} << 8, kHorizontal = 0b11, kTwoByTwo = topLeft(2);

struct Variant {
  const char* name;
  ZirkjIdctFunc f;
  int w, h;  // samples written
  int n;     // the 8 x 8 block reduced to n x n samples
  Mask reads;
  // Allowed distance from the reference: abs, plus rel times the block's AC swing (the one-term
  // 4-point and 2-point lines keep the 8-point first-harmonic gain, up to 8 % high along one axis
  // and 17 % on the product term).
  double abs, rel;
};

const Variant kVariants[] = {
    {"DoIdct", ZIRKJ_DoIdct, 8, 8, 8, ~Mask{0}, 2.5, 0},
    {"DoIdct8By8", ZIRKJ_DoIdct8By8, 8, 8, 8, ~Mask{0}, 2.5, 0},
    {"DoIdct3By3", ZIRKJ_DoIdct3By3, 8, 8, 8, topLeft(3), 2.5, 0},
    {"DoIdct4By4", ZIRKJ_DoIdct4By4, 8, 8, 8, topLeft(4), 2.5, 0},
    {"DoIdct5By5", ZIRKJ_DoIdct5By5, 8, 8, 8, topLeft(5), 2.5, 0},
    {"DoIdct6By6", ZIRKJ_DoIdct6By6, 8, 8, 8, topLeft(6), 2.5, 0},
    {"DoIdct7By7", ZIRKJ_DoIdct7By7, 8, 8, 8, topLeft(7), 2.5, 0},
    {"DoIdct1By1", ZIRKJ_DoIdct1By1, 8, 8, 8, kDc, 1, 0},
    {"DoIdct1By2", ZIRKJ_DoIdct1By2, 8, 8, 8, kVertical, 1.5, 0},
    {"DoIdct2By1", ZIRKJ_DoIdct2By1, 8, 8, 8, kHorizontal, 1.5, 0},
    {"DoIdct2By2All", ZIRKJ_DoIdct2By2All, 8, 8, 8, kTwoByTwo, 2, 0},
    {"DoIdct2By2", ZIRKJ_DoIdct2By2, 8, 8, 8, kTwoByTwo, 2, 0},
    {"DoIdct1x1", ZIRKJ_DoIdct1x1, 1, 1, 1, kDc, 1, 0},
    {"DoIdct_8to1", ZIRKJ_DoIdct_8to1, 1, 1, 1, kDc, 1, 0},
    {"DoIdct_2to1", ZIRKJ_DoIdct_2to1, 4, 4, 4, topLeft(4), 2.5, 0},
    {"DoIdct4x4For4x4", ZIRKJ_DoIdct4x4For4x4, 4, 4, 4, topLeft(4), 2.5, 0},
    {"DoIdct3x3For4x4", ZIRKJ_DoIdct3x3For4x4, 4, 4, 4, topLeft(3), 2.5, 0},
    {"DoIdct1x1For4x4", ZIRKJ_DoIdct1x1For4x4, 4, 4, 4, kDc, 1, 0},
    {"DoIdct1x2For4x4", ZIRKJ_DoIdct1x2For4x4, 4, 4, 4, kVertical, 1.5, 0.09},
    {"DoIdct2x1For4x4", ZIRKJ_DoIdct2x1For4x4, 4, 4, 4, kHorizontal, 1.5, 0.09},
    {"DoIdct2x2AllFor4x4", ZIRKJ_DoIdct2x2AllFor4x4, 4, 4, 4, kTwoByTwo, 2, 0.18},
    {"DoIdct2x2For4x4", ZIRKJ_DoIdct2x2For4x4, 4, 4, 4, kTwoByTwo, 2, 0.18},
    {"DoIdct_4to1", ZIRKJ_DoIdct_4to1, 2, 2, 2, kTwoByTwo, 2, 0.09},
    {"DoProgIdct_4to1", ZIRKJ_DoProgIdct_4to1, 2, 2, 2, kTwoByTwo, 2, 0.09},
    {"DoIdct_4to1_CBCR", ZIRKJ_DoIdct_4to1_CBCR, 2, 1, 2, kTwoByTwo, 2, 0.09},
};

// Runs a kernel at output column col of h rows of col + w + 3 samples, all in one guarded buffer,
// the row pointers in another: a write outside the block, or a look at a row pointer past the
// block's, faults or shows in the margins. Returns the w x h samples.
std::vector<uint8_t> run(ZirkjIdctFunc f, const CoefBlock& b, const Multipliers& m, int w, int h, int col = 2) {
  const int stride = col + w + 3;
  dztest::GuardedBuffer samples(static_cast<size_t>(stride * h), 0xA5);
  dztest::GuardedBuffer pointers(sizeof(uint8_t*) * static_cast<size_t>(h));
  auto** rows = reinterpret_cast<uint8_t**>(pointers.data());
  for (int r = 0; r < h; ++r) rows[r] = samples.data() + r * stride;
  f(kRange.idct(), m.data(), b.data(), rows, static_cast<uint32_t>(col));
  std::vector<uint8_t> out;
  for (int r = 0; r < h; ++r) {
    const uint8_t* row = samples.data() + r * stride;
    out.insert(out.end(), row + col, row + col + w);
    for (int x = 0; x < stride; ++x)
      if (x < col || x >= col + w) {
        EXPECT_EQ(row[x], 0xA5) << "wrote outside the block at row " << r << " x " << x;
      }
  }
  return out;
}

std::vector<QuantTable> realTables() {
  std::vector<QuantTable> t;
  for (int quality : {25, 50, 75, 90, 100})
    for (int which : {0, 1}) t.push_back(dztest::libjpegQuantTable(quality, which));
  return t;
}

CoefBlock restricted(CoefBlock b, Mask reads) {
  for (int k = 0; k < 64; ++k)
    if (!(reads >> k & 1)) b[k] = 0;
  return b;
}

// Coefficients whose dequantized size falls off with frequency, as in photographs.
CoefBlock randomBlock(std::mt19937& rng, const QuantTable& q, Mask reads, double dcRange, double acRange) {
  std::uniform_real_distribution<double> unit(-1, 1);
  CoefBlock b{};
  for (int k = 0; k < 64; ++k) {
    if (!(reads >> k & 1)) continue;
    const double size = k ? acRange / (1 + k / 8 + k % 8) : dcRange;
    b[k] = static_cast<int16_t>(std::lround(unit(rng) * size / q[k]));
  }
  return b;
}

// The block table a variant is held to: DC alone, each coefficient it reads alone and with the
// DC, random blocks inside what it reads, and blocks far enough out to clamp. Blocks whose exact
// samples leave -450..450 (where the range-limit table wraps rather than clamps) are left out.
std::vector<CoefBlock> blockTable(std::mt19937& rng, const QuantTable& q, Mask reads) {
  std::vector<CoefBlock> blocks;
  for (int dc : {0, 8, -8, 300, -300, 1000, -1000, 3000, -3000}) {
    CoefBlock b{};
    b[0] = static_cast<int16_t>(dc / q[0]);
    blocks.push_back(b);
  }
  std::uniform_int_distribution<int> ac(-900, 900), dc(-800, 800);
  for (int k = 1; k < 64; ++k) {
    if (!(reads >> k & 1)) continue;
    for (int i = 0; i < 3; ++i) {
      CoefBlock b{};
      b[0] = static_cast<int16_t>(i ? dc(rng) / q[0] : 0);
      b[k] = static_cast<int16_t>(ac(rng) / q[k]);
      blocks.push_back(b);
    }
  }
  for (int i = 0; i < 150; ++i) blocks.push_back(randomBlock(rng, q, reads, 900, 1200));
  for (int i = 0; i < 50; ++i) {  // clamping: far from mid-grey with some texture
    CoefBlock b = randomBlock(rng, q, reads, 300, 600);
    b[0] = static_cast<int16_t>((i % 2 ? 2400 : -2400) / q[0] + b[0]);
    blocks.push_back(b);
  }
  std::erase_if(blocks, [&](const CoefBlock& b) {
    const auto p = dztest::exactIdct(b, q);
    return std::any_of(p.begin(), p.end(), [](double v) { return std::abs(v) > 450; });
  });
  return blocks;
}

double clampSample(double v) { return std::clamp(v + 128, 0.0, 255.0); }

// Distance of each sample from the box average of the exact samples it stands for (taken before
// and after clamping, either is accepted), over the block's AC swing.
struct Deviation {
  double beyond = -1e9;  // past abs + rel * swing
  double worst = 0;
};
void compare(const Variant& v, const CoefBlock& b, const QuantTable& q, const std::vector<uint8_t>& got,
             Deviation* dev) {
  const auto p = dztest::exactIdct(b, q);
  const double dc = b[0] * q[0] / 8.0;
  double swing = 0;
  for (double x : p) swing = std::max(swing, std::abs(x - dc));
  const int k = 8 / v.n;
  for (int y = 0; y < v.h; ++y)
    for (int x = 0; x < v.w; ++x) {
      double mean = 0, meanClamped = 0;
      for (int dy = 0; dy < k; ++dy)
        for (int dx = 0; dx < k; ++dx) {
          const double s = p[8 * (y * k + dy) + x * k + dx];
          mean += s;
          meanClamped += clampSample(s);
        }
      mean = clampSample(mean / (k * k));
      meanClamped /= k * k;
      const double lo = std::min(mean, meanClamped), hi = std::max(mean, meanClamped);
      const double s = got[static_cast<size_t>(y * v.w + x)];
      const double off = s < lo ? lo - s : s > hi ? s - hi : 0;
      dev->worst = std::max(dev->worst, off);
      dev->beyond = std::max(dev->beyond, off - (v.abs + v.rel * swing));
    }
}

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class FastIdct : public testing::TestWithParam<Variant> {};

TEST_P(FastIdct, CloseToTheExactTransformOfWhatItReads) {
  const Variant& v = GetParam();
  std::mt19937 rng(2024);
  Deviation dev;
  size_t count = 0;
  for (const QuantTable& q : realTables()) {
    const Multipliers m = dztest::aanMultipliers(q);
    for (const CoefBlock& b : blockTable(rng, q, v.reads)) {
      compare(v, b, q, run(v.f, b, m, v.w, v.h), &dev);
      ++count;
    }
  }
  EXPECT_GT(count, 1000u);
  EXPECT_LE(dev.beyond, 0) << v.name << ": worst distance " << dev.worst;
}

TEST(FastIdctReads, EveryVariantIgnoresTheCoefficientsItDoesNotRead) {
  std::mt19937 rng(11);
  const QuantTable q = dztest::libjpegQuantTable(75, 0);
  const Multipliers m = dztest::aanMultipliers(q);
  std::uniform_int_distribution<int> noise(-200, 200);
  for (const Variant& v : kVariants) {
    if (v.reads == ~Mask{0}) continue;
    for (int i = 0; i < 100; ++i) {
      const CoefBlock b = randomBlock(rng, q, v.reads, 800, 1000);
      CoefBlock noisy = b;
      for (int k = 0; k < 64; ++k)
        if (!(v.reads >> k & 1)) noisy[k] = static_cast<int16_t>(noise(rng));
      ASSERT_EQ(run(v.f, b, m, v.w, v.h), run(v.f, noisy, m, v.w, v.h)) << v.name << " block " << i;
    }
  }
}

TEST_P(FastIdct, WritesOnlyItsBlockAtAnyOutputColumn) {
  const Variant& v = GetParam();
  std::mt19937 rng(5);
  const QuantTable q = dztest::libjpegQuantTable(50, 1);
  const Multipliers m = dztest::aanMultipliers(q);
  const CoefBlock b = randomBlock(rng, q, v.reads, 800, 1000);
  const auto at0 = run(v.f, b, m, v.w, v.h, 0);
  for (int col : {1, 7, 8, 13, 40}) EXPECT_EQ(run(v.f, b, m, v.w, v.h, col), at0) << v.name << " column " << col;
}

TEST_P(FastIdct, DamagedBlocksStayDefined) {
  // Extreme coefficients and multipliers overflow 32 bits: the arithmetic wraps (the sanitizers
  // check nothing undefined happens) and only the block is written.
  const Variant& v = GetParam();
  std::mt19937 rng(3);
  for (int i = 0; i < 60; ++i) {
    CoefBlock b;
    Multipliers m;
    for (int k = 0; k < 64; ++k) {
      b[k] = static_cast<int16_t>(i % 2 ? (k % 3 ? 32767 : -32768) : static_cast<int>(rng()));
      m[k] = i % 3 ? 65535 * 31521 / 4 : static_cast<int32_t>(rng());
    }
    run(v.f, b, m, v.w, v.h);
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, FastIdct, testing::ValuesIn(kVariants),
                         [](const auto& info) { return std::string(info.param.name); });

// Blocks that steer the shortcuts: columns with rows 1 to 7 zero, rows whose pass-1 values past
// the first are zero (only column 0 set), and full random blocks.
std::vector<CoefBlock> shortcutBlocks(std::mt19937& rng, const QuantTable& q) {
  std::vector<CoefBlock> blocks;
  std::uniform_int_distribution<int> pick(0, 7);
  for (int i = 0; i < 300; ++i) {
    CoefBlock b = randomBlock(rng, q, ~Mask{0}, 900, 1200);
    switch (i % 3) {
      case 0:  // a few columns carry only their row-0 coefficient
        for (int n = 0; n < 4; ++n) {
          const int c = pick(rng);
          for (int r = 1; r < 8; ++r) b[8 * r + c] = 0;
        }
        break;
      case 1: b = restricted(b, 0x0101010101010101ull); break;  // column 0 only
      default: break;
    }
    blocks.push_back(b);
  }
  return blocks;
}

TEST(FastIdctIdentities, ShortcutsChangeNoSample) {
  std::mt19937 rng(17);
  for (const QuantTable& q : realTables()) {
    const Multipliers m = dztest::aanMultipliers(q);
    for (const CoefBlock& b : shortcutBlocks(rng, q)) {
      ASSERT_EQ(run(ZIRKJ_DoIdct, b, m, 8, 8), run(ZIRKJ_DoIdct8By8, b, m, 8, 8));
      ASSERT_EQ(run(ZIRKJ_DoIdct_2to1, b, m, 4, 4), run(ZIRKJ_DoIdct4x4For4x4, b, m, 4, 4));
    }
  }
}

TEST(FastIdctIdentities, TopLeftFormsAreTheFullTransformOfTheirCorner) {
  std::mt19937 rng(23);
  const ZirkjIdctFunc byN[] = {ZIRKJ_DoIdct3By3, ZIRKJ_DoIdct4By4, ZIRKJ_DoIdct5By5, ZIRKJ_DoIdct6By6,
                               ZIRKJ_DoIdct7By7};
  for (const QuantTable& q : realTables()) {
    const Multipliers m = dztest::aanMultipliers(q);
    for (const CoefBlock& b : shortcutBlocks(rng, q)) {
      for (int n = 3; n <= 7; ++n)
        ASSERT_EQ(run(byN[n - 3], b, m, 8, 8), run(ZIRKJ_DoIdct, restricted(b, topLeft(n)), m, 8, 8)) << n;
      ASSERT_EQ(run(ZIRKJ_DoIdct3x3For4x4, b, m, 4, 4), run(ZIRKJ_DoIdct_2to1, restricted(b, topLeft(3)), m, 4, 4));
    }
  }
}

TEST(FastIdctIdentities, DcFormsWriteTheOneSampleEverywhere) {
  const Multipliers m = dztest::aanMultipliers(dztest::libjpegQuantTable(50, 0));
  for (int c = -300; c <= 300; c += 7) {
    CoefBlock b{};
    b[0] = static_cast<int16_t>(c);
    const uint8_t want = kRange.idct()[((m[0] * c) >> 15) & 0x3FF];
    EXPECT_EQ(run(ZIRKJ_DoIdct1x1, b, m, 1, 1)[0], want);
    EXPECT_EQ(run(ZIRKJ_DoIdct_8to1, b, m, 1, 1)[0], want);
    EXPECT_EQ(run(ZIRKJ_DoIdct1x1For4x4, b, m, 4, 4), std::vector<uint8_t>(16, want));
    EXPECT_EQ(run(ZIRKJ_DoIdct1By1, b, m, 8, 8), std::vector<uint8_t>(64, want));
    EXPECT_EQ(run(ZIRKJ_DoIdct, b, m, 8, 8), std::vector<uint8_t>(64, want)) << c;
    EXPECT_EQ(run(ZIRKJ_DoIdct_4to1, b, m, 2, 2), std::vector<uint8_t>(4, want)) << c;
  }
}

// ZIRKJ_DoIdct2By2 and ZIRKJ_DoIdct2x2For4x4 take the one-term vertical form only when
// coefficients 1 and 9 are both zero; the forms agree where both apply.
TEST(FastIdctIdentities, TwoByTwoPicksTheOneTermFormOnlyWithoutColumnOne) {
  const struct { ZirkjIdctFunc pick, all, vertical, horizontal; int n; } families[] = {
      {ZIRKJ_DoIdct2By2, ZIRKJ_DoIdct2By2All, ZIRKJ_DoIdct1By2, ZIRKJ_DoIdct2By1, 8},
      {ZIRKJ_DoIdct2x2For4x4, ZIRKJ_DoIdct2x2AllFor4x4, ZIRKJ_DoIdct1x2For4x4, ZIRKJ_DoIdct2x1For4x4, 4}};
  const Multipliers m = dztest::aanMultipliers(dztest::libjpegQuantTable(75, 0));
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> v(-40, 40);
  for (const auto& f : families) {
    for (int i = 0; i < 200; ++i) {
      CoefBlock b{};
      b[0] = static_cast<int16_t>(v(rng));
      b[8] = static_cast<int16_t>(v(rng));
      const int n = f.n;
      const auto vertical = run(f.vertical, b, m, n, n);
      EXPECT_EQ(run(f.pick, b, m, n, n), vertical);
      EXPECT_EQ(run(f.all, b, m, n, n), vertical);
      CoefBlock across{};
      across[0] = b[0];
      across[1] = b[8];
      EXPECT_EQ(run(f.all, across, m, n, n), run(f.horizontal, across, m, n, n));

      b[9] = static_cast<int16_t>(v(rng) | 1);  // coefficient 1 still zero
      const auto full = run(f.all, b, m, n, n);
      EXPECT_EQ(run(f.pick, b, m, n, n), full) << n << " block " << i;
      EXPECT_EQ(run(f.vertical, b, m, n, n), vertical) << "the one-term form ignores coefficient 9";
      if (std::abs(b[9]) > 4) {
        EXPECT_NE(full, vertical) << n << " block " << i;
      }
    }
  }
}

// The one-term 4-point lines keep the 8-point gain of their AC term, but their shape is the
// 4-point cosine: the inner pair spreads tan(pi / 8) times as far as the outer one.
TEST(FastIdctIdentities, FourPointLinesHaveTheCosineShape) {
  const Multipliers m = dztest::aanMultipliers(dztest::libjpegQuantTable(90, 0));
  const double ratio = std::tan(M_PI / 8);
  for (int a = -60; a <= 60; a += 3) {
    for (bool vertical : {true, false}) {
      CoefBlock b{};
      b[0] = 10;
      b[vertical ? 8 : 1] = static_cast<int16_t>(a);
      const auto s = run(vertical ? ZIRKJ_DoIdct1x2For4x4 : ZIRKJ_DoIdct2x1For4x4, b, m, 4, 4);
      const auto at = [&](int k) { return static_cast<double>(vertical ? s[4 * k] : s[k]); };
      EXPECT_NEAR(at(1) - at(2), ratio * (at(0) - at(3)), 1.5) << a << (vertical ? " down" : " across");
      EXPECT_NEAR(at(0) + at(3), at(1) + at(2), 1.5) << a;
    }
  }
}

TEST(FastIdctIdentities, QuarterFormsAgree) {
  std::mt19937 rng(37);
  for (const QuantTable& q : realTables()) {
    const Multipliers m = dztest::aanMultipliers(q);
    for (int i = 0; i < 200; ++i) {
      CoefBlock b = randomBlock(rng, q, kTwoByTwo, 900, 900);
      if (i % 4 == 0) b[1] = b[9] = 0;  // no odd term along the rows: equal pairs
      const auto quarter = run(ZIRKJ_DoIdct_4to1, b, m, 2, 2);
      ASSERT_EQ(run(ZIRKJ_DoProgIdct_4to1, b, m, 2, 2), quarter);
      ASSERT_EQ(run(ZIRKJ_DoIdct_4to1_CBCR, b, m, 2, 1), std::vector<uint8_t>(quarter.begin(), quarter.begin() + 2));
      if (i % 4 == 0) {
        EXPECT_EQ(quarter[0], quarter[1]);
        EXPECT_EQ(quarter[2], quarter[3]);
      }
    }
  }
}

TEST(FastIdctDither, MovesWithEveryCallWithinTheTableRange) {
  std::mt19937 rng(41);
  const QuantTable q = dztest::libjpegQuantTable(75, 0);
  const Multipliers m = dztest::aanMultipliers(q);
  int differing = 0;
  for (int i = 0; i < 100; ++i) {
    CoefBlock b = randomBlock(rng, q, ~Mask{0}, 700, 900);
    if (i % 2) b = restricted(b, kDc);  // flat blocks show the pattern itself
    const auto plain = run(ZIRKJ_DoIdct, b, m, 8, 8);
    const auto first = run(ZIRKJ_DoIdctDither, b, m, 8, 8);
    const auto second = run(ZIRKJ_DoIdctDither, b, m, 8, 8);
    const auto third = run(ZIRKJ_DoIdctDither, b, m, 8, 8);
    differing += first != second;
    EXPECT_EQ(first, third) << "both phases come back after two calls";
    for (size_t k = 0; k < 64; ++k) {
      // Offsets of at most 135 / 32 sample move a sample by at most 5 (clamped ones less).
      ASSERT_LE(std::abs(first[k] - plain[k]), 5) << i;
      ASSERT_LE(std::abs(second[k] - plain[k]), 5) << i;
    }
  }
  EXPECT_EQ(differing, 100) << "consecutive calls on one block give different samples";
}

}  // namespace
