// Baseline JPEG: YCbCr 4:4:4, the example quantization tables scaled by quality, a float DCT and
// Huffman tables simple enough to build here (short codes for the commonest AC symbols).
#include "jpeg_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Maps scan position k to the row-major index of a coefficient: kZigzag[2] is 8, row 1, column 0.
// The quantization segments and the coefficient scan must both use this order.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr float kInvSqrt2 = 0.70710678f;

constexpr int kLumaQuant[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int kChromaTop[4][4] = {{17, 18, 24, 47}, {18, 21, 26, 66}, {24, 26, 56, 99}, {47, 66, 99, 99}};

struct Huffman {
  std::vector<uint8_t> counts;   // codes of each length 1..16
  std::vector<uint8_t> symbols;  // in code order
  uint16_t code[256] = {};
  // Code and length are indexed by symbol. Length 0 means the symbol has no code and put would
  // write nothing for it, so callers must stay within the table's symbols.
  uint8_t length[256] = {};
};

// Canonical codes: symbols in order, `shortCount` of them `shortLength` bits long, the rest longLength.
Huffman makeTable(const std::vector<uint8_t>& symbols, int shortCount, int shortLength, int longLength) {
  Huffman t;
  t.counts.assign(16, 0);
  // Both lines add rather than assign because the two lengths may be equal, as in the DC table,
  // where all 12 codes share one slot.
  t.counts[shortLength - 1] += uint8_t(shortCount);
  t.counts[longLength - 1] += uint8_t(symbols.size() - size_t(shortCount));
  t.symbols = symbols;
  uint32_t next = 0;
  size_t k = 0;
  // Doubling next at each length keeps the codes prefix-free. For the AC table the four 3-bit
  // codes are 0 to 3, so next is 4 and reaches 256 at nine bits; the other 158 symbols take 256 to
  // 413, which leaves the all-ones code unused, as JPEG requires.
  for (int len = 1; len <= 16; ++len, next <<= 1)
    for (int i = 0; i < t.counts[len - 1]; ++i, ++next, ++k) {
      t.code[symbols[k]] = uint16_t(next);
      t.length[symbols[k]] = uint8_t(len);
    }
  return t;
}

// DC categories 0 to 11, four bits each.
Huffman dcTable() {
  std::vector<uint8_t> s;
  for (int i = 0; i < 12; ++i) s.push_back(uint8_t(i));
  return makeTable(s, 12, 4, 4);
}

// End of block and the small first coefficients in three bits, every other AC symbol in nine.
Huffman acTable() {
  std::vector<uint8_t> s = {0x00, 0x01, 0x02, 0x11};
  s.push_back(0xF0);
  for (int run = 0; run < 16; ++run)
    for (int size = 1; size <= 10; ++size) {
      const uint8_t v = uint8_t(run << 4 | size);
      if (v != 0x01 && v != 0x02 && v != 0x11) s.push_back(v);
    }
  return makeTable(s, 4, 3, 9);
}

// Packs bits, highest first, into the caller's vector. Nothing else may append to that vector
// between the first put and finish, or its bytes would land inside the scan.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>* out) : out_(out) {}
  void put(uint32_t bits, int count) {
    for (int i = count - 1; i >= 0; --i) {
      byte_ = uint8_t(byte_ << 1 | ((bits >> i) & 1));
      if (++filled_ == 8) flushByte();
    }
  }
  void finish() {
    while (filled_ != 0) put(1, 1);  // padded with ones
  }

 private:
  void flushByte() {
    out_->push_back(byte_);
    // A zero after 0xFF keeps a decoder from reading the data byte as the start of a marker.
    if (byte_ == 0xFF) out_->push_back(0);  // stuffed
    byte_ = 0;
    filled_ = 0;
  }
  std::vector<uint8_t>* out_;
  uint8_t byte_ = 0;
  int filled_ = 0;
};

void segment(std::vector<uint8_t>* out, uint8_t marker, const std::vector<uint8_t>& payload) {
  // The length field counts its own two bytes but not the marker, so a payload may hold at most
  // 65533 bytes.
  const size_t n = payload.size() + 2;
  out->insert(out->end(), {0xFF, marker, uint8_t(n >> 8), uint8_t(n)});
  out->insert(out->end(), payload.begin(), payload.end());
}

// Run must be 0 to 15. Writes the symbol, then the value in size bits, negatives offset by 2^size
// - 1: -5 has size 3 and is sent as -5 + 7 = 2, bits 010.
void encodeValue(BitWriter* w, const Huffman& t, int run, int value) {
  int magnitude = std::abs(value), size = 0;
  while (magnitude >> size) ++size;
  const int symbol = run << 4 | size;
  w->put(t.code[symbol], t.length[symbol]);
  if (size) w->put(uint32_t(value >= 0 ? value : value + (1 << size) - 1), size);
}

