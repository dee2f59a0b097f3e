// The compressor's own building blocks where a fault would not show in a round trip of
// ordinary data: code lengths under the 15-bit limit for skewed frequencies.
#include <gtest/gtest.h>

#include <vector>

#include "tools/rarpack/rar20_huffman.h"

// Fibonacci frequencies make an unlimited Huffman tree as deep as there are symbols.
TEST(Rar20Compressor, CodeLengthsStayWithinFifteenBitsAndFormACompleteCode) {
  for (int count : {2, 19, 28, 48, 257, 298}) {
    std::vector<uint32_t> freq(static_cast<size_t>(count), 0);
    uint32_t a = 1, b = 1;
    for (int i = 0; i < count && i < 40; i++) {
      freq[size_t(i)] = a;
      uint32_t next = a + b;
      a = b;
      b = next > 0x7FFFFFFF ? 0x7FFFFFFF : next;
    }
    for (int i = 40; i < count; i++) freq[size_t(i)] = 1;
    std::vector<uint8_t> lengths(static_cast<size_t>(count));
    huffmanLengths(freq.data(), count, 15, lengths.data());
    double kraft = 0;
    for (int i = 0; i < count; i++) {
      ASSERT_GE(lengths[size_t(i)], 1) << "symbol " << i << " of " << count;
      ASSERT_LE(lengths[size_t(i)], 15) << "symbol " << i << " of " << count;
      kraft += 1.0 / double(1u << lengths[size_t(i)]);
    }
    EXPECT_DOUBLE_EQ(kraft, 1.0) << count;
  }
  uint32_t single[5] = {0, 0, 7, 0, 0};
  uint8_t lengths[5];
  huffmanLengths(single, 5, 15, lengths);
  EXPECT_EQ(std::vector<uint8_t>(lengths, lengths + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0}));
}

// Canonical codes: shorter codes first, then by symbol; no code is a prefix of another.
TEST(Rar20Compressor, CanonicalCodesArePrefixFreeInSymbolOrder) {
  const uint8_t lengths[8] = {3, 3, 3, 3, 3, 2, 4, 4};
  uint32_t codes[8];
  canonicalCodes(lengths, 8, codes);
  EXPECT_EQ(std::vector<uint32_t>(codes, codes + 8), (std::vector<uint32_t>{2, 3, 4, 5, 6, 0, 14, 15}));
}
