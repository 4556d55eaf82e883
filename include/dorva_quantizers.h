// Colour quantizers of the GIF encoder: Wu's variance-minimising box cut with its palette
// mapping and error diffusion, and Dekker's NeuQuant network with the fixed user colour table.
#pragma once

#include <stdint.h>

#include "dorva_export.h"

// ---- Wu ----------------------------------------------------------------------------------------

// 33 cells per axis: index 0 of each is the zero border of the cumulative moments.
#define DORVA_WU_SIDE 33
#define DORVA_WU_CELLS (DORVA_WU_SIDE * DORVA_WU_SIDE * DORVA_WU_SIDE)
// Cell of the near-white colours (all components 248 or more): the key of the keying mode.
#define DORVA_WU_KEY_CELL (DORVA_WU_CELLS - 1)
#define DORVA_WU_MAX_COLORS 255

// Cut directions of Bottom, Top and Maximize.
#define DORVA_WU_BLUE 0
#define DORVA_WU_GREEN 1
#define DORVA_WU_RED 2

// A box covers the cells r0 < r <= r1, g0 < g <= g1, b0 < b <= b1.
typedef struct DorvaWuBox {
  int32_t r0, r1, g0, g1, b0, b1;
  int32_t vol;
} DorvaWuBox;

// One per frame (about 1.3 MB): allocated by the caller, filled by initWuQuant.
typedef struct DorvaWuQuant {
  float m2[DORVA_WU_CELLS];  // cumulative r² + g² + b²
  // Cumulative count and colour sums; 64-bit so that bright frames of many pixels cannot overflow.
  int64_t wt[DORVA_WU_CELLS];
  int64_t mr[DORVA_WU_CELLS];
  int64_t mg[DORVA_WU_CELLS];
  int64_t mb[DORVA_WU_CELLS];
  const uint8_t* pixels;  // R, G, B, A per pixel; A is ignored
  int32_t keyed;
  int32_t dither;
  int32_t transparentIndexOut;
  int32_t transparent;
  int32_t width, height;
  int32_t pixelCount;
  int32_t maxColors;
  uint16_t* cellOfPixel;
  uint8_t* indexOut;
  void* spare;
  uint8_t lutR[256], lutG[256], lutB[256];
} DorvaWuQuant;

#ifdef __cplusplus
extern "C" {
#endif

// Clears ctx and stores the frame; 1, or 0 (after a log line on allocation failure) when the
// per-pixel arrays cannot be had or the frame has no pixels.
DZ_EXPORT int initWuQuant(DorvaWuQuant* ctx, int32_t width, int32_t height, const uint8_t* pixels);
// Builds the palette (lutR/lutG/lutB, at most 255 entries, entry 255 black) and maps every pixel;
// returns indexOut, or null when the cell-label table cannot be allocated.
DZ_EXPORT uint8_t* WuQuantizer(DorvaWuQuant* ctx);
DZ_EXPORT void destroyWuQuant(DorvaWuQuant* ctx);

DZ_EXPORT void Hist3d(DorvaWuQuant* ctx);
DZ_EXPORT void M3d(DorvaWuQuant* ctx);
DZ_EXPORT int64_t Vol(const DorvaWuBox* box, const int64_t* table);
DZ_EXPORT int64_t Bottom(const DorvaWuBox* box, int32_t dir, const int64_t* table);
DZ_EXPORT int64_t Top(const DorvaWuBox* box, int32_t dir, int32_t position, const int64_t* table);
DZ_EXPORT float Var(const DorvaWuQuant* ctx, const DorvaWuBox* box);
DZ_EXPORT float Maximize(const DorvaWuQuant* ctx, const DorvaWuBox* box, int32_t dir, int32_t first,
                         int32_t last, int32_t* cut, int64_t wholeR, int64_t wholeG, int64_t wholeB,
                         int64_t wholeW);
DZ_EXPORT int Cut(const DorvaWuQuant* ctx, DorvaWuBox* set1, DorvaWuBox* set2);
DZ_EXPORT void Mark(const DorvaWuBox* box, int32_t label, uint8_t* tag);
// Maps every pixel to indexOut through the cell labels, with error diffusion when ctx->dither.
DZ_EXPORT void dither(DorvaWuQuant* ctx, uint8_t* labels);

#ifdef __cplusplus
}
#endif

// ---- NeuQuant ----------------------------------------------------------------------------------

typedef struct DorvaNeuQuant {
  int32_t netSize;
  int32_t prime1, prime2, prime3, prime4;
  int32_t minPictureBytes;
  int32_t maxNetPos;
  int32_t netBiasShift;
  int32_t nCycles;
  int32_t intBiasShift, intBias;
  int32_t gammaShift, gamma;
  int32_t betaShift, beta;
  int32_t betaGamma;
  int32_t initRad;
  int32_t radiusBiasShift, radiusBias;
  int32_t initRadius;
  int32_t radiusDec;
  int32_t alphaBiasShift;
  int32_t initAlpha;
  int32_t alphaDec;
  int32_t radBiasShift, radBias;
  int32_t alphaRadBShift, alphaRadBias;
  uint8_t* picture;  // B, G, R per pixel; owned by the record from initNeuQuant on
  int32_t lengthCount;
  int32_t sampleFactor;
  int32_t** network;  // netSize rows of B, G, R, index
  int32_t netIndex[256];
  int32_t* bias;
  int32_t* freq;
  int32_t* radPower;
} DorvaNeuQuant;

#define DORVA_NQ_MAX_NET 256

struct DorvaAGIFEncoderHandle;

#ifdef __cplusplus
extern "C" {
#endif

// Fills the record for a network of netSize (1..256) neurons over picture (lengthCount bytes,
// a multiple of 3) and takes ownership of picture. 1, or 0 when the arguments are out of range or
// the working arrays cannot be allocated; finishNeuQuant releases the record either way.
DZ_EXPORT int initNeuQuant(DorvaNeuQuant* net, uint8_t* picture, int32_t lengthCount,
                           int32_t sampleFactor, int32_t netSize);
// Trains the network; returns a new netSize x 3 colour map (R, G, B), or null without memory.
DZ_EXPORT uint8_t* process(DorvaNeuQuant* net);
DZ_EXPORT int32_t map(const DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r);
// Like map, but an opaque pixel never gets transparentIndex unless it is the only entry.
DZ_EXPORT int32_t map_tr(const DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r,
                         int32_t transparentIndex);
DZ_EXPORT void finishNeuQuant(DorvaNeuQuant* net);
// Loads the handle's user table (3 to 768 bytes) as the network; returns its copy, or null.
DZ_EXPORT uint8_t* getUserPalette(struct DorvaAGIFEncoderHandle* handle, DorvaNeuQuant* net);

DZ_EXPORT void learn(DorvaNeuQuant* net);
DZ_EXPORT int32_t contest(DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r);
DZ_EXPORT void alterSingle(DorvaNeuQuant* net, int32_t alpha, int32_t i, int32_t b, int32_t g,
                           int32_t r);
DZ_EXPORT void alterneigh(DorvaNeuQuant* net, int32_t rad, int32_t i, int32_t b, int32_t g,
                          int32_t r);
DZ_EXPORT void unbiasnet(DorvaNeuQuant* net);
DZ_EXPORT void inxBuild(DorvaNeuQuant* net);
DZ_EXPORT uint8_t* colorMap(const DorvaNeuQuant* net);

#ifdef __cplusplus
}
#endif
