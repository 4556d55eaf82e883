// One large sequential JPEG decoded on several threads into the caller's buffer: horizontal
// bands, each decoded through a child context of its own by the ordinary decode restricted to the
// band's rows. With restart markers the bands are independent; without them two halves share the
// entropy reader's state near the middle through the parent context.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <numeric>

#include <android/log.h>

#include "dorvazirk_cursor.h"
#include "dorvazirk_os.h"
#include "dorvazirk_parse.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "dorvazirkj_region.h"
#include "dorvazirkj_thread_param.h"
#include "platform/context_region.h"
#include "platform/jpeg_internal.h"

namespace {

// Both sides of a request must exceed this for the parallel schemes.
constexpr uint32_t kParallelSide = 1024;
constexpr int32_t kMaxCores = 8;
// Two bands per core: a photo's rows are not alike (sky above, detail below), and bands left over
// go to the cores that finished first.
constexpr int32_t kBandsPerCore = 2;
constexpr int32_t kMaxBands = kMaxCores * kBandsPerCore;

void logPlain(const char* function, int number) {
  __android_log_print(ANDROID_LOG_INFO, "JSTAT", "[%s:%d]", function, number);
}

// Bytes per pixel of the formats whose bands are plain runs of rows of one plane; 0 for the
// others (separate planes, gray), which decode on one thread.
uint32_t bytesPerPixel(int32_t format) {
  switch (format) {
    case ZIRK_FMT_RGB565:
    case ZIRK_FMT_RGB565_GRAY_RGB:
      return 2;
    case ZIRK_FMT_RGB888:
      return 3;
    case ZIRK_FMT_ARGB:
    case ZIRK_FMT_RGBA:
    case ZIRK_FMT_BGRA:
      return 4;
    default:
      return 0;
  }
}

bool validSampleSize(int32_t s) { return s == 1 || s == 2 || s == 4 || s == 8; }

// The row-range decoders of bands write what the whole-image decoders write at full size and
// at 1/8 only: at 1/2 and 1/4 they transform and upsample in the region decoders' own way.
bool bandsMatchWhole(int32_t s) { return s == 1 || s == 8; }

// The cores this process may run on, at most kMaxCores.
int32_t usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int32_t n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n <= 0) n = static_cast<int32_t>(sysconf(_SC_NPROCESSORS_ONLN));
  return std::clamp(n, 1, kMaxCores);
}

uint32_t ceilDiv(uint32_t a, uint32_t b) { return b ? (a + b - 1) / b : 0; }

// The bands write what one decode of the same request would write: the whole picture at 1 /
// sample size, unturned, from the buffer's first row, over an input each band can read alone.
bool parallelFits(const ZirkDecInfo* c, uint32_t width, uint32_t height, int32_t sampleSize) {
  const ZirkIoStream* s = c->stream;
  const bool shareable = s->kind == ZIRK_IO_FILE_PATH || s->kind == ZIRK_IO_MEMORY || s->kind == ZIRK_IO_OWNED_MEMORY;
  if (!shareable || c->isChild || c->parsedProgressive || bytesPerPixel(c->outputFormat) == 0) return false;
  if (c->options & (ZIRK_OPT_ROTATE_MASK | ZIRK_OPT_EXIF_ORIENT | ZIRK_OPT_KEPT_REGION)) return false;
  if ((c->options & ZIRK_OPT_THUMB_MASK) == ZIRK_THUMB_ALWAYS) return false;
  if (c->decodeMode != ZIRK_DECODE_DEFAULT && c->decodeMode != ZIRK_DECODE_FAST) return false;
  if (!bandsMatchWhole(sampleSize)) return false;
  const uint32_t s32 = static_cast<uint32_t>(sampleSize);
  return width == ceilDiv(static_cast<uint32_t>(c->imageWidth), s32) &&
         height == ceilDiv(static_cast<uint32_t>(c->imageHeight), s32);
}

