// Whatever the decode mode picks as its scale, and when the EXIF thumbnail is decoded instead of
// the main image, the output is the whole picture at the request's size: every transform writes the
// samples its scale asks for. A transform left at 8 x 8 under a reduced scale writes the top-left
// part of the picture enlarged.
#include <gtest/gtest.h>

#include "jpeg/decode_helpers.h"
#include "support/exif_thumbnail.h"
#include "support/image_metrics.h"
#include "support/oracle_jpeg.h"

namespace {

// Smooth ramps in every channel: a shifted or enlarged part of it is far from the whole.
std::vector<uint8_t> ramps(int w, int h) {
  std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
      p[0] = static_cast<uint8_t>(30 + 190 * x / w);
      p[1] = static_cast<uint8_t>(30 + 190 * y / h);
      p[2] = static_cast<uint8_t>(220 - 95 * (x + y) / (w + h));
    }
  return rgb;
}

// PSNR of an RGBA decode of jpeg at w x h against libjpeg's full decode box-filtered to that size.
double againstBoxFiltered(const std::vector<uint8_t>& reference, const dztest::Decoded& got, int w, int h) {
  dztest::DecodedImage full;
  if (!dztest::decodeJpeg(reference, &full)) return 0;
  const std::vector<double> box = dztest::boxFilterRgb(full.pixels, full.width, full.height, w, h);
  return dztest::windowPsnr(box, w, 0, 0, got.bytes, w, h);
}

TEST(DecodeMode, EveryModeDecodesTheWholePicture) {
  dztest::JpegMakeOptions o;
  o.hSamp = o.vSamp = 2;
  o.quality = 92;
  const std::vector<uint8_t> jpeg = dztest::makeJpeg(ramps(1600, 1200), 1600, 1200, o);
  for (int mode = 0; mode <= 4; ++mode)
    for (const auto& [w, h] : {std::pair{800, 600}, std::pair{400, 300}, std::pair{700, 525}, std::pair{1100, 825}}) {
      SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << w << " x " << h);
      dztest::DecodeRequest r;
      r.width = w;
      r.height = h;
      r.options = 0;  // the main image's size keeps the decode mode
      static int wanted;
      wanted = mode;
      r.prepare = [](ZirkDecInfo* context) { context->decodeMode = wanted; };
      const dztest::Decoded got = dztest::decodeJpegWith(jpeg, r);
      ASSERT_EQ(got.ok, 1);
      EXPECT_GE(againstBoxFiltered(jpeg, got, w, h), 30.0);
    }
}

TEST(DecodeMode, ThumbnailAtReducedScalesIsTheWholeThumbnail) {
  dztest::JpegMakeOptions o;
  o.hSamp = o.vSamp = 2;
  o.quality = 92;
  const std::vector<uint8_t> thumb = dztest::makeJpeg(ramps(160, 120), 160, 120, o);
  const std::vector<uint8_t> main = dztest::makeJpeg(ramps(480, 360), 480, 360, o);
  const std::vector<uint8_t> file = dztest::withExifThumbnail(main, thumb);
  ASSERT_FALSE(file.empty());
  // 80 x 60 and 40 x 30 decode the thumbnail at 1/2 and 1/4 exactly; 60 x 45 and 100 x 75 resample.
  for (const auto& [w, h] : {std::pair{80, 60}, std::pair{40, 30}, std::pair{20, 15}, std::pair{60, 45}, std::pair{100, 75}}) {
    SCOPED_TRACE(testing::Message() << w << " x " << h);
    dztest::DecodeRequest r;
    r.width = w;
    r.height = h;
    r.options = 0;  // the thumbnail when it is large enough
    const dztest::Decoded got = dztest::decodeJpegWith(file, r);
    ASSERT_EQ(got.ok, 1);
    EXPECT_GE(againstBoxFiltered(thumb, got, w, h), 30.0);
  }
}

}  // namespace
