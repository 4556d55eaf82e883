// The per-image JPEG decoder state and every record it holds.
//
// One ZirkjJpegInfo is the first argument of every stage of the JPEG decoder: header parser,
// entropy decoders, inverse DCT, upsampling, colour conversion and the row drivers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirk_context.h"
#include "dorvazirk_io.h"

struct ZirkStreamCursor;
struct ZirkjJpegInfo;
struct ZirkjComponentInfo;

// Status words of the JPEG decoder.
enum ZirkjStatus : int32_t {
  ZIRKJ_OK = 200,
  ZIRKJ_FAIL = 201,
  ZIRKJ_ROW_DONE = 100,
  ZIRKJ_LAST_ROW = 101,
  ZIRKJ_DATA_END = 102,
  ZIRKJ_CANCELLED = 6,
};

enum ZirkjColorSpace : uint8_t {
  ZIRKJ_CS_UNKNOWN = 0,
  ZIRKJ_CS_GRAY = 1,
  ZIRKJ_CS_RGB = 2,
  ZIRKJ_CS_YCBCR = 3,
  ZIRKJ_CS_CMYK = 4,
  ZIRKJ_CS_YCCK = 5,
};

enum ZirkjSofKind : uint8_t {
  ZIRKJ_SOF_NONE = 0,
  ZIRKJ_SOF_SEQUENTIAL = 1,
  ZIRKJ_SOF_PROGRESSIVE = 2,
};

// DCT scale k: output = image x threeEighthsNum / 2^k; 4..6 are the DC-only scales.
enum ZirkjScaleMode : uint32_t {
  ZIRKJ_SCALE_FULL = 0,
  ZIRKJ_SCALE_HALF = 1,
  ZIRKJ_SCALE_QUARTER = 2,
  ZIRKJ_SCALE_EIGHTH = 3,
  ZIRKJ_SCALE_16 = 4,
  ZIRKJ_SCALE_32 = 5,
  ZIRKJ_SCALE_64 = 6,
};

enum ZirkjRegionRole : int32_t {
  ZIRKJ_ROLE_PLAIN = 0,
  ZIRKJ_ROLE_KEPT = 1,     // owns its tables
  ZIRKJ_ROLE_BORROWS = 2,  // 2 and above share the parent's tables and index
};

#define ZIRKJ_MAX_COMPONENTS 4
#define ZIRKJ_MAX_BLOCKS_IN_MCU 10
#define ZIRKJ_MAX_SCANS 30
#define ZIRKJ_TBL_LIST_SIZE 120
#define ZIRKJ_IDCT_SLOTS 29
#define ZIRKJ_MAX_DIMENSION 50000

// ---- Tables --------------------------------------------------------------------------------

// A DHT table as read: counts of codes of lengths 1..16, then up to 256 symbols in code order.
struct ZirkjHuffTbl {
  uint8_t unused;
  uint8_t bits[16];  // bits[l - 1] codes of length l
  uint8_t huffval[256];
};

// 64 quantizer values in natural order, then the working values of the decode-mode-1 path.
struct ZirkjQuantTbl {
  uint16_t quantval[64];
  int32_t ratio[64];
};

// The decoding form of a DHT table.
struct ZirkjDerivedTbl {
  int32_t maxcode[18];    // [17] is the 0xFFFFF sentinel
  int32_t valoffset[17];
  ZirkjHuffTbl* pub;      // symbols are read from here
  uint32_t lookahead[256];  // (length << 8) | symbol, or 9 << 8 for a longer code
};

// Per 8-bit lookahead: low 16 bits bits consumed, high 16 bits positions (+0x80 at end of block).
struct ZirkjSkipTbl {
  uint32_t entry[256];
};

// Bytes 0-4 belong to the entropy decoder; the rest record what the header held.
struct ZirkjMarkerFlags {
  uint32_t discardedBytes;
  uint8_t nextRestartNum;  // 0..7
  uint8_t sofKind;         // ZirkjSofKind
  uint8_t sawSos;
  uint8_t sawDht;
  uint8_t sawDqt;
  uint8_t sawJfif;
  uint8_t sawAdobe;
  uint8_t adobeTransform;  // 1 until an Adobe segment sets it
  uint8_t componentIds[4];
};

// The range-limit block: the state keeps a pointer this many bytes into it.
#define ZIRKJ_RANGE_LIMIT_OFFSET 256
#define ZIRKJ_RANGE_LIMIT_SIZE 1408

