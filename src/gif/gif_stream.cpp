// GIF decoder state, input window, header and block scan.
#include <cstring>

#include "dorvazirk_os.h"
#include "gif/gif_internal.h"

namespace dorvagif {

bool need(ZirkiInputWindow* w, uint32_t count) {
  return ZIRKI_CheckBuffer(count, w->stream, w->buffer, &w->bytesLeft, &w->readPtr) == 1;
}

bool skipSubBlocks(ZirkiInputWindow* w) {
  for (;;) {
    if (!need(w, 1)) return false;
    const uint32_t size = *w->readPtr;
    consume(w, 1);
    if (size == 0) return true;
    if (!need(w, size)) return false;
    consume(w, size);
  }
}

void loadColorTable(ZirkiGifDecoderInfo* g, const uint8_t* rgb, uint32_t n, uint32_t* table) {
  DORVAZIRK_OsMemcpy(g->rawColors, rgb, 3 * n);
  g->colorCount = static_cast<int32_t>(n);
  ZIRKI_MakeColorTable(rgb, n, table);
  for (uint32_t i = n; i < kTableEntries; ++i) table[i] = kMissingColor;
}

}  // namespace dorvagif

using namespace dorvagif;

namespace {

uint32_t le16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8; }

template <typename T>
T* allocCleared(size_t bytes) {
  void* p = DORVAZIRK_OsMalloc(bytes);
  if (p) DORVAZIRK_OsMemset(p, 0, bytes);
  return static_cast<T*>(p);
}

// Reads a colour table of 2^(k+1) entries at the window into rawColors and table.
bool readColorTable(ZirkiGifDecoderInfo* g, uint32_t packed, uint32_t* table) {
  ZirkiInputWindow* w = g->inputWindow;
  const uint32_t n = 2u << (packed & 7);
  if (!need(w, 3 * n)) return false;
  loadColorTable(g, w->readPtr, n, table);
  consume(w, 3 * n);
  return true;
}

void readGraphicControl(ZirkiGifDecoderInfo* g, const uint8_t* p) {
  g->dispose = (p[0] >> 2) & 7;
  g->transparentFlag = p[0] & 1;
  g->delayMs = static_cast<int32_t>(10 * le16(p + 1));
  g->transparentIndex = g->transparentFlag ? p[3] : -1;
}

// An application extension after its 0x21 0xFF: NETSCAPE2.0 brings the loop count.
bool readApplication(ZirkiGifDecoderInfo* g) {
  ZirkiInputWindow* w = g->inputWindow;
  if (!need(w, 1)) return false;
  const uint32_t size = *w->readPtr;
  if (!need(w, size + 1)) return false;
  const bool netscape = size == 11 && std::memcmp(w->readPtr + 1, "NETSCAPE2.0", 11) == 0;
  consume(w, size + 1);
  if (netscape) {
    if (!need(w, 1)) return false;
    const uint32_t sub = *w->readPtr;
    if (!need(w, sub + 1)) return false;
    // Only a sub-block long enough to hold its id and the 16-bit count carries one.
    if (sub >= 3) {
      g->loopCount = static_cast<int32_t>(le16(w->readPtr + 2));
      g->loopCountSet = 1;
    }
  }
  return skipSubBlocks(w);
}

void useGlobalColors(ZirkiGifDecoderInfo* g) {
  g->colorCount = g->globalColorCount;
  for (int32_t i = 0; i < g->globalColorCount; ++i) {
    const uint32_t c = g->globalTable[i];
    g->rawColors[3 * i] = static_cast<uint8_t>(c >> 20);
    g->rawColors[3 * i + 1] = static_cast<uint8_t>(c >> 10);
    g->rawColors[3 * i + 2] = static_cast<uint8_t>(c);
  }
}

// A frame without a colour table of its own: the global table, or in a file without one the
// last local table read (rawColors and colorCount still hold it).
void useTableOfFrameWithout(ZirkiGifDecoderInfo* g) {
  if (g->globalColorCount == 0 && g->colorCount > 0) {
    g->currentTable = g->localTable;
    return;
  }
  g->currentTable = g->globalTable;
  useGlobalColors(g);
}

