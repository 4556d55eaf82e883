// Anthony Dekker's NeuQuant: a one-dimensional self-organising map of colours trained on a
// sample of the frame, in integer arithmetic, and the green-ordered index that maps pixels.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "dorva_agif_encoder.h"
#include "dorva_quantizers.h"
#include "encoder/encoder_log.h"

namespace {

// Reduces a picture to a palette and then finds the palette entry nearest to a colour. learn
// trains the rows of network, unbiasnet turns them back into byte colours, inxBuild sorts them by
// green and fills netIndex, and colorMap writes the table; process runs these in that order.
// getUserPalette replaces the training with a given table. map and map_tr depend on the sorted
// rows and netIndex, so one of those two paths must have run first.
constexpr int32_t kMaxDistance = 0x7FFFFFFF;

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

void fillRadPower(DorvaNeuQuant* net, int32_t rad, int32_t alpha) {
  // The weight falls with the square of the distance k: for rad 4 and alpha 1024, k = 0 gives
  // 262144, the full alphaRadBias, and k = 2 gives 196608, three quarters of it. With rad 0
  // nothing is divided.
  for (int32_t k = 0; k < rad; ++k)
    net->radPower[k] = alpha * (((rad * rad - k * k) * net->radBias) / (rad * rad));
}

int32_t radiusToRad(int32_t radius) {
  const int32_t rad = radius >> 6;
  // radius counts in 64ths, so 2048 means 32 neurons. A rad of 1 reaches no neighbour in
  // alterneigh and is treated as 0.
  return rad <= 1 ? 0 : rad;
}

// Nearest neuron by the sum of component distances, searched outward from the first neuron of
// the pixel's green value; the neuron whose index is `skip` is passed over.
int32_t nearest(const DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r, int32_t skip) {
  // Above 765, the largest distance between two byte colours, so the first neuron considered is
  // always taken.
  int32_t bestd = 1000;
  int32_t best = -1;
  int32_t i = net->netIndex[g];
  int32_t j = i - 1;
  auto consider = [&](const int32_t* p, int32_t dist) {
    if (p[3] == skip) return;
    dist = magnitude(dist) + magnitude(p[0] - b);
    if (dist >= bestd) return;
    dist += magnitude(p[2] - r);
    if (dist < bestd) {
      bestd = dist;
      best = p[3];
    }
  };
  while (i < net->netSize || j >= 0) {
    if (i < net->netSize) {
      const int32_t* p = net->network[i];
      const int32_t dist = p[1] - g;
      // Rows are sorted by green, so once green alone differs by bestd or more, nothing further
      // this way can win. Moving i to the end stops this direction while the other goes on.
      if (dist >= bestd) {
        i = net->netSize;
      } else {
        ++i;
        consider(p, dist);
      }
    }
    if (j >= 0) {
      const int32_t* p = net->network[j];
      const int32_t dist = g - p[1];
      if (dist >= bestd) {
        j = -1;
      } else {
        --j;
        consider(p, dist);
      }
    }
  }
  return best;
}

}  // namespace

