// The encoder fed random settings and frames: prepared frames of palette indices straight to the
// writer, whole frames through the pipelines, and random pixels to the two quantizers. What the
// encoder writes must read back through the decoder.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "dorva_agif_encoder.h"
#include "dorva_quantizers.h"
#include "dorvazirki_gif.h"

namespace {

std::vector<uint8_t> g_written;
bool g_refuse = false;

int capture(DorvaEncodeOutput*, int32_t length, const uint8_t* data) {
  if (g_refuse) return 0;
  if (length > 0) g_written.insert(g_written.end(), data, data + length);
  return 1;
}

// Quantizer diagnostics go to standard error; the fuzzer's own output stays readable.
struct QuietStderr {
  QuietStderr() : saved(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2), close(null);
  }
  ~QuietStderr() {
    if (saved >= 0) dup2(saved, 2), close(saved);
  }
  int saved;
};

// User tables stay the caller's: each lives as long as the handle that may point at it.
using Tables = std::deque<std::vector<uint8_t>>;

int32_t anyInt(FuzzedDataProvider& p) {
  switch (p.ConsumeIntegralInRange(0, 3)) {
    case 0: return p.ConsumeIntegralInRange<int32_t>(-2, 300);
    case 1: return p.ConsumeIntegralInRange<int32_t>(65530, 65540);
    default: return p.ConsumeIntegral<int32_t>();
  }
}

// Sizes reach the canvas allocation (4 bytes a pixel): small ones, and the refused ones past 16 bits.
int32_t anySize(FuzzedDataProvider& p) {
  return p.ConsumeBool() ? p.ConsumeIntegralInRange<int32_t>(-1, 200) : p.ConsumeIntegralInRange<int32_t>(65536, 70000);
}

void applySetting(FuzzedDataProvider& p, DorvaAGIFEncoderHandle* h, Tables& tables) {
  switch (p.ConsumeIntegralInRange(0, 13)) {
    case 0: setDelay(h, anyInt(p)); break;
    case 1: setFrameRate(h, p.ConsumeFloatingPoint<float>()); break;
    case 2: setDispose(h, anyInt(p)); break;
    case 3: setRepeat(h, anyInt(p)); break;
    case 4: setDither(h, anyInt(p)); break;
    case 5: setQuality(h, anyInt(p)); break;
    case 6: setTransparent(h, p.ConsumeBool() ? p.ConsumeIntegralInRange(-1, 1) : anyInt(p)); break;
    case 7: setTransparentIndex(h, anyInt(p)); break;
    case 8: setSize(h, anySize(p), anySize(p)); break;
    case 9: setGlobalSize(h, anySize(p), anySize(p)); break;
    case 10: setPosition(h, anyInt(p), anyInt(p)); break;
    case 11:
      tables.push_back(p.ConsumeBytes<uint8_t>(p.ConsumeIntegralInRange(0, 800)));
      setUserTable(h, tables.back().empty() ? nullptr : tables.back().data(), static_cast<int32_t>(tables.back().size()));
      break;
    case 12: resetUserTable(h); break;
    default: setMaxResolution(h, anyInt(p)); break;
  }
}

