// Contact images through the file makers: the windows they cut, the frames they keep, what giflib
// reads back, and what they refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "dorva_contact.h"
#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "support/exif_craft.h"
#include "support/fixtures.h"
#include "support/image_metrics.h"
#include "support/jpeg_craft.h"
#include "support/oracle_gif.h"
#include "support/oracle_jpeg.h"
#include "support/resample_model.h"

namespace {

using dztest::GifFile;
using dztest::GifFrame;

bool exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) std::fclose(f);
  return f != nullptr;
}

// A fresh output path: nothing of an earlier run is read back by mistake.
std::string outPath(const std::string& name) {
  const std::string path = dztest::tempPath(name);
  std::remove(path.c_str());
  return path;
}

GifFile readBack(const std::string& path) {
  GifFile gif;
  std::string error;
  EXPECT_TRUE(dztest::readGifFile(path, &gif, &error)) << path << ": " << error;
  return gif;
}

// A JPEG of the smooth pattern at width x height, written to a file.
std::string jpegFile(const std::string& name, int width, int height) {
  const std::string path = dztest::tempPath(name);
  dztest::writeFile(path, dztest::makeJpeg(dztest::makePattern(width, height), width, height));
  return path;
}

// Skips a test whose JPEG the decoder cannot yet decode at the size the maker asks for.
#define REQUIRE_JPEG_DECODE(path, width, height)                                                     \
  do {                                                                                               \
    if (!jpegDecodes(path, width, height))                                                           \
      GTEST_SKIP() << "the JPEG decoder does not decode " << path << " at " << width << "x" << height \
                   << " yet";                                                                        \
  } while (0)

bool jpegDecodes(const std::string& path, int width, int height) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, ZIRK_FMT_RGBA,
                                           ZIRK_OPT_GIF_RAW);
  if (!d) return false;
  ZirkImageInfo info{};
  std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
  const bool ok = DORVAZIRK_Parser(d, &info) == ZIRK_IMAGE_JPEG &&
                  DORVAZIRK_DecodeJPEG(d, pixels.data(), uint32_t(width), uint32_t(height)) == 1;
  DORVAZIRK_DestroyDecInfo(d);
  return ok;
}

// The picture matches the reference window at x, y, and better there than a few pixels off, so a
// misplaced crop shows whatever the decoder's own accuracy.
void expectWindowAt(const std::vector<double>& reference, int w, int h, int x, int y,
                    const std::vector<uint8_t>& rgba, int cw, int ch, double minPsnr) {
  const double at = dztest::windowPsnr(reference, w, x, y, rgba, cw, ch);
  EXPECT_GE(at, minPsnr) << "at " << x << ", " << y;
  for (const auto& [dx, dy] : {std::pair{-3, 0}, {3, 0}, {0, -3}, {0, 3}}) {
    if (x + dx < 0 || y + dy < 0 || x + dx + cw > w || y + dy + ch > h) continue;
    EXPECT_GT(at, dztest::windowPsnr(reference, w, x + dx, y + dy, rgba, cw, ch) + 1.0)
        << "offset " << dx << ", " << dy;
  }
}