// The parent's rectangle for the call (the whole request), put back afterwards: the parent stays
// an ordinary context for the caller's next decode.
struct ParentRegion {
  explicit ParentRegion(ZirkDecInfo* c, uint32_t width, uint32_t height, int32_t sampleSize)
      : context(c), saved(zirk::regionOf(c)), role(c->threadRole) {
    zirk::setRegion(c, {0, 0, static_cast<int32_t>(width), static_cast<int32_t>(height), sampleSize});
    c->threadRole = 0;
    std::memset(&c->threadShare, 0, sizeof c->threadShare);
  }
  ~ParentRegion() {
    zirk::setRegion(context, saved);
    context->threadRole = role;
  }
  ParentRegion(const ParentRegion&) = delete;
  ParentRegion& operator=(const ParentRegion&) = delete;

  ZirkDecInfo* context;
  zirk::Region saved;
  int32_t role;
};

ZirkDecInfo* bandChild(ZirkDecInfo* parent, int32_t y, int32_t rows, uint32_t width, uint32_t height,
                       int32_t sampleSize) {
  ZirkDecInfo* child = ZIRKJ_CreateTemporaryDecInfo(parent, parent->regionX, parent->regionY + y,
                                                    parent->regionWidth, rows, sampleSize);
  if (!child) return nullptr;
  child->bandChild = 1;
  child->outputWidth = static_cast<int32_t>(width);
  child->outputHeight = static_cast<int32_t>(height);
  return child;
}

// Stops every worker: the parent's word reaches the band children whatever their set-up did to
// their own.
void cancelFamily(ZirkDecInfo* parent) {
  pthread_mutex_lock(&parent->mutex);
  for (ZirkDecInfo* child : parent->children)
    if (child) child->cancel.store(ZIRKJ_CANCELLED, std::memory_order_relaxed);
  pthread_mutex_unlock(&parent->mutex);
  parent->cancel.store(ZIRKJ_CANCELLED, std::memory_order_relaxed);
}

// The threads, their arguments and children of one call; everything started is joined and
// everything made is released when it goes, on every path.
struct Workers {
  explicit Workers(ZirkDecInfo* p) : parent(p) {}
  ~Workers() { release(); }
  // Joins every started thread, then destroys the children.
  void release() {
    joinAll();
    for (int32_t i = 0; i < count; ++i) {
      if (params[i].context) DORVAZIRK_DestroyDecInfo(params[i].context);
      params[i].context = nullptr;
    }
  }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  bool start(int32_t i) {
    started[i] = DORVAZIRK_OsThreadCreate(decode_jpeg, &params[i], &threads[i]) != 0;
    return started[i];
  }
  void joinAll() {
    for (int32_t i = 0; i < count; ++i) {
      if (!started[i]) continue;
      DORVAZIRK_OsThreadWait(threads[i], 0);
      started[i] = false;
    }
  }
  // Every part decoded and nobody cancelled the call.
  bool allDecoded() const {
    for (int32_t i = 0; i < count; ++i)
      if (params[i].status != ZIRKJ_OK) return false;
    return parent->cancel.load(std::memory_order_relaxed) == 0;
  }

  ZirkDecInfo* parent;
  int32_t count = 0;
  ZirkjThreadParam params[kMaxBands] = {};
  pthread_t threads[kMaxBands] = {};
  bool started[kMaxBands] = {};
};

// A thread that could not start: the others are stopped and joined, and the call fails. The
// error word is set once the children are gone (their release clears it).
int failStart(Workers& w) {
  cancelFamily(w.parent);
  DORVAZIRK_OsSleep(1);
  w.release();
  zirkSetError(ZIRK_ERR_NO_MEMORY);
  return 0;
}

int finish(Workers& w) {
  w.joinAll();
  const bool ok = w.allDecoded();
  w.release();
  // A cancel is the caller's doing, not a failure of the file.
  zirkSetError(ok || w.parent->cancel.load() != 0 ? ZIRK_ERR_NONE : ZIRK_ERR_DECODE);
  return ok ? 1 : 0;
}

