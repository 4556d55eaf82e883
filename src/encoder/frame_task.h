// What the frame pipelines share: taking a caller's frame, frame slots, task handles, and the
// thread start that every pipeline goes through.
#pragma once

#include <cstdint>

#include "dorva_agif_encoder.h"
#include "encoder/thread_hook.h"

namespace dorva {

// Bytes per pixel of an accepted format (RGBA_8888 4, RGB_565 2); 0 for any other.
constexpr int32_t bytesPerPixel(int32_t format) {
  return format == DORVA_FORMAT_RGBA_8888 ? 4 : format == DORVA_FORMAT_RGB_565 ? 2 : 0;
}

// Frames are held in buffers whose byte sizes stay within 32 bits (size_t on 32-bit ARM).
constexpr int64_t kMaxFramePixels = INT32_MAX / 4;
inline bool frameFits(const DorvaAGIFEncoderHandle* h) {
  return h->width > 0 && h->height > 0 && int64_t(h->width) * h->height <= kMaxFramePixels;
}

// Checks a caller's frame against a started handle: known format, a size of at least one pixel,
// the handle's size taken from it when none is set, and never smaller than that size (the
// handle's rectangle is what is read). On the caller's own handle the frame's rectangle must also
// lie on the encoding's logical screen, with sides and position the decoders read. false refuses
// the frame.
bool acceptFrame(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                 int32_t height);

// The handle-sized top-left rectangle of a frame whose rows hold `width` pixels, as a new buffer;
// null (after the given log line) when it cannot be allocated.
uint8_t* copyRect(const DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                  const char* logName, int logLine);
// The same rectangle into a buffer that has room for it.
void copyRectInto(const DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                  uint8_t* copy);

// Makes the accepted frame the handle's current pixels: a private copy when asked for, when the
// keying pass will write into it, or when its rows are longer than the handle's; else the caller's
// own buffer. false after the log line when the copy cannot be made.
bool takePixels(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width, bool copy,
                const char* logName, int logLine);

// The rest of takePixels: the alpha view and byte count of the pixels just set.
void usePixels(DorvaAGIFEncoderHandle* handle, int32_t format);

// prepareIndexedPixels over a frame that is already a private copy of the handle's width, which
// outlives the analysis and may be written into (the keying pass does): no second copy is made,
// and the copy stays the caller's to release. Any other frame is taken as prepareIndexedPixels does.
bool prepareOwnPixels(DorvaAGIFEncoderHandle* handle, uint8_t* pixels, int32_t format, int32_t width,
                      int32_t height);

// Releases the current pixels when they are a private copy; forgets them in any case.
void dropPixels(DorvaAGIFEncoderHandle* handle);
// Releases the converted buffer when it is the encoder's own (for RGBA_8888 with Wu it is the
// pixels themselves) and forgets it.
void releaseConverted(DorvaAGIFEncoderHandle* handle);

// Slot tables are made (zeroed: every slot empty) and released here only.
DorvaFrameSlot* allocateSlots(int32_t count);
void releaseSlots(DorvaFrameSlot* slots);
// Releases the slot's pixel copy and returns it to its empty state.
void clearSlot(DorvaFrameSlot* slot);

// Joins the threads of the current thread-per-frame batch in slot order and empties its slots.
void joinFrameThreads(DorvaAGIFEncoderHandle* handle);

// The parent's settings that a frame task uses, read on the caller's thread.
DorvaFrameSettings takeSettings(const DorvaAGIFEncoderHandle* parent);

// A task handle for the slot's frame, on the heap, or null when it cannot be allocated.
DorvaAGIFEncoderHandle* makeTaskHandle(const DorvaFrameSlot* slot);
// Finishes (as a task: no trailer, shared output untouched) and releases a task handle.
void releaseTaskHandle(DorvaAGIFEncoderHandle* task);

// A frame analysed and compressed on a task handle of its own, waiting for its turn to write.
struct CodedSlot {
  DorvaAGIFEncoderHandle* task = nullptr;
  DorvaEncodeOutput coded{};
  bool ready = false;  // analysed and coded: there is something to write
};

// Analysis and compression, in parallel with other frames. A task handle that cannot be made
// logs logName, logLine.
CodedSlot codeSlot(const DorvaFrameSlot* slot, const char* logName, int logLine);

// The frame's turn: writes it when it is ready (the header blocks go with the first frame that
// really is written), carries a failed write to the parent and releases the task handle. Only
// one thread at a time may write the parent's output and its firstFrame and outputFailed.
void writeCodedSlot(DorvaAGIFEncoderHandle* parent, CodedSlot* frame);

// codeSlot, then awaitTurn, which returns once the frame before it is written (or has failed),
// then writeCodedSlot.
void encodeSlotInTurn(DorvaFrameSlot* slot, const char* logName, int logLine,
                      void (*awaitTurn)(const DorvaFrameSlot* slot));

}  // namespace dorva