// A frame that cannot be shown (beyond the screen, or a side above the largest shown) still
// counts as a frame, as every viewer counts it: its data is passed over by the sub-block sizes,
// so nothing inside it is taken for a block, and it paints nothing.
bool passOverHiddenFrame(ZirkiGifDecoderInfo* g) {
  ZirkiInputWindow* w = g->inputWindow;
  g->frameLeft = g->frameLeft < g->screenWidth ? g->frameLeft : g->screenWidth;
  g->frameTop = g->frameTop < g->screenHeight ? g->frameTop : g->screenHeight;
  g->frameWidth = g->frameHeight = 0;
  g->interlaced = g->interlacePass = 0;
  g->hiddenFrame = 1;
  if (!need(w, 1)) return false;
  consume(w, 1);  // the LZW code size, whatever it says
  return skipSubBlocks(w);
}

// The image descriptor after its 0x2C: 1 with the window on the frame's data, 0 when the file
// cannot go on.
int readDescriptor(ZirkiGifDecoderInfo* g) {
  ZirkiInputWindow* w = g->inputWindow;
  if (!need(w, 9)) return 0;
  const uint8_t* p = w->readPtr;
  const int32_t left = static_cast<int32_t>(le16(p)), top = static_cast<int32_t>(le16(p + 2));
  const int32_t width = static_cast<int32_t>(le16(p + 4)), height = static_cast<int32_t>(le16(p + 6));
  constexpr int32_t kMax = ZIRKI_MAX_FRAME_SIDE;
  const bool hidden = left > kMax || top > kMax || width > kMax || height > kMax || left > g->screenWidth;
  const uint32_t packed = p[8];
  g->frameLeft = left;
  g->frameTop = top;
  g->frameWidth = width;
  g->frameHeight = height;
  g->hiddenFrame = 0;
  consume(w, 9);
  if (packed & 0x80) {
    if (!readColorTable(g, packed, g->localTable)) return 0;
    g->currentTable = g->localTable;
  } else {
    useTableOfFrameWithout(g);
  }
  if (hidden) return passOverHiddenFrame(g) ? 1 : 0;
  g->interlaced = (packed & 0x40) ? 1 : 0;
  g->interlacePass = g->interlaced;
  if (!need(w, 1)) return 0;
  g->lzwMinCodeSize = *w->readPtr;
  if (g->lzwMinCodeSize > 12) return 0;
  g->currentRow = 0;
  consume(w, 1);
  return 1;
}

}  // namespace

DZ_EXPORT int ZIRKI_CreateGIFDecoderInfo(ZirkiGifDecoderInfo* g) {
  if (!g) return 0;
  g->inputWindow = allocCleared<ZirkiInputWindow>(sizeof(ZirkiInputWindow));
  if (!g->inputWindow) return 0;
  g->inputWindow->buffer = static_cast<uint8_t*>(DORVAZIRK_OsMalloc(ZIRKI_GIF_WINDOW_SIZE));
  if (!g->inputWindow->buffer) return 0;
  g->inputWindow->readPtr = g->inputWindow->buffer;
  // Cleared, so that no table entry the file leaves out reaches the output uninitialised.
  if (!(g->globalTable = allocCleared<uint32_t>(4 * kTableEntries))) return 0;
  if (!(g->localTable = allocCleared<uint32_t>(4 * kTableEntries))) return 0;
  if (!(g->rawColors = allocCleared<uint8_t>(4 * kTableEntries))) return 0;
  g->lzw = allocCleared<ZirkiLzwTable>(sizeof(ZirkiLzwTable));
  if (!g->lzw) return 0;
  if (!(g->lzw->prefix = allocCleared<uint32_t>(sizeof(uint32_t) * ZIRKI_LZW_CODES))) return 0;
  if (!(g->lzw->suffix = allocCleared<uint8_t>(ZIRKI_LZW_CODES))) return 0;
  if (!(g->lzw->length = allocCleared<uint32_t>(sizeof(uint32_t) * ZIRKI_LZW_CODES))) return 0;
  return 1;
}

DZ_EXPORT void ZIRKI_DelGIFDecoderInfo(ZirkiGifDecoderInfo* g) {
  if (!g) return;
  if (g->inputWindow) DORVAZIRK_OsFree(g->inputWindow->buffer);
  DORVAZIRK_OsFree(g->inputWindow);
  DORVAZIRK_OsFree(g->lineBuffer);
  DORVAZIRK_OsFree(g->globalTable);
  DORVAZIRK_OsFree(g->localTable);
  DORVAZIRK_OsFree(g->rawColors);
  DORVAZIRK_OsFree(g->canvas);
  DORVAZIRK_OsFree(g->rowBuffer);
  if (g->lzw) {
    DORVAZIRK_OsFree(g->lzw->prefix);
    DORVAZIRK_OsFree(g->lzw->suffix);
    DORVAZIRK_OsFree(g->lzw->length);
  }
  DORVAZIRK_OsFree(g->lzw);
  DORVAZIRK_OsFree(g);
}

