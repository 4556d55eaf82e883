// LZW decoding of a frame's image data into rows, sequential or interlaced.
#include <cstring>

#include "gif/gif_internal.h"

using namespace dorvagif;

namespace {

constexpr uint32_t kMaxCode = ZIRKI_LZW_CODES - 1;

bool atStreamEnd(const ZirkIoStream* s) { return s->size == 0 || s->position >= s->size; }

// Codes packed least-significant bit first into data sub-blocks. A sub-block is taken into the
// window whole before its first bit is used, so the code loop never calls the stream.
struct CodeReader {
  ZirkiInputWindow* w;
  const uint8_t* p = nullptr;
  uint32_t subLeft = 0;
  uint64_t bits = 0;
  int32_t count = 0;
  bool ended = false;  // a 0 sub-block, or the end of the file, closed the data

  // 1 with a sub-block ready, 0 when the data is over, -1 for a file cut inside the data.
  int nextSubBlock() {
    if (ended) return 0;
    // The file may end right after a complete sub-block: what came so far still counts.
    if (!need(w, 1)) return ended = true, 0;
    uint32_t size = *w->readPtr;
    if (size == 0) {
      consume(w, 1);
      return ended = true, 0;
    }
    if (!need(w, size + 1)) {
      if (w->bytesLeft <= 1 || !atStreamEnd(w->stream)) return -1;
      size = w->bytesLeft - 1;  // the file ends inside this sub-block: use what is there
      ended = true;
    }
    consume(w, 1);
    p = w->readPtr;
    subLeft = size;
    consume(w, size);
    return 1;
  }

  // 1 with the next code of width c in *code, 0 when the data is over, -1 on a fault.
  inline int read(int32_t c, uint32_t* code) {
    while (count < c) {
      if (subLeft == 0) {
        const int r = nextSubBlock();
        if (r <= 0) return r;
      }
      bits |= static_cast<uint64_t>(*p++) << count;
      count += 8;
      --subLeft;
    }
    *code = static_cast<uint32_t>(bits) & ((1u << c) - 1);
    bits >>= c;
    count -= c;
    return 1;
  }
};

// Writes the string of code at line[pos] from its end backwards; its length, or 0 on a fault.
inline uint32_t expand(const ZirkiLzwTable* t, uint32_t code, uint8_t* line, uint32_t pos, uint32_t limit) {
  const uint32_t length = t->length[code];
  if (length == 0 || length > limit || pos > limit - length) return 0;
  uint8_t* q = line + pos + length;
  uint32_t k = code;
  for (uint32_t i = 0; i < length; ++i) {
    if (k > kMaxCode) return 0;
    *--q = t->suffix[k];
    k = t->prefix[k];
  }
  return length;
}

// Entries 0 to 2^n + 1: single characters, the clear and the end code. Returns their count.
uint32_t setRoots(int32_t n, ZirkiLzwTable* t) {
  const uint32_t roots = (1u << n) + 2;
  for (uint32_t k = 0; k < roots; ++k) {
    t->prefix[k] = 0;
    t->suffix[k] = static_cast<uint8_t>(k);
    t->length[k] = 1;
  }
  return roots;
}

struct FrameDecoder {
  ZirkiGifDecoderInfo* g;
  uint8_t* pixels;
  CodeReader in;
  int32_t emitted = 0;

  void emit(const uint8_t* indices) {
    if (g->currentRow < g->screenHeight) {
      if (g->animated)
        composeRow(g, indices);
      else
        expandRow(g, indices);
      writeRow(g, pixels);
    }
    advanceRow(g);
    ++emitted;
  }

  int finish(int result) {
    // Whatever the rows left of the data, the next block starts after the terminator.
    if (result == 1 && !in.ended) skipSubBlocks(in.w);
    g->rowsDone = emitted;
    return result;
  }

