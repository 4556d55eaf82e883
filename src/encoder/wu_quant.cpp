// Xiaolin Wu's colour quantizer: a 32 x 32 x 32 histogram of cumulative moments, boxes cut where
// the variance falls most, and the mapping of every pixel through its cell's box.
#include <array>
#include <cstdlib>
#include <cstring>

#include "dorva_quantizers.h"
#include "encoder/encoder_log.h"
#include "encoder/wu_scratch.h"

namespace {

// Reduces a frame of four-byte pixels to palette indices. The context carries the state between
// steps: initialisation clears it and stores the frame, histogramming fills the per-cell sums and
// remembers each pixel's cell, and accumulation turns the sums into prefix tables that give a box
// total in eight reads. WuQuantizer runs the last two, keeps splitting the box with the largest
// variance until the colours run out or nothing is left to split, averages each box into the
// palette and passes a cell-to-box table to dither, which writes the indices. A context serves one
// run, because the tables are changed in place.
constexpr int kSide = DORVA_WU_SIDE;
constexpr int kPlane = kSide * kSide;

constexpr auto kSquares = [] {
  std::array<int32_t, 256> table{};
  for (int i = 0; i < 256; ++i) table[i] = i * i;
  return table;
}();

// b runs fastest, so neighbouring b levels are adjacent in memory; Mark relies on this to fill a
// run with one memset.
constexpr int at(int r, int g, int b) { return r * kPlane + g * kSide + b; }

// Histogram cell of a colour: the top five bits of each component, past the zero border.
constexpr int cellOf(int r, int g, int b) { return at((r >> 3) + 1, (g >> 3) + 1, (b >> 3) + 1); }
// 248 >> 3 and 255 >> 3 are both 31, and the border makes that 32, so colours with all components
// from 248 to 255 share the key cell.
static_assert(cellOf(255, 255, 255) == DORVA_WU_KEY_CELL && cellOf(248, 248, 248) == DORVA_WU_KEY_CELL);

// Eight-corner inclusion-exclusion sum over a box, evaluated left to right.
template <typename T>
T volume(const DorvaWuBox& c, const T* m) {
  // Lower bounds are exclusive: r0 = 4 and r1 = 6 cover levels 5 and 6. For the float table the
  // order of the terms also decides the rounding, so reordering them can change which box is
  // split.
  return m[at(c.r1, c.g1, c.b1)] - m[at(c.r1, c.g1, c.b0)] - m[at(c.r1, c.g0, c.b1)] +
         m[at(c.r1, c.g0, c.b0)] - m[at(c.r0, c.g1, c.b1)] + m[at(c.r0, c.g1, c.b0)] +
         m[at(c.r0, c.g0, c.b1)] - m[at(c.r0, c.g0, c.b0)];
}

// Turns per-cell values into sums over the box from the origin, one r plane at a time.
template <typename T>
void accumulate(T* table) {
  for (int r = 1; r < kSide; ++r) {
    T area[kSide] = {};
    for (int g = 1; g < kSide; ++g) {
      T line = 0;
      for (int b = 1; b < kSide; ++b) {
        const int cell = at(r, g, b);
        // line sums this row up to b, area[b] sums this plane up to (g, b), and the plane below is
        // already cumulative. With 5 in cell (1,1,1) and 3 in (2,1,1), the latter becomes 3 + 5 =
        // 8. Index 0 stays zero, which spares the first plane a special case.
        line += table[cell];
        area[b] += line;
        table[cell] = table[cell - kPlane] + area[b];
      }
    }
  }
}

void setVolume(DorvaWuBox* box) {
  box->vol = (box->r1 - box->r0) * (box->g1 - box->g0) * (box->b1 - box->b0);
}

float squares(float r, float g, float b) { return r * r + g * g + b * b; }

}  // namespace