DZ_EXPORT int ZIRKI_CheckBuffer(uint32_t count, ZirkIoStream* stream, uint8_t* buffer, uint32_t* bytesLeft,
                                uint8_t** readPtr) {
  if (*bytesLeft >= count) return 1;
  if (count > ZIRKI_GIF_WINDOW_SIZE) return 0;
  uint32_t total = *bytesLeft;
  if (total && *readPtr != buffer) std::memmove(buffer, *readPtr, total);
  *readPtr = buffer;
  while (total < count) {
    const uint32_t got = DORVAZIRK_Read_IO(stream, buffer + total, ZIRKI_GIF_WINDOW_SIZE - total);
    if (got == 0 || got == static_cast<uint32_t>(-1)) break;
    total += got;
  }
  // The unread bytes stay in the window either way; only the request may fail.
  *bytesLeft = total;
  return total >= count ? 1 : 0;
}

DZ_EXPORT void ZIRKI_MakeColorTable(const uint8_t* rgb, uint32_t count, uint32_t* table) {
  for (uint32_t i = 0; i < count; ++i, rgb += 3)
    table[i] = static_cast<uint32_t>(rgb[0]) << 20 | static_cast<uint32_t>(rgb[1]) << 10 | rgb[2];
}

DZ_EXPORT int ZIRKI_ParseGIFHeader(ZirkIoStream* stream, ZirkiGifDecoderInfo* g) {
  if (!stream || !g || !g->inputWindow) return 0;
  ZirkiInputWindow* w = g->inputWindow;
  if (DORVAZIRK_Seek_IO(stream, 0, 0) < 0) return 0;
  w->stream = stream;
  w->readPtr = w->buffer;
  w->bytesLeft = 0;
  if (!need(w, 13)) return 0;
  const uint8_t* p = w->readPtr;
  if (p[0] != 'G' || p[1] != 'I' || p[2] != 'F') return 0;
  if (p[3] < '0' || p[3] > '9' || p[4] < '0' || p[4] > '9' || p[5] < 0x41 || p[5] > 0x7A) return 0;
  g->screenWidth = static_cast<int32_t>(le16(p + 6));
  g->screenHeight = static_cast<int32_t>(le16(p + 8));
  // An empty screen has nothing to show and would divide by zero in the fitting.
  if (g->screenWidth == 0 || g->screenHeight == 0) return 0;
  const uint32_t packed = p[10];
  g->colorResolution = (packed >> 4) & 7;
  g->backgroundIndex = p[11];
  g->aspectByte = p[12];
  consume(w, 13);
  if ((packed & 0x80) && !readColorTable(g, packed, g->globalTable)) return 0;
  g->globalColorCount = g->colorCount;
  return 1;
}

DZ_EXPORT int ZIRKI_SeekImageData(ZirkIoStream* stream, ZirkiGifDecoderInfo* g) {
  if (!stream || !g || !g->inputWindow) return 0;
  ZirkiInputWindow* w = g->inputWindow;
  w->stream = stream;
  for (;;) {
    if (!need(w, 1)) return 0;
    const uint8_t introducer = *w->readPtr;
    consume(w, 1);
    if (introducer == 0x21) {
      if (!need(w, 2)) return 0;
      const uint8_t label = w->readPtr[0];
      if (label == 0xF9) {
        if (w->readPtr[1] != 4) return 0;
        consume(w, 2);
        if (!need(w, 5)) return 0;
        readGraphicControl(g, w->readPtr);
        consume(w, 5);
      } else if (label == 0xFF) {
        consume(w, 1);
        if (!readApplication(g)) return 0;
      } else if (label == 0xFE || label == 0x01) {
        consume(w, 1);
        if (!skipSubBlocks(w)) return 0;
      } else {
        consume(w, 1);
      }
    } else if (introducer == 0x2C) {
      return readDescriptor(g);
    } else if (introducer == 0x3B) {
      return 0;  // the trailer ends the file, whatever follows it
    }
    // Anything else (block terminators, stray bytes) is passed over.
  }
}
