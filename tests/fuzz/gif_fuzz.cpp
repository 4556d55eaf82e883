// The GIF decoder over every frame, in several output formats, fit modes, rotations and the
// raw-frame mode, each call into a freshly allocated buffer of exactly the size the caller owes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dorvazirki_gif.h"
#include "fuzz_input.h"

namespace {

using dzfuzz::Input;
using dzfuzz::Kind;

// GRAY is not a GIF output format: the decoder must refuse it or write nothing.
constexpr int32_t kFormats[] = {ZIRK_FMT_RGB565, ZIRK_FMT_RGB888, ZIRK_FMT_ARGB,
                                ZIRK_FMT_RGBA,   ZIRK_FMT_BGRA,   ZIRK_FMT_GRAY};
constexpr uint32_t kFits[] = {0x000, 0x100, 0x200, 0x300, 0x700, 0x400};

size_t bytesPerPixel(int32_t format) {
  switch (format) {
    case ZIRK_FMT_RGB565: return 2;
    case ZIRK_FMT_RGB888: return 3;
    case ZIRK_FMT_GRAY: return 1;
    default: return 4;
  }
}

// The pixels a buffer must hold: the request, or with fit mode 0x100 the fitted image, which
// a set-up over a throw-away context tells.
size_t bufferPixels(const uint8_t* file, size_t size, int32_t format, uint32_t options, int32_t w, int32_t h) {
  if ((options & 0x700) != 0x100) return static_cast<size_t>(w) * static_cast<size_t>(h);
  Input probe(Kind::kMemory, file, size, format, options);
  if (!probe.get()) return 0;
  uint8_t dummy = 0;
  ZirkiGifDecoderInfo* g = ZIRKI_InitializeGIF(probe.get(), w, h, 1, &dummy);
  if (!g) return 0;
  const size_t pixels = static_cast<size_t>(g->outputWidth) * static_cast<size_t>(g->outputHeight);
  ZIRKI_DelGIFDecoderInfo(g);
  return pixels;
}

struct Buffer {
  explicit Buffer(size_t bytes) : p(static_cast<uint8_t*>(std::malloc(bytes ? bytes : 1))), size(bytes) {
    std::memset(p, 0xA5, bytes);  // what the decoder leaves alone compares equal
  }
  ~Buffer() { std::free(p); }
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  uint8_t* p;
  size_t size;
};

struct Frame {
  int result;
  std::vector<uint8_t> pixels;
};

struct Request {
  int32_t format;
  uint32_t options;
  int32_t width, height;
  size_t bytes;
  uint32_t chunk;
};

// Every frame of the animated decode, each into a buffer of its own, then the single image.
std::vector<Frame> decode(Kind kind, const uint8_t* file, size_t n, const Request& r) {
  std::vector<Frame> frames;
  {
    Input input(kind, file, n, r.format, r.options, r.chunk);
    ZirkDecInfo* d = input.get();
    if (!d) return frames;
    for (int frame = 0; frame < 64; ++frame) {
      Buffer out(r.bytes);
      const int result = DORVAZIRKI_DecodeAGIF(d, out.p, r.width, r.height);
      if (result != 0 && result != 1 && result != 3) std::abort();
      int32_t x, y;
      DORVAZIRKI_GetCoordinate(d, &x, &y);
      DORVAZIRKI_GetImageSize(d, &x, &y);
      DORVAZIRKI_GetGlobalSize(d, &x, &y);
      const int32_t tableBytes = DORVAZIRKI_GetAGIFColorTableSize(d);
      const uint8_t* table = DORVAZIRKI_GetAGIFColorTable(d);
      if (tableBytes < 0 || tableBytes > 768 || (tableBytes && !table)) std::abort();
      volatile uint8_t sum = 0;
      for (int32_t i = 0; i < tableBytes; ++i) sum = sum + table[i];
      frames.push_back({result, std::vector<uint8_t>(out.p, out.p + out.size)});
      if (result != 1) break;
    }
    DORVAZIRKI_AborAGIF(d);
  }
  Input input(kind, file, n, r.format, r.options, r.chunk);
  if (ZirkDecInfo* d = input.get()) {
    Buffer out(r.bytes);
    const int result = DORVAZIRKI_DecodeGIF(d, out.p, r.width, r.height);
    if (result != 0 && result != 1) std::abort();
    frames.push_back({result, std::vector<uint8_t>(out.p, out.p + out.size)});
  }
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), b = o.byte();
  Request r;
  r.format = kFormats[a % 6];
  const Kind kind = static_cast<Kind>((a / 6) % 4);
  const uint32_t rotation = b & 3, raw = b & 4 ? 0x3000u : 0u, fit = kFits[(b >> 3) % 6];
  r.options = fit | rotation << 2 | raw;
  r.width = 1 + static_cast<int32_t>(o.byte());
  r.height = 1 + static_cast<int32_t>(o.byte());
  r.chunk = 1 + (b >> 6) * 5;
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();
  r.bytes = bufferPixels(file, n, r.format, r.options, r.width, r.height) * bytesPerPixel(r.format);
  if (r.bytes == 0) return 0;
  const std::vector<Frame> frames = decode(Kind::kMemory, file, n, r);
  // Another kind of stream, with short reads or without a size, must give the same frames.
  if (kind != Kind::kMemory && n > 0) {
    const std::vector<Frame> other = decode(kind, file, n, r);
    if (other.size() != frames.size()) std::abort();
    for (size_t i = 0; i < frames.size(); ++i)
      if (other[i].result != frames[i].result || other[i].pixels != frames[i].pixels) std::abort();
  }
  return 0;
}
