// Full-size row writers: every writer into every output format, rotated and region-offset, checked
// byte for byte against a direct model of the formats, in exactly sized guarded buffers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_output.h"
#include "jpeg/setup/pixel_layout.h"
#include "support/guarded_buffer.h"
#include "support/range_limit.h"

namespace {

// Every case gets this one table, through a pointer whose const is cast away, so it must not
// change between runs.
const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

// allCases walks these values by casting 0 up to M444_Bgra, so they must stay contiguous with
// M444_Bgra last; a writer added after it would never run.
enum class Writer {
  Ycc1to1, Gray, Rgb, Cmyk, Ycck,
  M420, M420_565, M420_Rgba, M420_Bgra,
  MH2V1, MH2V1_565, MH2V1_Rgba, MH2V1_Bgra,
  MH1V2, MH1V2_565, MH1V2_Rgba, MH1V2_Bgra,
  M444, M444_565, M444_Rgba, M444_Bgra,
};

// info fills this by position, so the order of the fields is part of the table below.
struct WriterInfo {
  const char* name;
  int channels;            // source planes
  int chromaShiftX, chromaShiftY;  // merged: chroma planes at reduced resolution
  // With 2, one call takes two luma rows and the single chroma row they share, and runWriter
  // advances two rows per call.
  int rowsPerCall;
  // When not negative, this number replaces the case's format in the layout, the placement and the
  // model.
  int fixedFormat;         // specialised merged member, else -1
  // Null for the writers with signatures of their own, which runWriter calls through its switch
  // instead.
  ZirkjRowWriteFunc merged;
};

WriterInfo info(Writer w) {
  switch (w) {
    case Writer::Ycc1to1: return {"ycc", 3, 0, 0, 1, -1, nullptr};
    case Writer::Gray: return {"gray", 1, 0, 0, 1, -1, nullptr};
    case Writer::Rgb: return {"rgb", 3, 0, 0, 1, -1, nullptr};
    case Writer::Cmyk: return {"cmyk", 4, 0, 0, 1, -1, nullptr};
    case Writer::Ycck: return {"ycck", 4, 0, 0, 1, -1, nullptr};
    case Writer::M420: return {"m420", 3, 1, 1, 2, -1, ZIRKJ_YcbcrWriteOutput1to1_YUV420};
    case Writer::M420_565: return {"m420_565", 3, 1, 1, 2, 0, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGB565};
    case Writer::M420_Rgba: return {"m420_rgba", 3, 1, 1, 2, 7, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toRGBA8888};
    case Writer::M420_Bgra: return {"m420_bgra", 3, 1, 1, 2, 8, ZIRKJ_YcbcrWriteOutput1to1_YUV420_toBGRA8888};
    case Writer::MH2V1: return {"mh2v1", 3, 1, 0, 1, -1, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1};
    case Writer::MH2V1_565: return {"mh2v1_565", 3, 1, 0, 1, 0, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGB565};
    case Writer::MH2V1_Rgba: return {"mh2v1_rgba", 3, 1, 0, 1, 7, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toRGBA8888};
    case Writer::MH2V1_Bgra: return {"mh2v1_bgra", 3, 1, 0, 1, 8, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1_toBGRA8888};
    case Writer::MH1V2: return {"mh1v2", 3, 0, 1, 2, -1, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2};
    case Writer::MH1V2_565: return {"mh1v2_565", 3, 0, 1, 2, 0, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGB565};
    case Writer::MH1V2_Rgba: return {"mh1v2_rgba", 3, 0, 1, 2, 7, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toRGBA8888};
    case Writer::MH1V2_Bgra: return {"mh1v2_bgra", 3, 0, 1, 2, 8, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2_toBGRA8888};
    case Writer::M444: return {"m444", 3, 0, 0, 1, -1, ZIRKJ_YcbcrWriteOutput1to1_YUV444};
    case Writer::M444_565: return {"m444_565", 3, 0, 0, 1, 0, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGB565};
    case Writer::M444_Rgba: return {"m444_rgba", 3, 0, 0, 1, 7, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toRGBA8888};
    case Writer::M444_Bgra: return {"m444_bgra", 3, 0, 0, 1, 8, ZIRKJ_YcbcrWriteOutput1to1_YUV444_toBGRA8888};
  }
  // Reached only for a value outside the enumerators, since each of them returns above.
  return {};
}

// ---- The model --------------------------------------------------------------------------------

int clamp255(int v) { return std::clamp(v, 0, 255); }

// Carries RGB and YCbCr side by side, so that one model pixel serves the packed formats as well as
// the gray and YUV ones.
struct Pix {
  int r, g, b, y, cb, cr;
};

// What one output pixel is, from its source samples s[0..3], by colour space.
Pix modelPixel(Writer w, const int s[4]) {
  Pix p{};
  // Twelve-bit fixed point. The luma weights add up to 4096 and each chroma row of weights to 0,
  // so a gray input keeps its value and gets chroma 128. Negative sums shift towards minus
  // infinity: pure red (255, 0, 0) gives y 76, cb -44 + 128 = 84 and cr 127 + 128 = 255. The
  // results stay within 0..255, so no clamp is needed.
  auto fromRgb = [&](int r, int g, int b) {
    p.r = r, p.g = g, p.b = b;
    p.y = (1225 * r + 2404 * g + 467 * b) >> 12;
    p.cb = ((-691 * r - 1357 * g + 2048 * b) >> 12) + 128;
    p.cr = ((2048 * r - 1715 * g - 333 * b) >> 12) + 128;
  };
  switch (w) {
    // Gray has no chroma planes, so the YUV formats expect the neutral 128.
    case Writer::Gray: p = {s[0], s[0], s[0], s[0], 128, 128}; break;
    case Writer::Rgb: fromRgb(s[0], s[1], s[2]); break;
    // The division by 255 truncates, as in 200 * 100 / 255 = 78, and a k of 255 leaves the colour
    // unchanged.
    case Writer::Cmyk: fromRgb(s[0] * s[3] / 255, s[1] * s[3] / 255, s[2] * s[3] / 255); break;
    case Writer::Ycck: {
      const int y = s[0], cb = s[1], cr = s[2], k = s[3];
      // Chroma goes in without subtracting 128, unlike the YCbCr branch, and the clamp comes
      // before the scaling by k. For y 0, cb and cr 128 and k 255, red is 433 - 179 = 254, then
      // 254 * 255 >> 8 = 253; green is 120 + 136 = 256, clamped to 255, then 254.
      fromRgb((clamp255(433 - (y + ((91881 * cr) >> 16))) * k) >> 8,
              (clamp255(120 - (y + ((-46802 * cr - 22554 * cb) >> 16))) * k) >> 8,
              (clamp255(481 - (y + ((116130 * cb) >> 16))) * k) >> 8);
      break;
    }
    default: {  // YCbCr
      const int y = s[0], cb = s[1] - 128, cr = s[2] - 128;
      // Green adds both products before its one shift, because two shifts would round twice: with
      // cb and cr at -1 the sum 69356 gives 1, while separate shifts would give 0 + 0. The YCbCr
      // fields take the source samples as they are, so YUV output is expected to be a plain copy
      // without a trip through RGB.
      p = {clamp255(y + ((91881 * cr) >> 16)), clamp255(y + ((-22554 * cb - 46802 * cr) >> 16)),
           clamp255(y + ((116130 * cb) >> 16)), s[0], s[1], s[2]};
    }
  }
  return p;
}

// allCases fills this by position. Only the parity of regionY affects which source rows are read;
// its full value goes into the context and the row counter.
struct Case {
  Writer writer;
  uint32_t format;
  int width, height;
  int rotation;  // 0, 4, 8, 12
  int regionX;   // left edge of the region; the source rows start at its MCU column
  int regionY;   // merged two-row writers: odd tops start a pair one row above
  // Both are turned into a mask by regionMask; offsets decides which of the two a writer goes by.
  uint32_t alignClass, sampleSize;
};

// Test names must be unique and made of letters, digits and underscores. alignClass and sampleSize
// are not part of the name, so two cases that differ only in those would clash, and a negative
// region edge would give an illegal character.
std::string name(const Case& c) {
  return std::string(info(c.writer).name) + "_f" + std::to_string(c.format) + "_" +
         std::to_string(c.width) + "x" + std::to_string(c.height) + "_r" +
         std::to_string(c.rotation) + "_x" + std::to_string(c.regionX) + "_y" +
         std::to_string(c.regionY);
}

// Source planes: full-resolution samples for (x, y) of the region's output, with `lead` samples
// in front of each row (the part of the MCU column left of the region). Merged writers get their
// chroma planes at reduced resolution, indexed by luma sample >> shift.
struct Source {
  int lead = 0, rowLen = 0;
  std::vector<std::vector<std::vector<uint8_t>>> planes;  // [channel][row][sample]
  // lx and y count in luma samples from the start of the source row, with the region offset
  // already added. At shift 1, luma samples 4 and 5 both read chroma sample 2.
  int sample(int ch, int shiftX, int shiftY, int lx, int y) const {
    return planes[ch][y >> shiftY][lx >> shiftX];
  }
};

// Where the writer starts reading luma (and, for the YUV formats of the YCbCr writer, chroma).
// Layouts that halve chroma across take a pair's chroma from its even pixel: from an odd region
// edge, the sample left of the edge.
void offsets(const Case& c, int* luma, int* chroma) {
  using zirkj::FormatKind;
  const uint32_t rx = static_cast<uint32_t>(c.regionX);
  const WriterInfo wi = info(c.writer);
  const FormatKind kind = zirkj::formatKind(c.format);
  const bool halvedAcross = kind == FormatKind::I420 || kind == FormatKind::NV || kind == FormatKind::Planar422 ||
                            kind == FormatKind::Yuyv;
  // The mask keeps the even part of the offset and the odd bit is added back: edge 5 with mask 14
  // gives 4 + 1 = 5 for luma, and chroma starts at 4 for the layouts that halve it across.
  if (c.writer == Writer::Ycc1to1) {
    *luma = static_cast<int>((rx & zirkj::regionMask(c.alignClass)) + (rx & 1));
    *chroma = *luma - (halvedAcross ? static_cast<int>(rx & 1) : 0);
  } else if (wi.merged) {
    // The RGB565 members and the general M420 writer take their offset from the sample size, the
    // other merged writers from the alignment class.
    const bool bySample = wi.fixedFormat == 0 || c.writer == Writer::M420;
    *luma = static_cast<int>((rx & zirkj::regionMask(bySample ? c.sampleSize : c.alignClass)) + (rx & 1));
    // Chroma follows the luma sample; chroma at full width steps back to the pair's even pixel.
    const bool pairs = wi.fixedFormat < 0 && wi.chromaShiftX == 0 && halvedAcross;
    *chroma = *luma - (pairs ? static_cast<int>(rx & 1) : 0);
  } else if (c.writer == Writer::Gray) {
    *luma = *chroma = 0;  // not a child context here
  } else {
    *luma = *chroma = static_cast<int>(rx & zirkj::regionMask(c.alignClass));
  }
}

// Builds the whole buffer the writer should leave behind. Bytes that belong to no pixel keep the
// 0xEE fill that runWriter also uses, so a stray write shows up as a difference. The layout must
// be the one handed to runWriter.
std::vector<uint8_t> expected(const Case& c, const Source& src, const zirkj::PlaneLayout& l) {
  using zirkj::FormatKind;
  const WriterInfo wi = info(c.writer);
  const uint32_t format = wi.fixedFormat >= 0 ? static_cast<uint32_t>(wi.fixedFormat) : c.format;
  const int W = c.width, H = c.height;
  int lumaOff, chromaOff;
  offsets(c, &lumaOff, &chromaOff);
  // Two-row writers over an odd region top start at the row above it.
  const int lead = wi.rowsPerCall == 2 ? c.regionY % 2 : 0;
  // Maps an output pixel of the unrotated region to its source samples. Subsampled planes go
  // through the shifts, full-size ones are indexed directly, and channels the writer lacks stay 0.
  auto pixel = [&](int x, int y) {
    int s[4] = {};
    const int sy = y + lead;
    for (int ch = 0; ch < wi.channels; ++ch)
      s[ch] = wi.merged && ch > 0 ? src.sample(ch, wi.chromaShiftX, wi.chromaShiftY, chromaOff + x, sy)
                                  : src.planes[ch][sy][(ch == 0 ? lumaOff : chromaOff) + x];
    return modelPixel(c.writer, s);
  };
  std::vector<uint8_t> out(l.totalBytes, 0xEE);
  const FormatKind kind = zirkj::formatKind(format);
  if (kind == FormatKind::Packed) {
    const int b = zirkj::packedBytes(format);
    // A quarter turn swaps the sides, so an output row is then H pixels long.
    const int S = (c.rotation == 4 || c.rotation == 12) ? H : W;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Where source pixel (x, y) lands after a clockwise turn. For 7 x 5, pixel (0, 0) goes to
        // (4, 0) at rotation 4, to (6, 4) at 8 and to (0, 6) at 12.
        int dx = x, dy = y;
        if (c.rotation == 4) dx = H - 1 - y, dy = x;
        if (c.rotation == 8) dx = W - 1 - x, dy = H - 1 - y;
        if (c.rotation == 12) dx = y, dy = W - 1 - x;
        uint8_t* p = out.data() + (static_cast<size_t>(dy) * S + dx) * b;
        const Pix q = pixel(x, y);
        switch (format) {
          case 0: case 9: {
            // Five, six and five bits, low byte first: pure red is 0xF800, stored as 00 F8.
            const int v = ((q.r >> 3) << 11) | ((q.g >> 2) << 5) | (q.b >> 3);
            p[0] = static_cast<uint8_t>(v & 0xFF), p[1] = static_cast<uint8_t>(v >> 8);
            break;
          }
          case 5: p[0] = 255, p[1] = q.r, p[2] = q.g, p[3] = q.b; break;
          case 7: p[0] = q.r, p[1] = q.g, p[2] = q.b, p[3] = 255; break;
          case 8: p[0] = q.b, p[1] = q.g, p[2] = q.r, p[3] = 255; break;
        }
      }
    return out;
  }
  // YUV layouts and gray, with chroma from the even pixel (and even row) of each pair.
  uint8_t* Y = out.data();
  // Both offsets count from the start of the one buffer. The NV branch uses U alone, as its two
  // chroma components are interleaved there.
  uint8_t* U = out.data() + l.uOffset;
  uint8_t* V = out.data() + l.vOffset;
  const size_t cs = l.chromaRowBytes;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const Pix q = pixel(x, y);
      // Chroma is taken from one pixel of the pair, not averaged. The branches that use e write
      // only at even x, so an odd last column still gets its chroma sample.
      const Pix e = pixel(x & ~1, y);  // the even pixel of the pair
      switch (kind) {
        case FormatKind::Gray: Y[y * W + x] = q.y; break;
        case FormatKind::I420:
          Y[y * W + x] = q.y;
          // Even rows are counted from the top of the output, not of the image. For a two-row
          // writer with an odd region top, output row 0 is source row 1 and takes chroma row 0,
          // and output row 2 takes chroma row 1.
          if (y % 2 == 0 && x % 2 == 0) U[y / 2 * cs + x / 2] = e.cb, V[y / 2 * cs + x / 2] = e.cr;
          break;
        case FormatKind::Planar422:
          Y[y * W + x] = q.y;
          if (x % 2 == 0) U[y * cs + x / 2] = e.cb, V[y * cs + x / 2] = e.cr;
          break;
        case FormatKind::Planar440:
          Y[y * W + x] = q.y;
          if (y % 2 == 0) U[y / 2 * cs + x] = q.cb, V[y / 2 * cs + x] = q.cr;
          break;
        case FormatKind::Planar444:
          Y[y * W + x] = q.y, U[y * cs + x] = q.cb, V[y * cs + x] = q.cr;
          break;
        case FormatKind::NV:
          Y[y * W + x] = q.y;
          if (y % 2 == 0 && x % 2 == 0) {
            // x is even here, so it is also the byte offset of the pair. At width 7 the last pair
            // fills bytes 6 and 7 of an 8-byte chroma row.
            uint8_t* p = U + y / 2 * cs + x;
            // Format 18 stores cr before cb; the other NV format stores cb first.
            p[0] = format == 18 ? e.cr : e.cb;
            p[1] = format == 18 ? e.cb : e.cr;
          }
          break;
        case FormatKind::Yuyv: {
          // Two pixels share a group of four bytes: x 4 and x 5 both address byte 8. Width 7
          // therefore needs 16 bytes per row.
          uint8_t* p = Y + static_cast<size_t>(y) * static_cast<size_t>(l.rowStep) + (x & ~1) * 2;
          if (x % 2 == 0) {
            p[0] = q.y, p[1] = q.cb, p[3] = q.cr;
            // The odd pixel of the pair overwrites this byte on the next step, so x has to run
            // upwards.
            p[2] = q.y;  // an odd last pixel repeats its own luma
          } else {
            p[2] = q.y;
          }
          break;
        }
        default: break;
      }
    }
  return out;
}