int initNeuQuant(DorvaNeuQuant* net, uint8_t* picture, int32_t lengthCount, int32_t sampleFactor,
                 int32_t netSize) {
  std::memset(net, 0, sizeof *net);
  // The network takes ownership of picture even when the checks below fail. After a return of 0
  // finishNeuQuant still has to run; it can, because the memset left everything not yet allocated
  // null.
  net->picture = picture;
  if (netSize < 1 || netSize > DORVA_NQ_MAX_NET || lengthCount < 0 || lengthCount % 3 != 0 ||
      (lengthCount > 0 && !picture))
    return 0;
  net->netSize = netSize;
  net->prime1 = 499;
  net->prime2 = 491;
  net->prime3 = 487;
  net->prime4 = 503;
  net->minPictureBytes = 3 * net->prime4;
  net->maxNetPos = netSize - 1;
  net->netBiasShift = 4;
  net->nCycles = 100;
  net->intBiasShift = 16;
  net->intBias = 1 << net->intBiasShift;
  net->gammaShift = 10;
  net->gamma = 1 << net->gammaShift;
  net->betaShift = 10;
  net->beta = net->intBias >> net->betaShift;
  net->betaGamma = net->intBias << (net->gammaShift - net->betaShift);
  net->initRad = netSize >> 3;
  net->radiusBiasShift = 6;
  net->radiusBias = 1 << net->radiusBiasShift;
  net->initRadius = net->initRad * net->radiusBias;
  net->radiusDec = 30;
  net->alphaBiasShift = 10;
  net->initAlpha = 1 << net->alphaBiasShift;
  net->radBiasShift = 8;
  net->radBias = 1 << net->radBiasShift;
  net->alphaRadBShift = net->alphaBiasShift + net->radBiasShift;
  net->alphaRadBias = 1 << net->alphaRadBShift;
  net->lengthCount = lengthCount;
  net->sampleFactor = sampleFactor < 1 ? 1 : sampleFactor;

  const size_t n = static_cast<size_t>(netSize);
  net->network = static_cast<int32_t**>(std::calloc(n, sizeof(int32_t*)));
  net->bias = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  net->freq = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  // Small user-table networks have no neighbourhood; keep one entry so the allocation is real.
  net->radPower = static_cast<int32_t*>(
      std::calloc(static_cast<size_t>(net->initRad > 0 ? net->initRad : 1), sizeof(int32_t)));
  if (!net->network || !net->bias || !net->freq || !net->radPower) return 0;
  for (int32_t i = 0; i < netSize; ++i) {
    int32_t* p = static_cast<int32_t*>(std::calloc(4, sizeof(int32_t)));
    if (!p) return 0;
    net->network[i] = p;
    // Neurons start evenly spaced along the grey line, with 4 fraction bits: of 256 neurons,
    // number 16 starts at 256, which is grey 16.
    p[0] = p[1] = p[2] = (i << (net->netBiasShift + 8)) / netSize;
    net->freq[i] = net->intBias / netSize;
  }
  return 1;
}

void finishNeuQuant(DorvaNeuQuant* net) {
  std::free(net->picture);
  std::free(net->bias);
  std::free(net->freq);
  std::free(net->radPower);
  if (net->network) {
    for (int32_t i = 0; i < net->netSize; ++i) std::free(net->network[i]);
    std::free(net->network);
  }
  net->picture = nullptr;
  net->bias = net->freq = net->radPower = nullptr;
  net->network = nullptr;
}

// Two winners are tracked: the closest neuron has its freq and bias updated, but the one returned
// for training is the closest after bias. A win lowers bias by 65536, which adds 65536 >> 12 = 16
// to that neuron's later biased distances, so rarely chosen neurons get their turn.
int32_t contest(DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r) {
  int32_t bestd = kMaxDistance, bestbiasd = kMaxDistance;
  int32_t bestpos = -1, bestbiaspos = -1;
  for (int32_t i = 0; i < net->netSize; ++i) {
    const int32_t* n = net->network[i];
    const int32_t dist = magnitude(n[0] - b) + magnitude(n[1] - g) + magnitude(n[2] - r);
    if (dist < bestd) {
      bestd = dist;
      bestpos = i;
    }
    const int32_t biasdist = dist - (net->bias[i] >> (net->intBiasShift - net->netBiasShift));
    if (biasdist < bestbiasd) {
      bestbiasd = biasdist;
      bestbiaspos = i;
    }
    const int32_t betafreq = net->freq[i] >> net->betaShift;
    net->freq[i] -= betafreq;
    net->bias[i] += betafreq << net->gammaShift;
  }
  net->freq[bestpos] += net->beta;
  net->bias[bestpos] -= net->betaGamma;
  return bestbiaspos;
}

