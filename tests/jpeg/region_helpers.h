// Region decoding in tests: a context holding a region map, rectangles decoded from it into
// exactly sized guarded buffers, and the same windows cut out of a whole decode.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_region.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/oracle_jpeg.h"

namespace dztest {

inline constexpr uint32_t kMainOnly = ZIRK_THUMB_NEVER;

// The samplings the region tests cover: 4:2:0, 4:2:2, 4:4:4 and gray.
struct Sampling {
  const char* name;
  int components, h, v;
};
inline constexpr Sampling kSamplings[] = {{"420", 3, 2, 2}, {"422", 3, 2, 1}, {"444", 3, 1, 1}, {"gray", 1, 1, 1}};

inline uint32_t pixelBytes(uint32_t format) {
  return format == ZIRK_FMT_GRAY ? 1 : format == ZIRK_FMT_RGB565 || format == ZIRK_FMT_RGB565_GRAY_RGB ? 2 : 4;
}

// A rectangle of a context holding a kept state, into an exactly sized guarded buffer; empty on
// failure.
inline std::vector<uint8_t> regionBytes(ZirkDecInfo* context, uint32_t format, uint32_t outW, uint32_t outH, int x,
                                        int y, int w, int h, int sample) {
  GuardedBuffer out(static_cast<size_t>(outputBytes(format, static_cast<uint32_t>(w), static_cast<uint32_t>(h))), 0xA5);
  if (!DORVAZIRK_DecodeRegion(context, out.data(), outW, outH, x, y, w, h, sample)) return {};
  std::vector<uint8_t> bytes(out.size());
  std::memcpy(bytes.data(), out.data(), out.size());
  return bytes;
}

// A context holding a region map over a guarded copy of the file or over the file by path.
class RegionMap {
 public:
  RegionMap(const std::vector<uint8_t>& jpeg, uint32_t format, bool byPath = false, uint32_t options = 0)
      : input_(jpeg.data(), jpeg.size()) {
    const uint32_t opts = options | ZIRK_OPT_KEPT_REGION | kMainOnly;
    if (byPath) {
      path_ = tempPath("region_" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".jpg");
      writeFile(path_, jpeg);
      context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path_.c_str()), 0,
                                         static_cast<int32_t>(format), opts);
    } else {
      context_ = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input_.data(), static_cast<uint32_t>(jpeg.size()),
                                         static_cast<int32_t>(format), opts);
    }
    format_ = format;
  }
  ~RegionMap() {
    if (context_) {
      DORVAZIRK_DestroyJpegInfo(context_);
      DORVAZIRK_DestroyDecInfo(context_);
    }
    if (!path_.empty()) std::remove(path_.c_str());
  }
  RegionMap(const RegionMap&) = delete;
  RegionMap& operator=(const RegionMap&) = delete;

  ZirkDecInfo* context() { return context_; }
  bool index() { return context_ && DORVAZIRK_ScanHuffmanInfo(context_) == 1; }

  // The rectangle into an exactly sized guarded buffer; empty on failure.
  std::vector<uint8_t> region(uint32_t outW, uint32_t outH, int x, int y, int w, int h, int sample) {
    return regionBytes(context_, format_, outW, outH, x, y, w, h, sample);
  }

 private:
  GuardedBuffer input_;
  std::string path_;
  ZirkDecInfo* context_ = nullptr;
  uint32_t format_ = 0;
};

// The w x h window at (x, y) of an image whose rows are imageWidth pixels of bpp bytes.
inline std::vector<uint8_t> cut(const std::vector<uint8_t>& image, uint32_t imageWidth, uint32_t bpp, int x, int y,
                                int w, int h) {
  std::vector<uint8_t> out;
  for (int r = y; r < y + h; ++r) {
    const uint8_t* row = image.data() + (static_cast<size_t>(r) * imageWidth + x) * bpp;
    out.insert(out.end(), row, row + static_cast<size_t>(w) * bpp);
  }
  return out;
}

struct Rect {
  int x, y, w, h;
};

// Corners, edges, odd sizes, one MCU, one pixel and the whole image of a W x H output; those
// that do not fit a small output are left out.
inline std::vector<Rect> rectangles(int W, int H) {
  const std::vector<Rect> all = {{0, 0, W, H},          {0, 0, 1, 1},         {W - 1, H - 1, 1, 1},
                                 {W - 1, 0, 1, H},      {0, H - 1, W, 1},     {16, 16, 16, 16},
                                 {17, 9, 33, 21},       {W - 37, 3, 37, 19},  {0, H - 13, 29, 13},
                                 {5, H / 2, W - 5, 7},  {W / 3, H / 3, W / 3, H / 3}, {W - 9, H - 11, 9, 11}};
  std::vector<Rect> fit;
  for (const Rect& r : all)
    if (r.x >= 0 && r.y >= 0 && r.w > 0 && r.h > 0 && r.x + r.w <= W && r.y + r.h <= H) fit.push_back(r);
  return fit;
}

// The whole image, a strip across the middle and the bottom right corner of a photograph's
// W x H map, each equal to its window of the whole decode.
inline void expectPhotoWindows(RegionMap& map, const std::vector<uint8_t>& whole, int W, int H) {
  for (const Rect& r : std::vector<Rect>{{0, 0, W, H}, {W / 3, H / 4, W / 2, 7}, {W - 5, H - 3, 5, 3}})
    EXPECT_EQ(map.region(static_cast<uint32_t>(W), static_cast<uint32_t>(H), r.x, r.y, r.w, r.h, 1),
              cut(whole, static_cast<uint32_t>(W), 4, r.x, r.y, r.w, r.h))
        << r.x << "," << r.y << " " << r.w << "x" << r.h;
}

// A tall image (64 x 256, no restarts) decoded centre-cropped to a square by a cover fit: the
// decode stops at the crop's bottom (row 159), and an index built on the way is completed over the
// rows below by the indexing driver.
inline std::vector<uint8_t> tallImage() {
  JpegMakeOptions o;
  o.restartMcus = 0;
  return makeJpeg(makePattern(64, 256, 3, 31), 64, 256, o);
}
inline constexpr uint32_t kCover = uint32_t{ZIRK_FIT_COVER} | ZIRK_THUMB_NEVER;

// Progress checks that say stop, or set the cancel word, once the output row reaches
// gCheckLimit: with the limit at the output's height only the completion of an index sees it.
inline int gCheckLimit = 0;
inline int stopPastOutput(ZirkDecInfo*, int row) { return row < gCheckLimit ? 1 : 0; }
inline int cancelPastOutput(ZirkDecInfo* context, int row) {
  if (row >= gCheckLimit) context->cancel.store(1);
  return 1;
}

// Where two byte strings first differ (their common length when one is a prefix of the other).
inline size_t firstDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace dztest
