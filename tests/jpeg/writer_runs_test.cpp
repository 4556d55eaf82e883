// The packed writers write rows in runs of sixteen pixels and finish pixel by pixel: every width
// from 1 to 40 (runs, tails and rows shorter than a run), even and odd first samples, every
// rotation, with source rows and output in exactly sized guarded buffers, against the formulas.
#include <gtest/gtest.h>

#include <algorithm>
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

const dztest::RangeLimit kRange = dztest::makeLumaRangeLimit();

enum class Source { Ycc, Gray, Rgb, M420, MH2V1, MH1V2, M444 };

struct SourceInfo {
  const char* name;
  int planes, shiftX, rowsPerCall;
  ZirkjRowWriteFunc merged;
};

SourceInfo sourceInfo(Source s) {
  switch (s) {
    case Source::Ycc: return {"ycc", 3, 0, 1, nullptr};
    case Source::Gray: return {"gray", 1, 0, 1, nullptr};
    case Source::Rgb: return {"rgb", 3, 0, 1, nullptr};
    case Source::M420: return {"m420", 3, 1, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV420};
    case Source::MH2V1: return {"mh2v1", 3, 1, 1, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H2V1};
    case Source::MH1V2: return {"mh1v2", 3, 0, 2, ZIRKJ_YcbcrWriteOutput1to1_YUV422_H1V2};
    case Source::M444: return {"m444", 3, 0, 1, ZIRKJ_YcbcrWriteOutput1to1_YUV444};
  }
  return {};
}

struct Rgb {
  int r, g, b;
};

Rgb model(Source s, int a, int b, int c) {
  if (s == Source::Gray) return {a, a, a};
  if (s == Source::Rgb) return {a, b, c};
  const int cb = b - 128, cr = c - 128;
  const auto clamp = [](int v) { return std::clamp(v, 0, 255); };
  return {clamp(a + ((91881 * cr) >> 16)), clamp(a + ((-22554 * cb - 46802 * cr) >> 16)),
          clamp(a + ((116130 * cb) >> 16))};
}

void putPixel(uint8_t* p, uint32_t format, Rgb q) {
  switch (format) {
    case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB: {
      const int v = ((q.r >> 3) << 11) | ((q.g >> 2) << 5) | (q.b >> 3);
      p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8);
      break;
    }
    case ZIRK_FMT_ARGB: p[0] = 255, p[1] = static_cast<uint8_t>(q.r), p[2] = static_cast<uint8_t>(q.g), p[3] = static_cast<uint8_t>(q.b); break;
    case ZIRK_FMT_RGBA: p[0] = static_cast<uint8_t>(q.r), p[1] = static_cast<uint8_t>(q.g), p[2] = static_cast<uint8_t>(q.b), p[3] = 255; break;
    default: p[0] = static_cast<uint8_t>(q.b), p[1] = static_cast<uint8_t>(q.g), p[2] = static_cast<uint8_t>(q.r), p[3] = 255; break;
  }
}

// One source row per plane and image row, each in a guarded buffer of exactly the samples the
// writer may read: `first` samples before the region's edge, then the row's own.
struct Planes {
  std::vector<std::unique_ptr<dztest::GuardedBuffer>> rows[3];
  const uint8_t* at(int plane, int row) const { return rows[plane][static_cast<size_t>(row)]->data(); }
};