// ---- Running a writer --------------------------------------------------------------------------

std::vector<uint8_t> runWriter(const Case& c, const Source& src, const zirkj::PlaneLayout& l) {
  // Sets up the state by hand, feeds the source rows from top to bottom and returns a copy of the
  // output, since the guarded buffer ends with this function.
  const WriterInfo wi = info(c.writer);
  const uint32_t format = wi.fixedFormat >= 0 ? static_cast<uint32_t>(wi.fixedFormat) : c.format;
  const int W = c.width, H = c.height;
  dztest::GuardedBuffer buf(l.totalBytes, 0xEE);
  auto ctx = std::make_unique<ZirkDecInfo>();
  ctx->regionX = c.regionX;
  ctx->regionY = c.regionY;
  ctx->regionHeight = H;
  ctx->sampleSize = static_cast<int32_t>(c.sampleSize);
  auto st = std::make_unique<ZirkjJpegInfo>();
  st->decInfo = ctx.get();
  // This is the case's format, not the one derived above: a specialised member is handed 0 here
  // while the buffer is laid out for the format it writes.
  st->outputFormat = c.format;
  st->rotation = static_cast<uint32_t>(c.rotation);
  st->regionAlignClass = c.alignClass;
  st->rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
  // Start and steps as the size selection sets them (rotation for the packed formats).
  const bool quarter = c.rotation == 4 || c.rotation == 12;
  const uint32_t S = static_cast<uint32_t>(quarter ? H : W), rows = static_cast<uint32_t>(quarter ? W : H);
  // Takes the stride and rows of the turned buffer but the width and height of the image before
  // the turn.
  const zirkj::Placement at = zirkj::placement(format, static_cast<uint32_t>(c.rotation), S, rows,
                                               static_cast<uint32_t>(W), static_cast<uint32_t>(H));
  st->plane0 = buf.data() + at.plane0;
  st->planeU = buf.data() + at.planeU;
  st->planeV = buf.data() + at.planeV;
  st->pixelStep = at.pixelStep;
  st->rowStep = at.rowStep;

  // Points at the start of the source row, left of the region. The writer has to add its own
  // offset, the one that offsets models.
  auto row = [&](int ch, int y) { return src.planes[ch][static_cast<size_t>(y)].data(); };
  const int shift = c.regionY % 2;  // source row 0 is the row above an odd region top
  if (wi.merged) {
    if (wi.rowsPerCall == 1) {
      for (int y = 0; y < H; ++y) {
        // Counts in rows of the whole image, so it starts at the region's top.
        st->outputRowsDone = static_cast<uint16_t>(c.regionY + y);
        wi.merged(st.get(), row(0, y), nullptr, row(1, y >> wi.chromaShiftY), row(2, y >> wi.chromaShiftY), W);
      }
    } else {
      // An odd top adds the row above the region, so that pairs start on an even image row. With
      // top 3 and height 5, six rows go in as three calls.
      const int rows = H + shift;
      for (int y = 0; y < rows; y += 2) {
        st->outputRowsDone = static_cast<uint16_t>(c.regionY - shift + y);
        // A pair without a second row gets its first row twice. With top 1 and height 4 there are
        // five rows, and the last call passes row 4 for both.
        const int next = std::min(y + 1, rows - 1);
        wi.merged(st.get(), row(0, y), row(0, next), row(1, y >> 1), row(2, y >> 1), W);
      }
    }
  } else {
    for (int y = 0; y < H; ++y) {
      switch (c.writer) {
        case Writer::Ycc1to1: ZIRKJ_YcbcrWriteOutput1to1(st.get(), row(0, y), row(1, y), row(2, y), W); break;
        case Writer::Gray: ZIRKJ_GrayWriteOutput1to1(st.get(), row(0, y), W); break;
        case Writer::Rgb: ZIRKJ_RGBWriteOutput1to1(st.get(), row(0, y), row(1, y), row(2, y), W); break;
        case Writer::Cmyk: ZIRKJ_CMYKWriteOutput1to1(st.get(), row(0, y), row(1, y), row(2, y), row(3, y), W); break;
        case Writer::Ycck: ZIRKJ_YCCKWriteOutput1to1(st.get(), row(0, y), row(1, y), row(2, y), row(3, y), W); break;
        default: break;
      }
    }
  }
  // Neither the row above the region nor a repeated last row may be counted, so the total is H
  // even when more rows were passed in. EXPECT is used because ASSERT needs a function that
  // returns void.
  EXPECT_EQ(st->outputRow, H) << "rows counted";
  return std::vector<uint8_t>(buf.data(), buf.data() + l.totalBytes);
}

