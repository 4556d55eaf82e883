/*
 * Hands the encoder a vector's address as its first caller word and checks that the signature
 * bytes written at start arrive in that vector.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "encoder/encoder_harness.h"

namespace {

// A caller's write function that finds its destination through the first caller word.
int appendToCallerVector(DorvaEncodeOutput* output, int32_t length, const uint8_t* data) {
  auto* bytes = reinterpret_cast<std::vector<uint8_t>*>(output->word0);
  bytes->insert(bytes->end(), data, data + length);
  return 1;
}

}  // namespace

TEST(CallerWords, HoldAPointerOfTheCaller) {
  static_assert(sizeof(DorvaEncodeOutput::word0) == sizeof(void*));
  std::vector<uint8_t> bytes;
  // Declared after `bytes` so that it is destroyed first: its destructor finishes the encoder, and
  // a write made then still needs the vector.
  enctest::Handle h;
  ASSERT_EQ(setWriteFunc(h.get(), reinterpret_cast<uintptr_t>(&bytes), UINTPTR_MAX, 0, appendToCallerVector), 1);
  // All bits are set, so a word cut to a narrower unsigned type would compare unequal.
  EXPECT_EQ(h->output->word1, UINTPTR_MAX);
  ASSERT_EQ(start(h.get(), nullptr), 1);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{'G', 'I', 'F', '8', '9', 'a'}));
}