// At the initial alpha of 1024 the neuron jumps right onto the sample. At 512, a component of 100
// with target 103 moves by 2, not 1, because -1.5 rounds down to -2.
void alterSingle(DorvaNeuQuant* net, int32_t alpha, int32_t i, int32_t b, int32_t g, int32_t r) {
  int32_t* n = net->network[i];
  // Arithmetic shifts: the move rounds toward minus infinity.
  n[0] -= (alpha * (n[0] - b)) >> net->alphaBiasShift;
  n[1] -= (alpha * (n[1] - g)) >> net->alphaBiasShift;
  n[2] -= (alpha * (n[2] - r)) >> net->alphaBiasShift;
}

void alterneigh(DorvaNeuQuant* net, int32_t rad, int32_t i, int32_t b, int32_t g, int32_t r) {
  // lo and hi are exclusive, so neighbours up to rad - 1 away move and m stays inside the entries
  // fillRadPower wrote for this rad. The winner itself is left to alterSingle.
  int32_t lo = i - rad;
  if (lo < 0) lo = -1;
  int32_t hi = i + rad;
  if (hi > net->netSize) hi = net->netSize;
  int32_t j = i + 1, k = i - 1, m = 1;
  auto pull = [&](int32_t* n, int32_t a) {
    n[0] += (a * (b - n[0])) / net->alphaRadBias;
    n[1] += (a * (g - n[1])) / net->alphaRadBias;
    n[2] += (a * (r - n[2])) / net->alphaRadBias;
  };
  while (j < hi || k > lo) {
    const int32_t a = net->radPower[m++];
    if (j < hi) pull(net->network[j++], a);
    if (k > lo) pull(net->network[k--], a);
  }
}

void learn(DorvaNeuQuant* net) {
  const int32_t length = net->lengthCount;
  int32_t step;
  if (length < net->minPictureBytes) {
    net->sampleFactor = 1;
    net->alphaDec = 30;
    step = 3;
  } else {
    net->alphaDec = 30 + (net->sampleFactor - 1) / 3;
    // A prime stride that does not divide the picture visits pixels all over it.
    if (length % net->prime1 != 0) step = 3 * net->prime1;
    else if (length % net->prime2 != 0) step = 3 * net->prime2;
    else if (length % net->prime3 != 0) step = 3 * net->prime3;
    else step = 3 * net->prime4;
  }
  const int32_t samplePixels =
      static_cast<int32_t>(length / (3 * static_cast<int64_t>(net->sampleFactor)));
  int32_t delta = samplePixels / net->nCycles;
  // Keeps the modulo below from dividing by zero when there are fewer than 100 samples.
  if (delta == 0) delta = 1;
  int32_t alpha = net->initAlpha;
  int32_t radius = net->initRadius;
  int32_t rad = radiusToRad(radius);
  fillRadPower(net, rad, alpha);

  const uint8_t* p = net->picture;
  int32_t pix = 0;
  for (int32_t i = 0; i < samplePixels; ++i) {
    const int32_t b = p[pix] << net->netBiasShift;
    const int32_t g = p[pix + 1] << net->netBiasShift;
    const int32_t r = p[pix + 2] << net->netBiasShift;
    const int32_t j = contest(net, b, g, r);
    alterSingle(net, alpha, j, b, g, r);
    if (rad > 0) alterneigh(net, rad, j, b, g, r);
    pix += step;
    // One subtraction is enough, as step never exceeds length here: the largest stride, 3 * 503 =
    // 1509, is also the minimum length for using strides.
    if (pix >= length) pix -= length;
    if ((i + 1) % delta == 0) {
      // Both shrink by a fraction per cycle: with alphaDec 30, alpha goes from 1024 to 990, and
      // radius from 2048 to 1980, so rad drops from 32 to 30. radPower depends on both and is
      // refilled.
      alpha -= alpha / net->alphaDec;
      radius -= radius / net->radiusDec;
      rad = radiusToRad(radius);
      fillRadPower(net, rad, alpha);
    }
  }
}