// Makes random planes with room for the region offset and, for an odd top, the row above. For the
// 9 x 5 region at (5, 3) that is 7 luma rows of 16 samples, while luma reads go no further than
// sample 13.
Source makeSource(const Case& c, uint32_t seed) {
  const WriterInfo wi = info(c.writer);
  Source s;
  // The standard fixes the output of mt19937, and the code uses no distribution class, whose
  // results may differ between libraries. A failure therefore repeats with the same samples.
  std::mt19937 rng(seed);
  const int rows = c.height + c.regionY % 2 + 1;
  s.rowLen = c.width + c.regionX % 64 + 2;
  s.planes.resize(static_cast<size_t>(wi.channels));
  for (int ch = 0; ch < wi.channels; ++ch) {
    const bool chroma = wi.merged && ch > 0;
    const int n = chroma ? (rows >> wi.chromaShiftY) + 1 : rows;
    const int len = chroma ? (s.rowLen >> wi.chromaShiftX) + 1 : s.rowLen;
    s.planes[ch].assign(static_cast<size_t>(n), std::vector<uint8_t>(static_cast<size_t>(len)));
    for (auto& r : s.planes[ch])
      for (auto& v : r) {
        // About a quarter of the samples are forced to 0 or 255 so that the clamps are reached:
        // luma 255 with cr 255 gives 255 + 178 = 433 for red before clamping.
        const int pick = static_cast<int>(rng() % 8);
        v = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : static_cast<int>(rng() & 0xFF));
      }
  }
  return s;
}