std::vector<double> toDouble(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

// One still frame covering the whole logical screen, shown for a second, without a loop extension.
void expectStill(const GifFile& gif, int width, int height) {
  EXPECT_EQ(gif.screenWidth, width);
  EXPECT_EQ(gif.screenHeight, height);
  EXPECT_EQ(gif.loopCount, -1);
  ASSERT_EQ(gif.frames.size(), 1u);
  const GifFrame& f = gif.frames[0];
  EXPECT_EQ(f.left, 0);
  EXPECT_EQ(f.top, 0);
  EXPECT_EQ(f.width, width);
  EXPECT_EQ(f.height, height);
  EXPECT_EQ(f.delay, 100);
}

// ---- calSize ----

struct CalSizeCase {
  const char* what;
  int32_t cropX, frameX, out, frameW, decode;  // one axis; the other is the same
  int32_t wantFrameX, wantCropX, wantCopy, wantFrameW;
};

TEST(ContactCalSize, PlacesTheFramesPartInsideTheWindow) {
  const CalSizeCase cases[] = {
      {"frame inside the window", 5, 10, 40, 20, 60, 5, 0, 20, 20},
      {"frame across the window's right edge", 5, 30, 40, 30, 60, 25, 0, 15, 30},
      {"frame across the window's left edge", 20, 10, 40, 20, 60, 0, 10, 10, 20},
      {"window inside a frame at 0", 16, 0, 96, 128, 128, 0, 16, 96, 128},
      {"frame at 0 ending inside the window", 16, 0, 96, 100, 128, 0, 16, 84, 100},
      {"frame left of the window", 50, 5, 40, 10, 128, 0, 45, 0, 10},
      {"frame at 0 left of the window", 50, 0, 40, 10, 128, 0, 50, 0, 10},
      {"frame right of the window", 0, 60, 40, 10, 128, 60, 0, 0, 10},
      {"frame past the decoded image", 0, 100, 128, 60, 128, 100, 0, 28, 28},
      {"frame starting beyond the decoded image", 0, 130, 128, 10, 128, 130, 0, 0, -2},
  };
  for (const CalSizeCase& c : cases) {
    int32_t cropX = c.cropX, cropY = c.cropX, frameX = c.frameX, frameY = c.frameX, outW = c.out, outH = c.out;
    int32_t frameW = c.frameW, frameH = c.frameW, decodeW = c.decode, decodeH = c.decode, copyW = -7, copyH = -7;
    calSize(&cropX, &cropY, &frameX, &frameY, &outW, &outH, &frameW, &frameH, &decodeW, &decodeH, &copyW, &copyH);
    EXPECT_EQ(frameX, c.wantFrameX) << c.what;
    EXPECT_EQ(cropX, c.wantCropX) << c.what;
    EXPECT_EQ(copyW, c.wantCopy) << c.what;
    EXPECT_EQ(frameW, c.wantFrameW) << c.what;
    EXPECT_EQ(frameY, frameX) << c.what;
    EXPECT_EQ(cropY, cropX) << c.what;
    EXPECT_EQ(copyH, copyW) << c.what;
    EXPECT_EQ(outW, c.out) << c.what;
  }
}

// ---- GIF sources ----

// A 60 x 40 animation: a full first frame of 4 colours, then a 20 x 20 frame at (30, 10) with a
// transparent index, then a 10 x 10 frame at (0, 0); the loop count as given (-1 none).
GifFile syntheticGif(int loopCount) {
  GifFile gif;
  gif.screenWidth = 60;
  gif.screenHeight = 40;
  gif.loopCount = loopCount;
  gif.globalPalette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 0};
  GifFrame a;
  a.width = 60;
  a.height = 40;
  a.delay = 20;
  a.hasGraphicControl = true;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) a.indices.push_back(uint8_t((x / 15 + y / 10) % 4));
  GifFrame b;
  b.left = 30;
  b.top = 10;
  b.width = b.height = 20;
  b.delay = 30;
  b.disposal = 2;
  b.transparentIndex = 3;
  b.hasGraphicControl = true;
  for (int i = 0; i < 400; ++i) b.indices.push_back(uint8_t(i % 7 == 0 ? 3 : (i / 20) % 3));
  GifFrame c;
  c.width = c.height = 10;
  c.delay = 40;
  c.disposal = 1;
  c.hasGraphicControl = true;
  c.indices.assign(100, 2);
  gif.frames = {a, b, c};
  return gif;
}

std::string gifFile(const std::string& name, const GifFile& gif) {
  const std::string path = dztest::tempPath(name);
  dztest::writeFile(path, dztest::writeGif(gif));
  return path;
}

// The composites of the output equal the source's composites inside the window.
void expectSameComposites(const GifFile& source, const GifFile& out, int x, int y) {
  const auto want = dztest::compositeGif(source);
  const auto got = dztest::compositeGif(out);
  ASSERT_EQ(want.size(), got.size());
  for (size_t k = 0; k < want.size(); ++k) {
    int differ = 0;
    for (int r = 0; r < out.screenHeight; ++r)
      for (int c = 0; c < out.screenWidth; ++c) {
        const uint8_t* a = &want[k][(size_t(y + r) * source.screenWidth + x + c) * 4];
        const uint8_t* b = &got[k][(size_t(r) * out.screenWidth + c) * 4];
        // Clear pixels agree on being clear; visible ones on their colour.
        if (a[3] != b[3] || (a[3] != 0 && (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]))) ++differ;
      }
    EXPECT_EQ(differ, 0) << "frame " << k;
  }
}

