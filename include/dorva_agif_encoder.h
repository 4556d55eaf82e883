// Animated GIF89a encoder: the handle and its settings, output sinks, block writer, LZW coder,
// frame intake, pipelines and thread pool. Every call takes the handle first; results are 1 for
// success and 0 for failure unless a declaration says otherwise.
#pragma once

#include <pthread.h>
#include <stdint.h>
#include <stdio.h>

#include <atomic>

#include "dorva_export.h"

struct DorvaFrameSlot;          // one frame in flight in the thread pipelines
struct DorvaTPControl;          // control record of the thread-pool mode
struct dorva_threadpool;        // the worker pool of the thread-pool mode

// Context record handed to the write function. With the default memory sink
// (EncodeBufferCallBackProc) it owns the growing buffer: capacity bytes at data, used filled.
// A failed growth leaves data null with capacity non-zero, and every later append is refused.
struct DorvaEncodeOutput {
  // Three words free for the caller, copied in by setWriteFunc; pointer-sized, since callers
  // keep pointers and JNI references in them.
  uintptr_t word0;
  uintptr_t word1;
  uintptr_t word2;
  int32_t capacity;
  int32_t used;
  uint8_t* data;
};

// Receives every byte the encoder writes; returns 0 on failure.
typedef int (*DorvaWriteFunc)(DorvaEncodeOutput* output, int32_t length, const uint8_t* data);

// Pixel formats of the frames (Android bitmap codes).
enum DorvaPixelFormat : int32_t {
  DORVA_FORMAT_RGBA_8888 = 1,
  DORVA_FORMAT_RGB_565 = 4,
};

#define DORVA_AGIF_VERSION 10000
#define DORVA_MEMORY_SINK_STEP 0x100000          // growth step of the memory sink
#define DORVA_DEFAULT_MAX_RESOLUTION 0x500000    // largest thread-pool frame when none is set
#define DORVA_MAX_FIELD 65535                    // sizes, positions, delay and loop count are 16-bit
#define DORVA_MAX_FRAME_FIELD 10000              // frame sides and positions a GIF decoder here reads
#define DORVA_COLOR_TABLE_BYTES 768

// The encoder's whole state; initDorvaHandle sets the defaults noted here, all else is 0 or null.
struct DorvaAGIFEncoderHandle {
  int32_t globalWidth;          // logical screen; 0 means the frame size
  int32_t globalHeight;
  int32_t width;                // frame size
  int32_t height;
  int32_t left;                 // frame position on the logical screen
  int32_t top;
  int32_t transparent;          // -1: none (default); 0: inter-frame keying; else colour 0xRRGGBB
  int32_t transparentIndex;     // index named in the graphic control extension
  int32_t transparentIndexSet;  // the caller chose transparentIndex
  int32_t repeat;               // NETSCAPE2.0 loop count, -1 (default): no loop extension
  int32_t delay;                // 1/100 s
  int32_t started;              // between start and finishAGIFEncoder
  FILE* file;                   // output file (shared from the parent in task handles)
  const uint8_t* framePixels;   // the caller's pixels of the current frame
  uint8_t* pixels;              // pixels the encoder converts: private copy or the caller's
  int64_t pixelBytes;           // byte size of pixels
  uint8_t* convertedPixels;     // quantizer input of the current frame
  int64_t convertedBytes;       // width x height x 3
  uint8_t* indexedPixels;       // one palette index per frame pixel
  int64_t indexedCapacity;      // bytes allocated at indexedPixels
  int32_t colorDepth;           // bits per index; gives the LZW minimum code size
  uint8_t* colorTable;          // palette of the current frame, R,G,B bytes
  int32_t colorTableBytes;
  const uint8_t* userTable;     // caller's fixed colour table (R,G,B bytes), not owned
  int32_t userTableBytes;
  int32_t entryUsed[256];       // palette entries the current frame uses
  int32_t paletteSizeCode;      // colour tables hold 2^(code+1) entries; default 7
  int32_t dispose;              // disposal method, -1 (default): chosen by the transparency mode
  int32_t dither;               // error diffusion into the Wu palette
  int32_t closeFile;            // finishAGIFEncoder closes file
  int32_t firstFrame;           // no frame written yet; default 1
  int32_t sizeSet;              // the caller set the frame size
  int32_t sampleFactor;         // NeuQuant sampling factor; default 10
  int32_t writeHeaderBlocks;    // the frame carries the screen descriptor and global table
  int32_t useNeuQuant;
  DorvaWriteFunc writeFunc;
  DorvaEncodeOutput* output;    // context record handed to writeFunc
  int32_t useWriteFunc;         // all output goes to writeFunc instead of file
  int32_t batchWriterActive;    // keying batches of the thread-pool mode go through the writer thread
  uint8_t* onScreenPixels;      // canvas: R,G,B,A of the logical screen as the viewer shows it
  int32_t maxTask;              // frame slots of the thread-per-frame mode; default 1
  int32_t mpSlotsUsed;
  DorvaFrameSlot* mpSlots;
  int32_t directWrite;          // frames were written by the handle's own basic or thread-per-frame path
  DorvaTPControl* tpControl;
  dorva_threadpool* threadPool;
  int32_t isSubHandle;          // private task handle: never writes the trailer or frees shared output
  int32_t maxResolution;        // largest thread-pool frame in pixels; start sets the default when 0