class Writers : public testing::TestWithParam<Case> {};

// Runs the writer and the model on the same samples and compares every byte of the buffer, padding
// included.
TEST_P(Writers, RowsEqualTheFormatModel) {
  const Case& c = GetParam();
  const WriterInfo wi = info(c.writer);
  const uint32_t format = wi.fixedFormat >= 0 ? static_cast<uint32_t>(wi.fixedFormat) : c.format;
  const bool quarter = c.rotation == 4 || c.rotation == 12;
  const uint32_t W = static_cast<uint32_t>(c.width), H = static_cast<uint32_t>(c.height);
  // Both sides rely on this layout, so a wrong size would not show up here; the PixelLayout tests
  // check the sizes against literal numbers. The last argument is the stride, equal to the turned
  // width, so packed rows have no gap between them.
  const zirkj::PlaneLayout l = zirkj::planeLayout(format, quarter ? H : W, quarter ? W : H, quarter ? H : W);
  const Source src = makeSource(c, 77);
  const auto got = runWriter(c, src, l);
  const auto want = expected(c, src, l);
  // Has to hold before the loop, which indexes both vectors by the size of one.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i)
    ASSERT_EQ(got[i], want[i]) << "byte " << i << " of " << got.size();
}

// A packed format gets 14 cases per writer, three sizes in four rotations plus two regions; the
// others get five, as they are not rotated.
std::vector<Case> allCases() {
  std::vector<Case> cases;
  const uint32_t formats[] = {0, 2, 3, 4, 5, 7, 8, 9, 14, 15, 17, 18, 19};
  // Odd in both directions, even in both, and a single pixel, where neither a chroma pair nor a
  // row pair is complete.
  const std::pair<int, int> sizes[] = {{7, 5}, {16, 6}, {1, 1}};
  for (int w = 0; w <= static_cast<int>(Writer::M444_Bgra); ++w) {
    const Writer writer = static_cast<Writer>(w);
    const bool fixed = info(writer).fixedFormat >= 0;
    for (uint32_t f : formats) {
      // Format 0 is only a token here: it appears in the test name, while the real format comes
      // from fixedFormat.
      if (fixed && f != 0) continue;  // a specialised member writes its own format
      const bool packed = zirkj::formatKind(fixed ? static_cast<uint32_t>(info(writer).fixedFormat) : f) ==
                          zirkj::FormatKind::Packed;
      for (auto [wd, ht] : sizes)
        for (int rot : {0, 4, 8, 12}) {
          // The model turns only packed pixels; its YUV and gray branch ignores the rotation.
          if (rot && !packed) continue;
          cases.push_back({writer, f, wd, ht, rot, 0, 0, 0, 0});
        }
      // A region: odd left edge inside the MCU column (class 1 / sample size 1 mask 14), and for
      // the two-row writers an odd top.
      cases.push_back({writer, f, 9, 5, 0, 5, 3, 1, 1});
      // Here the alignment class and sample size differ, and the odd top with an even height
      // leaves the last pair of a two-row writer with one row.
      cases.push_back({writer, f, 8, 4, 0, 21, 1, 17, 2});
    }
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, Writers, testing::ValuesIn(allCases()),
                         [](const auto& p) { return name(p.param); });

TEST(WriterEdges, CmykAndYcckExtremes) {
  // Full ink of 255 everywhere is white for CMYK; YCCK divides by 256, so at most 254.
  auto st = std::make_unique<ZirkjJpegInfo>();
  st->rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
  st->outputFormat = ZIRK_FMT_RGBA;
  uint8_t px[4];
  st->plane0 = px;
  // One pixel of one row is written, so no row step is set.
  st->pixelStep = 4;
  const uint8_t full = 255, mid = 128, zero = 0;
  ZIRKJ_CMYKWriteOutput1to1(st.get(), &full, &full, &full, &full, 1);
  EXPECT_EQ(px[0], 255);
  EXPECT_EQ(px[1], 255);
  EXPECT_EQ(px[2], 255);
  // Set again so that the second writer starts at px whatever the first call did to the pointer.
  st->plane0 = px;
  ZIRKJ_YCCKWriteOutput1to1(st.get(), &zero, &mid, &mid, &full, 1);
  // An upper bound is enough here; the model's formulas give 253, 254 and 254 for this input.
  // Alpha is not scaled by k and stays 255.
  EXPECT_LE(px[0], 254);
  EXPECT_LE(px[1], 254);
  EXPECT_LE(px[2], 254);
  EXPECT_EQ(px[3], 255);
}

TEST(WriterEdges, YccRgbConvertInternal) {
  uint8_t table[256];
  // An inverting table shows that each sample really goes through the lookup: sample 1 must come
  // out as 254.
  for (int i = 0; i < 256; ++i) table[i] = static_cast<uint8_t>(255 - i);
  uint8_t r0[3] = {0, 10, 200}, r1[3] = {1, 2, 3}, r2[3] = {4, 5, 6};
  uint8_t* comp0[3] = {r0, r1, r2};
  uint8_t** image[1] = {comp0};
  // Exactly two rows of three four-byte pixels.
  dztest::GuardedBuffer out(12 * 2);
  uint8_t* rows[2] = {out.data(), out.data() + 12};
  // Starts at source row 1, so r0 must not appear in the output. Each looked-up sample fills three
  // bytes, followed by 255.
  ycc_rgb_convert_internal(3, table, image, 1, rows, 2);
  const uint8_t want[24] = {254, 254, 254, 255, 253, 253, 253, 255, 252, 252, 252, 255,
                            251, 251, 251, 255, 250, 250, 250, 255, 249, 249, 249, 255};
  EXPECT_EQ(0, memcmp(out.data(), want, 24));
}

}  // namespace