namespace dorva {

bool clearWuQuant(DorvaWuQuant* ctx, int32_t width, int32_t height, const uint8_t* pixels) {
  // Clearing comes before the checks, so a refused frame also leaves null array pointers. It
  // overwrites arrays still held and resets dither, keyed and transparent: release the former
  // first and set the latter afterwards.
  std::memset(ctx, 0, sizeof *ctx);
  const int64_t count = static_cast<int64_t>(width) * height;
  if (!pixels || width < 1 || height < 1 || count > INT32_MAX) return false;
  // The frame is borrowed, not copied; it must stay valid until dither has read it.
  ctx->pixels = pixels;
  ctx->width = width;
  ctx->height = height;
  ctx->pixelCount = static_cast<int32_t>(count);
  ctx->maxColors = DORVA_WU_MAX_COLORS;
  return true;
}

}  // namespace dorva

int initWuQuant(DorvaWuQuant* ctx, int32_t width, int32_t height, const uint8_t* pixels) {
  if (!dorva::clearWuQuant(ctx, width, height, pixels)) return 0;
  const int64_t count = ctx->pixelCount;
  ctx->cellOfPixel = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(count), sizeof(uint16_t)));
  ctx->indexOut = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(count), 1));
  if (!ctx->cellOfPixel || !ctx->indexOut) {
    dorva::logFailure("initWuQuant", 84);
    // Either array may have been obtained; freeing the null one does nothing.
    destroyWuQuant(ctx);
    return 0;
  }
  return 1;
}

void destroyWuQuant(DorvaWuQuant* ctx) {
  // indexOut is what WuQuantizer returned, so its result must be used or copied before this call.
  // Nulling the pointers makes a repeated call harmless.
  std::free(ctx->cellOfPixel);
  std::free(ctx->indexOut);
  std::free(ctx->spare);
  ctx->cellOfPixel = nullptr;
  ctx->indexOut = nullptr;
  ctx->spare = nullptr;
}

void Hist3d(DorvaWuQuant* ctx) {
  const uint8_t* p = ctx->pixels;
  // Each pixel takes four bytes, but the fourth is not read. The sums are added to what the tables
  // hold, so they must start at zero.
  for (int32_t i = 0; i < ctx->pixelCount; ++i, p += 4) {
    const int r = p[0], g = p[1], b = p[2];
    const int cell = cellOf(r, g, b);
    ctx->cellOfPixel[i] = static_cast<uint16_t>(cell);
    ctx->wt[cell] += 1;
    ctx->mr[cell] += r;
    ctx->mg[cell] += g;
    ctx->mb[cell] += b;
    ctx->m2[cell] += static_cast<float>(kSquares[r] + kSquares[g] + kSquares[b]);
  }
}

void M3d(DorvaWuQuant* ctx) {
  // From here on an entry is a prefix sum, no longer one cell's value; a second pass would sum the
  // sums.
  accumulate(ctx->wt);
  accumulate(ctx->mr);
  accumulate(ctx->mg);
  accumulate(ctx->mb);
  accumulate(ctx->m2);
}

int64_t Vol(const DorvaWuBox* box, const int64_t* table) { return volume(*box, table); }

int64_t Bottom(const DorvaWuBox* box, int32_t dir, const int64_t* m) {
  // The terms of the box sum that do not depend on the upper bound along dir. Maximize computes
  // them once per direction and adds Top for each cut position; with pos at the box's own upper
  // bound the two make up Vol.
  const DorvaWuBox& c = *box;
  switch (dir) {
    case DORVA_WU_RED:
      return -m[at(c.r0, c.g1, c.b1)] + m[at(c.r0, c.g1, c.b0)] + m[at(c.r0, c.g0, c.b1)] -
             m[at(c.r0, c.g0, c.b0)];
    case DORVA_WU_GREEN:
      return -m[at(c.r1, c.g0, c.b1)] + m[at(c.r1, c.g0, c.b0)] + m[at(c.r0, c.g0, c.b1)] -
             m[at(c.r0, c.g0, c.b0)];
    default:
      return -m[at(c.r1, c.g1, c.b0)] + m[at(c.r1, c.g0, c.b0)] + m[at(c.r0, c.g1, c.b0)] -
             m[at(c.r0, c.g0, c.b0)];
  }
}

