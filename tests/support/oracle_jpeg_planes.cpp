/*
 * Decodes a JPEG to its separate component planes, before upsampling and colour conversion. The
 * callback sizes each plane from libjpeg's scaled geometry, builds row pointers into it, and lets
 * jpeg_read_raw_data write one iMCU row per call straight into the samples.
 */
#include "support/oracle_jpeg_planes.h"

#include "support/libjpeg_errors.h"

namespace dztest {

bool decodeJpegPlanes(const std::vector<uint8_t>& jpeg, int scaleNum, PlaneImage* out) {
  *out = {};
  // Row pointers per component, sized before the decode so that a libjpeg error leaks nothing.
  std::vector<std::vector<JSAMPROW>> pointers(4);
  return decompressFromMemory(jpeg, [&](jpeg_decompress_struct& info) {
    info.scale_num = static_cast<unsigned>(scaleNum);
    info.scale_denom = 8;
    info.dct_method = JDCT_ISLOW;
    info.raw_data_out = TRUE;
    // Progressive files whose scans leave bits out would have their blocks smoothed.
    info.do_block_smoothing = FALSE;
    info.out_color_space = info.jpeg_color_space;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->maxHSamp = info.max_h_samp_factor;
    out->maxVSamp = info.max_v_samp_factor;
    out->minBlock = info.min_DCT_scaled_size;
    out->colorSpace = info.jpeg_color_space;
    // Scaling shrinks the blocks but not their number, so the count uses 8 at every scale: 100
    // lines with a vertical factor of 2 make 7 iMCU rows.
    const int imcuRows = static_cast<int>((info.image_height + info.max_v_samp_factor * 8 - 1) /
                                          (info.max_v_samp_factor * 8));
    out->planes.resize(static_cast<size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      ComponentPlane& p = out->planes[static_cast<size_t>(c)];
      p.hSamp = comp.h_samp_factor;
      p.vSamp = comp.v_samp_factor;
      // Can differ between components: at 4/8 with 2x2 luma, libjpeg gives luma 4 x 4 blocks and
      // 1x1 chroma 8 x 8.
      p.blockWidth = comp.DCT_scaled_size;
      p.blockHeight = comp.DCT_scaled_size;
      p.width = static_cast<int>(comp.downsampled_width);
      p.height = static_cast<int>(comp.downsampled_height);
      // Rows are wider than the image data, so readers must step by stride, not width.
      p.stride = static_cast<int>(comp.width_in_blocks) * p.blockWidth + 64;
      p.rows = imcuRows * comp.v_samp_factor * p.blockHeight;
      p.samples.assign(static_cast<size_t>(p.stride) * static_cast<size_t>(p.rows), 0);
      pointers[static_cast<size_t>(c)].resize(static_cast<size_t>(p.rows));
      // These pointers go straight into samples, which must not be resized until decoding ends.
      for (int r = 0; r < p.rows; ++r)
        pointers[static_cast<size_t>(c)][static_cast<size_t>(r)] = p.samples.data() + static_cast<size_t>(r) * p.stride;
    }
    const int step = info.max_v_samp_factor * info.min_DCT_scaled_size;
    for (int imcu = 0; info.output_scanline < info.output_height; ++imcu) {
      JSAMPARRAY planes[4];
      for (int c = 0; c < info.num_components; ++c)
        planes[c] = pointers[static_cast<size_t>(c)].data() +
                    static_cast<size_t>(imcu) * info.comp_info[c].v_samp_factor * info.comp_info[c].DCT_scaled_size;
      // A return of 0 leaves output_scanline unchanged, so without the break the loop would not
      // end.
      if (jpeg_read_raw_data(&info, planes, static_cast<JDIMENSION>(step)) == 0) break;
    }
  });
}

}  // namespace dztest
