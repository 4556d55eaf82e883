// The basic pipeline: each frame is analysed and written on the caller's thread.
#include "dorva_agif_encoder.h"
#include "encoder/frame_task.h"
#include "encoder/gif_writer.h"
#include "encoder/sink.h"
#include "encoder/thread_pool_pipeline.h"

DZ_EXPORT int addFrameB(DorvaAGIFEncoderHandle* h, const void* pixels, int32_t format, int32_t width,
                        int32_t height) {
  if (dorva::poolTakesFrames(h)) return addFrameTP(h, pixels, format, width, height);
  h->directWrite = 1;
  // Frames still in flight on their threads are written first: the output stays in frame order.
  if (h->mpSlotsUsed > 0) dorva::joinFrameThreads(h);
  if (!dorva::acceptFrame(h, pixels, format, width, height)) return 0;
  if (!dorva::takePixels(h, pixels, format, width, h->dither != 0 && h->maxTask < 2, "addFrameB", 234)) return 0;
  bool ok = getImagePixels(h, format) == 1 && analyzePixels(h, format) == 1;
  // A frame that fails leaves firstFrame set, so the next frame still carries the header blocks.
  ok = ok && dorva::writeFrame(h, h->firstFrame == 1);
  if (ok) h->firstFrame = 0;
  dorva::dropPixels(h);
  return ok && !h->outputFailed && !dorva::memorySinkFailed(h->output) ? 1 : 0;
}