  // Kept beside the fields above so that failures and ownership need no guessing.
  int32_t outputFailed;         // a write, flush or close failed, or the memory sink refused bytes
  int32_t pixelsOwned;          // pixels is a private copy that the handle releases
  int32_t canvasWidth;          // size of onScreenPixels in pixels (its row length is canvasWidth)
  int32_t canvasHeight;
  int32_t outputScreenWidth;    // logical screen of the encoding under way, fixed by its first
  int32_t outputScreenHeight;   // accepted frame (the screen descriptor is written once); 0 before
};

// What a frame task takes from its handle when the frame is added, so that settings the caller
// changes for the next frame never reach a frame already handed over.
struct DorvaFrameSettings {
  int32_t delay;
  int32_t dispose;
  int32_t left;
  int32_t top;
  int32_t transparent;
  int32_t repeat;
  int32_t dither;
  int32_t useNeuQuant;
  int32_t sampleFactor;
  int32_t globalWidth;
  int32_t globalHeight;
  FILE* file;
  int32_t started;
  DorvaWriteFunc writeFunc;
  DorvaEncodeOutput* output;
  int32_t useWriteFunc;
};

// One frame in flight in the thread pipelines. state and lastMark are polled by other threads:
// written with release, read with acquire.
struct DorvaFrameSlot {
  uint8_t* pixels;                  // private copy of the frame, owned by the slot
  int32_t format;
  int32_t width;
  int32_t height;
  int32_t slotIndex;                // position in the current thread-per-frame batch
  int32_t firstFrame;               // first of the output (thread pool keying: key frame of its batch)
  DorvaAGIFEncoderHandle* parent;
  std::atomic<int32_t> state;       // 0 pending, 1 done (keying batch heads: 1 encoded, 2 written)
  std::atomic<int32_t> lastMark;    // thread-pool keying only
  pthread_t thread;                 // the frame's thread (thread-per-frame)
  int32_t frameNumber;              // thread pool only
  DorvaEncodeOutput* batchOutput;   // thread-pool keying batch head only
  int32_t frameCount;               // thread-pool keying batch head only
  DorvaFrameSettings settings;      // taken on the caller's thread
};

