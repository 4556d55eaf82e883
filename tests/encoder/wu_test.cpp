/*
 * Checks Wu colour quantization from two sides. The WuDistinctCells and WuQuantizer tests run
 * frames with known answers through runWu and compare its indices, palette entries, box count and
 * log lines, while one test calls initWuQuant directly with sizes it must refuse. The WuDither
 * tests cut no boxes: they call initWuQuant and Hist3d, write a palette into the context, then
 * call dither with their own cell labels and release the context with destroyWuQuant. The expected
 * dither result comes from referenceDither, a slow second implementation that shares the cell
 * numbering of cellOf. Random input uses fixed seeds, so a failing case can be repeated.
 */
#include <gtest/gtest.h>

#include <android/log.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dorva_quantizers.h"
#include "encoder/quant_runs.h"
#include "support/guarded_buffer.h"
#include "support/log_capture.h"

namespace {

using dztest::runWu;

std::vector<uint8_t> solidFrame(size_t pixels, uint8_t r, uint8_t g, uint8_t b) {
  std::vector<uint8_t> rgba(pixels * 4);
  for (size_t i = 0; i < pixels; ++i) {
    rgba[4 * i] = r;
    rgba[4 * i + 1] = g;
    rgba[4 * i + 2] = b;
    rgba[4 * i + 3] = 255;
  }
  return rgba;
}

// 200 colours, each alone in its own 8 x 8 x 8 cell, scattered over a 40 x 40 frame.
class WuDistinctCells : public testing::TestWithParam<bool> {};

// A box that holds a single colour has that colour as its exact mean, so the palette must
// reproduce every pixel without loss. The mapping error is then zero everywhere, which is why the
// same expectations hold with dithering on.
TEST_P(WuDistinctCells, MapsEveryPixelToItsOwnColour) {
  std::mt19937 rng(7);
  std::vector<int> cells(32 * 32 * 32);
  for (size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<int>(i);
  std::shuffle(cells.begin(), cells.end(), rng);
  // Shuffling all 32768 cell numbers and keeping the first 200 yields distinct cells without a
  // check for duplicates.
  cells.resize(200);
  std::vector<uint8_t> colours;  // one colour inside each chosen cell
  for (const int cell : cells) {
    const int offset = static_cast<int>(rng() % 8);
    // A cell number packs three 5-bit coordinates, and the amount added to each stays within 0 to
    // 7, so the colour cannot leave its cell. Cell 1057 is (1, 1, 1); with offset 3 it gives the
    // colour (11, 12, 9).
    colours.push_back(static_cast<uint8_t>((cell >> 10) * 8 + offset));
    colours.push_back(static_cast<uint8_t>(((cell >> 5) & 31) * 8 + 7 - offset));
    colours.push_back(static_cast<uint8_t>((cell & 31) * 8 + offset / 2));
  }
  // Eight pixels of each colour in a shuffled order.
  std::vector<int> order(1600);
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i % 200);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<uint8_t> frame;
  for (const int k : order) {
    // The end is formed by adding 3 to a valid element's address, because for the last colour, k =
    // 199, the subscript 600 would lie outside the vector.
    frame.insert(frame.end(), &colours[3 * k], &colours[3 * k] + 3);
    frame.push_back(255);
  }

  const auto run = runWu(frame, 40, 40, GetParam());
  ASSERT_EQ(run.indices.size(), 1600u);
  EXPECT_EQ(run.ctx->maxColors, 200);
  EXPECT_EQ(run.logged, (std::vector<dztest::LogLine>{{ANDROID_LOG_DEBUG, "DORVA", "Only got 200 boxes"}}));
  EXPECT_EQ(run.stderrText, "");
  for (size_t i = 0; i < 1600; ++i) {
    const uint8_t index = run.indices[i];
    // The index is bounded first, since the next lines use it to read the table.
    ASSERT_LT(index, 200) << "pixel " << i;
    ASSERT_EQ(run.table[3 * index], frame[4 * i]) << "pixel " << i;
    ASSERT_EQ(run.table[3 * index + 1], frame[4 * i + 1]) << "pixel " << i;
    ASSERT_EQ(run.table[3 * index + 2], frame[4 * i + 2]) << "pixel " << i;
  }
  // The OR is zero only if all three channels are, so this one check says that the unused last
  // entry is black.
  EXPECT_EQ(run.ctx->lutR[255] | run.ctx->lutG[255] | run.ctx->lutB[255], 0);
}

INSTANTIATE_TEST_SUITE_P(DitherOffAndOn, WuDistinctCells, testing::Bool());

TEST(WuQuantizer, OneCellGivesOneBoxWithTruncatedMean) {
  // Three pixels of one cell: the mean (12.67, 20.67, 28.67) is truncated.
  const std::vector<uint8_t> frame = {8, 16, 24, 255, 15, 23, 31, 255, 15, 23, 31, 255};
  // Shifted right by 3, all three pixels give the cell (1, 2, 3), so no cut can separate them.
  const auto run = runWu(frame, 3, 1, false);
  EXPECT_EQ(run.ctx->maxColors, 1);
  EXPECT_EQ(run.logged, (std::vector<dztest::LogLine>{{ANDROID_LOG_DEBUG, "DORVA", "Only got 1 boxes"}}));
  EXPECT_EQ(run.stderrText, "");
  EXPECT_EQ(run.indices, (std::vector<uint8_t>{0, 0, 0}));
  EXPECT_EQ(run.ctx->lutR[0], 12);
  EXPECT_EQ(run.ctx->lutG[0], 20);
  EXPECT_EQ(run.ctx->lutB[0], 28);
}

// The colour sums of a bright 9-megapixel box pass 2^31; its mean must still be exact.
TEST(WuQuantizer, BrightMegapixelFrameKeepsExactMeans) {
  // 9,000,000 pixels at 250 sum to 2,250,000,000, above 2^31 = 2,147,483,648. Giving the first row
  // another colour takes away 3000 pixels and leaves the sum above that limit.
  constexpr int kSide = 3000;
  auto frame = solidFrame(static_cast<size_t>(kSide) * kSide, 250, 251, 252);
  // 240 to 242 fall into coordinate 30 and 250 to 252 into 31, so the frame occupies exactly two
  // cells.
  for (size_t i = 0; i < 4 * kSide; i += 4) {  // the first row
    frame[i] = 240;
    frame[i + 1] = 241;
    frame[i + 2] = 242;
  }
  const auto run = runWu(frame, kSide, kSide, false);
  ASSERT_EQ(run.ctx->maxColors, 2);
  using Entry = std::array<uint8_t, 3>;
  std::array<Entry, 2> entries = {{
      {run.ctx->lutR[0], run.ctx->lutG[0], run.ctx->lutB[0]},
      {run.ctx->lutR[1], run.ctx->lutG[1], run.ctx->lutB[1]}}};
  // Sorting makes the check independent of which box got which index.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries[0], (Entry{240, 241, 242}));
  EXPECT_EQ(entries[1], (Entry{250, 251, 252}));
  EXPECT_NE(run.indices.front(), run.indices.back());
}

TEST(WuQuantizer, KeyCellMapsTo255OnlyInKeyedFrames) {
  // Near-white key pixels among random colours that never reach the key cell.
  std::mt19937 rng(3);
  constexpr int kWidth = 23, kHeight = 11;
  std::vector<uint8_t> frame;
  std::vector<bool> key;
  for (int i = 0; i < kWidth * kHeight; ++i) {
    // White channels run from 248 to 255, coordinate 31 on each axis, while the others stop at
    // 239, coordinate 29. The low bits of white still vary, so keying has to go by cell and not by
    // one exact colour.
    const bool white = rng() % 4 == 0;
    key.push_back(white);
    for (int c = 0; c < 3; ++c) frame.push_back(static_cast<uint8_t>(white ? 248 + rng() % 8 : rng() % 240));
    frame.push_back(255);
  }
  for (const bool dither : {false, true}) {
    const auto keyed = runWu(frame, kWidth, kHeight, dither, true, 0);
    EXPECT_EQ(keyed.ctx->transparentIndexOut, 255);
    for (size_t i = 0; i < key.size(); ++i) {
      if (key[i]) EXPECT_EQ(keyed.indices[i], 255) << "pixel " << i << " dither " << dither;
      else EXPECT_LT(keyed.indices[i], 255) << "pixel " << i << " dither " << dither;
    }
    // The same frame outside the keying mode, or as its key frame, gives white a real entry.
    for (const auto& plain : {runWu(frame, kWidth, kHeight, dither, false, 0),
                              runWu(frame, kWidth, kHeight, dither, true, -1)})
      for (size_t i = 0; i < key.size(); ++i) EXPECT_LT(plain.indices[i], 255) << "pixel " << i;
  }
  // With every pixel in the key cell no colour is left to build a box from, and the mapping must
  // still give 255 throughout.
  const auto white = solidFrame(6, 255, 255, 255);
  EXPECT_EQ(runWu(white, 3, 2, true, true, 0).indices, std::vector<uint8_t>(6, 255));
}

TEST(WuQuantizer, InitRefusesFramesWithoutPixels) {
  auto ctx = std::make_unique<DorvaWuQuant>();
  const uint8_t pixel[4] = {1, 2, 3, 255};
  struct Case {
    int width, height;
    const uint8_t* pixels;
  };
  // The last size has 4,900,000,000 pixels, more than 32 bits can count, while the buffer holds
  // one pixel, so the refusal must come before any pixel is read. destroyWuQuant follows each
  // refusal, and the same context then serves the next case.
  for (const Case c : {Case{0, 5, pixel}, Case{5, -1, pixel}, Case{1, 1, nullptr},
                       Case{70000, 70000, pixel}}) {
    EXPECT_EQ(initWuQuant(ctx.get(), c.width, c.height, c.pixels), 0) << c.width << "x" << c.height;
    EXPECT_EQ(ctx->cellOfPixel, nullptr);
    EXPECT_EQ(ctx->indexOut, nullptr);
    destroyWuQuant(ctx.get());
  }
}

// ---- error diffusion against the rules written out case by case ----

struct Palette {
  uint8_t r[256] = {}, g[256] = {}, b[256] = {};
  std::vector<uint8_t> labels = std::vector<uint8_t>(DORVA_WU_CELLS, 0);
};

// The grid has 33 steps per axis, and the +1 keeps colours off index 0 of each. (8, 16, 24) gives
// 2 * 1089 + 3 * 33 + 4 = 2281, and white gives 35936, the last of 33^3 cells.
int cellOf(int r, int g, int b) { return ((r >> 3) + 1) * 1089 + ((g >> 3) + 1) * 33 + (b >> 3) + 1; }

// A palette of random colours; each cell is labelled with the entry nearest its centre.
Palette randomPalette(std::mt19937& rng, int entries) {
  Palette p;
  for (int k = 0; k < entries; ++k) {
    p.r[k] = static_cast<uint8_t>(rng());
    p.g[k] = static_cast<uint8_t>(rng());
    p.b[k] = static_cast<uint8_t>(rng());
  }
  for (int r = 0; r < 256; r += 8)
    for (int g = 0; g < 256; g += 8)
      for (int b = 0; b < 256; b += 8) {
        // The start value exceeds any possible distance, at most 3 * 252^2 = 190512, so entry 0 is
        // always taken first; the strict comparison below keeps the lower index on a tie.
        int best = 0, bestD = 1 << 30;
        for (int k = 0; k < entries; ++k) {
          const int dr = r + 4 - p.r[k], dg = g + 4 - p.g[k], db = b + 4 - p.b[k];
          const int d = dr * dr + dg * dg + db * db;
          if (d < bestD) bestD = d, best = k;
        }
        p.labels[cellOf(r, g, b)] = static_cast<uint8_t>(best);
      }
  return p;
}

struct Err {
  int c[3] = {0, 0, 0};
};

// Errors reach a pixel in two ways: the left neighbour's comes from passed, while those of the row
// above are recomputed from the finished output. A key pixel therefore hands nothing to the right,
// yet the row below sees its error against palette entry 255.
std::vector<uint8_t> referenceDither(const uint8_t* px, int w, int h, const Palette& pal, bool keyed) {
  std::vector<uint8_t> labels = pal.labels;
  if (keyed) labels[DORVA_WU_KEY_CELL] = 255;
  const uint8_t* lut[3] = {pal.r, pal.g, pal.b};
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  std::vector<Err> passed(out.size());  // the error each pixel hands to its right neighbour
  // Valid only once out holds the pixel's index, so it may be asked about the row above or the
  // pixel just written.
  auto own = [&](int x, int y) {  // recomputed error of a mapped pixel
    Err e;
    const size_t i = static_cast<size_t>(y) * w + x;
    for (int c = 0; c < 3; ++c) e.c[c] = px[4 * i + c] - lut[c][out[i]];
    return e;
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      const uint8_t* o = px + 4 * i;
      const int cell = cellOf(o[0], o[1], o[2]);
      if (keyed && cell == DORVA_WU_KEY_CELL) {
        out[i] = 255;
        continue;  // passes no error to the right
      }
      int t[3];
      for (int c = 0; c < 3; ++c) {
        int add = 0;
        if (y == 0) {
          // In the first row the left error is added whole, not as 7/16 of it.
          add = x == 0 ? 0 : passed[i - 1].c[c];
        } else if (w == 1) {
          // This case must precede x == 0, which reads the pixel above and to the right; a frame
          // one pixel wide has none.
          add = (5 * own(x, y - 1).c[c]) >> 4;
        } else if (x == 0) {
          add = (5 * own(x, y - 1).c[c] + 3 * own(x + 1, y - 1).c[c]) >> 4;
        } else if (x < w - 1) {
          // The weights are those of Floyd-Steinberg, in sixteenths. The shift rounds a negative
          // sum down, so -20 becomes -2 where a division by 16 would give -1.
          add = (7 * passed[i - 1].c[c] + 5 * own(x, y - 1).c[c] + own(x - 1, y - 1).c[c] +
                 3 * own(x + 1, y - 1).c[c]) >> 4;
        } else {
          add = (7 * passed[i - 1].c[c] + 5 * own(x, y - 1).c[c] + own(x - 1, y - 1).c[c]) >> 4;
        }
        // Without the clamp a target such as 300 would lead cellOf outside the grid.
        t[c] = std::clamp(o[c] + add, 0, 255);
      }
      const uint8_t candidate = labels[cellOf(t[0], t[1], t[2])];
      bool near = x > 0 || y > 0;
      // The candidate is measured against the original colour, not the target, and 32 itself still
      // passes: for a channel of 100 an entry of 132 is accepted and 133 is not.
      for (int c = 0; c < 3; ++c) near = near && std::abs(o[c] - lut[c][candidate]) <= 32;
      out[i] = near ? candidate : labels[cell];
      // Must follow the assignment to out[i], which own reads.
      passed[i] = own(x, y);
    }
  }
  return out;
}