// Band height in output rows: the request shared among the cores, in whole MCU rows, and in
// whole multiples of the MCU rows after which a restart interval ends at a row's start, so that
// every band begins at a restart marker.
uint32_t restartBandHeight(const ZirkDecInfo* c, uint32_t height, int32_t bands) {
  const uint32_t mcuH = 8u * static_cast<uint32_t>(std::max(c->parsedMaxV, 1));
  const uint32_t mcuW = 8u * static_cast<uint32_t>(std::max(c->parsedMaxH, 1));
  const uint32_t perRow = std::max(ceilDiv(static_cast<uint32_t>(c->imageWidth), mcuW), 1u);
  const uint32_t interval = static_cast<uint32_t>(std::max(c->parsedRestartInterval, 1));
  const uint64_t lcm = static_cast<uint64_t>(perRow) / std::gcd(perRow, interval) * interval;
  const uint64_t rowsPerAlign = lcm / perRow;
  uint64_t mcuRows = ceilDiv(ceilDiv(height, static_cast<uint32_t>(bands)), mcuH);
  mcuRows = (mcuRows + rowsPerAlign - 1) / rowsPerAlign * rowsPerAlign;
  return static_cast<uint32_t>(std::min<uint64_t>(mcuRows * mcuH, height));
}

}  // namespace

DZ_EXPORT int32_t SetMidPoint(int32_t value) { return value; }

DZ_EXPORT void* decode_jpeg(void* arg) {
  auto* param = static_cast<ZirkjThreadParam*>(arg);
  if (!param) {
    zirkj::logFailure("decode_jpeg", 1723);
    return nullptr;
  }
  param->status = ZIRKJ_FAIL;
  ZirkDecInfo* child = param->context;
  if (!child) {
    zirkj::logFailure("decode_jpeg", 1729);
    return nullptr;
  }
  if (param->sampleSize == 0) {
    zirkj::logFailure("decode_jpeg", 1735);
    return nullptr;
  }
  if (!param->output) {
    zirkj::logFailure("decode_jpeg", 1741);
    return nullptr;
  }
  if (child->outputWidth <= 0 || child->outputHeight <= 0) {
    zirkj::logFailure("decode_jpeg", 1752);
    return nullptr;
  }
  const int decoded = DORVAZIRK_DecodeJPEG(child, param->output, static_cast<uint32_t>(child->outputWidth),
                                           static_cast<uint32_t>(child->outputHeight));
  // A full-size decode ends a cancelled row loop as a finished frame: the cancel decides here.
  param->status = zirkCancelSeen(child) ? ZIRKJ_CANCELLED : decoded ? ZIRKJ_OK : ZIRKJ_FAIL;
  param->decoded = param->status == ZIRKJ_OK;
  return nullptr;
}

DZ_EXPORT int DORVAZIRK_PDecodeJPEG_RST(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                        int32_t sampleSize) {
  if (!context || !output || !context->stream || !validSampleSize(sampleSize)) return 0;
  const uint32_t k = bytesPerPixel(context->outputFormat);
  if (k == 0 || width == 0 || height == 0) return 0;
  const int32_t cores = usableCores();
  const uint32_t band = restartBandHeight(context, height, cores == 1 ? 1 : cores * kBandsPerCore);
  const int32_t bands = static_cast<int32_t>(ceilDiv(height, band));
  if (bands <= 1) return DORVAZIRK_DecodeJPEG(context, output, width, height);

  ParentRegion region(context, width, height, sampleSize);
  Workers w(context);
  w.count = bands;
  const bool path = context->stream->kind == ZIRK_IO_FILE_PATH;
  for (int32_t i = 0; i < bands; ++i) {
    const uint32_t y = static_cast<uint32_t>(i) * band;
    const int32_t rows = static_cast<int32_t>(std::min(band, height - y));
    ZirkDecInfo* child = bandChild(context, static_cast<int32_t>(y), rows, width, height, sampleSize);
    if (!child) {
      if (path) logPlain("DORVAZIRK_PDecodeJPEG_RST", 2775);
      return failStart(w);
    }
    uint8_t* out = output + static_cast<size_t>(y) * width * k;
    set_parameter(&w.params[i], child, out, 0, static_cast<int32_t>(y), static_cast<int32_t>(width), rows,
                  sampleSize, i);
  }
  for (int32_t i = 0; i < bands; ++i)
    if (!w.start(i)) return failStart(w);
  return finish(w);
}

