#include "support/big_jpeg.h"

#include <cmath>

#include "dorvazirkj_decode.h"
#include "dorvazirkj_pdecode.h"
#include "support/guarded_buffer.h"
#include "support/jpeg_output_model.h"
#include "support/thread_failure.h"

namespace dztest {

std::vector<uint8_t> makeBigJpeg(const BigJpeg& spec) {
  const int comps = spec.sampling == Sampling::kGray ? 1 : 3;
  std::vector<uint8_t> pixels(static_cast<size_t>(spec.width) * spec.height * comps);
  uint32_t noise = 12345;
  for (int y = 0; y < spec.height; ++y) {
    for (int x = 0; x < spec.width; ++x) {
      noise = noise * 1103515245u + 12345u;
      const int n = static_cast<int>(noise >> 27) - 16;
      const bool edge = ((x / 97) + (y / 61)) % 3 == 0;
      const int base[3] = {(x * 255) / spec.width, (y * 255) / spec.height, ((x + y) * 7) & 255};
      for (int c = 0; c < comps; ++c) {
        const int v = (edge ? 255 - base[c] : base[c]) + n;
        pixels[(static_cast<size_t>(y) * spec.width + x) * comps + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
      }
    }
  }
  JpegMakeOptions o;
  o.quality = 85;
  o.components = comps;
  if (spec.sampling == Sampling::k444 || spec.sampling == Sampling::kGray) o.hSamp = o.vSamp = 1;
  o.restartRows = spec.restartRows;
  o.restartMcus = spec.restartMcus;
  o.progressive = spec.progressive;
  return makeJpeg(pixels, spec.width, spec.height, o);
}

ParallelResult decodeThrough(ZirkDecInfo* context, uint32_t width, uint32_t height, int32_t sampleSize) {
  ParallelResult r;
  if (!context) return r;
  GuardedBuffer out(static_cast<size_t>(outputBytes(static_cast<uint32_t>(context->outputFormat), width, height)),
                    0xA5);
  {
    FailingThreadStart counter(1 << 30);  // never fails, counts the starts
    r.ok = sampleSize == 0 ? DORVAZIRK_DecodeJPEG(context, out.data(), width, height)
                           : DORVAZIRK_PDecodeJPEG(context, out.data(), width, height, sampleSize);
    r.threadStarts = counter.calls();
  }
  r.error = gDORVAZIRK_Error.load();
  r.pixels.assign(out.data(), out.data() + out.size());
  return r;
}

ParallelResult decodeBig(const std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height, int32_t sampleSize,
                         int32_t format, const std::string& path, uint32_t options) {
  GuardedBuffer input(jpeg.data(), jpeg.size());
  ZirkDecInfo* context =
      path.empty() ? DORVAZIRK_CreateDecInfo(ZIRK_IO_MEMORY, input.data(), static_cast<uint32_t>(jpeg.size()), format,
                                             options)
                   : DORVAZIRK_CreateDecInfo(ZIRK_IO_FILE_PATH, const_cast<char*>(path.c_str()), 0, format, options);
  ParallelResult r = decodeThrough(context, width, height, sampleSize);
  if (context) DORVAZIRK_DestroyDecInfo(context);
  return r;
}

}  // namespace dztest
