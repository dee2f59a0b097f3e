#include "rar20_tables.h"

Rar20Tables rar20Tables;

// ---- Bases and extra bits of lengths and distances ----

// Symbol k of a length or distance alphabet has (k - 2 step) >> step extra bits, at least 0
// and at most 16 (step 2 for the 28 lengths, 1 for the 48 distances), and its base is the sum
// of 2^extra over the symbols before it: so the table builder forms the bases as it walks the
// symbols, and no table of bases is needed.
constexpr int32_t kLengthStep = 2;
constexpr int32_t kDistanceStep = 1;

constexpr int32_t extraBitsOf(int32_t k, int32_t step) {
  int32_t extra = (k - 2 * step) >> step;
  return extra < 0 ? 0 : extra > 16 ? 16 : extra;
}

// The base of symbol k: 2^extra summed over the symbols before it.
constexpr uint32_t baseOf(int32_t k, int32_t step) {
  uint32_t base = 0;
  for (int32_t i = 0; i < k; i++) base += 1u << extraBitsOf(i, step);
  return base;
}
static_assert(baseOf(28, kLengthStep) == 256 && baseOf(11, kLengthStep) == 14 && baseOf(27, kLengthStep) == 224 &&
                  extraBitsOf(27, kLengthStep) == 5,
              "length codes cover 0..255");
static_assert(baseOf(48, kDistanceStep) == 0x100000 && baseOf(30, kDistanceStep) == 32768 &&
                  baseOf(47, kDistanceStep) == 983040 && extraBitsOf(33, kDistanceStep) == 15 &&
                  extraBitsOf(34, kDistanceStep) == 16,
              "distances cover the ring");
static_assert(kLiteralSymbols - kNewMatchSymbol == 28 && kDistanceSymbols == 48 && kRepeatLengthSymbols == 28,
              "one base per symbol");
static_assert(baseOf(47, kDistanceStep) + 1 < (1u << (32 - kEntryValueShift)) &&
                  kNewMatchValue + 3 + baseOf(27, kLengthStep) < 0x400,
              "values fit an entry");

void clearCodeLengths() {
  for (int32_t i = 0; i < kCodeLengthCount; i++) rar20Tables.codeLengths[i] = 0;
}

// Fills the first-level lookup by walking the prefixes upwards: the code length found for a
// prefix only grows with it. Every limit of a length <= kFastBits is a multiple of
// 2^(16 - kFastBits) or 0xFFFF, so one prefix never straddles two lengths.
static void buildFastLookup(DecodeTable& t) {
  int32_t length = 1;
  for (uint32_t prefix = 0; prefix < (1u << kFastBits); prefix++) {
    uint32_t v = prefix << (16 - kFastBits);
    while (length <= kFastBits && v >= t.limit[length]) length++;
    if (length > kFastBits) {
      for (; prefix < (1u << kFastBits); prefix++) t.fast[prefix] = 0;
      return;
    }
    int32_t index = t.firstPosition[length] + int32_t((v - t.limit[length - 1]) >> (16 - length));
    t.fast[prefix] = t.symbols[index] | uint32_t(length);
  }
}

void buildDecodeTable(const unsigned char* lengths, int32_t count, DecodeTable& t, const TableValues& values) {
  int32_t lengthCount[16];  // symbols per code length
  int32_t next[16];         // next free index in symbols per code length
  for (int32_t L = 0; L < 16; L++) lengthCount[L] = 0;
  for (int32_t s = 0; s < count; s++) lengthCount[lengths[s] & 15]++;
  lengthCount[0] = 0;
  t.limit[0] = 0;
  t.firstPosition[0] = 0;
  uint32_t n = 0;  // first code of the next length, as a number of that length's bits
  for (int32_t L = 1; L <= kMaxCodeLength; L++) {
    n = 2 * (n + uint32_t(lengthCount[L]));
    uint32_t limit = n << (15 - L);
    t.limit[L] = limit > 0xFFFF ? 0xFFFF : limit;
    t.firstPosition[L] = t.firstPosition[L - 1] + lengthCount[L - 1];
    next[L] = t.firstPosition[L];
  }
  uint32_t base = values.firstValue;
  for (int32_t s = 0; s < count; s++) {
    uint32_t entry = uint32_t(s) << kEntryValueShift;
    int32_t k = s - values.firstBased;
    if (k >= 0) {
      int32_t extra = extraBitsOf(k, values.step);
      entry = base << kEntryValueShift | uint32_t(extra) << kEntryExtraShift;
      base += 1u << extra;
    }
    int32_t L = lengths[s] & 15;
    if (L != 0) t.symbols[next[L]++] = entry;
  }
  t.symbolCount = count;
  buildFastLookup(t);
}

