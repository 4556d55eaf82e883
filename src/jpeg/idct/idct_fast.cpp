// The exported fast inverse DCTs: each is one instance of a family body of idct_fast.h. No
// decoder of the library picks them; they take the AAN-scaled multipliers of the 3/8 kernel.
#include <atomic>

#include "dorvazirkj_idct.h"
#include "jpeg/idct/idct_fast.h"

namespace {

using namespace zirkj::fast;

// Ordered dither offsets in 1/32 sample, 16 rows of 16; every row sums to zero and mirrors itself
// with the sign turned (entry 15 - x is -entry x). Row r is row 0 scaled by (45 - 2r) / 45 with the
// sign alternating row by row, which makes row 15 minus a third of row 0; rows 1 to 14 also have
// their first half rotated by 5r places, so neighbouring rows do not line up.
constexpr int32_t kDitherRow0[16] = {135, -68, 84, -119, 123, -81, 71, -132, 132, -71, 81, -123, 119, -84, 68, -135};

struct DitherTable {
  int32_t v[256];
};
constexpr DitherTable makeDither() {
  DitherTable t{};
  for (int r = 0; r < 16; ++r) {
    const int scale = (r & 1 ? -1 : 1) * (45 - 2 * r);
    const int shift = r == 15 ? 0 : (5 * r) % 8;
    for (int x = 0; x < 8; ++x) {
      const int32_t v = kDitherRow0[(x + shift) % 8] * scale / 45;
      t.v[16 * r + x] = v;
      t.v[16 * r + 15 - x] = -v;
    }
  }
  return t;
}
constexpr DitherTable kDither = makeDither();
static_assert(kDither.v[0] == 135 && kDither.v[15] == -135 && kDither.v[7] == -132);
static_assert(kDither.v[240] == -45 && kDither.v[241] == 22 && kDither.v[247] == 44 && kDither.v[255] == 45);

// The dither phases carried from call to call, process-wide and unguarded: racing callers see
// some phase, never a torn one.
std::atomic<uint32_t> gDitherRowPhase{0};
std::atomic<uint32_t> gDitherColumnPhase{0};

struct PhasedDither {
  uint32_t row, column;
  u32 operator()(int r, int x) const {
    return static_cast<u32>(kDither.v[16 * ((row + static_cast<uint32_t>(r)) & 15) + column + static_cast<uint32_t>(x)]);
  }
};

}  // namespace

#define DZ_FAST_IDCT(name, ...)                                                                        \
  void name(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) { \
    __VA_ARGS__(R, mult, block, rows, col);                                                           \
  }

DZ_FAST_IDCT(ZIRKJ_DoIdct, aanBlock<8, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct8By8, aanBlock<8, false>)
DZ_FAST_IDCT(ZIRKJ_DoIdct3By3, aanBlock<3, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct4By4, aanBlock<4, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct5By5, aanBlock<5, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct6By6, aanBlock<6, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct7By7, aanBlock<7, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct1By1, dcBlock<8>)
DZ_FAST_IDCT(ZIRKJ_DoIdct1x1, dcBlock<1>)
DZ_FAST_IDCT(ZIRKJ_DoIdct_8to1, dcBlock<1>)
DZ_FAST_IDCT(ZIRKJ_DoIdct1By2, oneTermBlock<8, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct2By1, oneTermBlock<8, false>)
DZ_FAST_IDCT(ZIRKJ_DoIdct2By2All, twoByTwoBlock<8>)
DZ_FAST_IDCT(ZIRKJ_DoIdct_2to1, aanHalfBlock<4, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct3x3For4x4, aanHalfBlock<3, false>)
DZ_FAST_IDCT(ZIRKJ_DoIdct4x4For4x4, aanHalfBlock<4, false>)
DZ_FAST_IDCT(ZIRKJ_DoIdct1x1For4x4, dcBlock<4>)
DZ_FAST_IDCT(ZIRKJ_DoIdct1x2For4x4, oneTermBlock<4, true>)
DZ_FAST_IDCT(ZIRKJ_DoIdct2x1For4x4, oneTermBlock<4, false>)
DZ_FAST_IDCT(ZIRKJ_DoIdct2x2AllFor4x4, twoByTwoBlock<4>)
DZ_FAST_IDCT(ZIRKJ_DoIdct_4to1, quarterBlock<2>)
DZ_FAST_IDCT(ZIRKJ_DoProgIdct_4to1, quarterBlock<2>)
DZ_FAST_IDCT(ZIRKJ_DoIdct_4to1_CBCR, quarterBlock<1>)

#undef DZ_FAST_IDCT

// Without AC energy in column 1 the block is the one-term vertical case.
void ZIRKJ_DoIdct2By2(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows, uint32_t col) {
  if ((block[1] | block[9]) == 0) oneTermBlock<8, true>(R, mult, block, rows, col);
  else twoByTwoBlock<8>(R, mult, block, rows, col);
}

void ZIRKJ_DoIdct2x2For4x4(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                           uint32_t col) {
  if ((block[1] | block[9]) == 0) oneTermBlock<4, true>(R, mult, block, rows, col);
  else twoByTwoBlock<4>(R, mult, block, rows, col);
}

void ZIRKJ_DoIdctDither(const uint8_t* R, const int32_t* mult, const int16_t* block, uint8_t** rows,
                        uint32_t col) {
  const PhasedDither dither{gDitherRowPhase.load(std::memory_order_relaxed) & 15,
                            gDitherColumnPhase.load(std::memory_order_relaxed) & 8};
  aanBlock<8, true>(R, mult, block, rows, col, dither);
  // Eight output rows move the row phase by eight; the column phase alternates 0, 8.
  gDitherRowPhase.store((dither.row + 8) & 15, std::memory_order_relaxed);
  gDitherColumnPhase.store((dither.column + 8) & 15, std::memory_order_relaxed);
}
