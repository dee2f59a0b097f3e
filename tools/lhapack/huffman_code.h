// Length-limited Huffman codes for the static-Huffman methods.
#pragma once
#include <cstdint>

// Optimal code lengths for the n frequencies under the limit maxLength (package-merge).
// Symbols of frequency 0 get length 0; a single used symbol gets length 1.
// Requires 2^maxLength >= the number of used symbols.
void buildLimitedLengths(const uint32_t* frequency, int n, int maxLength, uint8_t* lengths);

// Canonical code values for the lengths, read most significant bit first: ordered by length and
// then symbol, each the previous value plus 1, shifted left where the length grows.
void buildCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes);