// Because the limits never decrease and a capped limit (0xFFFF) lies above every peeked value,
// the index found for length L stays below firstPosition[L] + (codes of length L): an over-full
// set never reaches past the symbols it has. Only a value at or above limit[15] has no code.
uint32_t longCodeEntry(const DecodeTable& t, uint32_t bits) {
  uint32_t v = bits << 1;
  int32_t L = kFastBits + 1;
  while (L <= kMaxCodeLength && v >= t.limit[L]) L++;
  if (L > kMaxCodeLength) abortRaise(abortFrame, Corrupt);
  return t.symbols[t.firstPosition[L] + int32_t((v - t.limit[L - 1]) >> (16 - L))] | uint32_t(L);
}

// Applies the coded lengths of one block to codeLengths[0..blockSize), in place.
static void readCodeLengths(int32_t blockSize) {
  unsigned char* lengths = rar20Tables.codeLengths;
  int32_t i = 0;
  while (i < blockSize) {
    int32_t sym = decodeSymbol(rar20Tables.lengthCodeTable);
    if (sym < 16) {
      lengths[i] = (unsigned char)((lengths[i] + sym) & 15);
      i++;
      continue;
    }
    int32_t run;
    unsigned char value = 0;
    if (sym == 16) {
      if (i == 0) abortRaise(abortFrame, Corrupt);  // nothing to repeat
      run = 3 + int32_t(getBits(2));
      value = lengths[i - 1];
    } else if (sym == 17) {
      run = 3 + int32_t(getBits(3));
    } else {
      run = 11 + int32_t(getBits(7));
    }
    int32_t end = i + run < blockSize ? i + run : blockSize;
    for (; i < end; i++) lengths[i] = value;
  }
}

void readCodeTables() {
  Rar20Tables& s = rar20Tables;
  s.audioBlock = int32_t(getBits(1));
  if (getBits(1) == 0) clearCodeLengths();
  int32_t blockSize = kNormalBlockSize;
  if (s.audioBlock) {
    s.channelCount = int32_t(getBits(2)) + 1;
    if (s.currentChannel >= s.channelCount) s.currentChannel = 0;
    blockSize = kAudioSymbols * s.channelCount;
  }
  unsigned char lengthLengths[kLengthCodeSymbols];  // code lengths of the length code
  for (int32_t i = 0; i < kLengthCodeSymbols; i++) lengthLengths[i] = (unsigned char)getBits(4);
  buildDecodeTable(lengthLengths, kLengthCodeSymbols, s.lengthCodeTable, kSymbolValues);
  readCodeLengths(blockSize);
  if (s.audioBlock) {
    for (int32_t ch = 0; ch < s.channelCount; ch++)
      buildDecodeTable(s.codeLengths + kAudioSymbols * ch, kAudioSymbols, s.audioTables[ch], kSymbolValues);
    return;
  }
  static constexpr TableValues literals = {kNewMatchSymbol, kNewMatchValue + 3, kLengthStep};
  static constexpr TableValues distances = {0, 1, kDistanceStep};
  static constexpr TableValues repeatLengths = {0, 2, kLengthStep};
  buildDecodeTable(s.codeLengths, kLiteralSymbols, s.literalTable, literals);
  buildDecodeTable(s.codeLengths + kLiteralSymbols, kDistanceSymbols, s.distanceTable, distances);
  buildDecodeTable(s.codeLengths + kLiteralSymbols + kDistanceSymbols, kRepeatLengthSymbols,
                   s.repeatLengthTable, repeatLengths);
}