// A frame as analysis leaves it in the handle: indices below 2^depth and the palette.
void loadFrame(FuzzedDataProvider& p, DorvaAGIFEncoderHandle* h) {
  h->width = p.ConsumeIntegralInRange(0, 80);
  h->height = p.ConsumeIntegralInRange(0, 80);
  if (p.ConsumeBool()) {
    h->left = p.ConsumeIntegralInRange(0, 100);
    h->top = p.ConsumeIntegralInRange(0, 100);
  }
  h->colorDepth = p.ConsumeIntegralInRange(1, 8);
  h->paletteSizeCode = p.ConsumeIntegralInRange(0, 7);
  h->transparentIndex = p.ConsumeIntegralInRange(0, 255);
  h->delay = p.ConsumeIntegralInRange(-1, 70000);
  h->dispose = p.ConsumeIntegralInRange(-1, 8);
  size_t count = static_cast<size_t>(h->width) * static_cast<size_t>(h->height);
  if (p.ConsumeIntegralInRange(0, 15) == 0) count = count ? count - 1 : 0;  // shorter than the frame
  std::free(h->indexedPixels);
  h->indexedPixels = static_cast<uint8_t*>(std::malloc(count ? count : 1));
  h->indexedCapacity = static_cast<int64_t>(count);
  const uint8_t mask = static_cast<uint8_t>((1u << h->colorDepth) - 1);
  const uint8_t fill = p.ConsumeIntegral<uint8_t>();
  for (size_t i = 0; i < count; ++i)
    h->indexedPixels[i] = static_cast<uint8_t>((p.remaining_bytes() ? p.ConsumeIntegral<uint8_t>() : fill + i) & mask);
  const std::vector<uint8_t> palette = p.ConsumeBytes<uint8_t>(p.ConsumeIntegralInRange(0, 768));
  std::free(h->colorTable);
  h->colorTable = static_cast<uint8_t*>(std::malloc(palette.empty() ? 1 : palette.size()));
  if (!palette.empty()) std::memcpy(h->colorTable, palette.data(), palette.size());
  h->colorTableBytes = static_cast<int32_t>(palette.size());
}

struct Placed {
  int32_t left, top;
};

// The written file through the decoder: every frame comes back when all lie where the decoder
// takes them for frames (left edge within the screen, position up to 10000; frame sizes here stay
// far below that). Past such a frame the decoder's scan goes its own way; it must not fail worse.
// A first frame the decoder must show exactly: RGBA of its palette entries, entries past the
// written table opaque black. Empty when the frame does not qualify (placed off the origin,
// smaller than the screen, or transparent).
std::vector<uint8_t> expectedFirst;

void dump(const std::vector<uint8_t>& file) {
  if (const char* path = std::getenv("DZ_FUZZ_DUMP")) {  // the file, for a look with giftext
    if (FILE* f = std::fopen(path, "wb")) std::fwrite(file.data(), 1, file.size(), f), std::fclose(f);
  }
}

void readBack(const std::vector<uint8_t>& file, const std::vector<Placed>& frames) {
  if (file.size() < 10) std::abort();
  const int32_t w = file[6] | file[7] << 8, h = file[8] | file[9] << 8;
  bool placeable = true;
  for (const Placed& f : frames) placeable &= f.left <= w && f.left <= 10000 && f.top <= 10000;
  ZirkDecInfo* d = DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, const_cast<uint8_t*>(file.data()),
                                           static_cast<uint32_t>(file.size()), ZIRK_FMT_RGBA, 0);
  std::vector<uint8_t> out(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  size_t decoded = 0;
  int result = 1;
  bool firstShown = true;
  while (result == 1 && decoded <= frames.size()) {
    result = DORVAZIRKI_DecodeAGIF(d, out.data(), w, h);
    if (result != 0 && decoded++ == 0 && !expectedFirst.empty()) {
      firstShown = out == expectedFirst;
      if (!firstShown && std::getenv("DZ_FUZZ_DUMP"))
        for (size_t i = 0; i < out.size(); ++i) std::fprintf(stderr, "%zu: %02x %02x\n", i, out[i], expectedFirst[i]);
    }
  }
  DORVAZIRKI_AborAGIF(d);
  DORVAZIRK_DestroyDecInfo(d);
  if (placeable && (decoded != frames.size() || result != 3 || !firstShown)) {
    dump(file);
    std::abort();
  }
}