// ---- Frame components ------------------------------------------------------------------------

// The sample rows of a component: an array of row pointers (ZIRK_FakeMalloc) into one block
// (ZIRK_FakeMalloc) that starts at the first row pointer less the alignment offset reported
// when the array was made.
typedef uint8_t** ZirkjSampleArray;

struct ZirkjComponentInfo {
  // From the frame and scan headers.
  uint8_t id;
  uint8_t index;       // position in the frame header
  uint8_t hSamp;       // 1..4
  uint8_t vSamp;       // 1..4
  uint8_t quantTblNo;  // 0..3
  uint8_t dcTblNo;     // of the current scan, 0..3
  uint8_t acTblNo;     // of the current scan, 0..3
  uint8_t reserved;

  // Geometry, filled by the decompression set-up.
  uint32_t widthInBlocks;
  uint32_t heightInBlocks;
  uint16_t widthInSamples;
  uint16_t scaledWidthInSamples;  // at output scale
  uint32_t heightInSamples;
  uint32_t dctHSize;  // per-component IDCT output size
  uint32_t dctVSize;
  void* rowBuffer[2];

  // MCU geometry of the current scan.
  uint32_t mcuWidth;        // in blocks
  uint32_t mcuHeight;       // in blocks
  uint32_t mcuBlocks;
  uint32_t mcuSampleWidth;  // in samples
  uint32_t lastColWidth;    // in blocks
  uint32_t lastRowHeight;   // in blocks

  ZirkjQuantTbl* quantTable;
  int32_t* multiplier;  // 64 dequantization multipliers in natural order (256-byte block)
};

// ---- Entropy decoding --------------------------------------------------------------------------

typedef int16_t ZirkjCoefBlock[64];

typedef int32_t (*ZirkjMcuDecodeFunc)(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);

// The per-scan entropy decoder state.
struct ZirkjEntropyState {
  uint8_t insufficientData;
  uint32_t bitBuffer;
  int32_t bitsLeft;  // -15..32
  int32_t lastDc[4];
  int32_t restartsToGo;
  ZirkjDerivedTbl* dcDerived[4];
  ZirkjDerivedTbl* acDerived[4];
  ZirkjSkipTbl* acSkip[4];
  ZirkjDerivedTbl* dcTblOfBlock[ZIRKJ_MAX_BLOCKS_IN_MCU];
  ZirkjDerivedTbl* acTblOfBlock[ZIRKJ_MAX_BLOCKS_IN_MCU];
  ZirkjSkipTbl* skipTblOfBlock[ZIRKJ_MAX_BLOCKS_IN_MCU];
  int32_t* multiplierOfBlock[ZIRKJ_MAX_BLOCKS_IN_MCU];
  int32_t* quantRatioOfBlock[ZIRKJ_MAX_BLOCKS_IN_MCU];
  ZirkjSkipTbl* acSkipCopy[4];
};

// The working record of ZIRKJ_ReadBits and ZIRKJ_DecodeHuffMan.
struct ZirkjBitReadState {
  uint32_t unused[2];
  uint32_t bitBuffer;
  int32_t bitsLeft;  // only the low 8 bits are used
  ZirkjJpegInfo* info;
};

// Flags of an entropy snapshot.
enum : uint8_t {
  ZIRKJ_SNAP_INSUFFICIENT = 1,
  ZIRKJ_SNAP_NO_RESTART = 2,
  ZIRKJ_SNAP_COMPLETE = 4,
};

// The reader state at the first bit of an MCU, from which region decoding resumes.
struct ZirkjEntropySnapshot {
  uint32_t streamPosition;
  uint32_t unreadMarker;
  uint32_t bitBuffer;
  uint32_t eobRun;
  uint16_t bytesLeft;
  uint16_t restartsToGo;
  uint16_t nextRestartNum;
  uint8_t bitsLeft;  // a value above 32 is a negative count
  uint8_t flags;
  int16_t lastDc[4];
};

// One record per MCU of the two-decoder DC pre-pass: the reader state after the MCU.
struct ZirkjDualSnapshot {
  uint32_t streamPosition;
  uint32_t unreadMarker;
  uint32_t bitBuffer;
  uint32_t run;
  uint16_t bytesLeft;
  int16_t restartsToGo;
  uint16_t nextRestartNum;
  uint8_t bitsLeft;
  uint8_t flags;
  int16_t dcDiff[ZIRKJ_MAX_BLOCKS_IN_MCU];
};

