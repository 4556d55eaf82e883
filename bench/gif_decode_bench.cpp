// Time to decode every frame of an animation into RGBA: DORVAZIRKI_DecodeAGIF next to giflib's
// DGifSlurp followed by a straightforward composition onto an RGBA canvas, the two in turn run by
// run; the ratio is the median over runs of ours / giflib's.
//
//   gif_decode_bench [file.gif ...]   (default: the largest animations of the shared fixtures and
//                                      a generated 640 x 480 animation of 100 frames)
#include <gif_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorvazirk_context.h"
#include "dorvazirki_gif.h"
#include "bench_timing.h"
#include "support/fixtures.h"
#include "support/oracle_gif.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Decodes until the library returns something other than 1. A 0 ends the loop without counting a
// frame, while another nonzero value still counts one and then ends it.
int ours(const Bytes& file, Bytes& rgba) {
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(file.data()),
                                           static_cast<uint32_t>(file.size()), ZIRK_FMT_RGBA, 0);
  if (!d) std::abort();
  // The GIF header stores the screen width and height as little-endian 16-bit values at bytes 6 to
  // 9: 0x80, 0x02 gives 0x80 | 0x200 = 640.
  const int w = file[6] | file[7] << 8, h = file[8] | file[9] << 8;
  // The caller passes the same vector on each run, so once it has grown to this size later runs
  // time no allocation here.
  rgba.resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  int frames = 0, result = 1;
  while (result == 1) {
    result = DORVAZIRKI_DecodeAGIF(d, rgba.data(), w, h);
    if (result) ++frames;
  }
  DORVAZIRKI_AborAGIF(d);
  DORVAZIRK_DestroyDecInfo(d);
  return frames;
}

// Read position in a file held in memory. It doesn't own the bytes, so the vector must outlive the
// giflib handle that reads through it.
struct Reader {
  const Bytes* bytes;
  size_t at;
};

// giflib's input callback: a request past the end is cut to what remains, and 0 is returned once
// nothing is left. Since at never passes the size, the unsigned subtraction can't wrap.
int readMemory(GifFileType* gif, GifByteType* buffer, int count) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t n = std::min(static_cast<size_t>(count), r->bytes->size() - r->at);
  std::memcpy(buffer, r->bytes->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}

// DGifSlurp, then each frame painted onto an RGBA canvas by its transparency and disposal.
int giflib(const Bytes& file, Bytes& canvas) {
  Reader reader{&file, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, readMemory, &error);
  if (!gif || DGifSlurp(gif) != GIF_OK) std::abort();
  const int W = gif->SWidth, H = gif->SHeight;
  // The canvas still holds the previous run's last picture, so it is reset to transparent black
  // before the first frame.
  canvas.assign(static_cast<size_t>(W) * static_cast<size_t>(H) * 4, 0);
  Bytes saved;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& image = gif->SavedImages[i];
    const GifImageDesc& desc = image.ImageDesc;
    // These values stand for a frame without a graphics control extension: NO_TRANSPARENT_COLOR is
    // negative, so no pixel index matches it and the frame is painted opaque.
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    DGifSavedExtensionToGCB(gif, i, &gcb);
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
    const int x0 = desc.Left, y0 = desc.Top;
    // Clips the frame to the canvas. With W 640, Left 600 and Width 100, x1 is 640: 40 pixels are
    // painted per row, while src still advances by the full 100.
    const int x1 = std::min(W, desc.Left + desc.Width), y1 = std::min(H, desc.Top + desc.Height);
    // Must be copied before painting, because this disposal brings back the canvas as it was
    // without the frame.
    if (gcb.DisposalMode == DISPOSE_PREVIOUS) saved = canvas;
    for (int y = y0; y < y1; ++y) {
      const GifByteType* src = image.RasterBits + static_cast<size_t>(y - y0) * static_cast<size_t>(desc.Width);
      uint8_t* dst = &canvas[(static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x0)) * 4];
      for (int x = x0; x < x1; ++x, ++src, dst += 4) {
        // A skipped pixel keeps what earlier frames left there; an index beyond the color map does
        // the same.
        if (*src == gcb.TransparentColor) continue;
        if (map && *src < map->ColorCount) {
          const GifColorType& c = map->Colors[*src];
          dst[0] = c.Red, dst[1] = c.Green, dst[2] = c.Blue, dst[3] = 255;
        }
      }
    }
    // The frame is shown here; then the canvas is left as its disposal asks.
    if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
      // Clears only the frame's clipped rectangle, and to transparent zeros instead of the
      // screen's background color.
      for (int y = y0; y < y1; ++y)
        std::memset(&canvas[(static_cast<size_t>(y) * static_cast<size_t>(W) + static_cast<size_t>(x0)) * 4], 0,
                    static_cast<size_t>(x1 - x0) * 4);
    } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
      // Swapping restores the earlier canvas without a second copy; the painted one left in saved
      // is overwritten at the next use.
      canvas.swap(saved);
    }
  }
  // Read before closing, which frees gif.
  const int frames = gif->ImageCount;
  DGifCloseFile(gif, &error);
  return frames;
}