  int run();
};

int FrameDecoder::run() {
  ZirkiLzwTable* t = g->lzw;
  uint8_t* line = g->lineBuffer;
  const uint32_t limit = g->lineCapacity;
  const int32_t n = g->lzwMinCodeSize;
  const uint32_t clear = 1u << n, end = clear + 1;
  const int32_t fw = g->frameWidth, fh = g->frameHeight;
  int32_t c = n + 1;
  uint32_t next = clear + 2, prev = 0, prevFirst = 0, pos = 0, code = 0;
  bool first = true;  // the next code starts the table afresh (start of data, or after a clear)

  for (;;) {
    const int r = in.read(c, &code);
    if (r <= 0) return finish(r == 0 ? 1 : 0);
    if (code == clear) {
      c = n + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (code == end) return finish(1);
    if (first) {
      if (pos >= limit) return finish(0);
      line[pos++] = static_cast<uint8_t>(code);
      prev = code;
      prevFirst = code & 0xFF;
      first = false;
      if (fw < 1 || fh < 1) return finish(1);
    } else {
      // A previous code the table does not hold (only right after a clear) stands as code 0.
      const uint32_t p = prev < next ? prev : 0;
      uint32_t currentFirst;
      if (code < next) {
        const uint32_t length = code < clear ? (pos < limit ? (line[pos] = static_cast<uint8_t>(code), 1u) : 0u)
                                             : expand(t, code, line, pos, limit);
        if (length == 0) return finish(0);
        currentFirst = line[pos];
        pos += length;
      } else {
        const uint32_t length = expand(t, p, line, pos, limit);
        if (length == 0 || pos + length >= limit) return finish(0);
        line[pos + length] = static_cast<uint8_t>(prevFirst);
        currentFirst = prevFirst;
        pos += length + 1;
      }
      if (next <= kMaxCode) {
        t->prefix[next] = p;
        t->suffix[next] = static_cast<uint8_t>(currentFirst);
        t->length[next] = t->length[p] + 1;
        ++next;
      }
      prev = code;
      prevFirst = currentFirst;
    }
    // At least, not equal: with minimum code sizes 0 and 1 the first free code already needs
    // the wider codes.
    if (next >= (1u << c) && c < 12) ++c;

    uint32_t start = 0;
    while (pos - start >= static_cast<uint32_t>(fw) && emitted < fh) {
      emit(line + start);
      start += static_cast<uint32_t>(fw);
    }
    if (emitted >= fh) return finish(1);
    if (start) {
      std::memmove(line, line + start, pos - start);
      pos -= start;
    }
  }
}

}  // namespace

DZ_EXPORT int ZIRKI_InitializeTransTBL(int32_t n, ZirkiLzwTable* t) {
  if (!t || n < 0 || n > 11) return 0;
  const uint32_t roots = setRoots(n, t);
  std::memset(t->prefix + roots, 0, sizeof(uint32_t) * (ZIRKI_LZW_CODES - roots));
  std::memset(t->suffix + roots, 0, ZIRKI_LZW_CODES - roots);
  std::memset(t->length + roots, 0, sizeof(uint32_t) * (ZIRKI_LZW_CODES - roots));
  return 1;
}

DZ_EXPORT void ZIRKI_AddToTranslationTable(uint32_t prefixCode, uint32_t ch, uint32_t code, ZirkiLzwTable* t) {
  if (!t || code > kMaxCode || prefixCode > kMaxCode) return;
  t->prefix[code] = prefixCode;
  t->suffix[code] = static_cast<uint8_t>(ch);
  t->length[code] = t->length[prefixCode] + 1;
}

DZ_EXPORT uint32_t ZIRKI_TranslateCode(uint32_t code, ZirkiLzwTable* t, int32_t pos, uint8_t* line, int32_t* error,
                                       int32_t limit) {
  if (!t || !line || code > kMaxCode || pos < 0 || limit <= 0 ||
      expand(t, code, line, static_cast<uint32_t>(pos), static_cast<uint32_t>(limit)) == 0) {
    if (error) *error = -1;
    return 0;
  }
  return line[pos];
}

DZ_EXPORT void ZIRKI_WriteCharacter(uint32_t ch, uint32_t pos, uint8_t* line) { line[pos] = static_cast<uint8_t>(ch); }

DZ_EXPORT int ZIRKI_DecodeGIFImage(ZirkIoStream* s, ZirkiGifDecoderInfo* g, uint8_t* pixels) {
  if (!s || !g || !g->lzw || !g->lineBuffer || !g->inputWindow) return 0;
  if (g->animated && (!g->canvas || !g->rowSource)) return 0;
  // Only the roots need setting: the decoder reads no entry at or above its next free code.
  if (g->lzwMinCodeSize < 0 || g->lzwMinCodeSize > 11) return 0;
  setRoots(g->lzwMinCodeSize, g->lzw);
  ZirkiInputWindow* w = g->inputWindow;
  w->stream = s;
  if (!need(w, 1)) return 0;
  // Fill the whole window once, so that most frames decode without further reads.
  ZIRKI_CheckBuffer(ZIRKI_GIF_WINDOW_SIZE, s, w->buffer, &w->bytesLeft, &w->readPtr);
  FrameDecoder frame{g, pixels, CodeReader{w}};
  return frame.run();
}
