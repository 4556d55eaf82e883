/*
 * Predicts the bytes of a whole JPEG decode from libjpeg's component samples. The plane decoders
 * bring every component to the output resolution by replication and record the colour space.
 * expectedOutput then takes each pixel through pixelOf, which yields both RGB and YCbCr, and packs
 * whichever the format needs at the offsets planeLayout gives. decodeJpegNoSmooth is a separate
 * route that leaves the colour conversion to libjpeg. The integer shifts and truncations are part
 * of the expected result, so changing one changes the reference bytes.
 */
#include "support/jpeg_output_model.h"

#include <algorithm>
#include <cstring>

#include <jpeglib.h>

#include "dorvazirk_context.h"
#include "jpeg/setup/pixel_layout.h"
#include "support/libjpeg_errors.h"
#include "support/oracle_jpeg_planes.h"

namespace dztest {

// A scale of 8 is the full size.
bool decodeJpegPlanes(const std::vector<uint8_t>& jpeg, ComponentPlanes* out) { return decodeJpegPlanesAt(jpeg, 8, out); }

bool decodeJpegPlanesAt(const std::vector<uint8_t>& jpeg, int scaleNum, ComponentPlanes* out) {
  PlaneImage raw;
  // The three-argument call with a PlaneImage picks the overload that returns components at their
  // own resolution.
  if (!decodeJpegPlanes(jpeg, scaleNum, &raw)) return false;
  const int W = raw.width, H = raw.height;
  out->width = W;
  out->height = H;
  switch (raw.colorSpace) {
    case JCS_GRAYSCALE: out->space = SampleSpace::Gray; break;
    case JCS_RGB: out->space = SampleSpace::Rgb; break;
    case JCS_CMYK: out->space = SampleSpace::Cmyk; break;
    case JCS_YCCK: out->space = SampleSpace::Ycck; break;
    default: out->space = SampleSpace::Ycbcr; break;
  }
  // Each component replicated to the output resolution.
  out->planes.assign(raw.planes.size(), std::vector<uint8_t>(static_cast<size_t>(W) * H));
  // The output size of one MCU. A component with hSamp 1 and blockWidth 8, under maxHSamp 2 and
  // minBlock 8, reads column x * 8 / 16, so pixels 6 and 7 both take its column 3.
  const int across = raw.maxHSamp * raw.minBlock, down = raw.maxVSamp * raw.minBlock;
  for (size_t c = 0; c < raw.planes.size(); ++c) {
    const ComponentPlane& p = raw.planes[c];
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        out->planes[c][static_cast<size_t>(y) * W + x] =
            p.at(x * p.hSamp * p.blockWidth / across, y * p.vSamp * p.blockHeight / down);
  }
  return true;
}

bool decodeJpegNoSmooth(const std::vector<uint8_t>& jpeg, DecodedImage* out) {
  return decompressFromMemory(jpeg, [&](jpeg_decompress_struct& info) {
    info.dct_method = JDCT_ISLOW;
    // Plain replication of chroma, to agree with the planes above.
    info.do_fancy_upsampling = FALSE;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out->width = static_cast<int>(info.output_width);
    out->height = static_cast<int>(info.output_height);
    out->components = 3;
    const size_t stride = info.output_width * 3u;
    out->pixels.assign(stride * info.output_height, 0);
    // jpeg_read_scanlines advances output_scanline, so the row pointer is worked out anew each
    // time.
    while (info.output_scanline < info.output_height) {
      JSAMPROW row = out->pixels.data() + info.output_scanline * stride;
      jpeg_read_scanlines(&info, &row, 1);
    }
  });
}

namespace {

// One pixel in both colour forms; cb and cr are stored with 128 as neutral.
struct Px {
  int r, g, b;  // RGB
  int y, cb, cr;
};

int clamp255(int v) { return std::clamp(v, 0, 255); }

Px pixelOf(const ComponentPlanes& p, size_t i) {
  const auto s = [&](int c) { return static_cast<int>(p.planes[c][i]); };
  Px o{};
  switch (p.space) {
    case SampleSpace::Gray:
      o = {s(0), s(0), s(0), s(0), 128, 128};
      return o;
    case SampleSpace::Ycbcr: {
      const int y = s(0), cb = s(1) - 128, cr = s(2) - 128;
      // The factors are scaled by 65536, and the shift rounds towards minus infinity: with y 100,
      // a cr of 10 gives 100 + 14 = 114, while -10 gives 100 - 15 = 85.
      o.r = clamp255(y + ((91881 * cr) >> 16));
      o.g = clamp255(y + ((-22554 * cb - 46802 * cr) >> 16));
      o.b = clamp255(y + ((116130 * cb) >> 16));
      // The decoded samples pass through unchanged. Deriving them again from the clamped RGB would
      // alter them, hence the return before the conversion below.
      o.y = s(0), o.cb = s(1), o.cr = s(2);
      return o;
    }
    case SampleSpace::Rgb: o.r = s(0), o.g = s(1), o.b = s(2); break;
    case SampleSpace::Cmyk:
      // The samples act as inverted ink, so a larger k is brighter: 200 with k 128 gives 100,
      // truncated.
      o.r = s(0) * s(3) / 255, o.g = s(1) * s(3) / 255, o.b = s(2) * s(3) / 255;
      break;
    case SampleSpace::Ycck: {
      const int y = s(0), cb = s(1), cr = s(2), k = s(3);
      // Chroma is not centred here, so the constants take up the offset. With y 0, cb and cr 128
      // and k 255 the result is 253, 254, 254; the shift by 8 divides by 256, so 255 is never
      // reached.
      o.r = (clamp255(433 - (y + ((91881 * cr) >> 16))) * k) >> 8;
      o.g = (clamp255(120 - (y + ((-22554 * cb - 46802 * cr) >> 16))) * k) >> 8;
      o.b = (clamp255(481 - (y + ((116130 * cb) >> 16))) * k) >> 8;
      break;
    }
  }
  // For the sources without YCbCr samples of their own. The luma weights add up to 4096 and each
  // chroma row to 0, so white stays 255 and grays give 128. Pure red gives 76, 84, 255.
  o.y = (1225 * o.r + 2404 * o.g + 467 * o.b) >> 12;
  o.cb = ((-691 * o.r - 1357 * o.g + 2048 * o.b) >> 12) + 128;
  o.cr = ((2048 * o.r - 1715 * o.g - 333 * o.b) >> 12) + 128;
  return o;
}

}  // namespace

uint64_t outputBytes(uint32_t format, uint32_t width, uint32_t height) {
  // The last argument is the row length in pixels, equal to the width here and in expectedOutput,
  // so both agree on the size.
  return zirkj::planeLayout(format, width, height, width).totalBytes;
}

std::vector<uint8_t> expectedOutput(const ComponentPlanes& p, uint32_t format) {
  const uint32_t W = static_cast<uint32_t>(p.width), H = static_cast<uint32_t>(p.height);
  const zirkj::PlaneLayout l = zirkj::planeLayout(format, W, H, W);
  std::vector<uint8_t> out(l.totalBytes, 0);
  const auto px = [&](uint32_t x, uint32_t y) { return pixelOf(p, size_t{y} * W + x); };
  const auto u8 = [](int v) { return static_cast<uint8_t>(v); };
  for (uint32_t y = 0; y < H; ++y) {
    uint8_t* row = out.data() + static_cast<size_t>(y) * static_cast<size_t>(l.rowStep);
    for (uint32_t x = 0; x < W; ++x) {
      const Px c = px(x, y);
      switch (format) {
        case ZIRK_FMT_RGB565: case ZIRK_FMT_RGB565_GRAY_RGB: {
          // Low byte first: pure red is 0xF800 and is stored as 0x00, 0xF8.
          const unsigned v = ((c.r >> 3u) << 11) | ((c.g >> 2u) << 5) | (c.b >> 3u);
          row[2 * x] = u8(v & 255);
          row[2 * x + 1] = u8(v >> 8);
          break;
        }
        case ZIRK_FMT_ARGB: row[4 * x] = 255, row[4 * x + 1] = u8(c.r), row[4 * x + 2] = u8(c.g), row[4 * x + 3] = u8(c.b); break;
        case ZIRK_FMT_RGBA: row[4 * x] = u8(c.r), row[4 * x + 1] = u8(c.g), row[4 * x + 2] = u8(c.b), row[4 * x + 3] = 255; break;
        case ZIRK_FMT_BGRA: row[4 * x] = u8(c.b), row[4 * x + 1] = u8(c.g), row[4 * x + 2] = u8(c.r), row[4 * x + 3] = 255; break;
        case ZIRK_FMT_YUYV:
          // Two pixels share the chroma of the even one. At an odd width the last pixel has no
          // partner, and its own luma is repeated.
          if (x % 2 == 0) {
            row[2 * x] = u8(c.y), row[2 * x + 1] = u8(c.cb), row[2 * x + 3] = u8(c.cr);
            row[2 * x + 2] = u8(x + 1 < W ? px(x + 1, y).y : c.y);
          }
          break;
        default: {  // planar: Y, then the chroma of the format's sampling
          row[x] = u8(c.y);
          uint8_t* u = out.data() + l.uOffset;
          uint8_t* v = out.data() + l.vOffset;
          const size_t cr = l.chromaRowBytes;
          switch (format) {
            case ZIRK_FMT_YUV420:
              // Chroma comes from the top left pixel of each 2 x 2 group without averaging: pixel
              // 4, 2 fills column 2 of chroma row 1, and pixel 5, 3 adds nothing.
              if (y % 2 == 0 && x % 2 == 0) u[y / 2 * cr + x / 2] = u8(c.cb), v[y / 2 * cr + x / 2] = u8(c.cr);
              break;
            case ZIRK_FMT_YUV422:
              if (x % 2 == 0) u[y * cr + x / 2] = u8(c.cb), v[y * cr + x / 2] = u8(c.cr);
              break;
            case ZIRK_FMT_YUV440:
              if (y % 2 == 0) u[y / 2 * cr + x] = u8(c.cb), v[y / 2 * cr + x] = u8(c.cr);
              break;
            case ZIRK_FMT_YUV444: u[y * cr + x] = u8(c.cb), v[y * cr + x] = u8(c.cr); break;
            case ZIRK_FMT_NV21: case ZIRK_FMT_NV12:
              if (y % 2 == 0 && x % 2 == 0) {
                const bool vFirst = format == ZIRK_FMT_NV21;
                // One interleaved plane at uOffset; x is even, so x and x + 1 form the pair.
                u[y / 2 * cr + x] = u8(vFirst ? c.cr : c.cb);
                u[y / 2 * cr + x + 1] = u8(vFirst ? c.cb : c.cr);
              }
              break;
            default: break;  // gray: the Y plane alone
          }
        }
      }
    }
  }
  return out;
}

}  // namespace dztest
