// lh4, lh5 and lh6: LZ77 with Huffman codes for literals and match lengths (the char code)
// and for match distance classes (the position code), both sent with a length code at the
// start of every block.
#include "lha_decoders.h"
#include "huffman_table.h"
#include "hot_state.h"
#include "lha_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"

constexpr int32_t kCharSymbols = 510;    // 256 literals, then match lengths 3 to 256
constexpr int32_t kLengthSymbols = 19;   // 0: one zero, 1 and 2: zero runs, t: length t - 2
constexpr int32_t kLengthZeroRunAt = 3;  // after 3 length-code lengths a 2-bit zero run follows
constexpr int kLengthCountBits = 5;
constexpr int kCharCountBits = 9;
constexpr uint32_t kFirstMatch = 256;
constexpr int32_t kMatchBias = 253;      // char symbol s is a match of s - 253 bytes
constexpr uint32_t kMaxPositionSymbol = 17;  // distances up to 2^17; larger need > 16 extra bits

static unsigned char codeLengths[kCharSymbols];  // lengths of the code being read
static HuffmanCode lengthCode;    // codes the char code's lengths, this block
static HuffmanCode charCode;      // literals and match lengths, this block
static HuffmanCode positionCode;  // distance classes, this block

// Reads the length code or the position code: a count, then 3-bit lengths with a unary
// extension past 6. A count of 0 means a single symbol, sent as the next field.
static HuffmanCode readShortCodeLengths(int32_t symbols, int countBits, int32_t zeroRunAt) {
  int32_t n = int32_t(getBits(countBits));
  if (n == 0) return singleSymbolCode(int32_t(getBits(countBits)));
  if (n > symbols) abortRaise(abortFrame, Corrupt);
  int32_t i = 0;
  while (i < n) {
    uint32_t length = getBits(3);
    if (length == 7) {
      while (getBits(1) == 1) {
        length++;
        if (length > uint32_t(kMaxCodeLength)) abortRaise(abortFrame, Corrupt);
      }
    }
    codeLengths[i++] = static_cast<unsigned char>(length);
    if (i == zeroRunAt) {  // read even when this was the last length
      int32_t zeros = int32_t(getBits(2));
      while (zeros-- > 0) codeLengths[i++] = 0;
    }
  }
  while (i < symbols) codeLengths[i++] = 0;
  return buildHuffmanTable(codeLengths, symbols, kShortRootBits);
}

// Reads the char code's lengths, coded with the length code and its zero runs.
static HuffmanCode readCharCodeLengths() {
  int32_t n = int32_t(getBits(kCharCountBits));
  if (n == 0) return singleSymbolCode(int32_t(getBits(kCharCountBits)));
  if (n > kCharSymbols) abortRaise(abortFrame, Corrupt);
  int32_t i = 0;
  while (i < n) {
    uint32_t t = readSymbol(lengthCode);
    if (t > 2) {
      // Only a single-symbol length code sends more than 18; no table takes such a length.
      if (t - 2 > uint32_t(kMaxCodeLength)) abortRaise(abortFrame, Corrupt);
      codeLengths[i++] = static_cast<unsigned char>(t - 2);
      continue;
    }
    int32_t run = t == 0 ? 1 : t == 1 ? int32_t(getBits(4)) + 3 : int32_t(getBits(9)) + 20;
    if (i + run > kCharSymbols) abortRaise(abortFrame, Corrupt);
    while (run-- > 0) codeLengths[i++] = 0;
  }
  while (i < kCharSymbols) codeLengths[i++] = 0;
  return buildHuffmanTable(codeLengths, kCharSymbols, kCharRootBits);
}

// Reads a block header: the symbol count and the three codes. Returns the count.
static int32_t readBlockHeader(int32_t positionSymbols, int positionCountBits) {
  int32_t symbols = int32_t(getBits(16));
  tablePool.fill = 0;
  lengthCode = readShortCodeLengths(kLengthSymbols, kLengthCountBits, kLengthZeroRunAt);
  charCode = readCharCodeLengths();
  positionCode = readShortCodeLengths(positionSymbols, positionCountBits, -1);
  return symbols;
}

void decodeLhStatic(int32_t unpackedSize, int largePositions) {
  startWindow(unpackedSize);
  fillWindow(0, kWindowSize, ' ');  // matches before the member's start copy spaces
  int32_t positionSymbols = largePositions ? 17 : 14;
  int positionCountBits = largePositions ? 5 : 4;
  // A block size of 0 goes below 0 at its first symbol and never reaches 0 again: the rest
  // of the member is one block.
  int32_t blockRemaining = 0;
  HotState h;
  loadHot(h);
  for (;;) {
    if (blockRemaining == 0) {
      spillHot(h);
      blockRemaining = readBlockHeader(positionSymbols, positionCountBits);
      loadHot(h);
    }
    blockRemaining--;
    needBits(h);
    uint32_t s = readSymbolHot(h, charCode);
    if (s < kFirstMatch) {
      putHot(h, s);
      continue;
    }
    int32_t length = int32_t(s) - kMatchBias;
    needBits(h);
    uint32_t p = readSymbolHot(h, positionCode);
    if (p > 0) {
      // Only a single-symbol position code sends more than 17.
      if (p > kMaxPositionSymbol) abortRaise(abortFrame, Corrupt);
      p = (uint32_t(1) << (p - 1)) + getHot(h, int(p - 1));
    }
    copyHot(h, int32_t(p) + 1, length);
  }
}