int64_t Top(const DorvaWuBox* box, int32_t dir, int32_t pos, const int64_t* m) {
  const DorvaWuBox& c = *box;
  switch (dir) {
    case DORVA_WU_RED:
      return m[at(pos, c.g1, c.b1)] - m[at(pos, c.g1, c.b0)] - m[at(pos, c.g0, c.b1)] +
             m[at(pos, c.g0, c.b0)];
    case DORVA_WU_GREEN:
      return m[at(c.r1, pos, c.b1)] - m[at(c.r1, pos, c.b0)] - m[at(c.r0, pos, c.b1)] +
             m[at(c.r0, pos, c.b0)];
    default:
      return m[at(c.r1, c.g1, pos)] - m[at(c.r1, c.g0, pos)] - m[at(c.r0, c.g1, pos)] +
             m[at(c.r0, c.g0, pos)];
  }
}

float Var(const DorvaWuQuant* ctx, const DorvaWuBox* box) {
  const float dr = static_cast<float>(Vol(box, ctx->mr));
  const float dg = static_cast<float>(Vol(box, ctx->mg));
  const float db = static_cast<float>(Vol(box, ctx->mb));
  const float xx = volume(*box, ctx->m2);
  // Sum of squared deviations from the mean, not divided by the weight, so well-filled boxes are
  // split sooner. Reds 10 and 20 give 500 - 900 / 2 = 50. The box must hold pixels, or the weight
  // divides by zero.
  return xx - squares(dr, dg, db) / static_cast<float>(Vol(box, ctx->wt));
}

float Maximize(const DorvaWuQuant* ctx, const DorvaWuBox* box, int32_t dir, int32_t first,
               int32_t last, int32_t* cut, int64_t wholeR, int64_t wholeG, int64_t wholeB,
               int64_t wholeW) {
  const int64_t baseR = Bottom(box, dir, ctx->mr);
  const int64_t baseG = Bottom(box, dir, ctx->mg);
  const int64_t baseB = Bottom(box, dir, ctx->mb);
  const int64_t baseW = Bottom(box, dir, ctx->wt);
  float max = 0.0f;
  *cut = -1;
  // Position i puts levels up to and including i in the lower half. last is left out because it
  // would leave the upper half without levels; a box one level thick has no position to try and
  // keeps a cut of -1.
  for (int32_t i = first; i < last; ++i) {
    const int64_t halfR = baseR + Top(box, dir, i, ctx->mr);
    const int64_t halfG = baseG + Top(box, dir, i, ctx->mg);
    const int64_t halfB = baseB + Top(box, dir, i, ctx->mb);
    const int64_t halfW = baseW + Top(box, dir, i, ctx->wt);
    // Both sides of the cut must hold pixels.
    if (halfW == 0 || halfW == wholeW) continue;
    // The box's total of squares is fixed, so the largest sum of squared totals over weights
    // leaves the least variance. For reds 0, 16 and 240, splitting after 0 scores 256 * 256 / 2 =
    // 32768, while splitting after 16 scores 128 + 57600 = 57728 and wins.
    float temp = squares(static_cast<float>(halfR), static_cast<float>(halfG),
                         static_cast<float>(halfB)) / static_cast<float>(halfW);
    temp += squares(static_cast<float>(wholeR - halfR), static_cast<float>(wholeG - halfG),
                    static_cast<float>(wholeB - halfB)) / static_cast<float>(wholeW - halfW);
    // Strictly greater, so equal scores keep the lowest position.
    if (temp > max) {
      max = temp;
      *cut = i;
    }
  }
  return max;
}