// A progressive scan's resume point.
struct ZirkjScanInfo {
  uint32_t compsInScan;
  uint32_t singleComp;
  uint32_t Ss;
  uint32_t Se;
  uint32_t Ah;
  uint32_t Al;
  ZirkjEntropyState entropy;
  uint32_t resumeOffset;
  uint32_t eobRun;
  uint32_t unreadMarker;
  ZirkjComponentInfo comps[4];
  uint32_t mcuMembership[ZIRKJ_MAX_BLOCKS_IN_MCU];
  uint8_t blocksInMcu;
  uint32_t mcuRows;
  uint32_t mcusPerRow;
  uint32_t nextRestartNum;  // the restart marker number the scan expects next, 0..7
};

// ---- Inverse DCT, controllers, upsampling and colour conversion ---------------------------

// range: range-limit pointer + 128, indexed with values masked to 10 bits.
typedef void (*ZirkjIdctFunc)(const uint8_t* range, const int32_t* multiplier, const int16_t* block,
                              uint8_t** outputRows, uint32_t outputColumn);

// Kernel pickers of the generic scaled decoders.
typedef uint32_t (*ZirkjIdctIndexPickFunc)(uint32_t lastZigzag);
typedef ZirkjIdctFunc (*ZirkjIdctKernelPickFunc)(ZirkjJpegInfo* info, uint32_t index);

// Decodes one iMCU row into the per-component rows of the current list: 100, 101 or 102.
// The scaled forms read the scale mode as the third argument; the others ignore it.
typedef int32_t (*ZirkjImcuDecodeFunc)(ZirkjJpegInfo* info, uint8_t*** rows, int32_t scaleMode);

typedef int32_t (*ZirkjPartialImcuDecodeFunc)(ZirkjJpegInfo* info, uint8_t*** rows, ZirkjMcuDecodeFunc decode,
                                              ZirkjMcuDecodeFunc edgeDecode, ZirkjIdctIndexPickFunc indexPick,
                                              ZirkjIdctKernelPickFunc kernelPick, int32_t blockSize,
                                              int32_t outputBlock, int32_t rowShift, int32_t blockStep,
                                              int32_t alignMask, int32_t bytesToClear);

// Row driver: rows produced are added to *count, up to limit. 0, 100, 101 or 201.
typedef int32_t (*ZirkjProcessDataFunc)(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit);

struct ZirkjCoefController {
  uint32_t resumeMcuCol;
  uint32_t resumeMcuRow;
  uint32_t mcuRowsInImcu;
  ZirkjCoefBlock* blocks[ZIRKJ_MAX_BLOCKS_IN_MCU];  // blocks[0] starts the owned run of 10
  ZirkjImcuDecodeFunc decodeImcu;
  ZirkjPartialImcuDecodeFunc decodePartialImcu;
};

struct ZirkjMainController {
  int32_t bufferFull;
  uint8_t listSelector;  // 0 or 1
  uint8_t contextState;  // 0 prepare, 1 row groups, 2 postponed row group
  uint32_t rowGroupsAvailable;
  uint32_t imcuRowCounter;
  uint32_t rowGroupCounter;
  uint8_t*** lists[2];  // per component, the start of that component's row pointers
  ZirkjSampleArray sampleArrays[4];
  uint8_t** listBlocks[4];
  uint32_t alignOffsets[4];
};

typedef void (*ZirkjUpsampleFunc)(ZirkjJpegInfo* info, ZirkjComponentInfo* comp, uint8_t** input,
                                  ZirkjSampleArray* output);

struct ZirkjUpsampler {
  uint8_t hExpand[4];
  uint8_t vExpand[4];
  int32_t nextRowOut;
  uint32_t rowsLeft;
  int32_t rowGroupHeight[4];
  ZirkjSampleArray colorBuf[4];
  ZirkjUpsampleFunc methods[4];
  uint8_t ownsColorBuf[4];  // colorBuf[ci] is a sample array of its own (not the input rows)
};

typedef void (*ZirkjColorConvertFunc)(ZirkjJpegInfo* info, uint8_t** output, int32_t rows);
typedef void (*ZirkjRowWriteFunc)(ZirkjJpegInfo* info, const uint8_t* luma0, const uint8_t* luma1,
                                  const uint8_t* cb, const uint8_t* cr, int32_t width);