DZ_EXPORT int DORVAZIRK_PDecodeJPEG_No_RST(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                           int32_t sampleSize) {
  if (!context || !output || !context->stream || !validSampleSize(sampleSize)) return 0;
  const uint32_t k = bytesPerPixel(context->outputFormat);
  if (k == 0 || width == 0 || height == 0) return 0;
  const uint32_t first = static_cast<uint32_t>(static_cast<float>(height) * 0.6f) / 16u * 16u;
  if (first == 0 || first >= height || usableCores() < 2) return DORVAZIRK_DecodeJPEG(context, output, width, height);

  ParentRegion region(context, width, height, sampleSize);
  Workers w(context);
  w.count = 2;
  const bool path = context->stream->kind == ZIRK_IO_FILE_PATH;
  ZirkDecInfo* top = bandChild(context, 0, static_cast<int32_t>(first), width, height, sampleSize);
  ZirkDecInfo* bottom = top ? bandChild(context, static_cast<int32_t>(first), static_cast<int32_t>(height - first),
                                        width, height, sampleSize)
                            : nullptr;
  w.params[0].context = top;
  w.params[1].context = bottom;
  if (!top || !bottom) {
    logPlain("DORVAZIRK_PDecodeJPEG_No_RST", path ? 3087 : 3140);
    w.release();
    zirkSetError(ZIRK_ERR_NO_MEMORY);
    return 0;
  }
  uint8_t* second = output + static_cast<size_t>(first) * width * k;
  top->outputOffset = output - second;
  bottom->outputOffset = second - output;
  top->threadRole = 1;
  bottom->threadRole = 2;
  top->partner = bottom;
  bottom->partner = top;
  set_parameter(&w.params[0], top, output, 0, 0, static_cast<int32_t>(width), static_cast<int32_t>(first),
                sampleSize, 0);
  set_parameter(&w.params[1], bottom, second, 0, static_cast<int32_t>(first), static_cast<int32_t>(width),
                static_cast<int32_t>(height - first), sampleSize, 1);
  if (!w.start(1)) return failStart(w);
  decode_jpeg(&w.params[0]);  // the first half on the calling thread
  return finish(w);
}

DZ_EXPORT int DORVAZIRK_PDecodeJPEG(ZirkDecInfo* context, uint8_t* output, uint32_t width, uint32_t height,
                                    int32_t sampleSize) {
  zirkSetError(ZIRK_ERR_NONE);
  if (!context || !context->stream || !output || width == 0 || height == 0 || !validSampleSize(sampleSize)) {
    zirkSetError(ZIRK_ERR_NULL);
    return 0;
  }
  if (width <= kParallelSide || height <= kParallelSide) return DORVAZIRK_DecodeJPEG(context, output, width, height);
  if (context->imageWidth <= 0 || context->imageHeight <= 0) {
    ZirkImageInfo parsed;
    std::memset(&parsed, 0, sizeof parsed);
    if (!DORVAZIRK_JpgParser(context, &parsed)) return 0;
  }
  if (!parallelFits(context, width, height, sampleSize)) return DORVAZIRK_DecodeJPEG(context, output, width, height);
  // A cancel stored before the call is forgotten, as a one-thread decode forgets it.
  context->cancel.store(0, std::memory_order_relaxed);
  zirkSetError(ZIRK_ERR_NONE);
  return context->parsedRestartInterval == 0 ? DORVAZIRK_PDecodeJPEG_No_RST(context, output, width, height, sampleSize)
                                             : DORVAZIRK_PDecodeJPEG_RST(context, output, width, height, sampleSize);
}
