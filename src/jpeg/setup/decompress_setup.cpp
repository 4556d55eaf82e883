// Decompression start and the set-up before each scan: converter choice, component geometry,
// entropy state and derived tables, quantization and multiplier tables, range-limit tables, the
// coefficient controller and the decoder slots.
#include <array>
#include <cstring>

#include "dorvazirk_cursor.h"
#include "dorvazirkj_decode.h"
#include "dorvazirkj_entropy.h"
#include "dorvazirkj_output.h"
#include "dorvazirkj_setup.h"
#include "platform/jpeg_internal.h"
#include "jpeg/setup/setup_slots.h"
#include "jpeg/idct/idct_select.h"

namespace {

using zirkj::allocZeroed;

constexpr int32_t kOk = ZIRKJ_OK;
constexpr int32_t kFail = ZIRKJ_FAIL;

uint32_t ceilDiv(uint64_t a, uint64_t b) { return static_cast<uint32_t>((a + b - 1) / b); }

bool isProgressive(const ZirkjJpegInfo* s) {
  return s->markerFlags && s->markerFlags->sofKind == ZIRKJ_SOF_PROGRESSIVE;
}

bool isChild(const ZirkjJpegInfo* s) { return s->decInfo && s->decInfo->isChild; }

// The 1:1-or-reduced rule that picks the fast YCbCr converter.
bool fastRule(const ZirkjJpegInfo* s) {
  const int64_t w = s->outputWidth, h = s->outputHeight;
  if (w <= 99 && h <= 99) return true;
  if (s->decodeMode >= ZIRK_DECODE_SMALLER_HALF_TO_3_8) return true;
  return s->decodeMode == ZIRK_DECODE_FAST && 12 * w >= 7 * int64_t{s->scaledWidth} && 12 * h >= 7 * int64_t{s->scaledHeight};
}

ZirkjColorConvertFunc chooseConverter(const ZirkjJpegInfo* s) {
  using namespace zirkj::slots;
  const bool child = isChild(s);
  // 1:1 rows need no resampling: they go straight to the full-size writers.
  if (s->isOneToOne && !child) return zirkj::oneToOneConverter(s->colorSpace);
  const bool larger = s->outputWidth > s->scaledWidth || s->outputHeight > s->scaledHeight;
  switch (s->colorSpace) {
    case ZIRKJ_CS_YCBCR:
      if (larger) return s->decodeMode >= ZIRK_DECODE_SMALLER_HALF_TO_3_8 ? kFastYcbcrToUpscaleRgb : kYcbcrToUpscaleRgb;
      if (fastRule(s)) return child ? kFastYcbcrToRgbPartial : kFastYcbcrToRgb;
      return child ? kYcbcrToRgbPartial : kYcbcrToRgb;
    case ZIRKJ_CS_GRAY:
      return larger ? kGrayUpscaleConvert : child ? kGrayConvertPartial : kGrayConvert;
    case ZIRKJ_CS_RGB:
      return larger ? kRgbUpscaleConvert : child ? kRgbConvertPartial : kRgbConvert;
    case ZIRKJ_CS_CMYK:
      return child ? kCmykToRgbPartial : kCmykToRgb;
    case ZIRKJ_CS_YCCK:
      return child ? kYcckToRgbPartial : kYcckToRgb;
    default:
      return nullptr;
  }
}

// ---- Quantization --------------------------------------------------------------------------

// Annex K tables scaled to 30 % and rounded, in natural order.
constexpr uint32_t scaled30(uint32_t q) { return (q * 30 + 50) / 100 < 1 ? 1 : (q * 30 + 50) / 100; }
constexpr uint32_t kAnnexLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                     14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                     18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                     49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr uint32_t kAnnexChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                       24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};
struct DefaultTable {
  uint32_t q[64];
};
constexpr DefaultTable scaledTable(const uint32_t (&annex)[64]) {
  DefaultTable t{};
  for (int i = 0; i < 64; ++i) t.q[i] = scaled30(annex[i]);
  return t;
}
constexpr DefaultTable kDefaultLuma = scaledTable(kAnnexLuma);
constexpr DefaultTable kDefaultChroma = scaledTable(kAnnexChroma);
static_assert(kDefaultLuma.q[0] == 5 && kDefaultLuma.q[1] == 3 && kDefaultLuma.q[5] == 12 && kDefaultLuma.q[7] == 18);
static_assert(kDefaultChroma.q[0] == 5 && kDefaultChroma.q[2] == 7 && kDefaultChroma.q[3] == 14 &&
              kDefaultChroma.q[4] == 30);