struct ZirkjColorConverter {
  ZirkjColorConvertFunc convert;
  ZirkjRowWriteFunc mergedWrite;
};

// ---- The decoder state ---------------------------------------------------------------------

struct ZirkjJpegInfo {
  // Frame and scan geometry: the header parser, the scan set-up, the row drivers' counters.
  uint8_t numComponents;  // Nf, 1..4
  uint8_t maxHSamp;
  uint8_t maxVSamp;
  uint8_t mcuWidthPx;
  uint8_t mcuHeightPx;
  uint8_t colorSpace;  // ZirkjColorSpace
  uint8_t scanCompCount;
  uint8_t blocksInMcu;  // at most 10
  uint16_t imageWidth;
  uint16_t imageHeight;
  uint16_t outputRowsDone;
  uint32_t coefRowStride;  // progressive coefficient buffer layout
  uint32_t coefsPerCompImcuRow;
  uint32_t progMcusPerRow;
  uint32_t mcusPerRow;
  uint32_t mcuRows;
  uint32_t mcuMembership[ZIRKJ_MAX_BLOCKS_IN_MCU];
  uint32_t imcuRows;
  uint32_t unreadMarker;  // 0 none, else the marker code byte
  uint32_t imcuRowIn;
  uint32_t imcuRowOut;
  uint32_t restartInterval;

  // Tables and the stage records: the header parser and the decompression set-up.
  uint8_t* rangeLimitLuma;
  uint8_t* rangeLimitChroma;
  ZirkStreamCursor* cursor;
  ZirkjMarkerFlags* markerFlags;
  ZirkjQuantTbl* quantTbls[4];
  ZirkjHuffTbl* dcHuffTbls[4];
  ZirkjHuffTbl* acHuffTbls[4];
  ZirkjComponentInfo* compInfo;
  ZirkjComponentInfo* scanComps[4];
  ZirkjEntropyState* entropy;
  ZirkjCoefController* coefController;
  ZirkjMainController* mainController;
  ZirkjUpsampler* upsampler;
  ZirkjColorConverter* colorConverter;

  // The current scan and the progressive decode's buffers and resume points.
  uint32_t scanSs;
  uint32_t scanSe;
  uint32_t scanAh;
  uint32_t scanAl;
  uint32_t scansStarted;  // at most 30
  int16_t* progCoefBuf;
  uint32_t progCoefBufSize;
  int16_t* progCompStart[4];
  ZirkjScanInfo* scanInfos[ZIRKJ_MAX_SCANS];
  uint32_t imcuCompIndex;
  uint32_t singleScanComp;
  uint32_t eobRun;
  uint32_t inputRowCounter;

  // Output size, scale and crop: the output-size choice (band decoding's working values between).
  int32_t outputWidth;
  int32_t outputHeight;
  uint32_t isOneToOne;
  uint32_t scaleMode;  // ZirkjScaleMode
  uint32_t threeEighthsNum;
  uint32_t bandRowBytes;
  uint32_t bandHalfRows;
  uint32_t bandWork;
  uint32_t* accumRow0;
  uint32_t* accumRow1;
  uint32_t accumSel0;
  uint32_t accumSel1;
  int32_t decodedCols;
  int32_t decodedRows;
  int32_t cropX;
  int32_t cropY;
  int32_t outWidthUnrotated;
  int32_t outHeightUnrotated;
  uint16_t scaledWidth;
  uint16_t scaledHeight;
  uint32_t scaleDenom;
  int32_t requestedHeight;
  int32_t requestedWidth;  // also the output row stride in pixels

  // The writers' output: format, row counter, rotation and planes.
  uint32_t outputFormat;   // ZirkOutputFormat
  int32_t outputRow;
  uint32_t rotation;  // ZirkRotation
  uint8_t* plane0;
  uint8_t* planeV;
  uint8_t* planeU;

  // Input and owner, copied from the context when the state is made; window is the block the
  // entropy decoder reads its windows into (for memory streams the view a read gives).
  ZirkIoStream* stream;
  uint8_t* window;
  ZirkDecInfo* decInfo;
  ZirkCheckFunc checkFn;  // the context's progress check; 0 aborts the decode

  // Allocation lists of the header parser and the Huffman table builders.
  ZirkjDerivedTbl* derivedTblList[ZIRKJ_TBL_LIST_SIZE];
  uint32_t derivedTblCount;
  ZirkjHuffTbl* rawHuffTblList[ZIRKJ_TBL_LIST_SIZE];
  uint32_t rawHuffTblCount;

