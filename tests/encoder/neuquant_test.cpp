#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "dorva_agif_encoder.h"
#include "dorva_quantizers.h"
#include "encoder/quant_runs.h"
#include "support/guarded_buffer.h"

namespace {

int l1(const uint8_t* rgb, int r, int g, int b) {
  return std::abs(rgb[0] - r) + std::abs(rgb[1] - g) + std::abs(rgb[2] - b);
}

// Smallest distance from (r, g, b) to an entry of an R, G, B table, passing over one index.
int bruteForce(const std::vector<uint8_t>& table, int r, int g, int b, int skip = -1) {
  int best = 1 << 30;
  for (size_t k = 0; 3 * k + 2 < table.size(); ++k)
    if (static_cast<int>(k) != skip) best = std::min(best, l1(&table[3 * k], r, g, b));
  return best;
}

struct UserNet {
  DorvaAGIFEncoderHandle handle{};
  DorvaNeuQuant net{};
  uint8_t* palette = nullptr;
  UserNet(const uint8_t* table, int32_t bytes) {
    initDorvaHandle(&handle);
    handle.userTable = table;  // set directly, so the quantizer's own checks are what count
    handle.userTableBytes = bytes;
    if (initNeuQuant(&net, nullptr, 0, 10, bytes / 3)) palette = getUserPalette(&handle, &net);
  }
  ~UserNet() {
    std::free(palette);
    finishNeuQuant(&net);
  }
};

TEST(NeuQuantUserTable, MapsLikeBruteForceNearestSearch) {
  std::mt19937 rng(5);
  for (const int entries : {1, 2, 4, 17, 200, 256}) {
    std::vector<uint8_t> table(3 * static_cast<size_t>(entries));
    // Coarse levels, so that entries often tie.
    for (auto& v : table) v = static_cast<uint8_t>(rng() % 64 * 4);
    UserNet user(table.data(), static_cast<int32_t>(table.size()));
    ASSERT_NE(user.palette, nullptr) << entries;
    EXPECT_EQ(std::vector<uint8_t>(user.palette, user.palette + table.size()), table);
    const int32_t transparent = entries / 2;
    for (int n = 0; n < 3000; ++n) {
      const int r = static_cast<int>(rng() % 256), g = static_cast<int>(rng() % 256),
                b = static_cast<int>(rng() % 256);
      const int32_t index = map(&user.net, b, g, r);
      ASSERT_TRUE(index >= 0 && index < entries) << index;
      ASSERT_EQ(l1(&table[3 * index], r, g, b), bruteForce(table, r, g, b))
          << entries << " entries, colour " << r << "," << g << "," << b;
      const int32_t opaque = map_tr(&user.net, b, g, r, transparent);
      ASSERT_TRUE(opaque >= 0 && opaque < entries) << opaque;
      if (entries == 1) {
        ASSERT_EQ(opaque, 0);  // the only entry, transparent or not
      } else {
        ASSERT_NE(opaque, transparent);
        ASSERT_EQ(l1(&table[3 * opaque], r, g, b), bruteForce(table, r, g, b, transparent));
      }
    }
  }
}

TEST(NeuQuantUserTable, AcceptsOnlyWholeTablesOfOneTo256Entries) {
  std::vector<uint8_t> table(1000, 7);
  struct Case {
    int32_t bytes;
    bool accepted;
  };
  for (const Case c : {Case{0, false}, Case{2, false}, Case{3, true}, Case{4, true},
                       Case{768, true}, Case{769, false}, Case{1000, false}}) {
    UserNet user(table.data(), c.bytes);
    EXPECT_EQ(user.palette != nullptr, c.accepted) << c.bytes << " bytes";
    if (user.palette) {
      EXPECT_EQ(user.net.netSize, c.bytes / 3);
    }
  }
  // A network that does not match the table is refused too.
  DorvaAGIFEncoderHandle handle{};
  initDorvaHandle(&handle);
  handle.userTable = table.data();
  handle.userTableBytes = 30;
  DorvaNeuQuant net{};
  ASSERT_EQ(initNeuQuant(&net, nullptr, 0, 10, 4), 1);
  EXPECT_EQ(getUserPalette(&handle, &net), nullptr);
  finishNeuQuant(&net);
}

TEST(NeuQuantInit, RefusesOutOfRangeArgumentsAndReleasesThePicture) {
  struct Case {
    int32_t length, netSize;
  };
  for (const Case c : {Case{30, 0}, Case{30, 257}, Case{31, 256}, Case{-3, 256}}) {
    DorvaNeuQuant net{};
    auto* picture = static_cast<uint8_t*>(std::calloc(64, 1));
    EXPECT_EQ(initNeuQuant(&net, picture, c.length, 10, c.netSize), 0) << c.length << " " << c.netSize;
    finishNeuQuant(&net);  // the leak checker sees the picture released
  }
}

TEST(NeuQuantLearn, SmallFramesTrainOnEveryPixel) {
  struct Case {
    int32_t length, sampleFactor, wantFactor, wantAlphaDec;
  };
  // 1509 bytes is three times the largest prime; below it every pixel trains.
  for (const Case c : {Case{1506, 30, 1, 30}, Case{1509, 10, 10, 33}, Case{2994, 30, 30, 39},
                       Case{3 * 499 * 491, 4, 4, 31}}) {
    // The picture ends right before an inaccessible page: a read past it faults.
    dztest::GuardedBuffer picture(static_cast<size_t>(c.length));
    std::mt19937 rng(static_cast<uint32_t>(c.length));
    for (size_t i = 0; i < picture.size(); ++i) picture.data()[i] = static_cast<uint8_t>(rng());
    DorvaNeuQuant net{};
    ASSERT_EQ(initNeuQuant(&net, picture.data(), c.length, c.sampleFactor, 256), 1);
    EXPECT_EQ(net.initRadius, 2048);
    learn(&net);
    EXPECT_EQ(net.sampleFactor, c.wantFactor) << c.length;
    EXPECT_EQ(net.alphaDec, c.wantAlphaDec) << c.length;
    net.picture = nullptr;  // the guarded buffer is not the record's to free
    finishNeuQuant(&net);
  }
}

TEST(NeuQuantProcess, ColourMapIsRedGreenBlue) {
  // A frame of one colour, given as B, G, R: the entry it maps to holds it as R, G, B.
  std::vector<uint8_t> bgr;
  for (int i = 0; i < 4000; ++i) bgr.insert(bgr.end(), {10, 60, 200});
  const auto run = dztest::runNeuQuant(bgr, 1);
  ASSERT_EQ(run.indices.size(), 4000u);
  const uint8_t* entry = &run.table[3 * run.indices[0]];
  EXPECT_NEAR(entry[0], 200, 2);
  EXPECT_NEAR(entry[1], 60, 2);
  EXPECT_NEAR(entry[2], 10, 2);
}

}  // namespace