// ---- Handle, settings and output sinks ----
DZ_EXPORT void initDorvaHandle(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int setDelay(DorvaAGIFEncoderHandle* handle, int32_t ms);
DZ_EXPORT int setFrameRate(DorvaAGIFEncoderHandle* handle, float fps);
DZ_EXPORT int setDispose(DorvaAGIFEncoderHandle* handle, int32_t dispose);
DZ_EXPORT int setRepeat(DorvaAGIFEncoderHandle* handle, int32_t count);
DZ_EXPORT int setDither(DorvaAGIFEncoderHandle* handle, int32_t on);
DZ_EXPORT int setQuality(DorvaAGIFEncoderHandle* handle, int32_t quality);
DZ_EXPORT int setTransparent(DorvaAGIFEncoderHandle* handle, int32_t colour);
DZ_EXPORT int setTransparentIndex(DorvaAGIFEncoderHandle* handle, int32_t index);
DZ_EXPORT int setSize(DorvaAGIFEncoderHandle* handle, int32_t width, int32_t height);
DZ_EXPORT int setGlobalSize(DorvaAGIFEncoderHandle* handle, int32_t width, int32_t height);
DZ_EXPORT int setPosition(DorvaAGIFEncoderHandle* handle, int32_t x, int32_t y);
DZ_EXPORT int setUserTable(DorvaAGIFEncoderHandle* handle, const uint8_t* table, int32_t bytes);
DZ_EXPORT int resetUserTable(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int setMaxResolution(DorvaAGIFEncoderHandle* handle, int32_t pixels);
DZ_EXPORT int setMaxTask(DorvaAGIFEncoderHandle* handle, int32_t tasks);
DZ_EXPORT int setMaxTaskTP(DorvaAGIFEncoderHandle* handle, int32_t tasks);
DZ_EXPORT int setWriteFunc(DorvaAGIFEncoderHandle* handle, uintptr_t word0, uintptr_t word1, uintptr_t word2,
                           DorvaWriteFunc fn);
DZ_EXPORT int start(DorvaAGIFEncoderHandle* handle, const char* path);
DZ_EXPORT int getDagifVersion(void);
DZ_EXPORT int EncodeBufferCallBackProc(DorvaEncodeOutput* output, int32_t length, const uint8_t* data);

// Allocation and file wrappers; sizes that cannot be allocated give null.
DZ_EXPORT int32_t* DorvaIntArraySet(int32_t count);
DZ_EXPORT uint8_t* DorvaByteArraySet(int32_t count);
DZ_EXPORT uint8_t* DorvaByteArrayReset(uint8_t* array, int32_t count);
DZ_EXPORT void DorvaFreeArray(void* array);
DZ_EXPORT int32_t** DorvaIntTwoDimArraySet(int32_t rows, int32_t columns);
DZ_EXPORT void DorvaFreeIntTwoDimArray(int32_t** array, int32_t rows);
DZ_EXPORT FILE* DorvaFileOpen(const char* path, const char* mode);
DZ_EXPORT size_t DorvaFileRead(void* buffer, size_t size, size_t count, FILE* file);
DZ_EXPORT size_t DorvaFileWrite(const void* buffer, size_t size, size_t count, FILE* file);
DZ_EXPORT int DorvaFileClose(FILE* file);
DZ_EXPORT int DorvaFileFlush(FILE* file);

// ---- GIF89a block writer ----
DZ_EXPORT int writeShort(DorvaAGIFEncoderHandle* handle, int32_t value);
DZ_EXPORT int writeString(DorvaAGIFEncoderHandle* handle, const uint8_t* data, int32_t length);
DZ_EXPORT int writeLSD(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writePalette(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writeNetscapeExt(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writeGraphicCtrlExt(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writeImageDesc(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writePixels(DorvaAGIFEncoderHandle* handle);
DZ_EXPORT int writeIndexedPixels(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format,
                                 int32_t width, int32_t height);

// ---- LZW coder ----
#define DORVA_LZW_BITS 12
#define DORVA_LZW_HASH_SIZE 5003
#define DORVA_LZW_MAX_MAX_CODE 4096
#define DORVA_LZW_SUB_BLOCK 254

// One frame's coder state.
struct DorvaLZWEncoder {
  int32_t imageWidth;
  int32_t imageHeight;
  const uint8_t* pixels;      // palette indices, not owned
  int64_t pixelCapacity;
  int32_t initCodeSize;       // minimum code size written before the data, 2 to 8
  int64_t remaining;          // end index of the pixels to code
  int64_t curPixel;
  int32_t bits;
  int32_t hashSize;
  int32_t nBits;              // current code width
  int32_t maxBits;
  int32_t maxCode;
  int32_t maxMaxCode;
  int32_t* hashTable;         // -1 free, else the key (pixel << 12) + prefix code
  int32_t hashTableSize;
  int32_t* codeTable;
  int32_t codeTableSize;
  int32_t freeEnt;            // next code to assign
  int32_t clearFlag;
  int32_t initBits;
  int32_t clearCode;
  int32_t eofCode;
  uint32_t curAccum;
  int32_t curBits;
  uint32_t masks[17];
  int32_t aCount;             // bytes waiting in accum
  uint8_t accum[256];
  DorvaWriteFunc writeFunc;
  DorvaEncodeOutput* writeContext;
  int32_t useWriteFunc;
  int32_t failed;             // a write failed; encode reports it
};

DZ_EXPORT int initDorvaLZWEncoder(DorvaLZWEncoder* state, int32_t width, int32_t height, const uint8_t* pixels,
                                  int64_t capacity, int32_t colourDepth);
DZ_EXPORT int encode(DorvaLZWEncoder* state, FILE* file);
DZ_EXPORT void finishLZWEncoder(DorvaLZWEncoder* state);
DZ_EXPORT void compress(DorvaLZWEncoder* state, int32_t initBits, FILE* file);
DZ_EXPORT void output(DorvaLZWEncoder* state, int32_t code, FILE* file);
DZ_EXPORT void cl_block(DorvaLZWEncoder* state, FILE* file);
DZ_EXPORT void cl_hash(DorvaLZWEncoder* state, int32_t hashSize);
DZ_EXPORT void char_out(DorvaLZWEncoder* state, uint8_t byte, FILE* file);
DZ_EXPORT void flush_char(DorvaLZWEncoder* state, FILE* file);
DZ_EXPORT int32_t MAXCODE(int32_t bits);
DZ_EXPORT int32_t nextPixel(DorvaLZWEncoder* state);

// ---- Frame intake and analysis ----
DZ_EXPORT int getImagePixels(DorvaAGIFEncoderHandle* handle, int32_t format);
DZ_EXPORT void makePixelsTransparent(DorvaAGIFEncoderHandle* handle, int32_t pixelCount);
DZ_EXPORT int analyzePixels(DorvaAGIFEncoderHandle* handle, int32_t format);
DZ_EXPORT int updateOnScreenPixels(DorvaAGIFEncoderHandle* handle, int32_t full);
DZ_EXPORT int findClosest(DorvaAGIFEncoderHandle* handle, int32_t colour);
DZ_EXPORT int prepareIndexedPixels(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format,
                                   int32_t width, int32_t height);
DZ_EXPORT int findColor(DorvaAGIFEncoderHandle* handle, const uint8_t* rgb);
DZ_EXPORT int32_t* getImageData(void* ignored, const uint8_t* rgb, int32_t maxPixels, int32_t width,
                                int32_t height);

// ---- Pipelines and finishing ----
// The mode is fixed when it is set up: on a handle in the thread-pool mode addFrameB and
// addFrameMP hand their frame to addFrameTP. Every add-frame call refuses (0, nothing written) a
// frame whose rectangle leaves the logical screen, fixed by the encoding's first accepted frame,
// or whose sides or position exceed DORVA_MAX_FRAME_FIELD.
DZ_EXPORT int addFrameB(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                        int32_t height);
DZ_EXPORT int addFrameMP(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                         int32_t height);
DZ_EXPORT int addFrameTP(DorvaAGIFEncoderHandle* handle, const void* pixels, int32_t format, int32_t width,
                         int32_t height);
// Drains the pipelines, writes the trailer and the buffered output, releases the buffers.
// Every frame an add-frame call accepted is written, whatever final is (kept for the callers).
// 0 when any write, flush or close of the encoding failed.
DZ_EXPORT int finishAGIFEncoder(DorvaAGIFEncoderHandle* handle, int32_t final);
// Thread bodies of the frame pipelines (argument: the frame slot, or the handle for the writer).
DZ_EXPORT void* _addFrameB(void* slot);
DZ_EXPORT void* _addFrameTP(void* slot);
DZ_EXPORT void* _addFrameTPT(void* batchHead);
DZ_EXPORT void* _ThreadPrintwait(void* handle);

// ---- Thread pool ----
typedef void (*dorva_threadpool_fn)(void* argument);
DZ_EXPORT dorva_threadpool* dorva_threadpool_init(int32_t threads);
// 1 queued; -1 error; -2 non-blocking call and no free task record.
DZ_EXPORT int dorva_threadpool_add_task(dorva_threadpool* pool, dorva_threadpool_fn function, void* argument,
                                        int32_t blocking);
DZ_EXPORT void dorva_threadpool_free(dorva_threadpool* pool, int32_t blocking);