TEST(WuDither, MatchesDiffusionRulesAtEveryFrameShape) {
  std::mt19937 rng(11);
  // Together the shapes reach each branch of the reference: a lone pixel, a single column, a
  // single row, a width of two without middle pixels, and wider frames with them.
  const int shapes[][2] = {{1, 1}, {1, 9}, {9, 1}, {2, 6}, {3, 5}, {17, 9}};
  for (const bool keyed : {false, true}) {
    for (const auto& shape : shapes) {
      const int w = shape[0], h = shape[1];
      const Palette pal = randomPalette(rng, 24);
      const size_t n = static_cast<size_t>(w) * h;
      // The frame ends right before an inaccessible page: a read past it faults.
      dztest::GuardedBuffer pixels(n * 4);
      for (size_t i = 0; i < n; ++i) {
        const bool white = keyed && rng() % 5 == 0;
        for (int c = 0; c < 3; ++c) pixels.data()[4 * i + c] = white ? 255 : static_cast<uint8_t>(rng());
        pixels.data()[4 * i + 3] = 255;
      }
      auto ctx = std::make_unique<DorvaWuQuant>();
      ASSERT_EQ(initWuQuant(ctx.get(), w, h, pixels.data()), 1);
      Hist3d(ctx.get());
      std::copy_n(pal.r, 256, ctx->lutR);
      std::copy_n(pal.g, 256, ctx->lutG);
      std::copy_n(pal.b, 256, ctx->lutB);
      ctx->dither = 1;
      ctx->keyed = keyed;
      ctx->transparent = keyed ? 0 : -1;
      // dither takes a writable table, so it gets a copy. The key cell's label is not set to 255
      // here; referenceDither does that in its own copy.
      std::vector<uint8_t> labels = pal.labels;
      dither(ctx.get(), labels.data());
      const std::vector<uint8_t> got(ctx->indexOut, ctx->indexOut + n);
      EXPECT_EQ(got, referenceDither(pixels.data(), w, h, pal, keyed))
          << w << "x" << h << (keyed ? " keyed" : "");
      destroyWuQuant(ctx.get());
    }
  }
}