int Cut(const DorvaWuQuant* ctx, DorvaWuBox* set1, DorvaWuBox* set2) {
  const int64_t wholeR = Vol(set1, ctx->mr);
  const int64_t wholeG = Vol(set1, ctx->mg);
  const int64_t wholeB = Vol(set1, ctx->mb);
  const int64_t wholeW = Vol(set1, ctx->wt);
  int32_t cutR, cutG, cutB;
  const float maxR = Maximize(ctx, set1, DORVA_WU_RED, set1->r0 + 1, set1->r1, &cutR, wholeR,
                              wholeG, wholeB, wholeW);
  const float maxG = Maximize(ctx, set1, DORVA_WU_GREEN, set1->g0 + 1, set1->g1, &cutG, wholeR,
                              wholeG, wholeB, wholeW);
  const float maxB = Maximize(ctx, set1, DORVA_WU_BLUE, set1->b0 + 1, set1->b1, &cutB, wholeR,
                              wholeG, wholeB, wholeW);
  int dir;
  if (maxR >= maxG && maxR >= maxB) {
    dir = DORVA_WU_RED;
    // Only red needs this test: it wins ties, so a missing red cut means all three maxima are 0.
    // Green or blue is chosen only with a score above red's, hence above 0, and then its cut is
    // set. Both boxes are still untouched here.
    if (cutR < 0) return 0;  // nothing to split
  } else if (maxG >= maxR && maxG >= maxB) {
    dir = DORVA_WU_GREEN;
  } else {
    dir = DORVA_WU_BLUE;
  }
  *set2 = *set1;
  switch (dir) {
    // The cut level becomes set1's inclusive top and set2's exclusive bottom, so no cell is lost
    // or shared.
    case DORVA_WU_RED: set2->r0 = set1->r1 = cutR; break;
    case DORVA_WU_GREEN: set2->g0 = set1->g1 = cutG; break;
    default: set2->b0 = set1->b1 = cutB; break;
  }
  setVolume(set1);
  setVolume(set2);
  return 1;
}

void Mark(const DorvaWuBox* box, int32_t label, uint8_t* tag) {
  for (int r = box->r0 + 1; r <= box->r1; ++r)
    for (int g = box->g0 + 1; g <= box->g1; ++g)
      std::memset(tag + at(r, g, box->b0 + 1), label, static_cast<size_t>(box->b1 - box->b0));
}

uint8_t* WuQuantizer(DorvaWuQuant* ctx) {
  Hist3d(ctx);
  M3d(ctx);

  // boxes, vv and the one-byte labels all end at 256 entries, so maxColors must not exceed that.
  DorvaWuBox boxes[256] = {};
  float vv[256] = {};
  boxes[0] = {0, kSide - 1, 0, kSide - 1, 0, kSide - 1, 0};
  setVolume(&boxes[0]);
  int next = 0;
  for (int i = 1; i < ctx->maxColors; ++i) {
    if (Cut(ctx, &boxes[next], &boxes[i])) {
      // A successful cut leaves pixels in both halves, as Var's division requires. A single cell
      // cannot be split, so it gets priority 0.
      vv[next] = boxes[next].vol > 1 ? Var(ctx, &boxes[next]) : 0.0f;
      vv[i] = boxes[i].vol > 1 ? Var(ctx, &boxes[i]) : 0.0f;
    } else {
      vv[next] = 0.0f;
      --i;  // this box cannot be split: try the next-best one for the same slot
    }
    next = 0;
    float best = vv[0];
    for (int k = 1; k <= i; ++k) {
      if (vv[k] > best) {
        best = vv[k];
        next = k;
      }
    }
    if (best <= 0.0f) {
      // i is the index of the last real box, also after the step back above. A frame whose pixels
      // share one cell fails its first cut, returns i to 0 and ends with one colour.
      ctx->maxColors = i + 1;
      dorva::logWuBoxes(ctx->maxColors);
      break;
    }
  }

  auto* labels = static_cast<uint8_t*>(std::calloc(DORVA_WU_CELLS, 1));
  if (!labels) return nullptr;
  for (int k = 0; k < ctx->maxColors; ++k) {
    Mark(&boxes[k], k, labels);
    const int64_t weight = Vol(&boxes[k], ctx->wt);
    if (weight != 0) {
      // Integer division drops the fraction: a sum of 30 over 4 pixels gives 7.
      ctx->lutR[k] = static_cast<uint8_t>(Vol(&boxes[k], ctx->mr) / weight);
      ctx->lutG[k] = static_cast<uint8_t>(Vol(&boxes[k], ctx->mg) / weight);
      ctx->lutB[k] = static_cast<uint8_t>(Vol(&boxes[k], ctx->mb) / weight);
    } else {
      dorva::logWuEmptyBox(k);
      ctx->lutR[k] = ctx->lutG[k] = ctx->lutB[k] = 0;
    }
  }
  dither(ctx, labels);
  std::free(labels);
  // The context still owns this array; destroyWuQuant frees it.
  return ctx->indexOut;
}

