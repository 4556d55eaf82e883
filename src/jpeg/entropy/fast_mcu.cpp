// The full-size decoder that rescales every AC value by its block's quantizer ratio table (13-bit
// fixed point) while decoding; values that round to 0 are not stored.
#include <cstdint>

#include "dorvazirkj_entropy.h"
#include "jpeg/entropy/mcu_common.h"
#include "jpeg/entropy/zigzag.h"

namespace {

// (ratio x v) / 8192 rounded toward zero.
int32_t rescale(int32_t ratio, int32_t v) {
  const int64_t product = int64_t{ratio} * v;
  return static_cast<int32_t>(product < 0 ? (product + 8191) >> 13 : product >> 13);
}

bool decodeRescaled(ZirkjJpegInfo* info, const zirkj::McuTables& t, ZirkjCoefBlock** blocks, zirkj::BitReader& br,
                    int32_t* dc) {
  const uint32_t se = info->scanSe < 63 ? info->scanSe : 63;
  for (uint32_t b = 0; b < t.count; ++b) {
    const int32_t* ratio = info->entropy->quantRatioOfBlock[b];
    int16_t* block = *blocks[b];
    int32_t diff;
    if (!br.dcDifference(t.dc[b], &diff)) return false;
    int32_t& predictor = dc[info->mcuMembership[b] & 3];
    predictor = static_cast<int16_t>(predictor + diff);
    block[0] = static_cast<int16_t>(predictor);
    uint32_t last = 0;
    for (uint32_t k = info->scanSs + 1; k <= se; ++k) {
      int32_t s;
      br.overlong = false;
      if (!br.decode(t.ac[b], &s)) return false;
      if (br.overlong) break;
      const uint32_t r = static_cast<uint32_t>(s) >> 4;
      s &= 15;
      if (s == 0) {
        if (r != 15) break;
        k += 15;
        continue;
      }
      k += r;
      if (!br.ensure(s)) return false;
      const int32_t v = zirkj::extend(br.take(s), s);
      // A damaged run can point past the block; the ratio table has 64 entries.
      const int32_t w = rescale(ratio[k < 63 ? k : 63], v);
      if (w != 0) {
        block[zirkj::kNaturalOrder[k]] = static_cast<int16_t>(w);
        last = k;
      }
    }
    info->lastZigzag[b] = last;
  }
  return true;
}

}  // namespace

DZ_EXPORT int32_t ZIRKJ_FastDecodeMcu(ZirkjJpegInfo* info, ZirkjCoefBlock** blocks) {
  if (!info || !info->entropy || !info->cursor || !info->stream) return 0;
  ZirkjEntropyState* e = info->entropy;
  if (info->restartInterval != 0 && e->restartsToGo == 0 && !ZIRKJ_ProcessRestartMarker(info)) return 0;
  if (e->insufficientData) {
    --e->restartsToGo;
    return 1;
  }
  if (info->eobRun > 0) {
    --info->eobRun;
    --e->restartsToGo;
    return 1;
  }
  zirkj::McuTables t;
  if (!zirkj::gatherTables<false>(info, &t) || (t.count && !blocks)) return 0;
  for (uint32_t b = 0; b < t.count; ++b)
    if (!e->quantRatioOfBlock[b]) return 0;
  int32_t dc[4] = {e->lastDc[0], e->lastDc[1], e->lastDc[2], e->lastDc[3]};
  zirkj::BitReader br(info);
  if (!decodeRescaled(info, t, blocks, br, dc) || br.pastEnd()) return 0;
  br.commitMcu(dc);
  return 1;
}
