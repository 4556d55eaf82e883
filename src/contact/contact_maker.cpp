// Contact images: decode a JPEG or GIF, cut the window out of every frame, encode the windows.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

#include "dorva_contact.h"
#include "dorvazirk_context.h"
#include "dorvazirk_parse.h"
#include "dorvazirki_gif.h"
#include "dorvazirkj_decode.h"
#include "contact/contact.h"
#include "jpeg/control/delivered_size.h"

namespace dzcontact {
namespace {

constexpr int32_t kBytesPerPixel = 4;            // the decoders write R, G, B, A
constexpr int32_t kMaxSide = 65535;              // the largest side a GIF can describe
constexpr int32_t kDelayMs = 1000;               // a still contact image shows for a second
constexpr int32_t kNeuQuantSampleFactor = 10;
// Raw GIF frames: each frame alone from the buffer's start, its rectangle reported.
constexpr uint32_t kDecodeOptions = ZIRK_OPT_GIF_RAW;

// The decode size, the window inside it, and the window as the output's logical screen.
struct Geometry {
  int32_t decodeW = 0, decodeH = 0;
  int32_t cropX = 0, cropY = 0;
  int32_t outW = 0, outH = 0;
};

// The encoder takes frames of at most this many pixels.
constexpr int64_t kMaxPixels = INT32_MAX / kBytesPerPixel;

bool validSide(int64_t side) { return side >= 1 && side <= kMaxSide; }
bool validArea(int64_t width, int64_t height) { return width * height <= kMaxPixels; }

bool sizeRule(int32_t maxSize, uint32_t W, uint32_t H, Geometry* g) {
  if (maxSize < 1) return false;
  // The image is scaled so that its shorter side meets maxSize, and never enlarged.
  const float s = std::max(float(maxSize) / float(W), float(maxSize) / float(H));
  if (s > 1.0f) {
    g->decodeW = int32_t(W);
    g->decodeH = int32_t(H);
  } else {
    g->decodeW = int32_t(s * float(W) + 0.5f);
    g->decodeH = int32_t(s * float(H) + 0.5f);
  }
  if (!validSide(g->decodeW) || !validSide(g->decodeH) || !validArea(g->decodeW, g->decodeH)) return false;
  g->outW = std::min(g->decodeW, maxSize);
  g->outH = std::min(g->decodeH, maxSize);
  g->cropX = (g->decodeW - g->outW) / 2;
  g->cropY = (g->decodeH - g->outH) / 2;
  return true;
}

bool rectRule(const Window& w, int64_t decodeW, int64_t decodeH, Geometry* g) {
  if (w.x < 0 || w.y < 0 || w.w < 1 || w.h < 1) return false;
  if (!validSide(decodeW) || !validSide(decodeH) || !validArea(decodeW, decodeH)) return false;
  if (int64_t(w.x) + w.w > decodeW || int64_t(w.y) + w.h > decodeH) return false;
  *g = Geometry{int32_t(decodeW), int32_t(decodeH), w.x, w.y, w.w, w.h};
  return true;
}

bool chooseGeometry(const Window& w, uint32_t W, uint32_t H, Geometry* g) {
  if (W == 0 || H == 0) return false;
  switch (w.rule) {
    case Rule::Size: return sizeRule(w.maxSize, W, H, g);
    case Rule::Rect: return rectRule(w, W, H, g);
    case Rule::ResizeRect:
      if (w.dw < 0 || w.dh < 0) return false;
      return rectRule(w, w.dw ? w.dw : int64_t(W), w.dh ? w.dh : int64_t(H), g);
  }
  return false;
}

// A zeroed RGBA buffer of width x height, or null when its size cannot be allocated.
uint8_t* allocPixels(int32_t width, int32_t height) {
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * kBytesPerPixel;
  if (bytes > SIZE_MAX) return nullptr;
  return static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Pixels = std::unique_ptr<uint8_t, FreeDeleter>;

// The decoder context and any GIF state on it, released on every path.
struct Decoder {
  ZirkDecInfo* d;
  explicit Decoder(const Source& s)
      : d(DORVAZIRK_CreateDecInfo(s.kind, s.data, s.size, ZIRK_FMT_RGBA, kDecodeOptions)) {}
  ~Decoder() {
    if (!d) return;
    DORVAZIRKI_AborAGIF(d);
    DORVAZIRK_DestroyDecInfo(d);
  }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

// The encoder handle on the stack, finished on every path (which releases its buffers).
struct Encoder {
  DorvaAGIFEncoderHandle h;
  bool finished = false;
  Encoder() { initDorvaHandle(&h); }
  ~Encoder() { finish(); }
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;
  bool finish() {
    if (finished) return true;
    finished = true;
    return finishAGIFEncoder(&h, 0) == 1;
  }
};

// The memory output: the encoder's bytes go to a record of the caller's, which outlives the
// encoder's own, so the finished GIF (its trailer included) is read only after every frame
// thread was joined. Bytes past what a Java stream may hold are refused, failing the encoding.
int collect(DorvaEncodeOutput* output, int32_t length, const uint8_t* data) {
  auto* memory = reinterpret_cast<DorvaEncodeOutput*>(output->word0);
  if (int64_t(memory->used) + length > int64_t(kMaxStreamBytes) + 1) return 0;
  return EncodeBufferCallBackProc(memory, length, data);
}

bool setUp(DorvaAGIFEncoderHandle* h, const Encoding& e) {
  setDelay(h, kDelayMs);
  setDispose(h, 0);
  setPosition(h, 0, 0);
  setRepeat(h, -1);  // ignored: a loop extension only where a GIF source brings one
  if (e.tasks == 0)
    setQuality(h, kNeuQuantSampleFactor);
  else
    setMaxTask(h, e.tasks);
  if (e.path) return true;
  e.memory->used = e.memory->capacity = 0;
  e.memory->data = nullptr;
  return setWriteFunc(h, reinterpret_cast<uintptr_t>(e.memory), 0, 0, collect) == 1;
}

// Where a decoded frame lies in the decode buffer: pixel (c, r) of the frame is at
// base + (r * rowLength + c) * 4; the frame's rectangle is x, y, width x height of the decoded image.
struct Frame {
  const uint8_t* base;
  int64_t rowLength;
  int32_t x, y, width, height;
};

// A GIF screen that fits inside the buffer without filling it is centred there; raw frames after
// the first are packed from the screen's first pixel.
Frame gifFrame(ZirkDecInfo* d, const uint8_t* buffer, const Geometry& g, bool first) {
  int32_t sw = 0, sh = 0, fx = 0, fy = 0, fw = 0, fh = 0;
  DORVAZIRKI_GetGlobalSize(d, &sw, &sh);
  DORVAZIRKI_GetCoordinate(d, &fx, &fy);
  DORVAZIRKI_GetImageSize(d, &fw, &fh);
  sw = std::clamp(sw, 0, g.decodeW);
  sh = std::clamp(sh, 0, g.decodeH);
  const int32_t offX = (g.decodeW - sw) / 2, offY = (g.decodeH - sh) / 2;
  // The rectangle never reaches past the screen the decoder wrote.
  fx = std::clamp(fx, 0, sw);
  fy = std::clamp(fy, 0, sh);
  fw = std::clamp(fw, 0, sw - fx);
  fh = std::clamp(fh, 0, sh - fy);
  const uint8_t* base = buffer + (int64_t(offY) * g.decodeW + offX) * kBytesPerPixel;
  return {base, first ? int64_t(g.decodeW) : int64_t(fw), offX + fx, offY + fy, fw, fh};
}

// The part of a frame the window shows, and where: sizes 0 when it shows none.
struct Cut {
  int32_t left, top;    // inside the window
  int32_t col, row;     // first column and row of the frame
  int32_t width, height;
};

Cut cutFrame(const Frame& f, const Geometry& g) {
  Cut c{};
  int32_t cropX = g.cropX, cropY = g.cropY, frameX = f.x, frameY = f.y, frameW = f.width, frameH = f.height;
  int32_t outW = g.outW, outH = g.outH, decodeW = g.decodeW, decodeH = g.decodeH;
  calSize(&cropX, &cropY, &frameX, &frameY, &outW, &outH, &frameW, &frameH, &decodeW, &decodeH, &c.width,
          &c.height);
  c.left = frameX;
  c.top = frameY;
  c.col = cropX;
  c.row = cropY;
  // Only pixels the frame has, placed inside the window, are ever read.
  const bool inside = c.width >= 1 && c.height >= 1 && int64_t(c.col) + c.width <= frameW &&
                      int64_t(c.row) + c.height <= frameH && int64_t(c.left) + c.width <= g.outW &&
                      int64_t(c.top) + c.height <= g.outH && frameW <= f.rowLength;
  if (!inside) c.width = c.height = 0;
  return c;
}

// The cut, packed row after row, into the window buffer.
void copyCut(const Frame& f, const Cut& c, uint8_t* window) {
  const size_t rowBytes = size_t(c.width) * kBytesPerPixel;
  for (int32_t r = 0; r < c.height; ++r) {
    const uint8_t* from = f.base + ((int64_t(c.row) + r) * f.rowLength + c.col) * kBytesPerPixel;
    std::memcpy(window + size_t(r) * rowBytes, from, rowBytes);
  }
}

}  // namespace

Result make(const Source& source, const Window& window, const Encoding& encoding) {
  Result result{0, false};
  Decoder decoder(source);
  ZirkDecInfo* d = decoder.d;
  if (!d) return result;
  ZirkImageInfo info{};
  const int32_t type = DORVAZIRK_Parser(d, &info);
  const bool jpeg = type == ZIRK_IMAGE_JPEG;
  if (!jpeg && type != ZIRK_IMAGE_GIF && type != ZIRK_IMAGE_AGIF) return result;
  // The window is cut from the picture the decode delivers: a quarter turn of the EXIF orientation
  // exchanges its sides.
  uint32_t width = info.width, height = info.height;
  if (jpeg && zirkj::decodeTurnsSides(d)) std::swap(width, height);
  Geometry g;
  if (!chooseGeometry(window, width, height, &g)) return result;
  Pixels decoded(allocPixels(g.decodeW, g.decodeH));
  Pixels cut(allocPixels(g.outW, g.outH));
  if (!decoded || !cut) return result;

  Encoder encoder;
  DorvaAGIFEncoderHandle* h = &encoder.h;
  if (!setUp(h, encoding) || setSize(h, g.outW, g.outH) != 1) return result;
  const bool neuQuant = encoding.tasks == 0;
  const auto add = encoding.threadPerFrame ? addFrameMP : addFrameB;

  const int64_t frames = jpeg ? 1 : info.frameCount;
  int32_t framesAdded = 0;
  int r = 0;
  bool encoded = true;
  for (int64_t i = 0; i < frames; ++i) {
    Frame f;
    if (jpeg) {
      r = DORVAZIRK_DecodeJPEG(d, decoded.get(), uint32_t(g.decodeW), uint32_t(g.decodeH));
      f = {decoded.get(), g.decodeW, 0, 0, g.decodeW, g.decodeH};
    } else {
      r = DORVAZIRKI_DecodeAGIF(d, decoded.get(), g.decodeW, g.decodeH);
      f = gifFrame(d, decoded.get(), g, i == 0);
    }
    if (r == 0) break;
    const Cut c = cutFrame(f, g);
    // A frame that shows nothing inside the window is left out.
    if (c.width >= 1) {
      if (!jpeg) {
        setDispose(h, DORVAZIRKI_GetDispose(d));
        // Once on, the transparent-colour mode stays on for the later frames.
        if (DORVAZIRKI_GetTransparent(d)) {
          setTransparent(h, 1);
          setTransparentIndex(h, DORVAZIRKI_GetTransparentIndex(d));
        }
        if (d->gifRepeatSet) setRepeat(h, DORVAZIRKI_GetAGIFRepeat(d));
        setDelay(h, DORVAZIRKI_GetAGIFDelayTime(d));
        const int32_t tableBytes = DORVAZIRKI_GetAGIFColorTableSize(d);
        if (neuQuant && tableBytes >= 3) setUserTable(h, DORVAZIRKI_GetAGIFColorTable(d), tableBytes);
      }
      setSize(h, c.width, c.height);
      setPosition(h, c.left, c.top);
      if (framesAdded == 0) {
        if (start(h, encoding.path) != 1 || setGlobalSize(h, g.outW, g.outH) != 1) {
          encoded = false;
          break;
        }
      }
      copyCut(f, c, cut.get());
      encoded = add(h, cut.get(), DORVA_FORMAT_RGBA_8888, c.width, c.height) == 1;
      resetUserTable(h);
      if (!encoded) break;
      ++framesAdded;
    }
    // After the last frame the decoder would start again from the first.
    if (r == 3) break;
  }
  encoded = encoder.finish() && encoded;
  result.finished = encoded && framesAdded > 0;
  result.status = result.finished && r != 0 ? r : 0;
  return result;
}

}  // namespace dzcontact

DZ_EXPORT void calSize(int32_t* cropX, int32_t* cropY, int32_t* frameX, int32_t* frameY, int32_t* outW,
                       int32_t* outH, int32_t* frameW, int32_t* frameH, int32_t* decodeW, int32_t* decodeH,
                       int32_t* copyW, int32_t* copyH) {
  // One axis: the frame [frame, frame + size) against the window [crop, crop + out).
  const auto axis = [](int32_t* crop, int32_t* frame, int32_t out, int32_t* size, int32_t decode, int32_t* copy) {
    if (int64_t(*frame) + *size > decode) *size = decode - *frame;
    const int64_t start = std::max<int64_t>(*frame, *crop);
    const int64_t end = std::min<int64_t>(int64_t(*frame) + *size, int64_t(*crop) + out);
    const int32_t inWindow = int32_t(start - *crop), inFrame = int32_t(start - *frame);
    *frame = inWindow;
    *crop = inFrame;
    *copy = end > start ? int32_t(end - start) : 0;
  };
  axis(cropX, frameX, *outW, frameW, *decodeW, copyW);
  axis(cropY, frameY, *outH, frameH, *decodeH, copyH);
}

namespace {

dzcontact::Result makeFromFile(const char* src, const char* dst, const dzcontact::Window& window) {
  if (!src || !dst) return {0, false};
  const dzcontact::Source source{ZIRK_IO_FILE_PATH, const_cast<char*>(src), 0};
  return dzcontact::make(source, window, dzcontact::Encoding{dst, nullptr, 0, false});
}

}  // namespace

DZ_EXPORT int makeContactAGIF(const char* src, const char* dst, int32_t maxSize) {
  return makeFromFile(src, dst, {dzcontact::Rule::Size, maxSize, 0, 0, 0, 0, 0, 0}).status;
}

DZ_EXPORT int makeContactAGIFwithRect(const char* src, const char* dst, int32_t x, int32_t y, int32_t w,
                                      int32_t h) {
  return makeFromFile(src, dst, {dzcontact::Rule::Rect, 0, x, y, w, h, 0, 0}).status;
}

DZ_EXPORT int makeContactResizeAGIFwithRect(const char* src, const char* dst, int32_t dw, int32_t dh, int32_t x,
                                            int32_t y, int32_t w, int32_t h) {
  return makeFromFile(src, dst, {dzcontact::Rule::ResizeRect, 0, x, y, w, h, dw, dh}).status;
}