namespace {

struct Error {
  int r, g, b;
};

constexpr int clampByte(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
constexpr int distance(int a, int b) { return a > b ? a - b : b - a; }

}  // namespace

void dither(DorvaWuQuant* ctx, uint8_t* labels) {
  constexpr uint8_t kKeyIndex = 255;
  ctx->transparentIndexOut = kKeyIndex;
  const bool keyed = ctx->transparent == 0 && ctx->keyed;
  // Done after the palette was averaged, so pixels in the key cell still count towards their box's
  // colour.
  if (keyed) labels[DORVA_WU_KEY_CELL] = kKeyIndex;

  const uint16_t* cells = ctx->cellOfPixel;
  uint8_t* out = ctx->indexOut;
  if (!ctx->dither) {
    for (int32_t i = 0; i < ctx->pixelCount; ++i) out[i] = labels[cells[i]];
    return;
  }

  const uint8_t* lutR = ctx->lutR;
  const uint8_t* lutG = ctx->lutG;
  const uint8_t* lutB = ctx->lutB;
  const uint8_t* src = ctx->pixels;
  // Error of an already mapped pixel, recomputed from its source colour and chosen index.
  auto errorAt = [&](size_t i) {
    const uint8_t* o = src + 4 * i;
    return Error{o[0] - lutR[out[i]], o[1] - lutG[out[i]], o[2] - lutB[out[i]]};
  };
  const int32_t width = ctx->width;
  for (int32_t y = 0; y < ctx->height; ++y) {
    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
    Error left{0, 0, 0};
    for (int32_t x = 0; x < width; ++x) {
      const size_t i = row + static_cast<size_t>(x);
      const uint8_t* o = src + 4 * i;
      const int cell = cells[i];
      if (keyed && cell == DORVA_WU_KEY_CELL) {
        out[i] = kKeyIndex;
        // The pixel to the right takes no error from a keyed one.
        left = {0, 0, 0};
        continue;
      }
      uint8_t index = labels[cell];
      if (y > 0 || x > 0) {
        // The first row takes its left neighbour's error whole; later rows spread 7/16 from the
        // left and 1, 5, 3 sixteenths from above, using only neighbours inside the row.
        Error t{o[0], o[1], o[2]};
        if (y == 0) {
          t = {t.r + left.r, t.g + left.g, t.b + left.b};
        } else {
          // The row above is fully mapped by now, so its errors can be derived from out without an
          // error buffer.
          const size_t above = i - static_cast<size_t>(width);
          const Error up = errorAt(above);
          Error sum{5 * up.r, 5 * up.g, 5 * up.b};
          if (x > 0) {
            const Error upLeft = errorAt(above - 1);
            sum = {sum.r + 7 * left.r + upLeft.r, sum.g + 7 * left.g + upLeft.g,
                   sum.b + 7 * left.b + upLeft.b};
          }
          if (x < width - 1) {
            const Error upRight = errorAt(above + 1);
            sum = {sum.r + 3 * upRight.r, sum.g + 3 * upRight.g, sum.b + 3 * upRight.b};
          }
          // The full weights add up to 16; at the row's ends the missing neighbours' shares are
          // dropped. Errors of 10 left, 4 upper left, 6 above and 0 upper right give 70 + 4 + 30 =
          // 104, and 104 >> 4 adds 6. The shift rounds down, so -8 gives -1 but 8 gives 0.
          t = {t.r + (sum.r >> 4), t.g + (sum.g >> 4), t.b + (sum.b >> 4)};
        }
        // Clamping keeps the cell inside the table: 250 + 20 = 270 would give level 34, past the
        // top level of 32.
        const uint8_t candidate = labels[cellOf(clampByte(t.r), clampByte(t.g), clampByte(t.b))];
        // A candidate too far from the source colour would show; keep the pixel's own box then.
        if (distance(o[0], lutR[candidate]) <= 32 && distance(o[1], lutG[candidate]) <= 32 &&
            distance(o[2], lutB[candidate]) <= 32)
          index = candidate;
      }
      out[i] = index;
      // Measured from the source colour, not the corrected one, so received error is not passed on
      // again. errorAt uses the same formula for the row above; keep the two alike.
      left = {o[0] - lutR[index], o[1] - lutG[index], o[2] - lutB[index]};
    }
  }
}