TEST(ContactGif, WholeImageKeepsEveryFrameAndItsSettings) {
  for (int loop : {-1, 0, 5}) {
    SCOPED_TRACE("source loop count " + std::to_string(loop));
    const GifFile source = syntheticGif(loop);
    const std::string src = gifFile("contact_synthetic.gif", source);
    const std::string dst = outPath("contact_synthetic_out.gif");
    EXPECT_EQ(makeContactAGIFwithRect(src.c_str(), dst.c_str(), 0, 0, 60, 40), 3);
    const GifFile out = readBack(dst);
    EXPECT_EQ(out.screenWidth, 60);
    EXPECT_EQ(out.screenHeight, 40);
    // No loop extension where the source has none: its 0 would mean "for ever".
    EXPECT_EQ(out.loopCount, loop);
    ASSERT_EQ(out.frames.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      const GifFrame &want = source.frames[k], &got = out.frames[k];
      EXPECT_EQ(got.left, want.left) << k;
      EXPECT_EQ(got.top, want.top) << k;
      EXPECT_EQ(got.width, want.width) << k;
      EXPECT_EQ(got.height, want.height) << k;
      EXPECT_EQ(got.delay, want.delay) << k;
      EXPECT_EQ(got.disposal, want.disposal) << k;
    }
    EXPECT_EQ(out.frames[0].transparentIndex, -1);
    EXPECT_GE(out.frames[1].transparentIndex, 0);
    expectSameComposites(source, out, 0, 0);
  }
}

TEST(ContactGif, RectangleClipsTheFramesAndLeavesOutThoseOutside) {
  const GifFile source = syntheticGif(2);
  const std::string src = gifFile("contact_clip.gif", source);
  const std::string dst = outPath("contact_clip_out.gif");
  // The window 25..59 x 5..34: frame 1 (30..49 x 10..29) lies inside at (5, 5); frame 2 (0..9)
  // lies outside it and is left out.
  EXPECT_EQ(makeContactAGIFwithRect(src.c_str(), dst.c_str(), 25, 5, 35, 30), 3);
  const GifFile out = readBack(dst);
  EXPECT_EQ(out.screenWidth, 35);
  EXPECT_EQ(out.screenHeight, 30);
  EXPECT_EQ(out.loopCount, 2);
  ASSERT_EQ(out.frames.size(), 2u);
  EXPECT_EQ(out.frames[0].width, 35);
  EXPECT_EQ(out.frames[0].height, 30);
  EXPECT_EQ(out.frames[1].left, 5);
  EXPECT_EQ(out.frames[1].top, 5);
  EXPECT_EQ(out.frames[1].width, 20);
  EXPECT_EQ(out.frames[1].height, 20);
  EXPECT_EQ(out.frames[1].delay, 30);
  GifFile kept = source;
  kept.frames.pop_back();
  expectSameComposites(kept, out, 25, 5);

  // Across the window's corner: the frame is cut to the part inside.
  const std::string corner = outPath("contact_corner_out.gif");
  EXPECT_EQ(makeContactAGIFwithRect(src.c_str(), corner.c_str(), 40, 20, 20, 20), 3);
  const GifFile cut = readBack(corner);
  ASSERT_EQ(cut.frames.size(), 2u);
  EXPECT_EQ(cut.frames[1].left, 0);
  EXPECT_EQ(cut.frames[1].top, 0);
  EXPECT_EQ(cut.frames[1].width, 10);
  EXPECT_EQ(cut.frames[1].height, 10);
  kept.frames.pop_back();
  kept.frames.push_back(source.frames[1]);
  expectSameComposites(kept, cut, 40, 20);
}

