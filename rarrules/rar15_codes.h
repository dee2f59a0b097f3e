// Format 1.5: the twelve fixed prefix codes and their direct lookups.
//
// Every code is complete and none is longer than its lookup's index width, so each lookup
// index belongs to exactly one symbol: a decode is one peek, one array read and one drop.
#pragma once
#include <stdint.h>

enum FixedCodeId : int32_t {
  ShortCodeA0 = 0,  // short-item codes A and B in variants 0 and 1 (14 or 15 symbols)
  ShortCodeB0,
  ShortCodeA1,
  ShortCodeB1,
  UnaryLengthCode,  // 9 symbols: s zero bits and a one bit; 8 is eight zero bits
  LengthCode1,      // 256 symbols
  LengthCode2,      // 256 symbols
  PlaceCode0,       // 257 symbols each; symbol 256 is the all-ones code
  PlaceCode1,
  PlaceCode2,
  PlaceCode3,
  PlaceCode4,
  kFixedCodeCount
};

constexpr int32_t kMaxFixedSymbols = 257;
constexpr int32_t kMaxLookupBits = 12;

// One fixed code. The lookup is sized for the widest code; a code of k index bits uses the
// first 2^k entries. Sizes: 12 x (4096 + 257 + 4) bytes of uninitialised static storage.
// Tried and left out: 16-bit entries with the code length packed beside the symbol (one
// dependent load less per decode) measured 2 % more instructions and 4 % more cycles; again
// with the length in the low byte, so that the entry is the shift count on 64-bit hosts:
// 1 % more instructions, 3 to 10 % more cycles.
struct CodeLookup {
  int32_t indexBits;                           // k: 8 for the short and unary codes,
                                               // kMaxLookupBits for the length and place codes
  unsigned char codeLength[kMaxFixedSymbols];  // bits of each symbol's code
  unsigned char lookup[1 << kMaxLookupBits];   // [k-bit value]: low 8 bits of the symbol
                                               // whose code is a prefix of it
};

extern CodeLookup rar15Codes[kFixedCodeCount];

// The place codes once more as packed entries, symbol << kPackedSymbolShift | code length,
// for the decoder's literal-run loop: one load per literal where the lookup above takes two
// dependent ones, and symbol 256 stands for itself. With 64-bit words only literal-run mode
// uses them: read for every code, they made text slower, as the 16-bit lookups above did. The
// stub build reads every literal through them (one path for both modes: 32 bytes less).
constexpr int32_t kPackedSymbolShift = 6;
constexpr uint32_t kPackedLengthMask = (1u << kPackedSymbolShift) - 1;
extern uint16_t rar15PackedPlaces[PlaceCode4 - PlaceCode0 + 1][1 << kMaxLookupBits];

// The code words of fixed code id in symbol order: the code length in the low 4 bits, the
// code left-justified in the high bits (0xA003 is the 3-bit code 101). Returns the number of
// symbols; words must hold kMaxFixedSymbols. Shared with the compressor.
int32_t fixedCodeWords(int32_t id, uint16_t* words);
// Lookup index bits of fixed code id.
int32_t fixedCodeIndexBits(int32_t id);

// Format 1.5: builds the fixed code lookups once per run.
void buildRar15Tables();
