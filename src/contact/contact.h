// The one body behind every contact-image maker: the source, the window rule and the output
// vary; decoding, cropping and encoding do not.
#pragma once

#include <cstdint>

#include "dorva_agif_encoder.h"

namespace dzcontact {

// Where the window comes from.
enum class Rule {
  Size,        // scaled down to cover maxSize x maxSize, centre kept
  Rect,        // x, y, w x h of the image at its own size
  ResizeRect,  // x, y, w x h of the image decoded at dw x dh (0: the image's own)
};

struct Window {
  Rule rule;
  int32_t maxSize;
  int32_t x, y, w, h;
  int32_t dw, dh;
};

// The source: a file path (stream kind 0) or caller memory (kind 1).
struct Source {
  int32_t kind;
  void* data;
  uint32_t size;
};

// How the frames are encoded. A null path collects the GIF in `memory`, which the caller releases
// with std::free(memory->data).
struct Encoding {
  const char* path;
  DorvaEncodeOutput* memory;
  int32_t tasks;        // 0: NeuQuant; else Wu with setMaxTask(tasks)
  bool threadPerFrame;  // frames through addFrameMP
};

// The Java streams hold at most this much of a GIF before its trailer byte.
constexpr int32_t kMaxStreamBytes = 14000000;

struct Result {
  int status;      // the makers' result: the last frame decode's, 0 on failure
  bool finished;   // a whole GIF of at least one frame was written
};

Result make(const Source& source, const Window& window, const Encoding& encoding);

}  // namespace dzcontact