TEST(ContactGif, ScreenCentredInALargerDecodeKeepsItsPlace) {
  const GifFile source = syntheticGif(-1);
  const std::string src = gifFile("contact_centred.gif", source);
  const std::string dst = outPath("contact_centred_out.gif");
  // Decoded into 120 x 40 the 60 x 40 screen is not enlarged but centred, at x = 30; the window
  // 20..79 shows its columns 0..49 from x = 10.
  EXPECT_EQ(makeContactResizeAGIFwithRect(src.c_str(), dst.c_str(), 120, 40, 20, 0, 60, 40), 3);
  const GifFile out = readBack(dst);
  EXPECT_EQ(out.screenWidth, 60);
  EXPECT_EQ(out.screenHeight, 40);
  ASSERT_EQ(out.frames.size(), 3u);
  const int want[3][4] = {{10, 0, 50, 40}, {40, 10, 20, 20}, {10, 0, 10, 10}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(out.frames[k].left, want[k][0]) << k;
    EXPECT_EQ(out.frames[k].top, want[k][1]) << k;
    EXPECT_EQ(out.frames[k].width, want[k][2]) << k;
    EXPECT_EQ(out.frames[k].height, want[k][3]) << k;
  }
  // The pixels too: the composites' visible pixels are the source's, 10 columns to the right.
  const auto shown = dztest::compositeGif(source), made = dztest::compositeGif(out);
  ASSERT_EQ(made.size(), 3u);
  int differ = 0;
  for (size_t k = 0; k < 3; ++k)
    for (int r = 0; r < 40; ++r)
      for (int c = 10; c < 60; ++c) {
        const uint8_t* a = &shown[k][(size_t(r) * 60 + c - 10) * 4];
        const uint8_t* b = &made[k][(size_t(r) * 60 + c) * 4];
        if (a[3] != b[3] || (a[3] && (a[0] != b[0] || a[1] != b[1] || a[2] != b[2]))) ++differ;
      }
  EXPECT_EQ(differ, 0);
}

// Each source frame's rectangle cut to the window x, y, w x h; frames with nothing inside dropped.
std::vector<GifFrame> clipped(const GifFile& source, int x, int y, int w, int h) {
  std::vector<GifFrame> out;
  for (size_t k = 0; k < source.frames.size(); ++k) {
    GifFrame f = source.frames[k];
    if (k == 0) f.left = f.top = 0, f.width = source.screenWidth, f.height = source.screenHeight;
    const int l = std::max(f.left, x), t = std::max(f.top, y);
    const int r = std::min({f.left + f.width, x + w, source.screenWidth});
    const int b = std::min({f.top + f.height, y + h, source.screenHeight});
    if (r <= l || b <= t) continue;
    f.left = l - x;
    f.top = t - y;
    f.width = r - l;
    f.height = b - t;
    out.push_back(f);
  }
  return out;
}

TEST(ContactGif, AnimatedFixturesKeepTheirFramesClippedToTheWindow) {
  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"gif/iss634.gif", "gif/dispose_bgnd.gif"}) {
    SCOPED_TRACE(name);
    const std::string src = dztest::fixturePath(name);
    GifFile source;
    ASSERT_TRUE(dztest::readGifFile(src, &source));
    const int side = std::min(source.screenWidth, source.screenHeight);
    // A square of the shorter side needs no scaling: the centre of the screen at its own size.
    const int x = (source.screenWidth - side) / 2, y = (source.screenHeight - side) / 2;
    const std::string dst = outPath("contact_fixture_out.gif");
    EXPECT_GE(makeContactAGIF(src.c_str(), dst.c_str(), side), 1);
    const GifFile out = readBack(dst);
    EXPECT_EQ(out.screenWidth, side);
    EXPECT_EQ(out.screenHeight, side);
    EXPECT_EQ(out.loopCount, source.loopCount);
    const std::vector<GifFrame> want = clipped(source, x, y, side, side);
    ASSERT_EQ(out.frames.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) {
      const GifFrame& got = out.frames[k];
      EXPECT_EQ(got.left, want[k].left) << k;
      EXPECT_EQ(got.top, want[k].top) << k;
      EXPECT_EQ(got.width, want[k].width) << k;
      EXPECT_EQ(got.height, want[k].height) << k;
      EXPECT_EQ(got.delay, want[k].delay) << k;
      EXPECT_EQ(got.disposal, want[k].disposal) << k;
      EXPECT_EQ(got.transparentIndex >= 0, want[k].transparentIndex >= 0) << k;
    }
  }
}

// ---- JPEG sources ----

// Against libjpeg's decode, box-filtered where the maker scales: the pattern's sharp edges, the
// decoders' differing upsampling and a 256-colour palette leave about this much.
constexpr double kMinPsnr = 20.0;

