// Format 2.0 Huffman tables: table blocks with delta-coded code lengths, canonical decode
// tables and symbol decoding.
//
// A decode table keeps the canonical description (limits, first positions, symbols by code
// length) and, for speed, a first-level lookup over the next kFastBits bits that resolves
// every code of up to kFastBits bits in one step. Longer codes, and bit patterns that no code
// covers, fall back to searching the limits.
#pragma once
#include <stdint.h>
#include "shell/bit_reader.h"

constexpr int32_t kLiteralSymbols = 298;  // 256 bytes, repeat, 4 old, 8 short, table, 28 new
constexpr int32_t kDistanceSymbols = 48;
constexpr int32_t kRepeatLengthSymbols = 28;
constexpr int32_t kAudioSymbols = 257;      // 256 errors and the table-block symbol
constexpr int32_t kLengthCodeSymbols = 19;  // 16 deltas, repeat, two zero runs
constexpr int32_t kNormalBlockSize = kLiteralSymbols + kDistanceSymbols + kRepeatLengthSymbols;
constexpr int32_t kCodeLengthCount = 4 * kAudioSymbols;
constexpr int32_t kMaxCodeLength = 15;
constexpr int32_t kFastBits = 10;  // first-level lookup width (11 measured 3 % more
                                   // instructions: table blocks cost more)
static_assert(kNormalBlockSize == 374 && kCodeLengthCount == 1028, "block layout");

// A table entry: the code length in the low six bits, so that on 64-bit hosts the entry itself
// is the count of a shift of the bit word (the processor takes a 64-bit shift's count modulo
// 64), then the count of extra bits that follow the code, then the symbol's value: the
// symbol, or for a length or distance symbol its base, so that an item needs no further table
// than its code's (two dependent loads less per match, and no base tables in the stub).
constexpr int32_t kEntryLengthBits = 6;
constexpr uint32_t kEntryLengthMask = (1u << kEntryLengthBits) - 1;
constexpr int32_t kEntryExtraShift = kEntryLengthBits;
constexpr uint32_t kEntryExtraMask = 31;
constexpr int32_t kEntryValueShift = kEntryExtraShift + 5;

// Literal-table symbols.
constexpr int32_t kRepeatLastSymbol = 256;
constexpr int32_t kOldDistanceSymbol = 257;    // 257..260: the last four distances
constexpr int32_t kShortDistanceSymbol = 261;  // 261..268
constexpr int32_t kTableSymbol = 269;       // literal-table symbol of a new table block
constexpr int32_t kNewMatchSymbol = 270;    // 270..297
// The value of a new match's symbol: this plus the length before its extra bits and bonuses.
constexpr uint32_t kNewMatchValue = 0x200;
constexpr int32_t kAudioTableSymbol = 256;  // audio-table symbol of a new table block

struct DecodeTable {
  int32_t symbolCount;                // symbols the table was built for
  uint32_t limit[16];                 // [L]: end of all codes of length <= L, 16-bit left-justified,
                                      // capped at 0xFFFF; [0] = 0
  int32_t firstPosition[16];          // index in symbols of the first code of length L
  uint32_t symbols[kLiteralSymbols];  // entries without code length of the coded symbols, by
                                      // length, then by symbol number
  // For the next kFastBits bits: the entry when a code of at most kFastBits bits starts there,
  // 0 when the limits must be searched (longer code or no code at all).
  uint32_t fast[1 << kFastBits];
};

// What a table's symbols stand for. Symbols below firstBased are their own values; from there
// on they are lengths or distances: firstValue plus their base, with their extra bits (the
// literal table's new matches kNewMatchValue + 3 + length base, distances base + 1, repeat
// lengths base + 2).
struct TableValues {
  int32_t firstBased;
  uint32_t firstValue;
  int32_t step;  // of the extra bits: 2 for lengths, 1 for distances
};
constexpr TableValues kSymbolValues = {kLiteralSymbols, 0, 0};

// Block state: which kind of block is in force and the multimedia channel of the next byte.
struct Rar20Tables {
  DecodeTable literalTable;
  DecodeTable distanceTable;
  DecodeTable repeatLengthTable;
  DecodeTable audioTables[4];
  DecodeTable lengthCodeTable;                  // lives only while a table block is read
  unsigned char codeLengths[kCodeLengthCount];  // lengths read last: the base of the next deltas
  int32_t audioBlock;                           // 1: the current block is a multimedia block
  int32_t channelCount;                         // 1..4 in a multimedia block
  int32_t currentChannel;                       // 0..channelCount - 1
};

extern Rar20Tables rar20Tables;

// Builds table from count lengths (low four bits; 0 = symbol absent). Over-full and incomplete
// sets are built as they stand; decodeSymbol rejects the bit patterns no code covers.
void buildDecodeTable(const unsigned char* lengths, int32_t count, DecodeTable& table, const TableValues& values);

// The entry (as in fast) of a code longer than kFastBits bits at the start of bits (the next
// kMaxCodeLength bits); Corrupt for patterns without a code.
uint32_t longCodeEntry(const DecodeTable& table, uint32_t bits);

// Decodes one symbol of a TableOfSymbols (or the value of another's), consuming exactly its
// code bits. A symbol is always below table.symbolCount.
inline int32_t decodeSymbol(const DecodeTable& table) {
  uint32_t bits = peekBits(kMaxCodeLength);
  uint32_t entry = table.fast[bits >> (kMaxCodeLength - kFastBits)];
  if (entry == 0) entry = longCodeEntry(table, bits);
  dropBits(int(entry & kEntryLengthMask));
  return int32_t(entry >> kEntryValueShift);
}

// Reads one table block at the current bit position and rebuilds the tables of its kind.
void readCodeTables();

// Zeroes all code lengths (fresh start, or a table block without the keep bit).
void clearCodeLengths();
