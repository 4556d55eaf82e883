// Huffman tables, the bit reader and the baseline MCU decoders of the JPEG decoder.
#pragma once

#include <stdint.h>

#include "dorva_export.h"
#include "dorvazirkj_jpeg.h"

// Zig-zag to natural order, with 16 guard entries of 63 so that damaged runs stay in the block.
DZ_EXPORT const uint8_t ZIRKJ_NATURAL_ORDER[80];
// 0, then 1 << (n - 1): a value of n bits below entry n is negative.
DZ_EXPORT const int32_t ZIRKJ_HUFF_EXTEND_TEST[16];

// Builds the derived table of DC (isDc 1) or AC table tblNo into *slot: 200 or 201.
// Reuses the table already in the slot.
DZ_EXPORT int32_t ZIRKJ_PrepareDerivedTbl(ZirkjJpegInfo* info, int32_t isDc, int32_t tblNo,
                                          ZirkjDerivedTbl** slot, ZirkjEntropyState* entropy);
// The same, always with a fresh table.
DZ_EXPORT int32_t ZIRKJ_P_PrepareDerivedTbl(ZirkjJpegInfo* info, int32_t isDc, int32_t tblNo,
                                            ZirkjDerivedTbl** slot, ZirkjEntropyState* entropy);

// Refill for the progressive refinement decoders: 1, or 0 on a read error or at the true end.
DZ_EXPORT int32_t ZIRKJ_ReadBits(ZirkjBitReadState* state, uint32_t bitBuffer, int32_t bitsLeft,
                                 int32_t wanted);
// Bit-serial decode from code length minLength: the symbol, 0 for a code over 16 bits, -1 when the
// refill failed.
DZ_EXPORT int32_t ZIRKJ_DecodeHuffMan(ZirkjBitReadState* state, uint32_t bitBuffer, int32_t bitsLeft,
                                      const ZirkjDerivedTbl* tbl, int32_t minLength);
// The restart step at the start of a restart interval: 1, or 0 when the input failed.
DZ_EXPORT int32_t ZIRKJ_ProcessRestartMarker(ZirkjJpegInfo* info);

DZ_EXPORT int32_t ZIRKJ_DecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_SkipMcu(ZirkjJpegInfo* info);
// 0 decode this MCU, 1 an interval was jumped over, 2 the MCU lies in a jumped interval.
DZ_EXPORT uint32_t ZIRKJ_SkipMcuUsingRST(ZirkjJpegInfo* info);

// Reduced-scale MCU decoders: only the coefficients the scale's inverse DCT reads are stored
// (1/2: zig-zag 0..18 and runs starting there; 1/4: 0..4; 3/8: 0..8; 1/8: DC). The Region forms
// first resume the reader from the MCU's snapshot at snapshot columns; the 3/8 decoder resumes
// when the state has a region role and writes snapshots otherwise. 1, or 0 on failure.
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_2to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_2to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_4to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_4to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to1Region(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_DecodeMcu_8to3(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);

// Resume points of progressive scans. Setup makes the record of the scan just set up (null when
// out of memory, the slot then null); Save stores the reader's state after a scan's part of a row;
// Load puts it back and reads a fresh window at the resume offset: 200, or 201 when the stream
// cannot be positioned or read there (the state is then left as it was).
DZ_EXPORT ZirkjScanInfo* ZIRKJ_SetupScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo** slot);
DZ_EXPORT void ZIRKJ_SaveScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo* record);
DZ_EXPORT int32_t ZIRKJ_LoadScanInfo(ZirkjJpegInfo* info, ZirkjScanInfo* record);

// Region decoding: at snapshot columns the reader is first put back from the MCU's complete
// snapshot (0 when there is none), then the MCU is decoded at full size. 1, or 0 on failure.
DZ_EXPORT int32_t ZIRKJ_DecodeMcuRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
// The indexing pass: passes over the MCU keeping the DC predictors exact and writes the snapshot
// of snapshot columns; with noMark 0 it marks the snapshot complete once the MCU is. 1, or 0.
DZ_EXPORT int32_t ZIRKJ_DecodeMcuScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks, int32_t noMark);
// Full size with every AC value rescaled by the block's quantizer ratio table (13-bit fixed
// point, rounded toward zero); values that become 0 are not stored. 1, or 0 on failure or a
// missing table.
DZ_EXPORT int32_t ZIRKJ_FastDecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);

// Progressive MCU decoders. First scans (Ah 0): the DC decoders code coefficient 0 of every block
// of the MCU, the AC decoders the band Ss..Se of the scan's one block with end-of-band runs;
// ZIRKJ_ProgDecodeMcu does either as Ss says. Refinement scans (Ah > 0) add bit Al: to the DC of
// every block, or to the band of the first block; ZIRKJ_ProgDecodeMcuRefine does either for every
// block. Blocks keep what earlier scans decoded; only the decoded coefficients are written. The
// Scan forms first record the reader state in the snapshot index table `currentScan` (row
// `mcuRow`, made on first use), the Region forms first resume from the complete entry there (0
// when there is none). 1, or 0 on failure (a read error, the input's end, a missing table).
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_DC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_DCScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_DCRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_AC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_ACScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu_ACRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DCScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_DCRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_AC(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_ACScan(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine_ACRegion(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);
DZ_EXPORT int32_t ZIRKJ_ProgDecodeMcuRefine(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks);

