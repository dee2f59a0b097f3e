// The packed-data encoders of the LHA methods. Each turns a member's bytes into its packed
// data; the output reproduces the input exactly when read back by the method's decoder.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lha_writer.h"
#include "lz_matcher.h"

struct StaticSettings {
  int positionSymbols;  // 14 (lh4, lh5) or 17 (lh6)
  int window;           // largest distance: 4,096 (lh4), 8,192 (lh5), 32,768 or up to 65,536 (lh6)
  int blockSymbols;     // symbols per block, 1 to 65,535
  bool zeroBlockSize;   // one block with the size field 0 for the whole member
  OneSymbolForm oneSymbolForm;
  int effort;  // 0 fastest to 9 best; sets the match search
};

void encodeLhStatic(const MemberInput& in, const StaticSettings& settings, std::vector<uint8_t>& out);
void encodeLh1(const MemberInput& in, int effort, std::vector<uint8_t>& out);
void encodeLzs(const MemberInput& in, int effort, std::vector<uint8_t>& out);
void encodeLz5(const MemberInput& in, int effort, std::vector<uint8_t>& out);

// The bytes that the reader's window holds in front of a member and that matches may reach:
// spaces for lh1, lh4-lh6 and lzs, the fixed pattern for lz5; as many as the method reaches.
std::vector<uint8_t> presetHistory(LhaMethod method, int window);