void expectFirst(const DorvaAGIFEncoderHandle* h) {
  expectedFirst.clear();
  const bool screenIsFrame = !(h->globalWidth > 0 && h->globalHeight > 0) ||
                             (h->globalWidth == h->width && h->globalHeight == h->height);
  if (h->left != 0 || h->top != 0 || !screenIsFrame || h->transparent != -1 || h->width < 1 || h->height < 1 ||
      int64_t(h->width) * h->height > h->indexedCapacity)
    return;
  // The table as written: the palette's bytes, cut or padded with zeros to the announced size.
  const int32_t entries = 2 << (h->paletteSizeCode & 7);
  std::vector<uint8_t> table(static_cast<size_t>(entries) * 3, 0);
  std::memcpy(table.data(), h->colorTable, static_cast<size_t>(std::clamp(h->colorTableBytes, 0, entries * 3)));
  const size_t count = static_cast<size_t>(h->width) * static_cast<size_t>(h->height);
  expectedFirst.assign(count * 4, 0);
  for (size_t i = 0; i < count; ++i) {
    const int32_t k = h->indexedPixels[i];
    uint8_t* px = &expectedFirst[4 * i];
    if (k < entries) std::memcpy(px, &table[3 * static_cast<size_t>(k)], 3);
    px[3] = 255;
  }
}

// A fresh handle, and nothing captured yet.
DorvaAGIFEncoderHandle* newHandle() {
  auto* h = static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)));
  initDorvaHandle(h);
  g_written.clear();
  g_refuse = false;
  expectedFirst.clear();
  return h;
}

void encode(FuzzedDataProvider& p) {
  DorvaAGIFEncoderHandle* h = newHandle();
  Tables tables;
  for (int n = p.ConsumeIntegralInRange(0, 10); n > 0; --n) applySetting(p, h, tables);
  const bool captured = p.ConsumeIntegralInRange(0, 7) != 0;
  if (captured)
    setWriteFunc(h, 1, 2, 3, capture);
  else
    setWriteFunc(h, 0, 0, 0, nullptr);  // the memory sink
  bool ok = start(h, nullptr) == 1;
  const int frames = ok ? p.ConsumeIntegralInRange(0, 5) : 0;
  std::vector<Placed> placed;
  for (int i = 0; i < frames; ++i) {
    if (p.ConsumeIntegralInRange(0, 31) == 0) applySetting(p, h, tables);
    if (captured && p.ConsumeIntegralInRange(0, 63) == 0) g_refuse = true;
    loadFrame(p, h);
    if (i == 0) expectFirst(h);
    h->writeHeaderBlocks = i == 0;
    h->firstFrame = i == 0;
    ok &= writeIndexedPixels(h, nullptr, DORVA_FORMAT_RGBA_8888, h->width, h->height) == 1;
    placed.push_back({h->left, h->top});
  }
  h->firstFrame = 0;
  h->directWrite = 1;
  ok &= finishAGIFEncoder(h, 1) == 1;
  if (captured && ok && frames > 0) readBack(g_written, placed);
  finishAGIFEncoder(h, 0);  // a second finish finds nothing to release
  std::free(h->indexedPixels);
  std::free(h->colorTable);
  std::free(h);
}

// Pixels of a few colours in a pattern the input seeds: frames that repeat parts of the last
// one give the keying mode something to key.
std::vector<uint8_t> makeFrame(FuzzedDataProvider& p, int32_t format, int32_t w, int32_t h) {
  const size_t bpp = format == DORVA_FORMAT_RGB_565 ? 2 : 4, pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> colours = p.ConsumeBytes<uint8_t>(bpp * p.ConsumeIntegralInRange<size_t>(1, 16));
  colours.resize(((colours.size() + bpp - 1) / bpp) * bpp + bpp, 0xFF);
  const size_t count = colours.size() / bpp;
  uint32_t x = p.ConsumeIntegral<uint32_t>();
  const uint32_t run = p.ConsumeIntegralInRange<uint32_t>(1, 64);
  std::vector<uint8_t> out(pixels * bpp);
  size_t c = 0;
  for (size_t i = 0; i < pixels; ++i) {
    if (i % run == 0) x = x * 1664525u + 1013904223u, c = (x >> 16) % count;
    std::memcpy(&out[i * bpp], &colours[c * bpp], bpp);
  }
  return out;
}