  // Colour conversion and placement; the entropy decoders' last zig-zag positions.
  uint32_t converterRowsPending;
  uint32_t vertResample[4];
  int32_t pixelStep;
  int32_t rowStep;
  uint32_t lastZigzag[ZIRKJ_MAX_BLOCKS_IN_MCU];

  // Copies of the request and the set-up's choices of upsampling and region role.
  int32_t decodeMode;  // ZirkDecodeMode
  uint32_t quantFloor;
  void* spareBufferA;
  uint32_t mergedMode;
  uint32_t compDctSize[4];
  uint32_t regionOption;  // the context's option bit ZIRK_OPT_KEPT_REGION
  int32_t regionRole;     // ZirkjRegionRole

  // Region decoding: the MCU position, the entropy snapshot indexes and the dual snapshots.
  uint32_t mcuCol;
  uint32_t mcuRow;
  uint32_t snapshotStep;
  ZirkjEntropySnapshot** entropyIndex;  // rows of snapshot entries
  uint32_t indexExtra;
  ZirkjDualSnapshot* dualSnapshotsA;
  ZirkjDualSnapshot* dualSnapshotsB;
  uint32_t dualSelector;
  ZirkjEntropySnapshot** scanEntropyIndex[ZIRKJ_MAX_SCANS];
  uint32_t scanIndexRows[ZIRKJ_MAX_SCANS];
  uint32_t currentScan;
  void* spareBufferB;
  uint32_t lastSnapshotPos;

  // The inverse DCT's dispatch slots, filled with the upsampler.
  ZirkjIdctFunc idctFuncs[ZIRKJ_IDCT_SLOTS];

  // Region, band and preview state of the decode control; the region writers' alignment class.
  uint32_t regionRowsWritten;
  uint32_t regionAlignClass;  // a sample size, or a class of 16 and above
  uint32_t preScanStop;
  uint32_t dualCapacity;
  uint32_t dualCount;
  uint8_t* scratchLine;
  uint8_t previewState0;
  uint8_t previewState1;
  uint8_t skipOutput;
  uint8_t firstBand;
  // Band decoding's carried rows: packed or luma rows (the block opens with the band's own
  // bookkeeping), then the U and V rows of planar 4:2:0. Freed with the state.
  uint8_t* bandCarry0;
  uint8_t* bandCarry1;
  uint8_t* bandCarry2;

  // MCU decoders of per-component IDCT scaling, chosen by the scan set-up.
  ZirkjMcuDecodeFunc mcuDecRegionCol;
  ZirkjMcuDecodeFunc mcuDecEdge;
  ZirkjMcuDecodeFunc mcuDecOther;
  uint32_t compIdctScale;

  // Progressive scans, the snapshot index's shape and band decoding's mid-point.
  uint32_t firstScanCompCount;
  uint32_t mcuRowInImcu;
  uint32_t indexRows;
  uint32_t snapshotsPerRow;
  uint32_t midPointBand;

  // Search state of the two-decoder scheme, set by its callers.
  uint32_t dualSearchIndex;
  uint8_t dualScanMode;
  uint8_t dualSynced;
  int32_t dualRestartDelta;

  // What this state owns, recorded when it was made (the context's options and region map can
  // change while a state is kept).
  uint8_t ownsChromaRange;  // rangeLimitChroma is a block of its own
  uint8_t ownsCompInfo;     // compInfo was allocated by this state
  uint8_t ownsDefaultQuant; // quantTbls hold defaults made by the set-up
  uint8_t ownsCompTables;   // the component records' multipliers and default tables are its own

  // The inverse DCT plans of the scan's components, kept from one iMCU row to the next (null
  // until the first is prepared).
  struct ZirkjIdctPlanCache* idctPlans;
};

// ---- Creation and release ------------------------------------------------------------------

// 16-byte aligned blocks; the address of the underlying allocation sits just before the block.
DZ_EXPORT void* ZIRK_FakeMalloc(void* owner, size_t size);
DZ_EXPORT void ZIRK_FakeFree(void* block);