// AAN scale factors of the 3/8 kernel, in 1.14 fixed point, natural order.
constexpr int32_t kAanScales[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906,  19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520,  12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446,  4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

ZirkjQuantTbl* copyTable(ZirkjJpegInfo* s, const ZirkjQuantTbl& from) {
  auto* t = allocZeroed<ZirkjQuantTbl>(s);
  if (t) std::memcpy(t, &from, sizeof from);
  return t;
}

// The component takes one of the state's tables. A default it was given by the set-up of an
// earlier scan, which did not cover it while its table was missing, is its own: released here.
void useQuantTable(ZirkjJpegInfo* s, ZirkjComponentInfo* c, ZirkjQuantTbl* table) {
  if (c->quantTable && c->quantTable != table && !zirkj::isStateQuantTable(s, c->quantTable)) ZIRK_FakeFree(c->quantTable);
  c->quantTable = table;
}

// The component's table, filling empty slots below the lowest defined table with copies of it.
bool takeQuantTable(ZirkjJpegInfo* s, ZirkjComponentInfo* c) {
  if (c->quantTblNo > 3) return false;
  if (!s->quantTbls[c->quantTblNo]) {
    if (s->quantTbls[0]) return false;
    int lowest = 1;
    while (lowest <= 3 && !s->quantTbls[lowest]) ++lowest;
    if (lowest > 3) return false;
    for (int t = lowest - 1; t >= 0; --t)
      if (!(s->quantTbls[t] = copyTable(s, *s->quantTbls[lowest]))) return false;
  }
  useQuantTable(s, c, s->quantTbls[c->quantTblNo]);
  return c->quantTable != nullptr;  // a slot above the copies may still be empty
}

// ---- Scan set-up ------------------------------------------------------------------------------

// built: bits 0-3 the DC and 4-7 the AC tables already derived for this scan, which components
// that share a table do not derive again.
bool derivedTables(ZirkjJpegInfo* s, const ZirkjComponentInfo* c, bool progressive, uint32_t* built) {
  ZirkjEntropyState* e = s->entropy;
  const auto build = progressive ? ZIRKJ_P_PrepareDerivedTbl : ZIRKJ_PrepareDerivedTbl;
  const uint32_t dcBit = 1u << (c->dcTblNo & 3), acBit = 16u << (c->acTblNo & 3);
  // The builders report a missing table as 201 and go on: the MCU decoder fails if a block needs
  // it. A table that found no memory fails the scan.
  bool noMemory = false;
  auto make = [&](int32_t isDc, uint32_t number, ZirkjDerivedTbl** slot) {
    return zirkj::watchMemory(&noMemory, [&] { return build(s, isDc, static_cast<int32_t>(number), slot, e); }) != 0 &&
           !noMemory;
  };
  if (!(*built & dcBit) && !make(1, c->dcTblNo, &e->dcDerived[c->dcTblNo])) return false;
  if (c->acTblNo > 3) return false;
  if (!(*built & acBit) && !make(0, c->acTblNo, &e->acDerived[c->acTblNo])) return false;
  *built |= dcBit | acBit;
  return true;
}

// The kept state a borrowing state takes its tables from: its context's, shared with a region
// child, else its parent's.
const ZirkjJpegInfo* keptState(const ZirkjJpegInfo* s) {
  const ZirkDecInfo* ctx = s->decInfo;
  if (!ctx) return nullptr;
  if (ctx->jpegInfo && ctx->jpegInfo != s) return ctx->jpegInfo;
  return ctx->parent && ctx->parent->jpegInfo != s ? ctx->parent->jpegInfo : nullptr;
}

// A region worker takes the tables of its parent's kept state.
bool borrowTables(ZirkjJpegInfo* s) {
  const ZirkjJpegInfo* keptInfo = keptState(s);
  const ZirkjEntropyState* kept = keptInfo ? keptInfo->entropy : nullptr;
  if (!kept) return false;
  std::memcpy(s->entropy->dcDerived, kept->dcDerived, sizeof kept->dcDerived);
  std::memcpy(s->entropy->acDerived, kept->acDerived, sizeof kept->acDerived);
  std::memcpy(s->entropy->acSkip, kept->acSkip, sizeof kept->acSkip);
  return true;
}

void assignBlock(ZirkjJpegInfo* s, const ZirkjComponentInfo* c, uint32_t position) {
  ZirkjEntropyState* e = s->entropy;
  const uint32_t b = s->blocksInMcu++;
  e->dcTblOfBlock[b] = e->dcDerived[c->dcTblNo & 3];
  e->acTblOfBlock[b] = e->acDerived[c->acTblNo & 3];
  e->skipTblOfBlock[b] = e->acSkip[c->acTblNo & 3];
  s->mcuMembership[b] = position;
}

template <bool BuildTables>
int32_t setupScan(ZirkjJpegInfo* s) {
  if (!s || !s->compInfo || s->mcuWidthPx == 0 || s->mcuHeightPx == 0) return kFail;
  if (!s->entropy) {
    s->entropy = allocZeroed<ZirkjEntropyState>(s);
    if (!s->entropy) return kFail;
  } else {
    // The reader restarts; the tables in the state stay where they are.
    if (s->scansStarted == 0) std::memset(s->entropy->lastDc, 0, sizeof s->entropy->lastDc);
    s->entropy->insufficientData = 0;
    s->entropy->bitBuffer = 0;
    s->entropy->bitsLeft = 0;
    s->entropy->restartsToGo = 0;
  }
  s->eobRun = 0;
  const bool progressive = isProgressive(s);
  const uint32_t ns = s->scanCompCount;
  if (ns == 0 || ns > 4) return kFail;
  const bool borrow = s->regionRole >= ZIRKJ_ROLE_BORROWS;
  if (BuildTables && borrow && !borrowTables(s)) return kFail;
  s->blocksInMcu = 0;
  uint32_t built = 0;

  if (ns != 1) {
    s->mcusPerRow = ceilDiv(s->imageWidth, s->mcuWidthPx);
    s->mcuRows = ceilDiv(s->imageHeight, s->mcuHeightPx);
    for (uint32_t i = 0; i < ns; ++i) {
      ZirkjComponentInfo* c = s->scanComps[i];
      if (!c || c->dcTblNo > 3) return kFail;
      const uint32_t h = c->hSamp, v = c->vSamp;
      if (h == 0 || v == 0) return kFail;
      c->mcuWidth = h;
      c->mcuHeight = v;
      c->mcuBlocks = h * v;
      c->mcuSampleWidth = s->compIdctScale ? h * c->dctHSize : 8 * h;
      c->lastColWidth = c->widthInBlocks % h ? c->widthInBlocks % h : h;
      c->lastRowHeight = c->heightInBlocks % v ? c->heightInBlocks % v : v;
      if (!takeQuantTable(s, c)) return kFail;
      // A progressive scan's resume point keeps pointers to its tables: every scan builds its own,
      // so a later scan over a redefined table leaves an earlier one's as it was.
      if (BuildTables && !borrow && !derivedTables(s, c, progressive, &built)) return kFail;
      if (s->blocksInMcu + h * v > ZIRKJ_MAX_BLOCKS_IN_MCU) return kFail;
      for (uint32_t b = 0; b < h * v; ++b) assignBlock(s, c, i);
    }
  } else {
    ZirkjComponentInfo* c = progressive ? (s->singleScanComp < s->numComponents ? &s->compInfo[s->singleScanComp]
                                                                               : nullptr)
                                        : s->scanComps[0];
    if (!c || c->dcTblNo > 3 || c->vSamp == 0) return kFail;
    s->mcusPerRow = c->widthInBlocks;
    s->mcuRows = c->heightInBlocks;
    c->mcuWidth = c->mcuHeight = c->mcuBlocks = 1;
    c->mcuSampleWidth = 8;
    c->lastColWidth = 1;
    c->lastRowHeight = c->heightInBlocks % c->vSamp ? c->heightInBlocks % c->vSamp : c->vSamp;
    if (progressive ? !s->quantTbls[c->quantTblNo & 3] : !takeQuantTable(s, c)) return kFail;
    if (progressive) useQuantTable(s, c, s->quantTbls[c->quantTblNo & 3]);
    if (BuildTables && !borrow && !derivedTables(s, c, progressive, &built)) return kFail;
    assignBlock(s, c, 0);
  }
  s->entropy->restartsToGo = static_cast<int32_t>(s->restartInterval);
  return kOk;
}

// ---- Set-up before a scan ---------------------------------------------------------------------

// The fast decode mode notes an image quantizing much finer than the default luminance table.
void noteQuantFloor(ZirkjJpegInfo* s) {
  const ZirkjQuantTbl* q = s->compInfo[0].quantTable;
  if (!q) return;
  for (int k = 63; k >= 1; --k)
    if (kDefaultLuma.q[k] > 2u * q->quantval[k]) {
      s->quantFloor = 1;
      return;
    }
}

bool fillMultipliers(ZirkjJpegInfo* s) {
  zirkjForgetIdctPlans(s);
  const bool threeEighths = s->scaleMode == 3 && s->threeEighthsNum == 3;
  for (int ci = s->numComponents - 1; ci >= 0; --ci) {
    ZirkjComponentInfo* c = &s->compInfo[ci];
    if (ZirkjQuantTbl* table = s->quantTbls[c->quantTblNo & 3]) {
      useQuantTable(s, c, table);
    }
    if (!c->quantTable) {  // no table anywhere: the defaults, owned through the component
      c->quantTable = allocZeroed<ZirkjQuantTbl>(s);
      if (!c->quantTable) return false;
      const DefaultTable& d = ci == 0 ? kDefaultLuma : kDefaultChroma;
      for (int k = 0; k < 64; ++k) c->quantTable->quantval[k] = static_cast<uint16_t>(d.q[k]);
    }
    if (!c->multiplier && !(c->multiplier = allocZeroed<int32_t>(s, 64 * sizeof(int32_t)))) return false;
    for (int k = 0; k < 64; ++k) {
      const int64_t q = c->quantTable->quantval[k];
      c->multiplier[k] = static_cast<int32_t>(threeEighths ? (q * kAanScales[k]) >> 2 : q);
    }
  }
  return true;
}

// The range-limit tables over indices -256 .. 1151, as the block holds them: the luma clamp, and
// the chroma one for the option that narrows chroma to 23 .. 233 around 128. The transforms'
// negative outputs (samples below 128) land at 1024 .. 1151, which must narrow as the same
// samples do at 0 .. 127, or every chroma below 128 comes out shifted; 1009 .. 1023 (just below
// 0) keep the floor.
template <bool Chroma>
constexpr std::array<uint8_t, ZIRKJ_RANGE_LIMIT_SIZE> kRangeBlock = [] {
  std::array<uint8_t, ZIRKJ_RANGE_LIMIT_SIZE> block{};
  const auto at = [&](int i) -> uint8_t& { return block[static_cast<size_t>(i + ZIRKJ_RANGE_LIMIT_OFFSET)]; };
  for (int i = -ZIRKJ_RANGE_LIMIT_OFFSET; i < ZIRKJ_RANGE_LIMIT_SIZE - ZIRKJ_RANGE_LIMIT_OFFSET; ++i) {
    int v;
    if (!Chroma) {
      v = i < 0 ? 0 : i < 256 ? i : i < 640 ? 255 : i < 1024 ? 0 : i - 1024;
    } else if (i < 16) {
      v = 23;
    } else if (i <= 240) {
      v = 128 + (120 * (i - 128)) / 128;
    } else if (i < 625) {
      v = 233;
    } else if (i < 1009) {
      v = 128;
    } else if (i < 1024) {
      v = at(i - 1009);
    } else {
      v = at(i - 1024);
    }
    at(i) = static_cast<uint8_t>(v);
  }
  return block;
}();

uint8_t* newRangeBlock(ZirkjJpegInfo* s, bool chroma) {
  auto* block = static_cast<uint8_t*>(chroma ? DORVAZIRK_OsMalloc(ZIRKJ_RANGE_LIMIT_SIZE)
                                             : ZIRK_FakeMalloc(s, ZIRKJ_RANGE_LIMIT_SIZE));
  if (!block) return nullptr;
  std::memcpy(block, chroma ? kRangeBlock<true>.data() : kRangeBlock<false>.data(), ZIRKJ_RANGE_LIMIT_SIZE);
  return block + ZIRKJ_RANGE_LIMIT_OFFSET;
}

bool rangeTables(ZirkjJpegInfo* s) {
  if (s->rangeLimitLuma) return true;
  if (s->regionRole >= ZIRKJ_ROLE_BORROWS) {
    const ZirkjJpegInfo* kept = keptState(s);
    if (!kept || !kept->rangeLimitLuma) return false;
    s->rangeLimitLuma = kept->rangeLimitLuma;
    s->rangeLimitChroma = kept->rangeLimitChroma;
    s->ownsChromaRange = 0;
    return true;
  }
  if (!(s->rangeLimitLuma = newRangeBlock(s, false))) return false;
  s->rangeLimitChroma = s->rangeLimitLuma;
  if (s->decInfo && (s->decInfo->options & ZIRK_OPT_CHROMA_RANGE)) {
    if (!(s->rangeLimitChroma = newRangeBlock(s, true))) {
      s->rangeLimitChroma = s->rangeLimitLuma;
      return false;
    }
    s->ownsChromaRange = 1;
  }
  return true;
}

bool coefController(ZirkjJpegInfo* s) {
  if (!s->coefController) {
    s->coefController = allocZeroed<ZirkjCoefController>(s);
    if (!s->coefController) return false;
    s->coefController->resumeMcuRow = 1;  // the record's second word starts at 1
  }
  ZirkjCoefController* cc = s->coefController;
  if (!cc->blocks[0]) {
    auto* run = allocZeroed<ZirkjCoefBlock>(s, ZIRKJ_MAX_BLOCKS_IN_MCU * sizeof(ZirkjCoefBlock));
    if (!run) return false;
    for (int b = 0; b < ZIRKJ_MAX_BLOCKS_IN_MCU; ++b) cc->blocks[b] = run + b;
  }
  return true;
}

void chooseDecoders(ZirkjJpegInfo* s) {
  using namespace zirkj::slots;
  const uint32_t k = s->scaleMode;
  const bool regionMap = s->decInfo && s->decInfo->regionMap;
  ZirkjCoefController* cc = s->coefController;
  if (!s->compIdctScale) {
    if (regionMap && k <= 3) cc->decodeImcu = kRegionImcu[k];
    else if (!regionMap && k >= 1 && k <= 3) cc->decodeImcu = kScaledImcu[k];
    cc->decodePartialImcu = kPartialResizeImcu;
    return;
  }
  if (k <= 3) {
    s->mcuDecEdge = regionMap ? kMcuRegion : ZIRKJ_DecodeMcu;
    if (regionMap) s->mcuDecRegionCol = kMcuRegionByScale[k];
    s->mcuDecOther = regionMap ? kMcuByScale[k] : kMcuByScale[k == 0 ? 1 : k];
  }
  cc->decodeImcu = regionMap ? kRegionOnepass : kOnepass;
  cc->decodePartialImcu = kPartialOnepass;
}

template <bool BuildTables>
int32_t initBeforeScan(ZirkjJpegInfo* s) {
  if (setupScan<BuildTables>(s) != kOk) return kFail;
  if (s->decodeMode == ZIRK_DECODE_FAST) noteQuantFloor(s);
  if (!fillMultipliers(s) || !rangeTables(s) || !coefController(s)) return kFail;
  chooseDecoders(s);
  s->imcuRowIn = 0;
  ZIRKJ_SetupiMcu(s);
  return kOk;
}

int32_t failStart(ZirkjJpegInfo* s) {
  ZIRKJ_DeleteDecoderInfo(s);
  return kFail;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_SetupScan(ZirkjJpegInfo* info) { return setupScan<true>(info); }
DZ_EXPORT int32_t ZIRKJ_SetupScanForMidPoint(ZirkjJpegInfo* info) { return setupScan<false>(info); }
DZ_EXPORT int32_t ZIRKJ_InitDecBeforeScan(ZirkjJpegInfo* info) { return initBeforeScan<true>(info); }
DZ_EXPORT int32_t ZIRKJ_InitDecBeforeScanForMidPoint(ZirkjJpegInfo* info) { return initBeforeScan<false>(info); }

// The coefficient controller at the start of an iMCU row: the scan set-up, a resumed scan and
// each finished row come here.
DZ_EXPORT int32_t ZIRKJ_SetupiMcu(ZirkjJpegInfo* info) {
  ZirkjCoefController* cc = info ? info->coefController : nullptr;
  if (!cc) return ZIRKJ_FAIL;
  if (info->scanCompCount > 1 || !info->scanComps[0]) {
    cc->mcuRowsInImcu = 1;
  } else {
    const ZirkjComponentInfo* c = info->scanComps[0];
    cc->mcuRowsInImcu = info->imcuRowIn + 1 < info->imcuRows ? c->vSamp : c->lastRowHeight;
  }
  cc->resumeMcuCol = 0;
  cc->resumeMcuRow = 0;
  return ZIRKJ_OK;
}

DZ_EXPORT int32_t ZIRKJ_StartDecompression(ZirkjJpegInfo* s) {
  if (!s) return kFail;
  if (!s->colorConverter && !(s->colorConverter = allocZeroed<ZirkjColorConverter>(s))) return failStart(s);
  ZirkDecInfo* context = s->decInfo;
  if (context && !context->isChild) {
    // The writers take these as the row width: they follow each decode's output.
    context->regionWidth = s->outWidthUnrotated;
    context->regionHeight = s->outHeightUnrotated;
  }
  s->colorConverter->convert = chooseConverter(s);
  if (!s->colorConverter->convert || !s->compInfo || s->maxHSamp == 0 || s->maxVSamp == 0) return failStart(s);
  s->mcuWidthPx = static_cast<uint8_t>(8 * s->maxHSamp);
  s->mcuHeightPx = static_cast<uint8_t>(8 * s->maxVSamp);
  // Component geometry follows this state's scale wherever the records are its own.
  if (s->regionRole < ZIRKJ_ROLE_BORROWS || s->ownsCompTables) {
    const uint32_t k = s->scaleMode, num = s->threeEighthsNum;
    for (uint32_t ci = 0; ci < s->numComponents; ++ci) {
      ZirkjComponentInfo* c = &s->compInfo[ci];
      const uint64_t w = s->imageWidth, h = s->imageHeight;
      c->widthInBlocks = ceilDiv(w * c->hSamp, s->mcuWidthPx);
      c->heightInBlocks = ceilDiv(h * c->vSamp, s->mcuHeightPx);
      c->widthInSamples = static_cast<uint16_t>(ceilDiv(w * c->hSamp, s->maxHSamp));
      c->heightInSamples = ceilDiv(h * c->vSamp, s->maxVSamp);
      c->scaledWidthInSamples =
          static_cast<uint16_t>(((1ull << k) - 1 + uint64_t{num} * c->widthInSamples) >> k);
      c->rowBuffer[0] = c->rowBuffer[1] = nullptr;
    }
  }
  s->imcuRows = ceilDiv(s->imageHeight, s->mcuHeightPx);
  if (ZIRKJ_InitUpsampler(s) != kOk || ZIRKJ_InitDecBeforeScan(s) != kOk) return failStart(s);
  return kOk;
}

DZ_EXPORT ZirkjSampleArray ZIRKJ_AllocSampleArry(ZirkjJpegInfo* owner, uint32_t width, uint32_t rows,
                                                 uint32_t* misalign) {
  if (rows == 0) return nullptr;
  auto* pointers = static_cast<uint8_t**>(ZIRK_FakeMalloc(owner, sizeof(uint8_t*) * uint64_t{rows}));
  if (!pointers) return nullptr;
  const uint64_t rowBytes = (uint64_t{width} + 31) & ~uint64_t{31};
  const uint64_t total = rowBytes * rows + (misalign ? 16 : 0);
  if (total > SIZE_MAX / 2) {
    ZIRK_FakeFree(pointers);
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(ZIRK_FakeMalloc(owner, static_cast<size_t>(total)));
  if (!block) {
    ZIRK_FakeFree(pointers);
    return nullptr;
  }
  uint8_t* first = block;
  if (misalign) {
    const uint32_t off = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(block) & 15);
    *misalign = off;
    if (off) first = block + (16 - off);
  }
  for (uint32_t r = 0; r < rows; ++r) pointers[r] = first + r * rowBytes;
  return pointers;
}
