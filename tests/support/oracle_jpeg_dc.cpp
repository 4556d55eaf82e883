/*
 * Reads the DC coefficient of each block into one grid per component, then predicts the reduced
 * planes from those grids alone. readJpegDcs records the MCU geometry and padding that dcOnlyModel
 * relies on to pick, overlap or average blocks. No AC coefficient is used.
 */
#include "support/oracle_jpeg_dc.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "support/libjpeg_errors.h"
#include "support/range_limit.h"

namespace dztest {

bool readJpegDcs(const std::vector<uint8_t>& jpeg, JpegDcs* out) {
  *out = {};
  bool progressive = false;
  const bool read = decompressFromMemory(jpeg, [&](jpeg_decompress_struct& info) {
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    progressive = info.progressive_mode != 0;
    out->width = static_cast<int>(info.image_width);
    out->height = static_cast<int>(info.image_height);
    out->maxH = info.max_h_samp_factor;
    out->maxV = info.max_v_samp_factor;
    // A lone component is coded one block per MCU, whatever its sampling factors, so its grid has
    // no padding and uses factors of 1.
    const bool interleaved = info.num_components > 1;
    const int mcuW = 8 * out->maxH, mcuH = 8 * out->maxV;
    // With maxH 2, a 100-pixel width gives (100 + 15) / 16 = 7 MCUs.
    out->mcusPerRow = static_cast<int>((info.image_width + mcuW - 1) / mcuW);
    out->mcuRows = static_cast<int>((info.image_height + mcuH - 1) / mcuH);
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      DcGrid g;
      g.hSamp = interleaved ? comp.h_samp_factor : 1;
      g.vSamp = interleaved ? comp.v_samp_factor : 1;
      // libjpeg keeps the blocks of whole MCUs, the padding ones included.
      g.cols = interleaved ? out->mcusPerRow * g.hSamp : static_cast<int>(comp.width_in_blocks);
      g.rows = interleaved ? out->mcuRows * g.vSamp : static_cast<int>(comp.height_in_blocks);
      // In that example the component has 13 real blocks at hSamp 2, so the last MCU column holds
      // 1; a remainder of 0 means it is full.
      const int real = static_cast<int>(comp.width_in_blocks) % g.hSamp;
      g.lastColWidth = real ? real : g.hSamp;
      g.widthInSamples = static_cast<int>((uint64_t{info.image_width} * comp.h_samp_factor + out->maxH - 1) /
                                          static_cast<uint64_t>(out->maxH));
      g.q0 = comp.quant_table ? comp.quant_table->quantval[0] : 1;
      g.dc.assign(static_cast<size_t>(g.cols) * static_cast<size_t>(g.rows), 0);
      for (int row = 0; row < g.rows; ++row) {
        JBLOCKARRAY rows = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                           static_cast<JDIMENSION>(row), 1, FALSE);
        for (int col = 0; col < g.cols; ++col) g.dc[static_cast<size_t>(row) * g.cols + col] = rows[0][col][0];
      }
      out->comps.push_back(std::move(g));
    }
    // The counts computed above assume MCUs of maxH x maxV blocks; for a lone component they are
    // replaced by its block counts.
    if (!interleaved) out->mcusPerRow = out->comps[0].cols, out->mcuRows = out->comps[0].rows;
  });
  return read && !progressive;
}

namespace {

// Dequantizes the DC and divides by 8, then keeps ten bits as the table index. A negative level
// wraps to the upper end: 16 * -5 >> 3 is -10, which becomes 1014.
uint8_t sample(const RangeLimit& range, int q0, int a) {
  return range.idct()[static_cast<uint32_t>((q0 * a) >> 3) & 0x3FF];
}

}  // namespace

PlaneImage dcOnlyModel(const JpegDcs& dcs, int scale, bool averaged) {
  const RangeLimit range = makeLumaRangeLimit();
  // Scales 4, 5 and 6 give d = 1, 2 and 3, so thinning advances 2, 4 or 8 MCU rows per output
  // group and averaging advances 2.
  const int d = scale - 3, step = averaged ? 2 : 1 << d;
  const int calls = (dcs.mcuRows + step - 1) / step;
  PlaneImage image;
  image.maxHSamp = dcs.maxH;
  image.maxVSamp = dcs.maxV;
  for (const DcGrid& g : dcs.comps) {
    ComponentPlane p;
    p.hSamp = g.hSamp;
    p.vSamp = g.vSamp;
    p.blockWidth = p.blockHeight = 1;
    p.width = p.stride = (g.widthInSamples + (1 << scale) - 1) >> scale;
    p.height = p.rows = calls * g.vSamp;
    p.samples.assign(static_cast<size_t>(p.stride) * static_cast<size_t>(p.rows), 0);
    const auto put = [&](int row, int col, int a) {
      // Blocks that pad the last MCU can fall beyond the plane's width and are dropped here.
      if (col < p.width) p.samples[static_cast<size_t>(row) * p.stride + col] = sample(range, g.q0, a);
    };
    for (int call = 0; call < calls; ++call) {
      const int first = call * step;
      if (!averaged) {
        // Target columns may overlap, and the later MCU wins: at scale 5 with hSamp 2, MCUs 0 and
        // 1 both start at column 0 and MCU 3 starts at column 1.
        const auto column = [&](int c) { return (c * g.hSamp * 8) >> scale; };
        for (int c = 0; c < dcs.mcusPerRow; ++c) {
          const bool last = c + 1 == dcs.mcusPerRow;
          // A thinned last MCU only fills the columns its neighbour left empty.
          if (c % (d + 1) == d && !last) continue;
          // At scale 4 with hSamp 2, a last MCU 5 starts at column 5, but MCU 4 already filled
          // columns 4 and 5, so only column 6 may be written.
          const int from = c % (d + 1) == d ? column(c - 1) + g.hSamp : 0;
          const int useful = last ? g.lastColWidth : g.hSamp;
          for (int j = 0; j < g.vSamp; ++j)
            for (int k = 0; k < useful; ++k)
              if (column(c) + k >= from)
                put(call * g.vSamp + j, column(c) + k, g.at(first * g.vSamp + j, c * g.hSamp + k));
        }
        continue;
      }
      const int down = first + 1 < dcs.mcuRows ? 2 : 1;
      for (int group = 0; 2 * group < dcs.mcusPerRow; ++group) {
        const int across = 2 * group + 1 < dcs.mcusPerRow ? 2 : 1;
        // Groups at the right or bottom edge shrink to 2 or 1 MCUs. Each term is rounded and
        // shifted before summing, so the result can differ from the true mean: four 1s give 0 and
        // four 3s give 4.
        const int n = across * down, shift = n == 4 ? 2 : n == 2 ? 1 : 0;
        for (int y = 0; y < g.vSamp; ++y)
          for (int x = 0; x < g.hSamp; ++x) {
            int sum = 0;
            for (int m = 0; m < down; ++m)
              for (int a = 0; a < across; ++a)
                sum += (g.at((first + m) * g.vSamp + y, (2 * group + a) * g.hSamp + x) + (n >> 1)) >> shift;
            put(call * g.vSamp + y, group * g.hSamp + x, static_cast<int16_t>(sum));
          }
      }
    }
    image.planes.push_back(std::move(p));
  }
  image.width = image.planes.empty() ? 0 : image.planes[0].width;
  // Taken from the image height, so it can be less than a plane's rows: 100 lines at scale 4 give
  // 7, while 7 MCU rows at vSamp 2 give 8.
  image.height = (dcs.height + (1 << scale) - 1) >> scale;
  return image;
}

}  // namespace dztest