void unbiasnet(DorvaNeuQuant* net) {
  for (int32_t i = 0; i < net->netSize; ++i) {
    int32_t* n = net->network[i];
    n[0] >>= net->netBiasShift;
    n[1] >>= net->netBiasShift;
    n[2] >>= net->netBiasShift;
    // Records the palette index before inxBuild reorders the rows; the searches return this value,
    // not the row's position.
    n[3] = i;
  }
}

void inxBuild(DorvaNeuQuant* net) {
  int32_t previousCol = 0, startPos = 0;
  for (int32_t i = 0; i < net->netSize; ++i) {
    int32_t smallPos = i;
    int32_t smallVal = net->network[i][1];
    for (int32_t j = i + 1; j < net->netSize; ++j) {
      if (net->network[j][1] < smallVal) {
        smallPos = j;
        smallVal = net->network[j][1];
      }
    }
    std::swap(net->network[i], net->network[smallPos]);
    if (smallVal != previousCol) {
      // A green that occurs maps to the middle of its run, and a missing one to the next higher
      // green. For sorted greens 10, 10, 10, 40, netIndex[10] is (0 + 3) >> 1 = 1, entries 11 to
      // 39 are 3, and those below 10 are 0.
      net->netIndex[previousCol] = (startPos + i) >> 1;
      for (int32_t j = previousCol + 1; j < smallVal; ++j) net->netIndex[j] = i;
      previousCol = smallVal;
      startPos = i;
    }
  }
  net->netIndex[previousCol] = (startPos + net->maxNetPos) >> 1;
  for (int32_t j = previousCol + 1; j < 256; ++j) net->netIndex[j] = net->maxNetPos;
}

uint8_t* colorMap(const DorvaNeuQuant* net) {
  const size_t n = static_cast<size_t>(net->netSize);
  auto* table = static_cast<uint8_t*>(std::malloc(n * 3));
  if (!table) return nullptr;
  for (int32_t i = 0; i < net->netSize; ++i) {
    const int32_t* p = net->network[i];
    // Placed by original index, so the table agrees with what map returns although the rows are
    // now in green order. Rows hold b, g, r; the table is r, g, b.
    uint8_t* entry = table + 3 * static_cast<size_t>(p[3]);
    entry[0] = static_cast<uint8_t>(p[2]);
    entry[1] = static_cast<uint8_t>(p[1]);
    entry[2] = static_cast<uint8_t>(p[0]);
  }
  return table;
}

uint8_t* process(DorvaNeuQuant* net) {
  learn(net);
  unbiasnet(net);
  inxBuild(net);
  return colorMap(net);
}

int32_t map(const DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r) {
  return nearest(net, b, g, r, -1);
}

int32_t map_tr(const DorvaNeuQuant* net, int32_t b, int32_t g, int32_t r, int32_t transparentIndex) {
  const int32_t best = nearest(net, b, g, r, transparentIndex);
  // A network of the transparent entry alone: the pixel still gets a valid, nearest entry.
  return best >= 0 ? best : nearest(net, b, g, r, -1);
}

// Loads the user's colours as finished byte values, so learn and unbiasnet must not run on this
// network. The returned copy belongs to the caller; null means a refused table or a failed
// allocation.
uint8_t* getUserPalette(DorvaAGIFEncoderHandle* handle, DorvaNeuQuant* net) {
  const uint8_t* table = handle->userTable;
  const int32_t bytes = handle->userTableBytes;
  // One to 256 whole entries, and a network made for exactly that many.
  if (!table || bytes < 3 || bytes > DORVA_COLOR_TABLE_BYTES || !net->network ||
      net->netSize != bytes / 3)
    return nullptr;
  for (int32_t i = 0; i < net->netSize; ++i) {
    int32_t* p = net->network[i];
    p[0] = table[3 * i + 2];
    p[1] = table[3 * i + 1];
    p[2] = table[3 * i];
    p[3] = i;
  }
  inxBuild(net);
  auto* copy = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(bytes), 1));
  if (!copy) {
    dorva::logFailure("getUserPalette", 793);
    return nullptr;
  }
  std::memcpy(copy, table, static_cast<size_t>(bytes));
  return copy;
}