TEST(ContactJpeg, SizeRuleScalesDownAndKeepsTheCentre) {
  const std::string src = jpegFile("contact_400x300.jpg", 400, 300);
  REQUIRE_JPEG_DECODE(src, 128, 96);
  const std::string dst = outPath("contact_400x300_out.gif");
  EXPECT_EQ(makeContactAGIF(src.c_str(), dst.c_str(), 96), 1);
  const GifFile out = readBack(dst);
  expectStill(out, 96, 96);
  // The image decoded at 128 x 96 (scale 0.32), its centre 96 x 96 from column 16.
  dztest::DecodedImage full;
  ASSERT_TRUE(dztest::decodeJpegFile(src, &full));
  const std::vector<double> reference = dztest::boxFilterRgb(full.pixels, 400, 300, 128, 96);
  expectWindowAt(reference, 128, 96, 16, 0, dztest::compositeGif(out)[0], 96, 96, kMinPsnr);
}

TEST(ContactJpeg, SmallImagesAreNotEnlarged) {
  const std::string src = jpegFile("contact_50x40.jpg", 50, 40);
  REQUIRE_JPEG_DECODE(src, 50, 40);
  const std::string dst = outPath("contact_50x40_out.gif");
  EXPECT_EQ(makeContactAGIF(src.c_str(), dst.c_str(), 96), 1);
  const GifFile out = readBack(dst);
  expectStill(out, 50, 40);
  dztest::DecodedImage full;
  ASSERT_TRUE(dztest::decodeJpegFile(src, &full));
  expectWindowAt(toDouble(full.pixels), 50, 40, 0, 0, dztest::compositeGif(out)[0], 50, 40, kMinPsnr);
}

TEST(ContactJpeg, RectanglesCutTheGivenWindow) {
  const std::string src = jpegFile("contact_rect.jpg", 96, 64);
  REQUIRE_JPEG_DECODE(src, 96, 64);
  dztest::DecodedImage full;
  ASSERT_TRUE(dztest::decodeJpegFile(src, &full));
  const std::string dst = outPath("contact_rect_out.gif");
  EXPECT_EQ(makeContactAGIFwithRect(src.c_str(), dst.c_str(), 17, 9, 40, 30), 1);
  GifFile out = readBack(dst);
  expectStill(out, 40, 30);
  expectWindowAt(toDouble(full.pixels), 96, 64, 17, 9, dztest::compositeGif(out)[0], 40, 30, kMinPsnr);

  // Decoded at half size first, then cut.
  REQUIRE_JPEG_DECODE(src, 48, 32);
  const std::string half = outPath("contact_rect_half_out.gif");
  EXPECT_EQ(makeContactResizeAGIFwithRect(src.c_str(), half.c_str(), 48, 32, 8, 4, 32, 24), 1);
  out = readBack(half);
  expectStill(out, 32, 24);
  expectWindowAt(dztest::boxFilterRgb(full.pixels, 96, 64, 48, 32), 48, 32, 8, 4, dztest::compositeGif(out)[0], 32, 24,
                 kMinPsnr);
  // A zero decode size keeps the image's own.
  const std::string own = outPath("contact_rect_own_out.gif");
  EXPECT_EQ(makeContactResizeAGIFwithRect(src.c_str(), own.c_str(), 0, 0, 17, 9, 40, 30), 1);
  EXPECT_EQ(dztest::readFile(own), dztest::readFile(dst));
}

TEST(ContactJpeg, LargeImagesAndPhotographs) {
  const std::string big = jpegFile("contact_4000x3000.jpg", 4000, 3000);
  REQUIRE_JPEG_DECODE(big, 128, 96);
  const std::string dst = outPath("contact_4000x3000_out.gif");
  EXPECT_EQ(makeContactAGIF(big.c_str(), dst.c_str(), 96), 1);
  expectStill(readBack(dst), 96, 96);

  DZ_REQUIRE_FIXTURES();
  for (const char* name : {"jpeg/flower.jpg", "jpeg/cam_Canon_40D.jpg", "jpeg/testorig.jpg", "jpeg/hopper_gray.jpg"}) {
    SCOPED_TRACE(name);
    const std::string src = dztest::fixturePath(name);
    dztest::DecodedImage full;
    ASSERT_TRUE(dztest::decodeJpegFile(src, &full));
    // Scaled so that the shorter side is 100, never enlarged, then cut to at most 100 x 100.
    const double s = std::min(1.0, 100.0 / std::min(full.width, full.height));
    const int w = std::min(100, int(s * full.width + 0.5)), h = std::min(100, int(s * full.height + 0.5));
    const std::string out = outPath("contact_photo_out.gif");
    EXPECT_EQ(makeContactAGIF(src.c_str(), out.c_str(), 100), 1);
    expectStill(readBack(out), w, h);
  }
}

