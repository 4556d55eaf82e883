/*
 * Moves quantized coefficients between JPEG streams and plain vectors without any DCT or pixel
 * step. Reading copies libjpeg's virtual block arrays into JpegCoefficients; writing requests such
 * arrays, starts the compressor and then fills them. Both directions handle only a component's
 * real blocks, so coefficientsEqual can compare a written and reread image directly.
 */
#include "support/oracle_jpeg_coef.h"

#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "support/libjpeg_errors.h"

namespace dztest {

// The size is a whole number of blocks, so none is partly covered: 2 x 3 blocks make a 16 x 24
// image with 384 coefficients. Callers can then set chosen values through block().
JpegCoefficients grayCoefficients(int widthInBlocks, int heightInBlocks) {
  JpegCoefficients coefs;
  coefs.width = 8 * widthInBlocks;
  coefs.height = 8 * heightInBlocks;
  ComponentCoefficients comp;
  comp.widthInBlocks = widthInBlocks;
  comp.heightInBlocks = heightInBlocks;
  for (uint16_t& q : comp.quant) q = 1;
  comp.coef.assign(static_cast<size_t>(widthInBlocks) * static_cast<size_t>(heightInBlocks) * 64, 0);
  coefs.components.push_back(std::move(comp));
  return coefs;
}

bool readJpegCoefficients(const std::vector<uint8_t>& jpeg, JpegCoefficients* out) {
  return decompressFromMemory(jpeg, [&](jpeg_decompress_struct& info) {
    // The arrays belong to libjpeg's image pool and vanish with the decompressor, so everything
    // needed is copied out inside the callback.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&info);
    out->width = static_cast<int>(info.image_width);
    out->height = static_cast<int>(info.image_height);
    out->progressive = info.progressive_mode != 0;
    out->components.assign(static_cast<size_t>(info.num_components), {});
    for (int c = 0; c < info.num_components; ++c) {
      const jpeg_component_info& comp = info.comp_info[c];
      ComponentCoefficients& dst = out->components[static_cast<size_t>(c)];
      dst.id = comp.component_id;
      dst.hSamp = comp.h_samp_factor;
      dst.vSamp = comp.v_samp_factor;
      dst.widthInBlocks = static_cast<int>(comp.width_in_blocks);
      dst.heightInBlocks = static_cast<int>(comp.height_in_blocks);
      // libjpeg attaches the table when a component's first scan starts; a component without one
      // keeps zeros in quant.
      if (comp.quant_table)
        for (int k = 0; k < 64; ++k) dst.quant[k] = comp.quant_table->quantval[k];
      dst.coef.assign(static_cast<size_t>(dst.widthInBlocks) * static_cast<size_t>(dst.heightInBlocks) * 64, 0);
      for (int row = 0; row < dst.heightInBlocks; ++row) {
        // Virtual arrays may be swapped by the memory manager, so each row is requested before use
        // and its pointer is not kept.
        JBLOCKARRAY rows = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                           static_cast<JDIMENSION>(row), 1, FALSE);
        for (int col = 0; col < dst.widthInBlocks; ++col)
          for (int k = 0; k < 64; ++k) dst.block(row, col)[k] = rows[0][col][k];
      }
    }
  });
}