// Whole frames through the basic and thread-per-frame pipelines, then read back.
void encodeFrames(FuzzedDataProvider& p) {
  DorvaAGIFEncoderHandle* h = newHandle();
  Tables tables;
  const bool threads = p.ConsumeIntegralInRange(0, 7) == 0;
  if (threads) setMaxTask(h, p.ConsumeIntegralInRange(1, 3));
  for (int n = p.ConsumeIntegralInRange(0, 8); n > 0; --n) applySetting(p, h, tables);
  setWriteFunc(h, 0, 0, 0, capture);
  bool ok = start(h, nullptr) == 1;
  std::vector<Placed> placed;
  const int frames = ok ? p.ConsumeIntegralInRange(1, 4) : 0;
  for (int i = 0; i < frames; ++i) {
    if (p.ConsumeIntegralInRange(0, 7) == 0) applySetting(p, h, tables);
    const int32_t format = p.ConsumeBool() ? DORVA_FORMAT_RGBA_8888 : DORVA_FORMAT_RGB_565;
    const int32_t w = p.ConsumeIntegralInRange(1, 48), ht = p.ConsumeIntegralInRange(1, 48);
    const std::vector<uint8_t> pixels = makeFrame(p, format, w, ht);
    const int added = threads ? addFrameMP(h, pixels.data(), format, w, ht) : addFrameB(h, pixels.data(), format, w, ht);
    ok &= added == 1;
    placed.push_back({h->left, h->top});
  }
  ok &= finishAGIFEncoder(h, 1) == 1;
  if (ok && frames > 0) readBack(g_written, placed);
  std::free(h);
}

void quantize(FuzzedDataProvider& p) {
  const int32_t w = p.ConsumeIntegralInRange(1, 64), h = p.ConsumeIntegralInRange(1, 64);
  const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
  std::vector<uint8_t> rgba = p.ConsumeBytes<uint8_t>(pixels * 4);
  rgba.resize(pixels * 4, p.ConsumeIntegral<uint8_t>());
  if (p.ConsumeBool()) {
    auto* ctx = static_cast<DorvaWuQuant*>(std::malloc(sizeof(DorvaWuQuant)));
    if (initWuQuant(ctx, w, h, rgba.data())) {
      ctx->keyed = p.ConsumeBool();
      ctx->dither = p.ConsumeBool();
      ctx->transparent = p.ConsumeBool() ? -1 : 0;
      const uint8_t* indices;
      {
        QuietStderr quiet;
        indices = WuQuantizer(ctx);
      }
      if (indices) {
        const int32_t colors = ctx->maxColors;
        for (size_t i = 0; i < pixels; ++i)
          if (indices[i] >= colors && indices[i] != ctx->transparentIndexOut && indices[i] != 255) std::abort();
      }
      destroyWuQuant(ctx);
    }
    std::free(ctx);
    return;
  }
  const int32_t netSize = p.ConsumeIntegralInRange(1, 256);
  const size_t bytes = pixels * 3;
  auto* picture = static_cast<uint8_t*>(std::malloc(bytes));
  for (size_t i = 0; i < pixels; ++i) std::memcpy(picture + 3 * i, &rgba[4 * i], 3);
  DorvaNeuQuant net{};
  if (initNeuQuant(&net, picture, static_cast<int32_t>(bytes), p.ConsumeIntegralInRange(1, 30), netSize)) {
    if (uint8_t* map3 = process(&net)) {
      const int32_t key = p.ConsumeIntegralInRange(-1, netSize - 1);
      for (size_t i = 0; i < pixels; ++i) {
        const int32_t a = map(&net, rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i]);
        const int32_t b = map_tr(&net, rgba[4 * i + 2], rgba[4 * i + 1], rgba[4 * i], key);
        if (a < 0 || a >= netSize || b < 0 || b >= netSize) std::abort();
      }
      std::free(map3);
    }
  }
  finishNeuQuant(&net);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider p(data, size);
  switch (p.ConsumeIntegralInRange(0, 3)) {
    case 0: quantize(p); break;
    case 1: encodeFrames(p); break;
    default: encode(p); break;
  }
  return 0;
}