// The window a maker cuts from a photo, as the size rule or a rectangle gives it.
struct PhotoWindow {
  const char* what;
  int maxSize;     // the size rule; 0: the rectangle below at the image's own size
  int x, y, w, h;
};

// The picture of a contact image of a photo against the same window of libjpeg's decode,
// box-filtered to the decode size: the encoder's 256 colours alone leave about 34 dB; a colour
// cast of the decode (chroma shifted on one side of 128) pulls this below 24.
constexpr double kMinPhotoPsnr = 28.0;

// The makers decode with thumbnail policy 0: where the decode size fits inside the EXIF
// thumbnail, the thumbnail is the picture decoded, and so the reference.
void expectPhotoWindows(const std::string& src, std::initializer_list<PhotoWindow> windows) {
  dztest::DecodedImage full, thumbnail;
  ASSERT_TRUE(dztest::decodeJpegFile(src, &full));
  const std::vector<uint8_t> thumbBytes = dztest::exifThumbnail(src);
  if (!thumbBytes.empty()) {
    ASSERT_TRUE(dztest::decodeJpeg(thumbBytes, &thumbnail));
  }
  for (const PhotoWindow& pw : windows) {
    SCOPED_TRACE(pw.what);
    int decodeW = full.width, decodeH = full.height, x = pw.x, y = pw.y, w = pw.w, h = pw.h;
    const std::string dst = outPath("contact_photo_window_out.gif");
    if (pw.maxSize) {
      const float s = std::max(float(pw.maxSize) / float(full.width), float(pw.maxSize) / float(full.height));
      if (s <= 1.0f) decodeW = int(s * float(full.width) + 0.5f), decodeH = int(s * float(full.height) + 0.5f);
      w = std::min(decodeW, pw.maxSize);
      h = std::min(decodeH, pw.maxSize);
      x = (decodeW - w) / 2;
      y = (decodeH - h) / 2;
      ASSERT_EQ(makeContactAGIF(src.c_str(), dst.c_str(), pw.maxSize), 1);
    } else {
      ASSERT_EQ(makeContactAGIFwithRect(src.c_str(), dst.c_str(), x, y, w, h), 1);
    }
    const GifFile out = readBack(dst);
    expectStill(out, w, h);
    const bool fromThumbnail = !thumbBytes.empty() && decodeW <= thumbnail.width && decodeH <= thumbnail.height;
    const dztest::DecodedImage& picture = fromThumbnail ? thumbnail : full;
    const std::vector<double> reference =
        decodeW == picture.width && decodeH == picture.height
            ? toDouble(picture.pixels)
            : dztest::boxFilterRgb(picture.pixels, picture.width, picture.height, decodeW, decodeH);
    expectWindowAt(reference, decodeW, decodeH, x, y, dztest::compositeGif(out)[0], w, h, kMinPhotoPsnr);
  }
}

TEST(ContactJpeg, PhotoWindowsMatchTheBoxFilteredPicture) {
  DZ_REQUIRE_FIXTURES();
  DZ_REQUIRE_TOOL("exiftool");
  // flower.jpg is 480 x 360 with a 160 x 120 thumbnail: 96 decodes the thumbnail at 128 x 96, 200
  // the image at 267 x 200.
  expectPhotoWindows(dztest::fixturePath("jpeg/flower.jpg"),
                     {{"size 96", 96, 0, 0, 0, 0}, {"size 200", 200, 0, 0, 0, 0},
                      {"rectangle at full size", 0, 100, 60, 240, 200}});
}

// ---- Turned JPEGs ----