// 640 x 480, 100 frames: a full first frame, then moving sub-rectangles with transparency.
Bytes generated() {
  dztest::GifFile gif;
  gif.screenWidth = 640, gif.screenHeight = 480, gif.loopCount = 0;
  for (int i = 0; i < 256; ++i) {
    gif.globalPalette.push_back(static_cast<uint8_t>(i));
    gif.globalPalette.push_back(static_cast<uint8_t>(255 - i));
    // Wraps modulo 256: entry 52 gives 260, stored as 4.
    gif.globalPalette.push_back(static_cast<uint8_t>(i * 5));
  }
  uint32_t seed = 1;
  auto frame = [&](int left, int top, int width, int height, int key) {
    dztest::GifFrame f;
    f.left = left, f.top = top, f.width = width, f.height = height;
    f.hasGraphicControl = true, f.delay = 4, f.disposal = 1, f.transparentIndex = key;
    f.indices.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (size_t p = 0; p < f.indices.size(); ++p) {
      // The noise changes every fifth pixel, and its top four bits add 0 to 15 to a diagonal ramp
      // of 8 x 8 blocks. The seed runs on across frames, so they differ, yet each program run
      // builds the same file.
      if (p % 5 == 0) seed = seed * 1103515245u + 12345u;
      const size_t x = p % static_cast<size_t>(width), y = p / static_cast<size_t>(width);
      f.indices[p] = static_cast<uint8_t>((x / 8 + y / 8 + (seed >> 28)) % 256);
    }
    return f;
  };
  gif.frames.push_back(frame(0, 0, 640, 480, -1));
  // The offsets stay below 320 and 240, so each 320 x 240 frame fits the screen: i = 9 gives left
  // 333 % 320 = 13 and top 207.
  for (int i = 1; i < 100; ++i)
    gif.frames.push_back(frame((i * 37) % 320, (i * 23) % 240, 320, 240, i % 2 ? 7 : -1));
  return dztest::writeGif(gif);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::pair<std::string, Bytes>> inputs;
  for (int i = 1; i < argc; ++i) inputs.emplace_back(argv[i], dztest::readFile(argv[i]));
  if (inputs.empty()) {
    for (const char* name : {"gif/gifplayer-muybridge.gif", "gif/iss634.gif", "gif/chi.gif"}) {
      const std::string path = dztest::fixturePath(name);
      Bytes bytes = dztest::readFile(path);
      // An absent fixture is skipped; the generated animation is still measured.
      if (!bytes.empty()) inputs.emplace_back(name, std::move(bytes));
    }
    inputs.emplace_back("generated 640x480 x 100", generated());
  }
  double load[3] = {0, 0, 0};
  getloadavg(load, 3);
  std::printf("load average %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  std::printf("%-28s %7s %12s %12s %8s\n", "file", "frames", "ours ms", "giflib ms", "ratio");
  for (const auto& [name, bytes] : inputs) {
    // Declared outside the timed sides so that both decoders reuse their buffers between runs.
    Bytes a, b;
    int framesOurs = 0, framesGiflib = 0;
    const auto t = dzbench::interleavedMs(15, {{[&] { framesOurs = ours(bytes, a); }},
                                               {[&] { framesGiflib = giflib(bytes, b); }}});
    // The frame counts come from the last run and are printed as ours/giflib's, so a disagreement
    // shows. A ratio below 1 means ours took less time.
    std::printf("%-28s %3d/%-3d %12.2f %12.2f %8.2f\n", name.c_str(), framesOurs, framesGiflib, dzbench::median(t[0]),
                dzbench::median(t[1]), dzbench::medianRatio(t[0], t[1]));
  }
  return 0;
}