void runCase(Source s, uint32_t format, int width, int height, int rotation, int first, uint32_t seed) {
  const SourceInfo si = sourceInfo(s);
  const std::string what = std::string(si.name) + " f" + std::to_string(format) + " w" + std::to_string(width) +
                           " r" + std::to_string(rotation) + " first " + std::to_string(first);
  std::mt19937 rng(seed);
  // The gray and RGB writers of a full decode start at their rows' first sample.
  const int lead = s == Source::Gray || s == Source::Rgb ? 0 : first;
  const bool pairs = si.merged && si.rowsPerCall == 2;  // chroma rows shared by two luma rows
  Planes src;
  for (int p = 0; p < si.planes; ++p) {
    const bool chroma = si.merged && p > 0;
    const int rows = chroma && pairs ? (height + 1) / 2 : height;
    const int len = chroma ? (lead + width + si.shiftX) >> si.shiftX : lead + width;
    for (int r = 0; r < rows; ++r) {
      auto row = std::make_unique<dztest::GuardedBuffer>(static_cast<size_t>(len));
      for (int k = 0; k < len; ++k) {
        const uint32_t pick = rng() % 8;  // plenty of extremes, to reach the clamps
        row->data()[k] = static_cast<uint8_t>(pick == 0 ? 0 : pick == 1 ? 255 : rng() & 0xFF);
      }
      src.rows[p].push_back(std::move(row));
    }
  }
  const auto chromaRow = [&](int y) { return pairs ? y / 2 : y; };
  const auto sample = [&](int p, int x, int y) {
    if (p == 0 || !si.merged) return static_cast<int>(src.at(p, y)[lead + x]);
    return static_cast<int>(src.at(p, chromaRow(y))[(lead + x) >> si.shiftX]);
  };

  const bool quarter = rotation == 4 || rotation == 12;
  const uint32_t W = static_cast<uint32_t>(width), H = static_cast<uint32_t>(height);
  const uint32_t stride = quarter ? H : W, bufferRows = quarter ? W : H;
  const zirkj::PlaneLayout l = zirkj::planeLayout(format, stride, bufferRows, stride);
  const zirkj::Placement at = zirkj::placement(format, static_cast<uint32_t>(rotation), stride, bufferRows, W, H);
  std::vector<uint8_t> want(l.totalBytes, 0xEE);
  const int bytes = zirkj::packedBytes(format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int dx = x, dy = y;
      if (rotation == 4) dx = height - 1 - y, dy = x;
      if (rotation == 8) dx = width - 1 - x, dy = height - 1 - y;
      if (rotation == 12) dx = y, dy = width - 1 - x;
      const Rgb q = model(s, sample(0, x, y), si.planes > 1 ? sample(1, x, y) : 0, si.planes > 1 ? sample(2, x, y) : 0);
      putPixel(want.data() + (static_cast<size_t>(dy) * stride + static_cast<size_t>(dx)) * static_cast<size_t>(bytes), format, q);
    }

  dztest::GuardedBuffer out(l.totalBytes, 0xEE);
  auto ctx = std::make_unique<ZirkDecInfo>();
  ctx->regionX = first;  // with no alignment class and no sample size, only its odd part counts
  ctx->regionHeight = height;
  auto st = std::make_unique<ZirkjJpegInfo>();
  st->decInfo = ctx.get();
  st->outputFormat = format;
  st->rotation = static_cast<uint32_t>(rotation);
  st->rangeLimitLuma = const_cast<uint8_t*>(kRange.base());
  st->plane0 = out.data() + at.plane0;
  st->pixelStep = at.pixelStep;
  st->rowStep = at.rowStep;
  for (int y = 0; y < height; y += si.rowsPerCall) {
    st->outputRowsDone = static_cast<uint16_t>(y);
    if (si.merged) {
      // The second row of a pair below the image is not written.
      const uint8_t* second = si.rowsPerCall == 2 ? src.at(0, std::min(y + 1, height - 1)) : nullptr;
      si.merged(st.get(), src.at(0, y), second, src.at(1, chromaRow(y)), src.at(2, chromaRow(y)), width);
    } else if (s == Source::Gray) {
      ZIRKJ_GrayWriteOutput1to1(st.get(), src.at(0, y), width);
    } else if (s == Source::Rgb) {
      ZIRKJ_RGBWriteOutput1to1(st.get(), src.at(0, y), src.at(1, y), src.at(2, y), width);
    } else {
      ZIRKJ_YcbcrWriteOutput1to1(st.get(), src.at(0, y), src.at(1, y), src.at(2, y), width);
    }
  }
  ASSERT_EQ(st->outputRow, height) << what;
  for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(out.data()[i], want[i]) << what << ", byte " << i;
}

class WriterRuns : public testing::TestWithParam<Source> {};

TEST_P(WriterRuns, EveryWidthUpToFortyEqualsTheFormulas) {
  const Source s = GetParam();
  uint32_t seed = 1;
  for (uint32_t format : {ZIRK_FMT_RGB565, ZIRK_FMT_ARGB, ZIRK_FMT_RGBA, ZIRK_FMT_BGRA, ZIRK_FMT_RGB565_GRAY_RGB})
    for (int rotation : {0, 4, 8, 12}) {
      for (int first : {0, 1})
        for (int width = 1; width <= 40; ++width) {
          // Three rows: the two-row writers also finish on a single row.
          runCase(s, format, width, 3, rotation, first, seed++);
          if (testing::Test::HasFatalFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, WriterRuns,
                         testing::Values(Source::Ycc, Source::Gray, Source::Rgb, Source::M420, Source::MH2V1,
                                         Source::MH1V2, Source::M444),
                         [](const auto& p) { return std::string(sourceInfo(p.param).name); });

}  // namespace