DZ_EXPORT ZirkjJpegInfo* ZIRKJ_PreInitialize(ZirkDecInfo* context, ZirkStreamCursor* cursor);
DZ_EXPORT void ZIRKJ_DeleteDecoderInfo(ZirkjJpegInfo* info);
DZ_EXPORT int ZIRKJ_DestroyJpegInfo(ZirkDecInfo* context);
DZ_EXPORT void ZIRKJ_RegionDeleteDecoderInfo(ZirkjJpegInfo* info);
DZ_EXPORT const char* ZIRKJ_GetVersion(void);

// ---- Markers and header --------------------------------------------------------------------

// Reads segments up to and including the next scan header: the last marker code (218 for SOS),
// *status 200 or 201.
DZ_EXPORT int32_t ZIRKJ_ParseNextMarker(ZirkjJpegInfo* info, int32_t* status);
// The header up to the first scan; on a failure the tables read so far stay on the state, for
// ZIRKJ_DeleteDecoderInfo.
DZ_EXPORT int32_t ZIRKJ_ParseHeader(ZirkjJpegInfo* info, int32_t unused);

static_assert(sizeof(ZirkjHuffTbl) == 273, "DHT table layout");
static_assert(sizeof(ZirkjQuantTbl) == 384, "DQT table layout");
static_assert(sizeof(ZirkjMarkerFlags) == 16, "marker record layout");
static_assert(sizeof(ZirkjEntropySnapshot) == 32, "snapshot layout");
static_assert(sizeof(ZirkjSkipTbl) == 1024, "skip table layout");
static_assert(sizeof(void*) != 4 || sizeof(ZirkjEntropyState) == 296, "entropy state layout");

// The state's layout on both targets, 32-bit ARM and x86-64 (pointers of native size): the size,
// and where each stage's group of fields starts.
static_assert(sizeof(ZirkjJpegInfo) == (sizeof(void*) == 4 ? 2080 : 3648), "JPEG state layout");
static_assert(offsetof(ZirkjJpegInfo, imageWidth) == 8 && offsetof(ZirkjJpegInfo, restartInterval) == 92,
              "frame geometry: eight bytes, then 16-bit sizes and 32-bit counters");
static_assert(offsetof(ZirkjJpegInfo, rangeLimitLuma) == 96 &&
                  offsetof(ZirkjJpegInfo, compInfo) == 96 + 16 * sizeof(void*) &&
                  offsetof(ZirkjJpegInfo, scanSs) == 96 + 26 * sizeof(void*),
              "tables and stage records: 26 pointers after the frame geometry");
static_assert(offsetof(ZirkjJpegInfo, outputWidth) == (sizeof(void*) == 4 ? 380 : 632) &&
                  offsetof(ZirkjJpegInfo, outputFormat) == (sizeof(void*) == 4 ? 468 : 728) &&
                  offsetof(ZirkjJpegInfo, decInfo) == (sizeof(void*) == 4 ? 500 : 784) &&
                  offsetof(ZirkjJpegInfo, derivedTblList) == (sizeof(void*) == 4 ? 508 : 800),
              "output size, writers' output, input and owner");
static_assert(offsetof(ZirkjJpegInfo, converterRowsPending) == (sizeof(void*) == 4 ? 1476 : 2732) &&
                  offsetof(ZirkjJpegInfo, decodeMode) == (sizeof(void*) == 4 ? 1544 : 2800) &&
                  offsetof(ZirkjJpegInfo, mcuCol) == (sizeof(void*) == 4 ? 1584 : 2844),
              "conversion, request copies, region decoding");
static_assert(offsetof(ZirkjJpegInfo, idctFuncs) == (sizeof(void*) == 4 ? 1868 : 3280) &&
                  offsetof(ZirkjJpegInfo, regionRowsWritten) == (sizeof(void*) == 4 ? 1984 : 3512) &&
                  offsetof(ZirkjJpegInfo, bandCarry0) == (sizeof(void*) == 4 ? 2012 : 3552) &&
                  offsetof(ZirkjJpegInfo, mcuDecRegionCol) == (sizeof(void*) == 4 ? 2024 : 3576) &&
                  offsetof(ZirkjJpegInfo, dualSearchIndex) == (sizeof(void*) == 4 ? 2060 : 3624) &&
                  offsetof(ZirkjJpegInfo, ownsChromaRange) == (sizeof(void*) == 4 ? 2072 : 3636) &&
                  offsetof(ZirkjJpegInfo, idctPlans) == (sizeof(void*) == 4 ? 2076 : 3640),
              "IDCT slots, control state, per-component decoders, dual search, ownership, kept plans");