TEST(WuDither, FarCandidateFallsBackToOwnBox) {
  // Entry 0 black, entry 1 white; every cell of a bright colour is labelled 1, the rest 0.
  Palette pal;
  pal.r[1] = pal.g[1] = pal.b[1] = 255;
  for (int r = 0; r < 256; r += 8)
    for (int g = 0; g < 256; g += 8)
      for (int b = 0; b < 256; b += 8) pal.labels[cellOf(r, g, b)] = r >= 128 ? 1 : 0;
  // Row 0: (120, 0, 0) maps to black with error +120, which pushes the next pixel's target into
  // the white half; white is 135 away from it, so it keeps its own box, black.
  const std::vector<uint8_t> frame = {120, 0, 0, 255, 100, 0, 0, 255};
  auto ctx = std::make_unique<DorvaWuQuant>();
  ASSERT_EQ(initWuQuant(ctx.get(), 2, 1, frame.data()), 1);
  Hist3d(ctx.get());
  std::copy_n(pal.r, 256, ctx->lutR);
  std::copy_n(pal.g, 256, ctx->lutG);
  std::copy_n(pal.b, 256, ctx->lutB);
  ctx->dither = 1;
  // The second target is 100 + 120 = 220, whose cell is labelled 1. Entry 1 differs from the pixel
  // by 155 in red and 255 in green and blue, beyond the limit of 32, so the label of the pixel's
  // own cell, 0, applies.
  dither(ctx.get(), pal.labels.data());
  EXPECT_EQ(ctx->indexOut[0], 0);
  EXPECT_EQ(ctx->indexOut[1], 0);
  destroyWuQuant(ctx.get());
}

}  // namespace
