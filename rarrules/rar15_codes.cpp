// Format 1.5 fixed codes: their definitions and the lookups built from them once per run.
#include "rar15_codes.h"

CodeLookup rar15Codes[kFixedCodeCount];
uint16_t rar15PackedPlaces[PlaceCode4 - PlaceCode0 + 1][1 << kMaxLookupBits];

// The five explicit codes, one word per symbol (length in the low 4 bits, code left-justified),
// ended by a zero word.
static const uint16_t shortA0Words[] = {0x0001, 0xA003, 0xD004, 0xE004, 0xF005, 0xF806, 0xFC07, 0xFE08,
                                        0xFF08, 0xC004, 0x8004, 0x9005, 0x9806, 0x9C06, 0};
static const uint16_t shortB0Words[] = {0x0002, 0x4003, 0x6003, 0xA003, 0xD004, 0xE004, 0xF005, 0xF806,
                                        0xFC06, 0xC004, 0x8004, 0x9005, 0x9806, 0x9C06, 0};
// Variant 1: symbol 1 (A) or 3 (B) gives up 101 for 1010, and 1011 becomes symbol 14.
static const uint16_t shortA1Words[] = {0x0001, 0xA004, 0xD004, 0xE004, 0xF005, 0xF806, 0xFC07, 0xFE08,
                                        0xFF08, 0xC004, 0x8004, 0x9005, 0x9806, 0x9C06, 0xB004, 0};
static const uint16_t shortB1Words[] = {0x0002, 0x4003, 0x6003, 0xA004, 0xD004, 0xE004, 0xF005, 0xF806,
                                        0xFC06, 0xC004, 0x8004, 0x9005, 0x9806, 0x9C06, 0xB004, 0};
static const uint16_t unaryWords[] = {0x8001, 0x4002, 0x2003, 0x1004, 0x0805,
                                      0x0406, 0x0207, 0x0108, 0x0008, 0};

// The seven canonical codes: symbols of each code length 1..12.
struct CanonicalCode {
  int32_t symbols;
  unsigned char counts[12];
};
static const CanonicalCode canonicalCodes[7] = {
    {256, {0, 2, 1, 2, 2, 4, 5, 4, 4, 8, 0, 224}},      // length code 1
    {256, {0, 0, 5, 2, 2, 4, 5, 4, 4, 8, 2, 220}},      // length code 2
    {257, {0, 0, 0, 8, 8, 8, 9, 0, 0, 0, 0, 224}},      // place code 0
    {257, {0, 0, 0, 0, 4, 40, 16, 16, 4, 0, 47, 130}},  // place code 1
    {257, {0, 0, 0, 0, 2, 5, 46, 64, 116, 24, 0, 0}},   // place code 2
    {257, {0, 0, 0, 0, 0, 2, 14, 202, 33, 6, 0, 0}},    // place code 3
    {257, {0, 0, 0, 0, 0, 0, 0, 255, 2, 0, 0, 0}},      // place code 4
};

static const uint16_t* const explicitCodes[5] = {shortA0Words, shortB0Words, shortA1Words, shortB1Words,
                                                 unaryWords};
// The length and place codes all index kMaxLookupBits bits, so that the decoder reads them
// with one fixed shift (measured with 10 bits for place codes 2 to 4 before: a width loaded
// per decode and a variable shift).
static const unsigned char indexBitsOf[kFixedCodeCount] = {8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 12};

int32_t fixedCodeIndexBits(int32_t id) { return indexBitsOf[id]; }

// Canonical assignment: the running code doubles at each length, then counts up through the
// symbols of that length in symbol order.
static int32_t canonicalWords(const CanonicalCode& code, uint16_t* words) {
  uint32_t value = 0;
  int32_t symbol = 0;
  for (int32_t length = 1; length <= 12; length++) {
    value <<= 1;
    for (int32_t i = 0; i < code.counts[length - 1]; i++) {
      words[symbol++] = static_cast<uint16_t>(value << (16 - length) | length);
      value++;
    }
  }
  return symbol;
}

int32_t fixedCodeWords(int32_t id, uint16_t* words) {
  if (id > UnaryLengthCode) return canonicalWords(canonicalCodes[id - LengthCode1], words);
  const uint16_t* list = explicitCodes[id];
  int32_t count = 0;
  while (list[count] != 0) {
    words[count] = list[count];
    count++;
  }
  return count;
}

// Every index whose top bits are a symbol's code names that symbol (low 8 bits).
static void buildCodeLookup(int32_t id) {
  uint16_t words[kMaxFixedSymbols];
  CodeLookup& code = rar15Codes[id];
  int32_t k = indexBitsOf[id];
  int32_t count = fixedCodeWords(id, words);
  code.indexBits = k;
  for (int32_t symbol = 0; symbol < count; symbol++) {
    int32_t length = words[symbol] & 15;
    int32_t first = words[symbol] >> (16 - k);  // the code followed by zero bits
    int32_t span = 1 << (k - length);
    code.codeLength[symbol] = static_cast<unsigned char>(length);
    for (int32_t i = 0; i < span; i++) code.lookup[first + i] = static_cast<unsigned char>(symbol);
    if (id >= PlaceCode0) {
      uint16_t entry = static_cast<uint16_t>(symbol << kPackedSymbolShift | length);
      for (int32_t i = 0; i < span; i++) rar15PackedPlaces[id - PlaceCode0][first + i] = entry;
    }
  }
}

void buildRar15Tables() {
  for (int32_t id = 0; id < kFixedCodeCount; id++) buildCodeLookup(id);
}