namespace {

TEST(PixelLayout, PlaneSizesOfOddImages) {
  struct Case {
    uint32_t format;
    uint64_t rowStep, chromaRow, chromaRows, total;
  };
  // 7 x 5 pixels: chroma of the odd last column and row kept.
  const Case cases[] = {
      {0, 14, 0, 0, 70},   {5, 28, 0, 0, 140},  {4, 7, 0, 0, 35},     {2, 7, 4, 3, 35 + 24},
      {3, 7, 4, 5, 75},    {14, 7, 7, 3, 77},    {15, 7, 7, 5, 105},   {17, 16, 0, 0, 80},
      {18, 7, 8, 3, 59},   {19, 7, 8, 3, 59},    {6, 0, 0, 0, 0},      {1, 21, 0, 0, 105},
  };
  for (const Case& c : cases) {
    // Halved sides round up: format 2 has chroma of 4 x 3 for 7 x 5 pixels, so its total is 35 + 2
    // * 12 = 59.
    const zirkj::PlaneLayout l = zirkj::planeLayout(c.format, 7, 5, 7);
    EXPECT_EQ(static_cast<uint64_t>(l.rowStep), c.rowStep) << c.format;
    EXPECT_EQ(l.chromaRowBytes, c.chromaRow) << c.format;
    EXPECT_EQ(l.chromaRows, c.chromaRows) << c.format;
    EXPECT_EQ(l.totalBytes, c.total) << c.format;
  }
  // Having a layout does not make a format writable: format 1 gets 105 bytes above and is still
  // refused.
  EXPECT_FALSE(zirkj::jpegWritable(1));
  EXPECT_FALSE(zirkj::jpegWritable(6));
  EXPECT_FALSE(zirkj::jpegWritable(20));
  EXPECT_TRUE(zirkj::jpegWritable(19));
  // Large images: sizes in 64 bits.
  EXPECT_EQ(zirkj::planeLayout(7, 65535, 65535, 65535).totalBytes, 4ull * 65535 * 65535);
}

TEST(PixelLayout, FirstPixelOfEachRotationWithOffsets) {
  // A 3 x 2 image placed at column 2, row 1 of a 10 x 10 RGBA buffer.
  struct Case {
    uint32_t rotation;
    // Counted in pixels of the 10-pixel-wide buffer, so column 2, row 1 is 12. The quarter turns
    // make the image 2 x 3: rotation 4 starts at its top right, 10 + 3 = 13, and rotation 12 at
    // its bottom left, 30 + 2 = 32.
    int64_t firstPixel;
    int32_t pixelStep, rowStep;
  };
  const Case cases[] = {{0, 12, 4, 40}, {4, 13, 40, -4}, {8, 24, -4, -40}, {12, 32, -40, 4}};
  for (const Case& c : cases) {
    // plane0 and both steps are in bytes for this four-byte format. At rotation 4 the next pixel
    // is one buffer row down, +40, and the next image row one pixel to the left, -4.
    const zirkj::Placement p = zirkj::placement(7, c.rotation, 10, 10, 3, 2, 2, 1);
    EXPECT_EQ(p.plane0, 4 * c.firstPixel) << c.rotation;
    EXPECT_EQ(p.pixelStep, c.pixelStep) << c.rotation;
    EXPECT_EQ(p.rowStep, c.rowStep) << c.rotation;
  }
  const zirkj::Placement rgb565 = zirkj::placement(0, 4, 10, 10, 3, 2);
  EXPECT_EQ(rgb565.pixelStep, 10);  // in pixels for the two-byte formats
  // The row step stays in bytes: one two-byte pixel to the left.
  EXPECT_EQ(rgb565.rowStep, -2);
}

}  // namespace
