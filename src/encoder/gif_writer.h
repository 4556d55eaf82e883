// The frame-writing sequence shared by the basic pipeline and the task handles.
#pragma once

#include "dorva_agif_encoder.h"

namespace dorva {

// Writes one analysed frame: with headerBlocks the logical screen descriptor, the frame's table as
// the global table and the loop extension first; else the table follows the image descriptor as
// a local one. Sets writeHeaderBlocks to headerBlocks. Refuses (writing nothing) a frame whose
// geometry does not fit the 16-bit fields or, without coded, whose indices do not cover it.
// With coded, the image data is the one codePixels left there, written in the same calls as
// writePixels makes (to a file, in one).
bool writeFrame(DorvaAGIFEncoderHandle* handle, bool headerBlocks, const DorvaEncodeOutput* coded = nullptr);

// writeFrame up to the image data: the blocks before it, after the same checks.
bool writeFrameHead(DorvaAGIFEncoderHandle* handle, bool headerBlocks);

// The image data of width x height indices (capacity of them at indices) as writePixels writes
// it, through the given sink: 1 written, 0 a write failed, -1 nothing written (the indices do
// not cover the frame, or the coder could not be set up: logged).
int lzwWrite(const uint8_t* indices, int64_t capacity, int32_t width, int32_t height, int32_t colourDepth,
              DorvaWriteFunc writeFunc, DorvaEncodeOutput* output, int32_t useWriteFunc, FILE* file);
// The same into a memory record of the default memory sink (empty, or with a kept buffer).
bool codeIndices(const uint8_t* indices, int64_t capacity, int32_t width, int32_t height, int32_t colourDepth,
                 DorvaEncodeOutput* coded);

// Codes the frame's image data ahead into a memory record of the default memory sink, empty or
// with a buffer kept from an earlier frame (which the caller frees), so that a frame thread can
// compress before its turn to write comes.
bool codePixels(DorvaAGIFEncoderHandle* handle, DorvaEncodeOutput* coded);

}  // namespace dorva
