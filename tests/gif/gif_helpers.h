// Shared pieces of the GIF decoder tests: a context over guarded input, a frame-by-frame
// decode, a reference compositor over giflib's indices, and builders of test animations.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirki_gif.h"
#include "support/fixtures.h"
#include "support/guarded_buffer.h"
#include "support/oracle_gif.h"

namespace giftest {

using Bytes = std::vector<uint8_t>;

// A decoder context over a memory copy of the file that ends right before a guard page.
struct Context {
  explicit Context(const Bytes& bytes, int32_t format = ZIRK_FMT_RGBA, uint32_t options = 0)
      : input(bytes.data(), bytes.size()) {
    d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(bytes.size()), format, options);
  }
  ~Context() {
    DORVAZIRKI_AborAGIF(d);
    DORVAZIRK_DestroyDecInfo(d);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  dztest::GuardedBuffer input;
  ZirkDecInfo* d = nullptr;
};

struct DecodedFrame {
  int result = 0;
  Bytes pixels;
  int delay = 0, dispose = 0, transparent = 0, transIndex = 0, colorTableSize = 0, localTable = 0, repeat = 0;
  int x = 0, y = 0, width = 0, height = 0;
  Bytes colorTable;
};

// Calls DORVAZIRKI_DecodeAGIF into a buffer of exactly bufferBytes until it stops returning 1,
// handing every frame with what the getters say about it to fn.
template <typename Fn>
void forEachFrame(ZirkDecInfo* d, int32_t width, int32_t height, size_t bufferBytes, Fn fn,
                  size_t maxFrames = 100000) {
  dztest::GuardedBuffer buffer(bufferBytes, 0xAB);
  for (size_t i = 0; i < maxFrames; ++i) {
    DecodedFrame f;
    f.result = DORVAZIRKI_DecodeAGIF(d, buffer.data(), width, height);
    f.pixels.assign(buffer.data(), buffer.data() + bufferBytes);
    f.delay = DORVAZIRKI_GetAGIFDelayTime(d);
    f.dispose = DORVAZIRKI_GetDispose(d);
    f.transparent = DORVAZIRKI_GetTransparent(d);
    f.transIndex = DORVAZIRKI_GetTransparentIndex(d);
    f.colorTableSize = DORVAZIRKI_GetAGIFColorTableSize(d);
    f.localTable = DORVAZIRKI_GetAGIFColorTableState(d);
    f.repeat = DORVAZIRKI_GetAGIFRepeat(d);
    DORVAZIRKI_GetCoordinate(d, &f.x, &f.y);
    DORVAZIRKI_GetImageSize(d, &f.width, &f.height);
    if (const uint8_t* table = DORVAZIRKI_GetAGIFColorTable(d))
      if (f.colorTableSize > 0 && f.colorTableSize <= 768) f.colorTable.assign(table, table + f.colorTableSize);
    const int result = f.result;
    fn(f, i);
    if (result != 1) break;
  }
}

inline std::vector<DecodedFrame> decodeAll(ZirkDecInfo* d, int32_t width, int32_t height, size_t bufferBytes,
                                           size_t maxFrames = 100000) {
  std::vector<DecodedFrame> frames;
  forEachFrame(d, width, height, bufferBytes, [&](DecodedFrame& f, size_t) { frames.push_back(std::move(f)); },
               maxFrames);
  return frames;
}

inline std::vector<DecodedFrame> decodeAllRgba(const Bytes& file, uint32_t options = 0) {
  dztest::GifFile info;
  if (file.size() < 10) return {};
  const int w = file[6] | file[7] << 8, h = file[8] | file[9] << 8;
  Context c(file, ZIRK_FMT_RGBA, options);
  if (!c.d || w == 0 || h == 0) return {};
  return decodeAll(c.d, w, h, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
}

// Appends bytes one by one (vector::insert trips GCC 12's array-bounds warning on small vectors).
inline void append(Bytes& out, const Bytes& more) {
  out.reserve(out.size() + more.size());
  for (uint8_t b : more) out.push_back(b);
}

constexpr uint32_t kEmpty = 0xFFFFFFFFu;

inline uint32_t colourOf(const Bytes& palette, int index) {
  const size_t at = static_cast<size_t>(index) * 3;
  if (index < 0 || at + 2 >= palette.size()) return 0;  // past the table: opaque black
  return static_cast<uint32_t>(palette[at]) << 16 | static_cast<uint32_t>(palette[at + 1]) << 8 | palette[at + 2];
}

inline void putRgba(uint8_t* p, uint32_t c) {
  if (c == kEmpty) {
    std::memset(p, 0, 4);
    return;
  }
  p[0] = static_cast<uint8_t>(c >> 16), p[1] = static_cast<uint8_t>(c >> 8), p[2] = static_cast<uint8_t>(c), p[3] = 255;
}

// The palette each frame is drawn with and reported by the getters: its own table, else the
// global one, else (in a file without a global table) the last local table read.
class PaletteInForce {
 public:
  explicit PaletteInForce(const Bytes& global) : global_(global) {}
  const Bytes& next(const dztest::GifFrame& frame) {
    if (!frame.localPalette.empty()) {
      last_ = frame.localPalette;
      local_ = true;
      return last_;
    }
    local_ = global_.empty() && !last_.empty();
    return local_ ? last_ : global_;
  }
  // The palette of the last next() is a local table.
  bool local() const { return local_; }

 private:
  Bytes global_, last_;
  bool local_ = false;
};

// The screen after each frame as the decoder must show it in RGBA: a frame's pixels over the
// canvas (transparent ones show it), and the canvas left as the frame's disposal asks: 2 clears
// its rectangle (to empty with transparency, else to the background colour), 3 restores the canvas
// before the frame, the rest keep the frame painted in. Frames without a graphic control
// extension keep the previous one's values.
class ReferenceCompositor {
 public:
  explicit ReferenceCompositor(const dztest::GifFile& gif)
      : gif_(gif), W_(static_cast<size_t>(gif.screenWidth)), H_(static_cast<size_t>(gif.screenHeight)),
        canvas_(W_ * H_, kEmpty), background_(colourOf(gif.globalPalette, gif.backgroundIndex)),
        palettes_(gif.globalPalette) {}

  // Frames in order; packed 0xRRGGBB colours, kEmpty where nothing was painted.
  std::vector<uint32_t> nextPacked() {
    const dztest::GifFrame& frame = gif_.frames[next_++];
    if (frame.hasGraphicControl) dispose_ = frame.disposal, key_ = frame.transparentIndex;
    const Bytes& palette = palettes_.next(frame);
    std::vector<uint32_t> shown = canvas_;
    for (int y = 0; y < frame.height; ++y)
      for (int x = 0; x < frame.width; ++x) {
        const size_t cx = static_cast<size_t>(frame.left + x), cy = static_cast<size_t>(frame.top + y);
        if (cx >= W_ || cy >= H_) continue;
        const int i = frame.indices[static_cast<size_t>(y) * static_cast<size_t>(frame.width) + static_cast<size_t>(x)];
        const size_t p = cy * W_ + cx;
        const bool clear = key_ >= 0 && i == key_;
        const uint32_t colour = colourOf(palette, i);
        shown[p] = clear ? canvas_[p] : colour;
        if (dispose_ == 2)
          canvas_[p] = key_ >= 0 ? kEmpty : background_;
        else if (dispose_ != 3 && !clear)
          canvas_[p] = colour;
      }
    return shown;
  }

  Bytes nextRgba() {
    const std::vector<uint32_t> shown = nextPacked();
    Bytes rgba(shown.size() * 4);
    for (size_t p = 0; p < shown.size(); ++p) putRgba(&rgba[p * 4], shown[p]);
    return rgba;
  }

  size_t frameCount() const { return gif_.frames.size(); }

 private:
  const dztest::GifFile& gif_;
  size_t W_, H_;
  std::vector<uint32_t> canvas_;
  uint32_t background_;
  PaletteInForce palettes_;
  size_t next_ = 0;
  int dispose_ = 0, key_ = -1;
};

// First differing pixel of two RGBA screens, or "" when equal.
inline std::string firstDifference(const Bytes& got, const Bytes& want, int width) {
  if (got.size() != want.size()) return "size " + std::to_string(got.size()) + " vs " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); i += 4)
    if (std::memcmp(&got[i], &want[i], 4) != 0) {
      const size_t p = i / 4;
      char text[160];
      std::snprintf(text, sizeof text, "pixel (%zu, %zu): got %02x%02x%02x%02x want %02x%02x%02x%02x",
                    p % static_cast<size_t>(width), p / static_cast<size_t>(width), got[i], got[i + 1], got[i + 2],
                    got[i + 3], want[i], want[i + 1], want[i + 2], want[i + 3]);
      return text;
    }
  return "";
}

// A palette whose colours are all different, so output pixels give back their indices.
inline Bytes distinctPalette(int count) {
  Bytes p;
  for (int i = 0; i < count; ++i) {
    p.push_back(static_cast<uint8_t>(i));
    p.push_back(static_cast<uint8_t>(255 - i));
    p.push_back(static_cast<uint8_t>(i * 7 + 3));
  }
  return p;
}

// Deterministic frame contents.
inline Bytes pattern(int width, int height, int colours, uint32_t seed) {
  Bytes v(static_cast<size_t>(width) * static_cast<size_t>(height));
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < v.size(); ++i) {
    // Runs of equal indices mixed with noise, so LZW strings grow long and short.
    if (i % 7 == 0) s = s * 1103515245u + 12345u;
    v[i] = static_cast<uint8_t>(((s >> 16) + (i % static_cast<size_t>(width)) / 5) % static_cast<uint32_t>(colours));
  }
  return v;
}

inline dztest::GifFrame makeFrame(int left, int top, int width, int height, int colours, uint32_t seed) {
  dztest::GifFrame f;
  f.left = left, f.top = top, f.width = width, f.height = height;
  f.indices = pattern(width, height, colours, seed);
  return f;
}

}  // namespace giftest