std::vector<uint8_t> writeJpegCoefficients(const JpegCoefficients& coefs, const CoefJpegOptions& options) {
  return compressToMemory([&](jpeg_compress_struct& info) {
    const int n = static_cast<int>(coefs.components.size());
    info.image_width = static_cast<JDIMENSION>(coefs.width);
    info.image_height = static_cast<JDIMENSION>(coefs.height);
    info.input_components = n;
    info.in_color_space = n == 1 ? JCS_GRAYSCALE : n == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&info);
    if (n == 3) jpeg_set_colorspace(&info, options.rgb ? JCS_RGB : JCS_YCbCr);
    if (n == 4) jpeg_set_colorspace(&info, options.ycck ? JCS_YCCK : JCS_CMYK);
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    for (int c = 0; c < n; ++c) {
      const ComponentCoefficients& src = coefs.components[static_cast<size_t>(c)];
      jpeg_component_info& comp = info.comp_info[c];
      comp.h_samp_factor = src.hSamp;
      comp.v_samp_factor = src.vSamp;
      // Each component uses the table slot of its own index, so components can differ in
      // quantization. libjpeg has four slots, which limits the input to four components.
      comp.quant_tbl_no = c;
      info.quant_tbl_ptrs[c] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&info));
      for (int k = 0; k < 64; ++k) info.quant_tbl_ptrs[c]->quantval[k] = src.quant[k];
      // FALSE makes libjpeg write the table into the stream; a table marked as sent would be left
      // out.
      info.quant_tbl_ptrs[c]->sent_table = FALSE;
      // Rounds up to whole MCUs: 5 blocks at hSamp 2 reserve 6. libjpeg fetches vSamp block rows
      // at once, so without padded rows the last fetch would run past the array. The TRUE in the
      // request zeroes the blocks that are never filled.
      const int cols = (src.widthInBlocks + src.hSamp - 1) / src.hSamp * src.hSamp;
      const int rows = (src.heightInBlocks + src.vSamp - 1) / src.vSamp * src.vSamp;
      arrays[c] = (*info.mem->request_virt_barray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, TRUE,
                                                   static_cast<JDIMENSION>(cols), static_cast<JDIMENSION>(rows),
                                                   static_cast<JDIMENSION>(src.vSamp));
    }
    info.optimize_coding = options.optimize ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned>(options.restartMcus);
    info.restart_in_rows = options.restartRows;
    if (options.progressive) jpeg_simple_progression(&info);
    // This call realizes the requested arrays, which cannot be accessed earlier, and libjpeg reads
    // them only in jpeg_finish_compress. The blocks must therefore be filled after this line and
    // before the callback's caller finishes the image.
    jpeg_write_coefficients(&info, arrays);
    for (int c = 0; c < n; ++c) {
      const ComponentCoefficients& src = coefs.components[static_cast<size_t>(c)];
      for (int row = 0; row < src.heightInBlocks; ++row) {
        JBLOCKARRAY blocks = (*info.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&info), arrays[c],
                                                             static_cast<JDIMENSION>(row), 1, TRUE);
        for (int col = 0; col < src.widthInBlocks; ++col)
          for (int k = 0; k < 64; ++k) blocks[0][col][k] = src.block(row, col)[k];
      }
    }
  });
}

::testing::AssertionResult coefficientsEqual(const JpegCoefficients& want, const JpegCoefficients& got) {
  // Checked first because the loop indexes both lists by the same c. Ids, sampling factors,
  // quantization and image size are not compared.
  if (want.components.size() != got.components.size())
    return ::testing::AssertionFailure() << "component count " << got.components.size();
  for (size_t c = 0; c < want.components.size(); ++c) {
    const ComponentCoefficients& w = want.components[c];
    const ComponentCoefficients& g = got.components[c];
    // Equal shapes and lengths make the flat index below valid for both sides; index 130, for
    // instance, is reported as block 2, coefficient 2.
    if (w.widthInBlocks != g.widthInBlocks || w.heightInBlocks != g.heightInBlocks || w.coef.size() != g.coef.size())
      return ::testing::AssertionFailure() << "component " << c << " is " << g.widthInBlocks << "x"
                                           << g.heightInBlocks << " blocks, want " << w.widthInBlocks << "x"
                                           << w.heightInBlocks;
    for (size_t i = 0; i < w.coef.size(); ++i)
      if (w.coef[i] != g.coef[i])
        return ::testing::AssertionFailure() << "component " << c << " block " << i / 64 << " coefficient " << i % 64
                                             << ": " << g.coef[i] << ", want " << w.coef[i];
  }
  return ::testing::AssertionSuccess();
}

}  // namespace dztest