// The rotation (quarter turns clockwise, as the decoder's option bits) that EXIF orientation n
// asks the decoder for; the mirrored ones (2, 4, 5, 7) it leaves as they are.
uint32_t rotationOf(int n) { return n == 6 ? 4 : n == 3 ? 8 : n == 8 ? 12 : 0; }

// libjpeg's picture of a JPEG tagged with orientation n, turned as the decoder turns it.
dztest::DecodedImage turnedPicture(const std::vector<uint8_t>& jpeg, int n) {
  dztest::DecodedImage d;
  EXPECT_TRUE(dztest::decodeJpeg(jpeg, &d));
  const uint32_t rotation = rotationOf(n);
  d.pixels = dztest::turnPacked(d.pixels, ZIRK_FMT_RGB888, uint32_t(d.width), uint32_t(d.height), rotation);
  if (rotation == 4 || rotation == 12) std::swap(d.width, d.height);
  return d;
}

// Edge rows and columns of an RGBA picture that are black throughout, as a window cut from a
// buffer the picture only partly fills shows them.
int blackEdges(const std::vector<uint8_t>& rgba, int w, int h) {
  const auto black = [&](int x0, int y0, int dx, int dy, int n) {
    for (int i = 0; i < n; ++i) {
      const uint8_t* p = &rgba[(size_t(y0 + i * dy) * w + x0 + i * dx) * 4];
      if (p[0] > 8 || p[1] > 8 || p[2] > 8) return false;
    }
    return true;
  };
  return black(0, 0, 1, 0, w) + black(0, h - 1, 1, 0, w) + black(0, 0, 0, 1, h) + black(w - 1, 0, 0, 1, h);
}

// The contact images of a JPEG tagged with orientation n: the size rule and a rectangle, both on
// the picture the decode delivers, matching the turned picture and without black bars.
void expectTurnedContacts(const std::string& name, const std::vector<uint8_t>& jpeg, int n, double minPsnr) {
  SCOPED_TRACE(name + " orientation " + std::to_string(n));
  const std::string src = dztest::tempPath(name + "_orient_" + std::to_string(n) + ".jpg");
  dztest::writeFile(src, jpeg);
  const dztest::DecodedImage picture = turnedPicture(jpeg, n);
  const int W = picture.width, H = picture.height;

  // The size rule: scaled so that the shorter side meets 96, the centre kept.
  const float s = std::max(96.0f / float(W), 96.0f / float(H));
  const int dw = int(s * float(W) + 0.5f), dh = int(s * float(H) + 0.5f);
  const std::string dst = outPath(name + "_orient_out.gif");
  ASSERT_EQ(makeContactAGIF(src.c_str(), dst.c_str(), 96), 1);
  GifFile out = readBack(dst);
  expectStill(out, 96, 96);
  std::vector<uint8_t> shown = dztest::compositeGif(out)[0];
  EXPECT_EQ(blackEdges(shown, 96, 96), 0);
  expectWindowAt(dztest::boxFilterRgb(picture.pixels, W, H, dw, dh), dw, dh, (dw - 96) / 2, (dh - 96) / 2, shown,
                 96, 96, minPsnr);

  // A rectangle reaching the picture's far corner, which lies outside the stored image's sides
  // where a quarter turn exchanges them.
  const int rw = W * 3 / 4, rh = H * 3 / 4, rx = W - rw, ry = H - rh;
  ASSERT_EQ(makeContactAGIFwithRect(src.c_str(), dst.c_str(), rx, ry, rw, rh), 1);
  out = readBack(dst);
  expectStill(out, rw, rh);
  shown = dztest::compositeGif(out)[0];
  EXPECT_EQ(blackEdges(shown, rw, rh), 0);
  expectWindowAt(toDouble(picture.pixels), W, H, rx, ry, shown, rw, rh, minPsnr);
  std::remove(src.c_str());
}

