// Canonical Huffman codes from code lengths, as both archive writers store them.
#pragma once

#include <cstdint>

// Codes of each length count up from the last code of the next shorter length plus one, shifted
// left once; within a length they follow the symbol order. Length 0 means unused (code 0).
// Every length must be at most kMaxLength, and Code must hold kMaxLength bits.
template <int kMaxLength, typename Code>
void assignCanonicalCodes(const uint8_t* lengths, int n, Code* codes) {
  int count[kMaxLength + 1] = {0};
  for (int s = 0; s < n; ++s) ++count[lengths[s]];
  count[0] = 0;
  uint32_t next[kMaxLength + 1] = {0};
  uint32_t code = 0;
  for (int len = 1; len <= kMaxLength; ++len) {
    code = (code + uint32_t(count[len - 1])) << 1;
    next[len] = code;
  }
  for (int s = 0; s < n; ++s) codes[s] = lengths[s] ? Code(next[lengths[s]]++) : Code(0);
}
