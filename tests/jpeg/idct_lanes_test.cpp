// The vector forms of the accurate and the reduced 4 x 4 and 2 x 2 inverse DCTs against their
// scalar references: identical bytes on random, boundary and hostile blocks, with the clamp packs
// and with table lookups, and the refusal (scalar fallback) of blocks the lanes cannot reproduce;
// the scalar short form of the 2 x 2 transform for blocks in its top-left corner against the whole one.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <span>
#include <vector>

#include "dorvazirkj_idct.h"
#include "jpeg/idct/idct_islow.h"
#include "jpeg/idct/idct_islow_lanes.h"
#include "support/range_limit.h"

namespace {

using Block = std::array<int16_t, 64>;
using Mult = std::array<int32_t, 64>;
using Samples = std::array<uint8_t, 64>;
const dztest::RangeLimit kClamp = dztest::makeLumaRangeLimit();

// Each form writes into its own 8 x 8 samples, pre-filled so unwritten bytes show.
struct Out {
  Samples s;
  uint8_t* rows[8];
  Out() {
    s.fill(0xA5);
    for (int r = 0; r < 8; ++r) rows[r] = s.data() + 8 * r;
  }
};

// The forms under test: the accurate transform and the reduced 4 x 4 one, each with its short
// form for blocks in the top-left 4 x 4 corner, the reduced 2 x 2 transform, and the accurate
// transform of the DC and its two neighbours alone (into the clamp only).
enum class Form { Full, Low, Reduced4, Reduced2, Reduced4Low, Tiny };
constexpr Form kForms[] = {Form::Full, Form::Low, Form::Reduced4, Form::Reduced2, Form::Reduced4Low, Form::Tiny};
constexpr int kFormCount = sizeof kForms / sizeof kForms[0];

bool cornerForm(Form f) { return f == Form::Low || f == Form::Reduced4Low; }
bool tinyPosition(int p) { return p == 0 || p == 1 || p == 8; }

// The block a form is given: the reduced corner form relies on its caller for the zeros outside
// the top-left 5 x 5 (row and column 4 stay: the transform must not read them), so it gets them,
// and the whole transform is its reference.
Block inputFor(Form f, Block b) {
  if (f == Form::Tiny) {
    for (int p = 0; p < 64; ++p)
      if (!tinyPosition(p)) b[p] = 0;
    return b;
  }
  if (f != Form::Reduced4Low) return b;
  for (int p = 0; p < 64; ++p)
    if (p / 8 >= 5 || p % 8 >= 5) b[p] = 0;
  return b;
}

Samples scalar(const uint8_t* R, const Mult& m, const Block& block, Form f) {
  Out o;
  const Block b = inputFor(f, block);
  switch (f) {
    case Form::Full:
    case Form::Tiny: zirkj::islow::islowBlock<false>(R, m.data(), b.data(), o.rows, 0); break;
    case Form::Low: zirkj::islow::islowBlock<true>(R, m.data(), b.data(), o.rows, 0); break;
    case Form::Reduced4:
    case Form::Reduced4Low: zirkj::islow::reduced4x4Block(R, m.data(), b.data(), o.rows, 0); break;
    case Form::Reduced2: zirkj::islow::reduced2x2Block(R, m.data(), b.data(), o.rows, 0); break;
  }
  return o.s;
}

// The vector form's samples, or nothing when it refuses the block (then it must not have written).
bool vector(const uint8_t* R, bool clamp, const Mult& m, const Block& block, Form f, Samples* out) {
  ZirkjIdctQuant q;
  zirkj::islow::prepareQuant(m.data(), &q);
  Out o;
  bool done = false;
  const Block b = inputFor(f, block);
  switch (f) {
    case Form::Full: done = zirkj::islow::lanesBlock<false>(R, clamp, q, b.data(), o.rows, 0); break;
    case Form::Low: done = zirkj::islow::lanesBlock<true>(R, clamp, q, b.data(), o.rows, 0); break;
    case Form::Reduced4: done = zirkj::islow::lanes4x4(R, clamp, q, b.data(), o.rows, 0); break;
    case Form::Reduced2: done = zirkj::islow::lanes2x2(R, q, b.data(), o.rows, 0); break;
    case Form::Reduced4Low: done = zirkj::islow::lanes4x4<true>(R, clamp, q, b.data(), o.rows, 0); break;
    case Form::Tiny: done = zirkj::islow::lanesTiny(clamp, q, b.data(), o.rows, 0); break;
  }
  if (!done) {
    for (uint8_t v : o.s) EXPECT_EQ(v, 0xA5) << "a refused block was written";
  }
  *out = o.s;
  return done;
}

// Compares one form on one block: the vector form with packs and with lookups (also through a
// scrambled table), and for the accurate transform the exported kernel, each against the scalar
// reference. Returns whether the vector form took the block.
bool agree(const Mult& m, const Block& b, Form f, const uint8_t* scrambled) {
  const Samples want = scalar(kClamp.idct(), m, b, f);
  Samples got;
  const bool took = vector(kClamp.idct(), true, m, b, f, &got);
  if (took) {
    EXPECT_EQ(got, want) << "clamp packs";
  }
  if (vector(kClamp.idct(), false, m, b, f, &got)) {
    EXPECT_EQ(got, want) << "lookups";
  }
  if (vector(scrambled, false, m, b, f, &got)) {
    EXPECT_EQ(got, scalar(scrambled, m, b, f)) << "scrambled table";
  }
  if (f == Form::Full) {
    Out o;
    ZIRKJ_DoIdct_islow(scrambled, m.data(), b.data(), o.rows, 0);
    EXPECT_EQ(o.s, scalar(scrambled, m, b, Form::Full)) << "exported kernel";
  }
  return took;
}

// A table that is no clamp, so lookups must take every index bit.
std::vector<uint8_t> scrambledTable() {
  std::vector<uint8_t> t(1024);
  for (size_t i = 0; i < t.size(); ++i) t[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
  return t;
}

bool lanesAvailable() {
#ifdef DZ_IDCT_VECTOR
  return true;
#else
  return false;
#endif
}

TEST(IdctLanes, ClampTableIsRecognised) {
  EXPECT_TRUE(zirkj::islow::isClampRange(kClamp.idct()));
  const auto t = scrambledTable();
  EXPECT_FALSE(zirkj::islow::isClampRange(t.data()));
  std::vector<uint8_t> almost(kClamp.idct(), kClamp.idct() + 1024);
  almost[700] = 1;
  EXPECT_FALSE(zirkj::islow::isClampRange(almost.data()));
}

TEST(IdctLanes, RandomBlocksGiveTheScalarBytes) {
  const auto table = scrambledTable();
  std::mt19937 rng(20260101);
  std::uniform_int_distribution<int> kind(0, 5), pick(0, 63), any(-32768, 32767), small(-64, 64);
  int taken[kFormCount] = {}, inRange = 0;
  for (int i = 0; i < 1500 * kFormCount; ++i) {
    Mult m;
    const int mk = (i / kFormCount) % 4;  // every multiplier kind meets every form
    for (auto& v : m) {
      const int r = static_cast<int>(rng() & 0xFFFF);
      v = mk == 0 ? 1 + r % 16 : mk == 1 ? 1 + r % 255 : mk == 2 ? r % 32768 : r;  // up to 65535
    }
    Block b{};
    const int k = kind(rng);
    const Form form = kForms[i % kFormCount];
    for (int p = 0; p < 64; ++p) {
      const int32_t q = m[p] ? m[p] : 1;
      switch (k) {
        case 0: b[p] = static_cast<int16_t>(small(rng)); break;                              // busy, small
        case 1: if (pick(rng) < 6) b[p] = static_cast<int16_t>(any(rng) % (1097 / q + 1)); break;  // sparse, in range
        case 2: b[p] = static_cast<int16_t>(any(rng)); break;                                 // hostile
        case 3: b[p] = static_cast<int16_t>((rng() & 1 ? 1 : -1) * (1096 / q)); break;        // at the bound
        case 4: b[p] = static_cast<int16_t>((rng() & 1 ? 1 : -1) * (1096 / q + 1)); break;    // just past it
        default: if (pick(rng) < 3) b[p] = static_cast<int16_t>(any(rng)); break;            // sparse, hostile
      }
    }
    // Whether every coefficient the form reads is within the lanes' bound (the prepared table
    // takes multipliers of 0 to 32767 alone, wherever they are).
    bool fits = true;
    for (int p = 0; p < 64; ++p) {
      fits = fits && m[p] <= 32767;
      const int r = p / 8, c = p % 8;
      const auto inReduced2 = [](int i) { return i < 2 || i % 2 == 1; };
      const bool read = form == Form::Full ? true
                        : form == Form::Tiny ? tinyPosition(p)
                        : cornerForm(form) ? r < 4 && c < 4
                        : form == Form::Reduced4 ? r != 4 && c != 4
                                                 : inReduced2(r) && inReduced2(c);
      if (read) fits = fits && m[p] <= 32767 && std::abs(int64_t{b[p]} * m[p]) <= zirkj::islow::kBound;
    }
    inRange += fits;
    const bool took = agree(m, b, form, table.data());
    taken[static_cast<int>(form)] += took;
    // The lanes take every block within their bound.
    if (lanesAvailable() && fits) {
      EXPECT_TRUE(took) << i;
    }
  }
  if (lanesAvailable()) {
    for (int t : taken) EXPECT_GT(t, 300) << inRange;  // every form ran on lanes often
  }
}

TEST(IdctLanes, ExtremeBlocksFallBackOrAgree) {
  const auto table = scrambledTable();
  const int32_t mults[] = {0, 1, 2, 7, 255, 1096, 1097, 32767, 32768, 65535};
  const int16_t values[] = {32767, -32768, -32767, 1096, -1096, 548, -549};
  for (int32_t mv : mults)
    for (int16_t v : values)
      for (int pattern = 0; pattern < 4; ++pattern) {
        Mult m;
        m.fill(mv);
        Block b;
        for (int p = 0; p < 64; ++p) {
          const bool flip = pattern == 1 ? p % 2 : pattern == 2 ? (p / 8 + p % 8) % 2 : pattern == 3 ? p % 3 == 0 : 0;
          b[p] = static_cast<int16_t>(flip ? -1 - v : v);
        }
        for (Form f : kForms) agree(m, b, f, table.data());
      }
}

TEST(IdctLanes, WorstCaseSignsAtTheBoundStayExact) {
  // Dequantized coefficients of +-kBound with the signs that drive one pass-1 output to its
  // largest magnitude in every column: the workspace is at the edge of 16 bits.
  const auto table = scrambledTable();
  // Input k weighs on output r of the 8-point transform with the sign of cos((2r + 1) k pi / 16).
  const auto sign = [](int r, int k) { return std::cos((2 * r + 1) * k * M_PI / 16) > 0 ? 1 : -1; };
  Mult m;
  m.fill(1);
  for (int out = 0; out < 8; ++out)
    for (int s : {1, -1})
      for (int rowSigns = 0; rowSigns < 2; ++rowSigns) {
        Block b;
        for (int k = 0; k < 8; ++k)
          for (int c = 0; c < 8; ++c)
            b[8 * k + c] = static_cast<int16_t>(s * zirkj::islow::kBound * sign(out, k) * (rowSigns ? sign(out, c) : 1));
        for (Form f : kForms) {
          const bool took = agree(m, b, f, table.data());
          if (lanesAvailable()) {
            EXPECT_TRUE(took);
          }
        }
      }
}

using BlockKernel = void (*)(const uint8_t*, const int32_t*, const int16_t*, uint8_t**, uint32_t);

// A short form against its reference on blocks whose coefficients lie in the positions read
// (natural order) and unread: every pattern of zero and non-zero among those read (each shortcut
// of the reference taken and not), with small, hostile and extreme values and multipliers, the
// unread ones set or not, through the plain clamp and a scrambled range table.
void expectShortFormAgrees(BlockKernel shortForm, BlockKernel reference, std::span<const int> read,
                           std::span<const int> unread, unsigned seed) {
  const auto table = scrambledTable();
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(-32768, 32767), small(-64, 64);
  const int32_t fixedMults[] = {1, 16, 255, 32767, 65535};
  for (int pattern = 0; pattern < 1 << read.size(); ++pattern)
    for (int kind = 0; kind < 4; ++kind)
      for (int trial = 0; trial < 40; ++trial) {
        Mult m;
        for (auto& v : m)
          v = trial < 5 ? fixedMults[trial] : trial % 2 ? 1 + static_cast<int>(rng() % 255) : static_cast<int>(rng() & 0xFFFF);
        Block b{};
        for (size_t i = 0; i < read.size(); ++i) {
          if (!(pattern >> i & 1)) continue;
          const int v = kind == 0   ? small(rng)
                        : kind == 1 ? any(rng)
                        : kind == 2 ? (rng() & 1 ? 32767 : -32768)
                                    : 1 + static_cast<int>(i);
          b[read[i]] = static_cast<int16_t>(v == 0 ? 1 : v);
        }
        if (trial % 3 == 0)
          for (int p : unread) b[p] = static_cast<int16_t>(any(rng));
        for (const uint8_t* R : {kClamp.idct(), static_cast<const uint8_t*>(table.data())}) {
          Out got, want;
          shortForm(R, m.data(), b.data(), got.rows, 0);
          reference(R, m.data(), b.data(), want.rows, 0);
          ASSERT_EQ(got.s, want.s) << "pattern " << pattern << " kind " << kind << " trial " << trial;
        }
      }
}

TEST(IdctShortForms, TwoByTwoCornerGivesTheReferenceBytes) {
  // Zig-zag positions 0 to 5: the transform reads four of them and never the other two (2 and 16).
  const int read[4] = {0, 1, 8, 9}, unread[2] = {2, 16};
  expectShortFormAgrees(zirkj::islow::reduced2x2CornerBlock, zirkj::islow::reduced2x2Block, read, unread, 55);
}

TEST(IdctShortForms, FourByFourTinyGivesTheReferenceBytes) {
  // The DC and its two zig-zag neighbours alone.
  const int read[3] = {0, 1, 8};
  expectShortFormAgrees(zirkj::islow::reduced4x4TinyBlock, zirkj::islow::reduced4x4Block, read, {}, 44);
}

}  // namespace
