// Test helpers for the encoder: handles that clean up, frames of prepared palette indices,
// a capturing write function, and a reader of the image data of written GIF files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dorva_agif_encoder.h"

namespace enctest {

// A handle on the heap, initialised; finishing on destruction releases whatever it still holds.
class Handle {
 public:
  Handle() : h_(static_cast<DorvaAGIFEncoderHandle*>(std::calloc(1, sizeof(DorvaAGIFEncoderHandle)))) {
    initDorvaHandle(h_);
  }
  ~Handle() {
    finishAGIFEncoder(h_, 0);
    std::free(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  DorvaAGIFEncoderHandle* get() { return h_; }
  DorvaAGIFEncoderHandle* operator->() { return h_; }

 private:
  DorvaAGIFEncoderHandle* h_;
};

// One analysed frame as the writer sees it.
struct IndexedFrame {
  int width = 1, height = 1, left = 0, top = 0;
  std::vector<uint8_t> indices;  // width x height
  std::vector<uint8_t> palette;  // R,G,B bytes
  int delay = 0;                 // 1/100 s
  int dispose = -1;
  int transparentIndex = 0;
};

// Puts the frame into the handle the way analysis leaves it (the handle owns copies).
inline void loadFrame(DorvaAGIFEncoderHandle* h, const IndexedFrame& f) {
  h->width = f.width;
  h->height = f.height;
  h->left = f.left;
  h->top = f.top;
  h->delay = f.delay;
  h->dispose = f.dispose;
  h->transparentIndex = f.transparentIndex;
  std::free(h->indexedPixels);
  h->indexedPixels = static_cast<uint8_t*>(std::malloc(f.indices.size() + 1));
  std::memcpy(h->indexedPixels, f.indices.data(), f.indices.size());
  h->indexedCapacity = static_cast<int64_t>(f.indices.size());
  std::free(h->colorTable);
  h->colorTable = static_cast<uint8_t*>(std::malloc(f.palette.size() + 1));
  std::memcpy(h->colorTable, f.palette.data(), f.palette.size());
  h->colorTableBytes = static_cast<int32_t>(f.palette.size());
  h->colorDepth = 8;
  h->paletteSizeCode = 7;
}

// Writes the frames in order through the task-handle sequence; true when all were written.
inline bool writeFrames(DorvaAGIFEncoderHandle* h, const std::vector<IndexedFrame>& frames) {
  bool ok = true;
  for (size_t i = 0; i < frames.size(); ++i) {
    loadFrame(h, frames[i]);
    h->writeHeaderBlocks = i == 0;
    h->firstFrame = i == 0;
    ok &= writeIndexedPixels(h, nullptr, DORVA_FORMAT_RGBA_8888, frames[i].width, frames[i].height) == 1;
  }
  h->firstFrame = 0;
  h->directWrite = 1;  // as the basic pipeline leaves it: the trailer goes to any sink
  return ok;
}

// A write function that records every call; answer decides what it returns.
struct Capture {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> calls;
  int answer = 1;
};
inline Capture* g_capture = nullptr;
inline int captureWrite(DorvaEncodeOutput*, int32_t length, const uint8_t* data) {
  if (!g_capture) return 1;  // a handle finishing after its test let go of the capture
  g_capture->bytes.insert(g_capture->bytes.end(), data, data + length);
  g_capture->calls.push_back(length);
  return g_capture->answer;
}

// Image data of one frame as found in the file.
struct ImageData {
  int minCodeSize = 0;
  std::vector<int> subBlocks;  // sizes, without the terminator
  std::vector<uint8_t> data;   // the sub-blocks' bytes joined
};

// Walks a GIF and returns the image data of every frame; false on a malformed file.
inline bool imageDataOf(const std::vector<uint8_t>& gif, std::vector<ImageData>* out) {
  size_t at = 6 + 7;
  if (gif.size() < at) return false;
  auto skipTable = [&](uint8_t flags) {
    if (flags & 0x80) at += 3u << ((flags & 7) + 1);
  };
  auto subBlocks = [&](ImageData* image) {
    while (at < gif.size()) {
      const uint8_t n = gif[at++];
      if (n == 0) return true;
      if (at + n > gif.size()) return false;
      if (image) {
        image->subBlocks.push_back(n);
        image->data.insert(image->data.end(), gif.begin() + long(at), gif.begin() + long(at + n));
      }
      at += n;
    }
    return false;
  };
  skipTable(gif[10]);
  while (at < gif.size()) {
    const uint8_t kind = gif[at++];
    if (kind == 0x3B) return true;
    if (kind == 0x21) {
      ++at;
      if (!subBlocks(nullptr)) return false;
    } else if (kind == 0x2C) {
      if (at + 10 > gif.size()) return false;
      const uint8_t flags = gif[at + 8];
      at += 9;
      skipTable(flags);
      ImageData image;
      image.minCodeSize = gif[at++];
      if (!subBlocks(&image)) return false;
      out->push_back(std::move(image));
    } else {
      return false;
    }
  }
  return false;
}

// An independent GIF LZW decoder: the indices, and how the stream used its codes.
struct Decoded {
  std::vector<uint8_t> indices;
  int clearCodes = 0;     // including the leading one
  int widestCode = 0;     // bits
  bool endCode = false;   // stopped at the end code
};

inline Decoded decodeLzw(const ImageData& image, size_t expected) {
  Decoded out;
  const int clear = 1 << image.minCodeSize, end = clear + 1;
  std::vector<int> prefix(4096, -1);
  std::vector<uint8_t> suffix(4096), stack;
  for (int i = 0; i < clear; ++i) suffix[size_t(i)] = uint8_t(i);
  int width = image.minCodeSize + 1, next = clear + 2, previous = -1;
  uint32_t accum = 0;
  int bits = 0;
  size_t at = 0;
  auto firstOf = [&](int code) {
    while (prefix[size_t(code)] >= 0) code = prefix[size_t(code)];
    return suffix[size_t(code)];
  };
  while (out.indices.size() <= expected) {
    while (bits < width && at < image.data.size()) {
      accum |= uint32_t(image.data[at++]) << bits;
      bits += 8;
    }
    if (bits < width) break;
    const int code = int(accum & ((1u << width) - 1));
    accum >>= width;
    bits -= width;
    if (width > out.widestCode) out.widestCode = width;
    if (code == clear) {
      ++out.clearCodes;
      width = image.minCodeSize + 1;
      next = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end) {
      out.endCode = true;
      break;
    }
    if (previous < 0) {
      out.indices.push_back(uint8_t(code));
      previous = code;
      continue;
    }
    const int known = code < next ? code : previous;
    stack.clear();
    if (code >= next) stack.push_back(firstOf(previous));
    for (int c = known; c >= 0; c = prefix[size_t(c)]) stack.push_back(suffix[size_t(c)]);
    out.indices.insert(out.indices.end(), stack.rbegin(), stack.rend());
    if (next < 4096) {
      prefix[size_t(next)] = previous;
      suffix[size_t(next)] = firstOf(code < next ? code : previous);
      ++next;
      if (next == (1 << width) && width < 12) ++width;
    }
    previous = code;
  }
  return out;
}

inline std::vector<uint8_t> randomIndices(size_t count, uint32_t seed, int modulo = 256) {
  std::vector<uint8_t> v(count);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t((x >> 24) % uint32_t(modulo));
  }
  return v;
}

inline std::vector<uint8_t> rampPalette(int entries) {
  std::vector<uint8_t> p;
  for (int i = 0; i < entries; ++i) {
    p.push_back(uint8_t(i));
    p.push_back(uint8_t(255 - i));
    p.push_back(uint8_t(i * 7));
  }
  return p;
}

}  // namespace enctest
