// Huffman code lengths with a length limit, and the canonical codes the decoder assigns.
#pragma once
#include <cstdint>

// Lengths (0 for unused symbols) of a Huffman code over freq, none longer than maxLength.
// A single used symbol gets length 1; no used symbol gives all zeros.
void huffmanLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths);

// Canonical codes: ordered by length, then by symbol number, as buildDecodeTable orders them.
void canonicalCodes(const uint8_t* lengths, int count, uint32_t* codes);
