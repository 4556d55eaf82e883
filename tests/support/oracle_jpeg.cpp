/*
 * Builds JPEGs from pixel buffers and decodes them back, with libjpeg set up inside callbacks
 * passed to compressToMemory and decompressFromMemory. Each callback fills in the parameters,
 * starts the codec and moves one scanline at a time between libjpeg and an interleaved buffer.
 * makePattern supplies reproducible input, and the MadeJpeg overload chains it to the encoder.
 */
#include "support/oracle_jpeg.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "support/fixtures.h"
#include "support/libjpeg_errors.h"

namespace dztest {

std::vector<uint8_t> makeJpeg(const std::vector<uint8_t>& pixels, int width, int height,
                              const JpegMakeOptions& options) {
  // libjpeg stores only a pointer to the scan script, so the script is built outside the callback
  // and outlives the compression.
  std::vector<jpeg_scan_info> script(options.scans.size());
  for (size_t i = 0; i < options.scans.size(); ++i) {
    const JpegScan& scan = options.scans[i];
    script[i].comps_in_scan = static_cast<int>(scan.components.size());
    // component_index has room for MAX_COMPS_IN_SCAN entries, so the copy stops there, while
    // comps_in_scan keeps the full count and lets libjpeg reject an overlong scan.
    for (size_t c = 0; c < scan.components.size() && c < MAX_COMPS_IN_SCAN; ++c)
      script[i].component_index[c] = scan.components[c];
    script[i].Ss = scan.ss;
    script[i].Se = scan.se;
    script[i].Ah = scan.ah;
    script[i].Al = scan.al;
  }
  return compressToMemory([&](jpeg_compress_struct& info) {
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = options.components;
    info.in_color_space = options.components == 1 ? JCS_GRAYSCALE : options.components == 4 ? JCS_CMYK : JCS_RGB;
    // Needs the input colour space set first. It resets the coding parameters, so every override
    // has to follow it.
    jpeg_set_defaults(&info);
    if (options.components == 3 && options.rgb) jpeg_set_colorspace(&info, JCS_RGB);
    if (options.components == 4) jpeg_set_colorspace(&info, options.ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&info, options.quality, TRUE);
    // Comes after jpeg_set_colorspace, which assigns sampling factors of its own. RGB and the last
    // three of four components are forced to 1x1; gray ignores hSamp and vSamp.
    if (options.components >= 3) {
      info.comp_info[0].h_samp_factor = options.rgb ? 1 : options.hSamp;
      info.comp_info[0].v_samp_factor = options.rgb ? 1 : options.vSamp;
      for (int c = 1; c < info.num_components; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
    if (!options.rgb && options.components == 3) {
      info.comp_info[1].h_samp_factor = options.cbH;
      info.comp_info[1].v_samp_factor = options.cbV;
      info.comp_info[2].h_samp_factor = options.crH;
      info.comp_info[2].v_samp_factor = options.crV;
    }
    }
    info.restart_in_rows = options.restartRows;
    // A positive restart_in_rows wins: libjpeg then recomputes this interval from the MCUs per
    // row.
    info.restart_interval = static_cast<unsigned>(options.restartMcus);
    info.optimize_coding = options.optimize ? TRUE : FALSE;
    if (options.progressive) jpeg_simple_progression(&info);
    // Replaces any script jpeg_simple_progression has just installed, so explicit scans take
    // precedence over the progressive flag.
    if (!script.empty()) {
      info.scan_info = script.data();
      info.num_scans = static_cast<int>(script.size());
    }
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(options.components);
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + info.next_scanline * stride);
      jpeg_write_scanlines(&info, &row, 1);
    }
  });
}

bool decodeJpeg(const std::vector<uint8_t>& jpeg, DecodedImage* out, int scaleNum, int outComponents,
                bool accurateDct) {
  return decompressFromMemory(jpeg, [&](jpeg_decompress_struct& info) {
    info.scale_num = static_cast<unsigned>(scaleNum);
    info.scale_denom = 8;
    info.dct_method = accurateDct ? JDCT_ISLOW : JDCT_IFAST;
    if (outComponents == 1) info.out_color_space = JCS_GRAYSCALE;
    else if (outComponents == 3) info.out_color_space = JCS_RGB;
    else info.out_color_space = JCS_CMYK;
    jpeg_start_decompress(&info);
    // The output size is known only after jpeg_start_decompress has applied the scale. It rounds
    // up: 101 pixels at 4/8 become 51.
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->components = info.output_components;
    const size_t stride = info.output_width * static_cast<size_t>(info.output_components);
    out->pixels.assign(stride * info.output_height, 0);
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out->pixels.data() + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  });
}

bool decodeJpegFile(const std::string& path, DecodedImage* out, int scaleNum) {
  const std::vector<uint8_t> bytes = readFile(path);
  return !bytes.empty() && decodeJpeg(bytes, out, scaleNum);
}

JpegMakeOptions sampledOptions(int components, int hSamp, int vSamp, int restartMcus, int quality) {
  JpegMakeOptions o;
  o.components = components;
  o.hSamp = hSamp;
  o.vSamp = vSamp;
  o.restartMcus = restartMcus;
  o.quality = quality;
  return o;
}

// Each channel gets its own horizontal and vertical slope, and every other 16-pixel tile is
// inverted. With width 63, at x = 32, y = 0, channel 0 starts as 32 * 255 / 64 = 127, halved to
// 63. The same seed repeats the same pixels.
std::vector<uint8_t> makePattern(int width, int height, int components, uint32_t seed) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(components));
  uint32_t noise = seed * 2654435761u + 1;
  size_t i = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < components; ++c) {
        noise = noise * 1664525u + 1013904223u;
        int v = (x * (c + 1) * 255 / (width + 1) + y * (3 - c % 3) * 255 / (height + 1)) / 2;
        if (((x / 16) + (y / 16)) % 2) v = 255 - v;  // edges between 16-pixel tiles
        // The top three bits give 0 to 7, so the noise is -4 to 3; the sum can leave the byte
        // range and is clamped below.
        v += static_cast<int>(noise >> 29) - 4;
        pixels[i++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
  return pixels;
}

}  // namespace dztest

namespace dztest {

// The seed stays at its default, so images of equal size and component count share their pixels
// whatever their encoder options.
std::vector<uint8_t> makeJpeg(const MadeJpeg& image) {
  return makeJpeg(makePattern(image.width, image.height, image.options.components), image.width, image.height,
                  image.options);
}

}  // namespace dztest
