// Drives the library's reduced-scale iMCU decoders over a whole sequential image, preparing the
// state as the decoder set-up does (component geometry, multipliers, range tables, kernels,
// controllers), and collects each component's output plane.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dorvazirkj_scaled.h"
#include "support/oracle_jpeg_planes.h"
#include "support/zirkj_harness.h"

namespace dztest {

struct ImcuPlan {
  uint32_t scaleMode = 1;      // 1 half, 2 quarter, 3 eighth
  bool threeEighths = false;   // with scale mode 3: the 3/8 kernel and its multipliers
  // Per-component block output sizes (1, 2, 4 or 8) for per-component IDCT scaling; empty for one
  // size, 8 >> scale mode (3 for 3/8), for all.
  std::vector<int> blockSizes;
};

class ImcuDecoder {
 public:
  explicit ImcuDecoder(std::vector<uint8_t> jpeg, StreamKind kind = StreamKind::Memory);
  // Parse, scan set-up and the state of a decode at plan's scale; false when a step failed.
  bool prepare(const ImcuPlan& plan);
  // One call per iMCU row, as the scale dispatch makes them: step(rows) returns the decoder's
  // status; rows of a 101 stay as they are. False when a call returned anything else.
  bool run(const std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>& step);
  // Rows of iMCU rows from `first` only, with the main controller's counter and the rows done
  // preset as the region decode does.
  bool runFrom(uint32_t firstImcuRow, const std::function<int32_t(ZirkjJpegInfo*, uint8_t***)>& step);

  ZirkjJpegInfo* info() { return decoder_.info(); }
  ZirkDecInfo* context() { return decoder_.context(); }
  ZirkjDecoder& decoder() { return decoder_; }
  // Output rows per iMCU row at this scale.
  uint32_t rowsPerImcu() const { return rowsPerImcu_; }
  const PlaneImage& planes() const { return planes_; }
  PlaneImage& planes() { return planes_; }
  // Clears the planes to a value that no decode writes by chance.
  void clearPlanes(uint8_t value);

 private:
  ZirkjDecoder decoder_;
  PlaneImage planes_;
  std::vector<std::vector<uint8_t*>> rowPointers_;
  uint32_t rowsPerImcu_ = 0;
};

}  // namespace dztest
