// Frame intake: checking a caller's frame, taking its pixels, and converting them into the
// quantizer's input.
#include <cstdlib>
#include <cstring>

#include "dorva_agif_encoder.h"
#include "encoder/canvas.h"
#include "encoder/encoder_log.h"
#include "encoder/frame_task.h"

namespace dorva {
namespace {

uint16_t pixel565(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, sizeof v);  // the caller's buffer need not be aligned
  return v;
}

bool readableField(int32_t value) { return value >= 0 && value <= DORVA_MAX_FRAME_FIELD; }

// A frame the decoders show: descriptor fields within what they read, and the rectangle on the
// logical screen. The encoding's first accepted frame fixes that screen, since its descriptor is
// written once: the global size when one is set, else that frame's own size.
bool placeOnScreen(DorvaAGIFEncoderHandle* h) {
  if (!readableField(h->width) || !readableField(h->height) || !readableField(h->left) || !readableField(h->top))
    return false;
  const int32_t w = h->outputScreenWidth > 0 ? h->outputScreenWidth : screenWidth(h);
  const int32_t ht = h->outputScreenHeight > 0 ? h->outputScreenHeight : screenHeight(h);
  if (h->left + h->width > w || h->top + h->height > ht) return false;
  h->outputScreenWidth = w;
  h->outputScreenHeight = ht;
  return true;
}

}  // namespace

bool acceptFrame(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width, int32_t height) {
  if (!pixels || h->started != 1 || bytesPerPixel(format) == 0 || width < 1 || height < 1) return false;
  if (h->sizeSet == 0 && setSize(h, width, height) != 1) return false;
  if (width < h->width || height < h->height) return false;
  // A task handle writes a frame its pipeline already placed, with the frame's own size.
  return frameFits(h) && (h->isSubHandle == 1 || placeOnScreen(h));
}

void copyRectInto(const DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width, uint8_t* copy) {
  const size_t bpp = static_cast<size_t>(bytesPerPixel(format));
  const size_t row = size_t(h->width) * bpp, stride = size_t(width) * bpp;
  const auto* source = static_cast<const uint8_t*>(pixels);
  if (stride == row) {
    std::memcpy(copy, source, row * size_t(h->height));
  } else {
    for (size_t y = 0; y < size_t(h->height); ++y) std::memcpy(copy + y * row, source + y * stride, row);
  }
}

uint8_t* copyRect(const DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width,
                  const char* logName, int logLine) {
  auto* copy = static_cast<uint8_t*>(std::malloc(size_t(h->width) * size_t(h->height) * size_t(bytesPerPixel(format))));
  if (!copy) {
    logFailure(logName, logLine);
    return nullptr;
  }
  copyRectInto(h, pixels, format, width, copy);
  return copy;
}

bool takePixels(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width, bool copy,
                const char* logName, int logLine) {
  dropPixels(h);
  // The keying pass writes the key colour into the Wu input, which for RGBA_8888 is the pixels.
  const bool keyed =
      h->transparent == 0 && h->firstFrame == 0 && format == DORVA_FORMAT_RGBA_8888 && !h->useNeuQuant;
  if (copy || keyed || width != h->width) {
    h->pixels = copyRect(h, pixels, format, width, logName, logLine);
    if (!h->pixels) return false;
    h->pixelsOwned = 1;
  } else {
    h->pixels = static_cast<uint8_t*>(const_cast<void*>(pixels));  // read only
  }
  usePixels(h, format);
  return true;
}

void usePixels(DorvaAGIFEncoderHandle* h, int32_t format) {
  h->framePixels = h->pixels;  // same layout as the pixels: the alpha tests read either
  h->pixelBytes = int64_t(h->width) * h->height * bytesPerPixel(format);
}

void releaseConverted(DorvaAGIFEncoderHandle* h) {
  if (h->convertedPixels && h->convertedPixels != h->pixels && h->convertedPixels != h->framePixels)
    std::free(h->convertedPixels);
  h->convertedPixels = nullptr;
}

void dropPixels(DorvaAGIFEncoderHandle* h) {
  releaseConverted(h);
  if (h->pixelsOwned) std::free(h->pixels);
  h->pixels = nullptr;
  h->pixelsOwned = 0;
  h->framePixels = nullptr;
}

}  // namespace dorva

DZ_EXPORT int getImagePixels(DorvaAGIFEncoderHandle* h, int32_t format) {
  if (!h->pixels || dorva::bytesPerPixel(format) == 0 || !dorva::frameFits(h)) return 0;
  dorva::releaseConverted(h);
  const size_t count = size_t(h->width) * size_t(h->height);
  h->convertedBytes = int64_t(count) * 3;
  const uint8_t* in = h->pixels;

  if (h->useNeuQuant) {
    // NeuQuant reads B, G, R.
    auto* out = static_cast<uint8_t*>(std::malloc(count * 3));
    if (!out) {
      dorva::logFailure("getImagePixels", 1332);
      return 0;
    }
    if (format == DORVA_FORMAT_RGBA_8888) {
      for (size_t i = 0; i < count; ++i) {
        out[3 * i] = in[4 * i + 2];
        out[3 * i + 1] = in[4 * i + 1];
        out[3 * i + 2] = in[4 * i];
      }
    } else {
      for (size_t i = 0; i < count; ++i) {
        const uint16_t v = dorva::pixel565(in + 2 * i);
        out[3 * i] = static_cast<uint8_t>(v << 3);
        out[3 * i + 1] = static_cast<uint8_t>((v & 0x7E0) >> 3);
        out[3 * i + 2] = static_cast<uint8_t>((v >> 11) << 3);
      }
    }
    h->convertedPixels = out;
    return 1;
  }

  // Wu reads R, G, B, A: RGBA_8888 frames as they are.
  if (format == DORVA_FORMAT_RGBA_8888) {
    h->convertedPixels = h->pixels;
    return 1;
  }
  auto* out = static_cast<uint8_t*>(std::malloc(count * 4));
  if (!out) {
    dorva::logFailure("getImagePixels", 1378);
    return 0;
  }
  for (size_t i = 0; i < count; ++i) {
    const uint16_t v = dorva::pixel565(in + 2 * i);
    out[4 * i] = static_cast<uint8_t>((v >> 11) << 3);
    out[4 * i + 1] = static_cast<uint8_t>((v & 0x7E0) >> 3);
    out[4 * i + 2] = static_cast<uint8_t>(v << 3);
    out[4 * i + 3] = 255;
  }
  h->convertedPixels = out;
  return 1;
}

namespace dorva {
namespace {

bool analyse(DorvaAGIFEncoderHandle* h, int32_t format) {
  if (getImagePixels(h, format) == 1 && analyzePixels(h, format) == 1) return true;
  dropPixels(h);
  return false;
}

}  // namespace

bool prepareOwnPixels(DorvaAGIFEncoderHandle* h, uint8_t* pixels, int32_t format, int32_t width, int32_t height) {
  if (!acceptFrame(h, pixels, format, width, height)) return false;
  if (width != h->width) return prepareIndexedPixels(h, pixels, format, width, height) == 1;
  dropPixels(h);
  h->pixels = pixels;  // neither copied nor released here
  usePixels(h, format);
  return analyse(h, format);
}

}  // namespace dorva

DZ_EXPORT int prepareIndexedPixels(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width,
                                   int32_t height) {
  if (!dorva::acceptFrame(h, pixels, format, width, height)) return 0;
  if (!dorva::takePixels(h, pixels, format, width, h->dither != 0, "prepareIndexedPixels", 331)) return 0;
  return dorva::analyse(h, format) ? 1 : 0;
}