TEST(ContactJpeg, TurnedJpegsCutTheWindowFromTheDeliveredPicture) {
  DZ_REQUIRE_TOOL("exiftool");
  // A landscape image stored as such, tagged so that 6 and 8 show it as a portrait.
  const std::vector<uint8_t> landscape = dztest::makeJpeg(dztest::makePattern(400, 300), 400, 300);
  for (int n : {1, 3, 5, 6, 7, 8}) {
    const std::vector<uint8_t> tagged = dztest::withExifOrientation(landscape, n);
    ASSERT_FALSE(tagged.empty()) << "exiftool could not tag orientation " << n;
    expectTurnedContacts("pattern", tagged, n, kMinPsnr);
  }
  // Photos stored as portraits that their orientation shows as landscapes; their detail, decoded
  // at 1/4 and resampled to 128 x 96, keeps about 27 dB against the box filter.
  DZ_REQUIRE_FIXTURES();
  for (int n : {6, 8}) {
    const std::string name = "orient_landscape_" + std::to_string(n);
    expectTurnedContacts(name, dztest::readFile(dztest::fixturePath("jpeg/" + name + ".jpg")), n, 25.0);
  }
}

// ---- Refusals ----

TEST(ContactRefusals, BadCallsReturnZeroAndWriteNothing) {
  const GifFile source = syntheticGif(-1);
  const std::string gif = gifFile("contact_refuse.gif", source);
  const std::vector<uint8_t> bytes = dztest::readFile(gif);
  const std::string truncated = dztest::tempPath("contact_truncated.gif");
  dztest::writeFile(truncated, std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10));
  const std::string text = dztest::tempPath("contact_text.gif");
  dztest::writeFile(text, std::vector<uint8_t>(200, 'x'));
  // A JPEG whose entropy data ends at 40 %: its decode fails, so nothing is encoded.
  const std::vector<uint8_t> photo = dztest::readFile(jpegFile("contact_cut_source.jpg", 200, 150));
  const size_t scan = dztest::scanDataStart(photo);
  ASSERT_GT(scan, 0u);
  const std::string cutJpeg = dztest::tempPath("contact_cut.jpg");
  dztest::writeFile(cutJpeg, std::vector<uint8_t>(photo.begin(), photo.begin() + static_cast<ptrdiff_t>(
                                                                          scan + (photo.size() - scan) * 2 / 5)));
  const std::string missing = dztest::tempPath("contact_missing.gif");
  std::remove(missing.c_str());
  const std::string dst = outPath("contact_refused_out.gif");
  const char* g = gif.c_str();
  const char* o = dst.c_str();
  struct Case {
    const char* what;
    int result;
  } cases[] = {
      {"maximum size 0", makeContactAGIF(g, o, 0)},
      {"maximum size -1", makeContactAGIF(g, o, -1)},
      {"missing file", makeContactAGIF(missing.c_str(), o, 96)},
      {"truncated header", makeContactAGIF(truncated.c_str(), o, 96)},
      {"JPEG cut short", makeContactAGIF(cutJpeg.c_str(), o, 96)},
      {"JPEG cut short, rectangle", makeContactAGIFwithRect(cutJpeg.c_str(), o, 0, 0, 50, 50)},
      {"no image", makeContactAGIF(text.c_str(), o, 96)},
      {"null source", makeContactAGIF(nullptr, o, 96)},
      {"null destination", makeContactAGIF(g, nullptr, 96)},
      {"rectangle one past the right edge", makeContactAGIFwithRect(g, o, 1, 0, 60, 40)},
      {"rectangle one past the bottom", makeContactAGIFwithRect(g, o, 0, 1, 60, 40)},
      {"rectangle beyond the image", makeContactAGIFwithRect(g, o, 70, 0, 10, 10)},
      {"width 0", makeContactAGIFwithRect(g, o, 0, 0, 0, 10)},
      {"height 0", makeContactAGIFwithRect(g, o, 0, 0, 10, 0)},
      {"negative x", makeContactAGIFwithRect(g, o, -1, 0, 10, 10)},
      {"negative decode width", makeContactResizeAGIFwithRect(g, o, -30, 20, 0, 0, 10, 10)},
      {"rectangle beyond the decode size", makeContactResizeAGIFwithRect(g, o, 30, 20, 25, 0, 10, 10)},
      {"decode size beyond any GIF", makeContactResizeAGIFwithRect(g, o, 70000, 70000, 0, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_FALSE(exists(dst)) << c.what;
    std::remove(o);
  }
  // An output that cannot be opened is a failure too.
  EXPECT_EQ(makeContactAGIF(g, "/nonexistent-folder/out.gif", 96), 0);
}

}  // namespace
