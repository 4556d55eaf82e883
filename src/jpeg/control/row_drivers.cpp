// The main controller's per-call step: decode an iMCU row into the current row-pointer list,
// hand its row groups to the upsampler, hold the last one back until the next row is decoded.
#include <algorithm>

#include "dorvazirkj_decode.h"
#include "dorvazirkj_dual.h"
#include "dorvazirkj_output.h"
#include "dorvazirkj_pdecode.h"

namespace {

constexpr uint32_t kGroupsPerImcu = 8;

bool progressAllowed(ZirkjJpegInfo* info) {
  return !info->checkFn || info->checkFn(info->decInfo, info->outputRow) != 0;
}

// The last iMCU row: its last real sample row is repeated over the rows below it, and only the
// row groups that hold samples are handed over.
void bottomEdge(ZirkjJpegInfo* info) {
  ZirkjMainController* main = info->mainController;
  for (int ci = info->numComponents - 1; ci >= 0; --ci) {
    const ZirkjComponentInfo* c = &info->compInfo[ci];
    const uint32_t v = c->vSamp, group = kGroupsPerImcu * v;
    const uint32_t left = c->heightInSamples % group ? c->heightInSamples % group : group;
    if (ci == 0) main->rowGroupsAvailable = (left - 1) / v + 1;
    uint8_t** list = main->lists[main->listSelector & 1][ci];
    for (uint32_t i = left; i < left + 2 * v; ++i) list[i] = list[left - 1];
  }
}

// After the first iMCU row, the ends of both lists reach the neighbouring row groups.
void linkListEnds(ZirkjJpegInfo* info) {
  ZirkjMainController* main = info->mainController;
  for (int ci = 0; ci < info->numComponents; ++ci) {
    const ptrdiff_t v = info->compInfo[ci].vSamp;
    for (uint8_t*** lists : main->lists) {
      uint8_t** list = lists[ci];
      for (ptrdiff_t i = 0; i < v; ++i) {
        list[i - v] = list[9 * v + i];
        list[10 * v + i] = list[i];
      }
    }
  }
}

// The end of a pass over the current list: toggle it and hold the last row group back.
int32_t endPass(ZirkjJpegInfo* info, int32_t result) {
  ZirkjMainController* main = info->mainController;
  if (main->imcuRowCounter == 1) linkListEnds(info);
  main->listSelector ^= 1;
  main->bufferFull = 0;
  main->rowGroupCounter = 9;
  main->rowGroupsAvailable = 10;
  main->contextState = 2;
  return result;
}

constexpr auto kNoCheck = [](ZirkjJpegInfo*) { return 0; };

// Decodes the next iMCU row when the buffer is empty. False with *result the status to return at
// once; true with *result the decoder's result (0 when the buffer was already full).
template <class Before, class Decode>
bool fillBuffer(ZirkjJpegInfo* info, Before before, Decode decode, bool markFullOnFailure, int32_t* result) {
  ZirkjMainController* main = info->mainController;
  *result = 0;
  if (main->bufferFull) return true;
  // Every row group is out: a call past the end decodes nothing.
  if (main->imcuRowCounter >= info->imcuRows) {
    *result = ZIRKJ_LAST_ROW;
    return false;
  }
  if (!progressAllowed(info)) {
    *result = ZIRKJ_FAIL;
    return false;
  }
  if ((*result = before(info)) != 0) return false;
  const int32_t r = decode(info, main->lists[main->listSelector & 1]);
  if (r == ZIRKJ_DATA_END || r == ZIRKJ_FAIL) {
    if (markFullOnFailure) main->bufferFull = 1;
    *result = ZIRKJ_FAIL;
    return false;
  }
  main->bufferFull = 1;
  ++main->imcuRowCounter;
  *result = r;
  return true;
}

// The context-row step shared by the full-scale drivers. Before(info) may end the call with a
// status before decoding; Decode(info, list) decodes one iMCU row.
template <class Before, class Decode>
int32_t contextRows(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit, Before before,
                    Decode decode) {
  ZirkjMainController* main = info ? info->mainController : nullptr;
  if (!main || !info->upsampler || !count) return ZIRKJ_FAIL;
  int32_t result;
  if (!fillBuffer(info, before, decode, false, &result)) return result;
  if (main->contextState == 2) {
    ZIRKJ_SetupUpsample(info, output, count, limit);
    if (main->rowGroupCounter < main->rowGroupsAvailable) return 0;
    main->contextState = 0;
    if (*count >= limit) return 0;
  }
  if (main->contextState == 0) {
    main->rowGroupCounter = 0;
    main->rowGroupsAvailable = kGroupsPerImcu - 1;
    if (main->imcuRowCounter == info->imcuRows) bottomEdge(info);
    main->contextState = 1;
  }
  if (main->contextState == 1) {
    ZIRKJ_SetupUpsample(info, output, count, limit);
    if (main->rowGroupCounter < main->rowGroupsAvailable) return 0;
    return endPass(info, result);
  }
  return result;
}

// The row-range checks of a two-thread half. A half asks its partner first: the first half may
// take the second half's rows over, a second half taken over stops before it writes a row.
int32_t partialStop(ZirkjJpegInfo* info) {
  const ZirkDecInfo* ctx = info->decInfo;
  info->mcuRow = info->mainController->imcuRowCounter;
  if (!ctx) return 0;
  if (ctx->threadRole != 0 && ZIRKJ_CheckOtherThreadStatus(info) == ZIRKJ_LAST_ROW) return ZIRKJ_LAST_ROW;
  const int64_t bottom = int64_t{ctx->regionY} + ctx->regionHeight;
  if (info->isOneToOne && int64_t{info->outputRowsDone} > bottom - 1) return ZIRKJ_LAST_ROW;
  if (int64_t{info->regionRowsWritten} >= ctx->regionHeight) return ZIRKJ_LAST_ROW;
  return 0;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ProcessData(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  return contextRows(info, output, count, limit, kNoCheck,
                     [](ZirkjJpegInfo* s, uint8_t*** list) { return ZIRKJ_DecodeSingleiMcu(s, list, 0); });
}

DZ_EXPORT int32_t ZIRKJ_ProcessDataPartial(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  return contextRows(info, output, count, limit, partialStop, [](ZirkjJpegInfo* s, uint8_t*** list) {
    return ZIRKJ_PartialDecodeSingleiMcu(s, list, 0);
  });
}

DZ_EXPORT int32_t ZIRKJ_ProcessDataRegion(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  const auto before = [](ZirkjJpegInfo* s) {
    s->mcuRow = s->mainController->imcuRowCounter;
    return 0;
  };
  return contextRows(info, output, count, limit, before, [](ZirkjJpegInfo* s, uint8_t*** list) -> int32_t {
    const ZirkDecInfo* ctx = s->decInfo;
    const bool inside = !ctx || int64_t{s->outputRowsDone} < int64_t{ctx->regionY} + ctx->regionHeight;
    if (!inside) return ZIRKJ_ROW_DONE;  // below the region nothing is decoded
    ZirkjImcuDecodeFunc decode = s->coefController ? s->coefController->decodeImcu : nullptr;
    return decode ? decode(s, list, 0) : ZIRKJ_FAIL;
  });
}

// The scaled step: every decoded row is prepared at once; there is no postponed row group.
template <class Decode, class Upsample>
int32_t resizeRows(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit, Decode decode,
                   Upsample upsample, bool markFullOnFailure) {
  ZirkjMainController* main = info ? info->mainController : nullptr;
  if (!main || !info->upsampler || !count) return ZIRKJ_FAIL;
  const bool decodes = !main->bufferFull;
  int32_t result;
  if (!fillBuffer(info, kNoCheck, decode, markFullOnFailure, &result)) return result;
  if (decodes) {
    main->rowGroupCounter = 0;
    main->rowGroupsAvailable = kGroupsPerImcu - 1;
    if (main->imcuRowCounter == info->imcuRows) bottomEdge(info);
  }
  upsample(info, output, count, limit);
  if (main->rowGroupCounter < main->rowGroupsAvailable) return 0;
  endPass(info, result);
  main->contextState = 0;
  return result;
}

namespace {

// The scaled decoding step, by the state's role and its context.
int32_t resizeStep(ZirkjJpegInfo* s, uint8_t*** list) {
  const ZirkDecInfo* ctx = s->decInfo;
  if (s->regionRole != ZIRKJ_ROLE_PLAIN) {
    s->mcuRow = s->mainController->imcuRowCounter;
    const int64_t bottom = ctx ? int64_t{ctx->regionY} + ctx->regionHeight : INT64_MAX;
    if (ctx && s->outputRowsDone >= bottom && bottom != s->outputHeight && ctx->sampleSize <= 7)
      return ZIRKJ_ROW_DONE;
    return ZIRKJ_RegionDecodeSingleiMcu_resize(s, list, 0);
  }
  if (ctx && ctx->isChild) {
    if (const int32_t stop = partialStop(s)) return stop;
    return ZIRKJ_PartialDecodeSingleiMcu_resize(s, list, 0);
  }
  return ZIRKJ_DecodeSingleiMcu_resize(s, list, 0);
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ProcessData_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  // A second half taken over stops before its first row is decoded, let alone written.
  if (info && info->decInfo && info->decInfo->threadRole == 2 && info->mainController &&
      !info->mainController->bufferFull && ZIRKJ_CheckOtherThreadStatus(info) == ZIRKJ_LAST_ROW)
    return ZIRKJ_LAST_ROW;
  return resizeRows(info, output, count, limit, resizeStep, ZIRKJ_SetupUpsample, false);
}

DZ_EXPORT int32_t ZIRKJ_ProcessDataSkipRow(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  const auto decode = [](ZirkjJpegInfo* s, uint8_t*** list) {
    return s->scaleMode != 0 ? ZIRKJ_DecodeSingleiMcu_resize(s, list, 0) : ZIRKJ_DecodeSingleiMcu(s, list, 0);
  };
  return resizeRows(info, output, count, limit, decode, ZIRKJ_SkipRowUpsample, true);
}

namespace {

// The progressive drivers' decoding step: the row is named by the iMCU row counter; a region
// state past its bottom decodes nothing and only moves the counters on.
int32_t progressiveStep(ZirkjJpegInfo* s, uint8_t*** list) {
  s->mcuRow = s->mainController->imcuRowCounter;
  const ZirkDecInfo* ctx = s->decInfo;
  if (s->regionRole != ZIRKJ_ROLE_PLAIN && ctx &&
      int64_t{s->outputRowsDone} >= int64_t{ctx->regionY} + ctx->regionHeight) {
    ++s->imcuRowIn;
    ++s->imcuRowOut;
    if (s->imcuRowIn >= s->imcuRows) return 0;
    if (ZirkjCoefController* cc = s->coefController) {
      cc->mcuRowsInImcu = 1;
      cc->resumeMcuCol = cc->resumeMcuRow = 0;
    }
    return ZIRKJ_LAST_ROW;
  }
  return ZIRKJ_ProgDecodeSingleiMcu(s, list);
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ProgProcessData(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t limit) {
  // A region state starts every iMCU row inside the region afresh.
  const auto before = [](ZirkjJpegInfo* s) {
    const ZirkDecInfo* ctx = s->decInfo;
    if (s->regionRole == ZIRKJ_ROLE_PLAIN || !ctx) return 0;
    const int64_t t = s->mcuHeightPx / std::min(std::max(ctx->sampleSize, 1), 8);
    const int64_t done = s->outputRowsDone;
    if (done < int64_t{ctx->regionY} + ctx->regionHeight && done == t * s->mainController->imcuRowCounter)
      s->mainController->contextState = 0;
    return 0;
  };
  return contextRows(info, output, count, limit, before, progressiveStep);
}

DZ_EXPORT int32_t ZIRKJ_ProgProcessData_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count,
                                               uint32_t limit) {
  return resizeRows(info, output, count, limit, progressiveStep, ZIRKJ_SetupUpsample, false);
}

namespace {

// A driver step repeated, one row per call, until its pass over an iMCU row is complete, the rows
// of every call added to outputRowsDone: one call of the MCU-row drivers consumes a whole iMCU row
// and returns what its decoding step returned (or the step's failure). With skip, the row's MCUs
// are only passed over and the writers leave its rows alone. The full-scale driver writes the row
// group held back from the row before at the start of a pass: those rows are written as that row
// was (skipOutput still tells how the last pass went), so that the decoder that decoded a row also
// writes all of it.
template <class Step>
int32_t wholePass(ZirkjJpegInfo* info, uint32_t* count, int32_t skip, bool heldBack, ZirkjImcuDecodeFunc decode,
                  Step step) {
  if (!info || !info->mainController || !info->upsampler || !count) return ZIRKJ_FAIL;
  const uint8_t before = info->skipOutput ? 1 : 0, now = skip ? 1 : 0;
  int32_t decoded = 0;
  bool done = false;
  const auto row = [&](ZirkjJpegInfo* s, uint8_t*** list) {
    decoded = skip ? ZIRKJ_SkipSingleiMcu(s) : decode(s, list, 0);
    done = true;
    return decoded;
  };
  ZirkjMainController* main = info->mainController;
  // A pass hands over at most ten row groups; the bound only guards against a stuck step.
  for (uint32_t calls = 0; calls < 4096; ++calls) {
    info->skipOutput = heldBack && main->contextState == 2 ? before : now;
    *count = 0;
    const int32_t status = step(row);
    info->outputRowsDone = static_cast<uint16_t>(info->outputRowsDone + *count);
    *count = 0;
    if (status != 0 || (done && !main->bufferFull) || info->outputRowsDone >= info->decodedRows) {
      info->skipOutput = now;
      return status != 0 ? status : decoded;
    }
  }
  return ZIRKJ_FAIL;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_ProcessMCU(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t,
                                   int32_t skip) {
  return wholePass(info, count, skip, true, ZIRKJ_DecodeSingleiMcu,
                   [&](auto row) { return contextRows(info, output, count, 1, kNoCheck, row); });
}

DZ_EXPORT int32_t ZIRKJ_ProcessDataMCU_resize(ZirkjJpegInfo* info, uint8_t** output, uint32_t* count, uint32_t,
                                              int32_t skip) {
  return wholePass(info, count, skip, false,
                   [](ZirkjJpegInfo* s, uint8_t*** list, int32_t) { return resizeStep(s, list); },
                   [&](auto row) { return resizeRows(info, output, count, 1, row, ZIRKJ_SetupUpsample, false); });
}