void encodeBlock(BitWriter* w, const float* samples, const int* quant, int* previousDc, const Huffman& dc,
                 const Huffman& ac) {
  static float cosines[8][8];
  static bool ready = false;
  if (!ready) {
    for (int x = 0; x < 8; ++x)
      for (int u = 0; u < 8; ++u) cosines[x][u] = float(std::cos((2 * x + 1) * u * 3.14159265358979 / 16));
    ready = true;
  }
  int coefficients[64];
  for (int v = 0; v < 8; ++v)
    for (int u = 0; u < 8; ++u) {
      float sum = 0;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) sum += samples[y * 8 + x] * cosines[x][u] * cosines[y][v];
      // The DCT's scale factors. A flat block of 100 sums to 6400, becomes 6400 * 0.25 * 0.5 =
      // 800, and with a quantizer of 16 is stored as 50.
      const float cu = u ? 1.0f : kInvSqrt2, cv = v ? 1.0f : kInvSqrt2;
      coefficients[v * 8 + u] = int(std::lround(0.25f * cu * cv * sum / float(quant[v * 8 + u])));
    }
  encodeValue(w, dc, 0, coefficients[0] - *previousDc);  // the DC symbol is the difference's size
  *previousDc = coefficients[0];
  int run = 0;
  for (int k = 1; k < 64; ++k) {
    const int value = coefficients[kZigzag[k]];
    if (value == 0) {
      ++run;
      continue;
    }
    // Runs are written only once a nonzero value follows, so trailing zeros cost no 0xF0 symbols.
    // A run of 35 gives two of them, 16 zeros each, and leaves 3 for the value's own symbol.
    for (; run > 15; run -= 16) w->put(ac.code[0xF0], ac.length[0xF0]);
    // The AC table has sizes up to 10 bits, and 1023 is the largest magnitude that fits.
    encodeValue(w, ac, run, std::clamp(value, -1023, 1023));
    run = 0;
  }
  // End of block stands for the remaining zeros. When coefficient 63 is nonzero, run is 0 and the
  // block is already complete without it.
  if (run) w->put(ac.code[0x00], ac.length[0x00]);
}

}  // namespace

// Builds the whole file in memory before opening the path. rgba must hold width x height x 4
// bytes, rows without padding. False means a size out of range or a failed open, write or close.
bool writeJpeg(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height, int quality) {
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return false;
  // A percentage: quality 25 gives 200, 50 gives 100, 75 gives 50. Quality 100 or more gives 0,
  // which the clamps below turn into quantizers of 1.
  const int scale = quality < 50 ? 5000 / std::max(quality, 1) : 200 - 2 * std::min(quality, 100);
  int quant[2][64];
  for (int i = 0; i < 64; ++i) {
    const int chroma = (i / 8 < 4 && i % 8 < 4) ? kChromaTop[i / 8][i % 8] : 99;
    // Entries are stored as single bytes and used as divisors, hence 1 to 255. At quality 75 the
    // first one is (16 * 50 + 50) / 100 = 8.
    quant[0][i] = std::clamp((kLumaQuant[i] * scale + 50) / 100, 1, 255);
    quant[1][i] = std::clamp((chroma * scale + 50) / 100, 1, 255);
  }
  const Huffman dc = dcTable(), ac = acTable();

  std::vector<uint8_t> out = {0xFF, 0xD8};
  segment(&out, 0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
  for (int t = 0; t < 2; ++t) {
    std::vector<uint8_t> dqt = {uint8_t(t)};
    // quant stays in row-major order for encodeBlock; only the stored copy is in zigzag order.
    for (int k = 0; k < 64; ++k) dqt.push_back(uint8_t(quant[t][kZigzag[k]]));
    segment(&out, 0xDB, dqt);
  }
  // Height comes before width. Each component has sampling 0x11, one block per unit; component 1
  // uses quantization table 0, components 2 and 3 use table 1.
  segment(&out, 0xC0, {8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3,
                       1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
  for (int id = 0; id < 2; ++id) {  // tables 0 for luma and 1 for chroma share one shape
    for (const Huffman* t : {&dc, &ac}) {
      std::vector<uint8_t> dht = {uint8_t((t == &ac ? 0x10 : 0x00) | id)};
      dht.insert(dht.end(), t->counts.begin(), t->counts.end());
      dht.insert(dht.end(), t->symbols.begin(), t->symbols.end());
      segment(&out, 0xC4, dht);
    }
  }
  segment(&out, 0xDA, {3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0});

  BitWriter bits(&out);
  // One DC predictor per component, carried from block to block through the whole scan.
  int previous[3] = {0, 0, 0};
  float block[3][64];
  for (int by = 0; by < height; by += 8)
    for (int bx = 0; bx < width; bx += 8) {
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          // Edge blocks repeat the last column and row.
          const int sx = std::min(bx + x, width - 1), sy = std::min(by + y, height - 1);
          // Widened before multiplying, since the largest accepted sizes would overflow int.
          const uint8_t* p = &rgba[(size_t(sy) * size_t(width) + size_t(sx)) * 4];
          const float r = p[0], g = p[1], b = p[2];
          // Samples are centred on zero for the DCT. Chroma already is, so only luma subtracts
          // 128.
          block[0][y * 8 + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
          block[1][y * 8 + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
          block[2][y * 8 + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
        }
      for (int c = 0; c < 3; ++c) encodeBlock(&bits, block[c], quant[c ? 1 : 0], &previous[c], dc, ac);
    }
  // Must come before the end marker, or the last partial byte would be lost.
  bits.finish();
  out.insert(out.end(), {0xFF, 0xD9});

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The close comes first so that it also runs after a short write; buffered data may fail only
  // here.
  return std::fclose(f) == 0 && ok;
}
