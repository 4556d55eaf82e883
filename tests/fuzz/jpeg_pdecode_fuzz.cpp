// Parallel decodes of large sequential JPEGs from memory: restart bands and two halves, at full
// size and 1/8 in the formats the bands place (and some that fall back to one thread), into a
// buffer of exactly the size the format owes. Every result is 0 or 1; nothing else may happen.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dorvazirk_parse.h"
#include "dorvazirkj_pdecode.h"
#include "fuzz_input.h"
#include "jpeg/setup/pixel_layout.h"

namespace {

// The band formats, and two that decode on one thread.
constexpr int32_t kFormats[] = {ZIRK_FMT_RGBA, ZIRK_FMT_RGB565, ZIRK_FMT_BGRA, ZIRK_FMT_ARGB, ZIRK_FMT_YUV420,
                                ZIRK_FMT_GRAY};
// 2 falls back to one thread, 0 is refused.
constexpr int32_t kSamples[] = {1, 8, 1, 2, 0};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dzfuzz::Options o(data, size);
  const uint8_t a = o.byte(), b = o.byte();
  const int32_t format = kFormats[a % 6];
  const int32_t sample = kSamples[(a / 6) % 5];
  // Thumbnail policy and, rarely, a rotation (which decodes on one thread).
  const uint32_t options = (b & 3) | (b & 0x40 ? 4u : 0u);
  const uint8_t* file = o.rest();
  const size_t n = o.restSize();
  ZirkImageInfo info{};
  {
    dzfuzz::Input probe(dzfuzz::Kind::kMemory, file, n, format, 0);
    if (!probe.get() || !DORVAZIRK_Parser(probe.get(), &info)) return 0;
  }
  // Past 16 million pixels a decode only measures the time limit.
  if (!info.width || !info.height || uint64_t(info.width) * info.height > (1u << 24)) return 0;
  const uint32_t s = sample > 0 ? static_cast<uint32_t>(sample) : 1;
  const uint32_t w = (info.width + s - 1) / s, h = (info.height + s - 1) / s;
  dzfuzz::Input input(dzfuzz::Kind::kMemory, file, n, format, options);
  if (!input.get()) return 0;
  const uint64_t bytes = zirkj::planeLayout(static_cast<uint32_t>(format), w, h, w).totalBytes;
  std::vector<uint8_t> out(bytes ? bytes : 1, 0xA5);
  const int ok = DORVAZIRK_PDecodeJPEG(input.get(), out.data(), w, h, sample);
  if (ok != 0 && ok != 1) std::abort();
  return 0;
}
