// Canonical Huffman codes of up to 16 bits, decoded by table lookup: a root table indexed by
// the next rootBits bits of the stream, with one level of sub-tables for longer codes, all in
// one fixed pool that the static-Huffman decoder empties at every block.
#pragma once
#include <stdint.h>
#include "hot_state.h"

constexpr int kMaxCodeLength = 16;

// Entry kinds. 17 to 32 link to a sub-table indexed by kind - 16 bits.
constexpr int16_t kEntryEmpty = 0;      // the one entry of a code whose lengths are all 0
constexpr int16_t kEntrySymbol = 16;    // decodes a symbol
constexpr int16_t kEntryLink = 16;      // kind - kEntryLink is the width of the linked table
constexpr int16_t kEntryNoSymbol = 99;  // the free half of a single code of length 1

struct TableEntry {
  int16_t kind;   // one of the kinds above, or a link
  int16_t bits;   // stream bits consumed at this table's level
  int32_t value;  // the symbol, or the pool position of the linked sub-table
};

// Root widths asked of the builder (it clamps them to the code's shortest and longest
// lengths). Two levels reach every length: 2 * root >= kMaxCodeLength. Char roots of 9 to 12
// bits measured within 5 % of each other on the benchmark corpus (wider roots resolve more
// codes at once but cost more table filling per block); 10 bits needs the smallest pool.
constexpr int kCharRootBits = 10;
constexpr int kShortRootBits = 8;
static_assert(2 * kCharRootBits >= kMaxCodeLength && 2 * kShortRootBits >= kMaxCodeLength,
              "codes longer than two table levels");

// Pool size. A sub-table of width j only exists when some code under its prefix is exactly
// j bits longer than the root, and a complete code of that depth has at least j + 1 leaves, so
// a code of n symbols needs at most 2^root + n * max(2^j / (j + 1)) slots. Per block: the char
// code (510 symbols, j <= 6: 64/7 slots per symbol), the length code (19) and the position
// code (at most 17, j <= 8: 256/9 slots per symbol).
constexpr int32_t codeTableBound(int32_t symbols, int rootBits, int subBits) {
  return (int32_t(1) << rootBits) + (symbols * (int32_t(1) << subBits) + subBits) / (subBits + 1);
}
constexpr int32_t kTablePoolSize = codeTableBound(510, kCharRootBits, kMaxCodeLength - kCharRootBits) +
                                   codeTableBound(19, kShortRootBits, kMaxCodeLength - kShortRootBits) +
                                   codeTableBound(17, kShortRootBits, kMaxCodeLength - kShortRootBits);
static_assert(kTablePoolSize <= 7300, "pool size derivation changed");

struct TablePool {
  int32_t fill;                           // slots handed out since the pool was emptied
  TableEntry slots[kTablePoolSize];       // the tables, one after another
};

extern TablePool tablePool;

// A built code: its root table in the pool and the root's index width.
struct HuffmanCode {
  int32_t root;      // pool position of the root table
  int32_t rootBits;  // index width m of the root table (0 for one-entry tables)
};

// Builds the tables of the code with the given lengths (0 to 16) of count symbols. Raises
// Corrupt for over-subscribed lengths and for incomplete ones, except one code of length 1.
HuffmanCode buildHuffmanTable(const unsigned char* lengths, int32_t count, int requestedBits);
// A one-entry code that yields value without consuming bits.
HuffmanCode singleSymbolCode(int32_t value);
// Reads one code through the shell's bit reader and returns its symbol.
uint32_t readSymbol(HuffmanCode code);

// Resolves a root entry that is not a symbol: follows a link, rejects a code without symbol.
TableEntry followEntry(HotState& h, TableEntry entry);

// readSymbol on cached state; needBits must have been called.
inline uint32_t readSymbolHot(HotState& h, HuffmanCode code) {
  TableEntry e = tablePool.slots[code.root + peekHot(h, code.rootBits)];
  if (e.kind != kEntrySymbol) e = followEntry(h, e);
  dropHot(h, e.bits);
  return uint32_t(e.value);
}
