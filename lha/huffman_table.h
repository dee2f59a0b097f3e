// Canonical Huffman codes of up to 16 bits, decoded by table lookup: a root table indexed by
// the next rootBits bits of the stream, with one level of sub-tables for longer codes, all in
// one fixed pool that the static-Huffman decoder empties at every block.
#pragma once
#include <stdint.h>
#include "shell/bit_reader.h"

constexpr int kMaxCodeLength = 16;
constexpr int32_t kMaxCodeSymbols = 510;  // the char code of lh4-lh6, the largest code built

// Table entries, packed into 32 bits so that one load yields everything a decoder needs:
//   bits 0-4   stream bits the entry consumes at its table's level (0 to 16)
//   bits 5-7   kind, one flag each and tested only with &: none for a symbol, kEntryLink or
//              kEntryNoSymbol (bit 7 stays clear); kEntryNotSymbol tests both at once
//   bits 8-15  a symbol's extra-bit count (from the builder's payloads), a link's table width
//   bits 16-31 a symbol's value (from the payloads), a link's pool position
// A symbol's entry is its payload (bits 8-31, and kEntryNoSymbol for symbols that must not
// occur) plus its length.
typedef uint32_t TableEntry;
constexpr uint32_t kEntryBitsMask = 0x1F;
constexpr uint32_t kEntryLink = 0x20;      // the code continues in the linked sub-table
constexpr uint32_t kEntryNoSymbol = 0x40;  // no symbol: Corrupt when decoded
constexpr uint32_t kEntryNotSymbol = kEntryLink | kEntryNoSymbol;
constexpr int kEntryExtraShift = 8;
constexpr int kEntryValueShift = 16;

// The payload of a symbol with value and extra-bit count.
constexpr uint32_t symbolPayload(uint32_t value, uint32_t extraBits) {
  return value << kEntryValueShift | extraBits << kEntryExtraShift;
}
SFX_HOT uint32_t entryValue(TableEntry e) { return e >> kEntryValueShift; }
SFX_HOT int entryExtraBits(TableEntry e) { return int((e >> kEntryExtraShift) & 0xFF); }

// Root widths asked of the builder (it clamps them to the code's shortest and longest
// lengths). Two levels reach every length: 2 * root >= kMaxCodeLength. Char roots of 9 to 12
// bits measured within 5 % of each other on the benchmark corpus (wider roots resolve more
// codes at once but cost more table filling per block); 10 bits needs the smallest pool.
// With the roots at fixed places (lh_static.cpp) 12 bits measured the same as 10, and again
// with the next entry looked up before the match copy.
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
constexpr int32_t kTablePoolSize =
    codeTableBound(kMaxCodeSymbols, kCharRootBits, kMaxCodeLength - kCharRootBits) +
    codeTableBound(19, kShortRootBits, kMaxCodeLength - kShortRootBits) +
    codeTableBound(17, kShortRootBits, kMaxCodeLength - kShortRootBits);
static_assert(kTablePoolSize <= 7300, "pool size derivation changed");
static_assert(kTablePoolSize <= 1 << (32 - kEntryValueShift), "pool positions fit a link entry");

struct TablePool {
  int32_t fill;                      // slots handed out since the pool was emptied
  TableEntry slots[kTablePoolSize];  // the tables, one after another
};

extern TablePool tablePool;

// A built code: its root table in the pool and the root's index width.
struct HuffmanCode {
  int32_t root;      // pool position of the root table
  int32_t rootBits;  // index width m of the root table, at least 1 (peekCache needs it)
};

// Builds the tables of the code with the given lengths (0 to 16) of count symbols (at most
// kMaxCodeSymbols); payloads gives each symbol's payload, or is 0 for plain symbol values.
// Raises Corrupt for over-subscribed lengths and for incomplete ones, except one code of
// length 1. A code without any length yields symbol 0 without consuming bits.
// With rootAt >= 0 the root table goes to that pool position and is exactly requestedBits
// wide (hot loops then index it with constants); otherwise it is taken from the pool and its
// width clamped to the code's shortest and longest lengths.
HuffmanCode buildHuffmanTable(const unsigned char* lengths, int32_t count, int requestedBits,
                              const uint32_t* payloads, int32_t rootAt);
// A code that yields the symbol with this payload without consuming bits; rootAt and
// requestedBits as for buildHuffmanTable.
HuffmanCode singleSymbolCode(uint32_t payload, int requestedBits, int32_t rootAt);
// Reads one code through the shell's careful bit operations and returns its symbol's entry.
TableEntry readEntry(HuffmanCode code);
inline uint32_t readSymbol(HuffmanCode code) { return entryValue(readEntry(code)); }

// Resolves a root entry that is not a symbol, with the bits of the cache: follows a link and
// gives the symbol's entry with the bits of both levels; rejects a code without symbol.
TableEntry followEntry(TableEntry entry, BitWord bits);

// Consumes the bits of a symbol's entry. Its kind bits are clear, so on a 64-bit word the
// shift may take bits 0-5 as they stand, which keeps the mask off the decoding chain.
SFX_HOT void dropEntryBits(BitCache& c, TableEntry e) {
  c.buffer <<= e & (kBitWordBits - 1);
  c.count -= int(e & kEntryBitsMask);
}

// Completes a root entry looked up from the cache (following a link, rejecting a code without
// symbol) and consumes its bits; the refill before must have left kMaxCodeLength bits.
SFX_HOT TableEntry resolveEntryHot(BitCache& c, TableEntry e) {
  if (e & kEntryNotSymbol) e = followEntry(e, c.buffer);
  dropEntryBits(c, e);
  return e;
}

// readEntry on the cache, from a root table and its width; the refill before must have left
// kMaxCodeLength bits.
SFX_HOT TableEntry readEntryHot(BitCache& c, const TableEntry* root, int rootBits) {
  return resolveEntryHot(c, root[peekCache(c, rootBits)]);
}
