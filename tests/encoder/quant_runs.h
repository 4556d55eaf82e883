// Runs the quantizers the way frame analysis does, for the encoder tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dorva_quantizers.h"
#include "support/log_capture.h"

namespace dztest {

struct WuRun {
  std::unique_ptr<DorvaWuQuant> ctx;  // palette in lutR/lutG/lutB, maxColors
  std::vector<uint8_t> indices;
  std::vector<uint8_t> table;  // 768 bytes R, G, B
  std::vector<dztest::LogLine> logged;  // the quantizer's notes, through the library's log
  std::string stderrText;               // anything written to standard error beside it
};

// rgba: four bytes per pixel; transparent is the handle's mode (0 keying, -1 none).
inline WuRun runWu(const uint8_t* rgba, int width, int height, bool dither, bool keyed = false,
                   int transparent = -1) {
  WuRun run;
  run.ctx = std::make_unique<DorvaWuQuant>();
  DorvaWuQuant* ctx = run.ctx.get();
  if (!initWuQuant(ctx, width, height, rgba)) {
    ADD_FAILURE() << "initWuQuant failed";
    return run;
  }
  ctx->keyed = keyed;
  ctx->dither = dither;
  ctx->transparent = transparent;
  testing::internal::CaptureStderr();
  const uint8_t* out;
  {
    dztest::LogCapture log;
    out = WuQuantizer(ctx);
    run.logged = log.lines();
  }
  run.stderrText = testing::internal::GetCapturedStderr();
  if (!out) {
    ADD_FAILURE() << "WuQuantizer failed";
  } else {
    run.indices.assign(out, out + static_cast<size_t>(width) * static_cast<size_t>(height));
    run.table.resize(768);
    for (int k = 0; k < 256; ++k) {
      run.table[3 * k] = ctx->lutR[k];
      run.table[3 * k + 1] = ctx->lutG[k];
      run.table[3 * k + 2] = ctx->lutB[k];
    }
  }
  destroyWuQuant(ctx);
  return run;
}

inline WuRun runWu(const std::vector<uint8_t>& rgba, int width, int height, bool dither,
                   bool keyed = false, int transparent = -1) {
  return runWu(rgba.data(), width, height, dither, keyed, transparent);
}

struct NeuQuantRun {
  std::vector<uint8_t> indices;
  std::vector<uint8_t> table;  // netSize x 3 bytes R, G, B
};

// bgr: three bytes per pixel, copied because the network owns and releases its picture.
inline NeuQuantRun runNeuQuant(const std::vector<uint8_t>& bgr, int sampleFactor,
                               int transparentIndex = -1) {
  NeuQuantRun run;
  DorvaNeuQuant net;
  auto* picture = static_cast<uint8_t*>(std::malloc(bgr.size()));
  std::memcpy(picture, bgr.data(), bgr.size());
  if (!initNeuQuant(&net, picture, static_cast<int32_t>(bgr.size()), sampleFactor, 256)) {
    ADD_FAILURE() << "initNeuQuant failed";
    finishNeuQuant(&net);
    return run;
  }
  uint8_t* table = process(&net);
  if (!table) {
    ADD_FAILURE() << "process failed";
  } else {
    run.table.assign(table, table + 3 * net.netSize);
    std::free(table);
    for (size_t i = 0; i + 2 < bgr.size(); i += 3) {
      const int32_t index = transparentIndex < 0
                                ? map(&net, bgr[i], bgr[i + 1], bgr[i + 2])
                                : map_tr(&net, bgr[i], bgr[i + 1], bgr[i + 2], transparentIndex);
      if (index < 0 || index >= net.netSize) {
        ADD_FAILURE() << "index " << index << " outside the network";
        break;
      }
      run.indices.push_back(static_cast<uint8_t>(index));
    }
  }
  finishNeuQuant(&net);
  return run;
}

}  // namespace dztest
