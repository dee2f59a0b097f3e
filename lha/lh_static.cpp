// lh4, lh5 and lh6: LZ77 with Huffman codes for literals and match lengths (the char code)
// and for match distance classes (the position code), both sent with a length code at the
// start of every block.
#include "lha_decoders.h"
#include "huffman_table.h"
#include "hot_state.h"
#include "lha_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"
#include "shell/util.h"

constexpr int32_t kCharSymbols = kMaxCodeSymbols;  // 256 literals, then match lengths 3 to 256
constexpr int32_t kLengthSymbols = 19;             // 0: one zero, 1 and 2: zero runs, t: length t - 2
constexpr int32_t kLengthZeroRunAt = 3;            // after 3 length-code lengths a 2-bit zero run follows
constexpr int kLengthCountBits = 5;
constexpr int kCharCountBits = 9;
constexpr uint32_t kFirstMatch = 256;
constexpr int32_t kMatchBias = 253;          // char symbol s is a match of s - 253 bytes
constexpr uint32_t kMaxPositionSymbol = 17;  // distances up to 2^17; larger need > 16 extra bits
constexpr int32_t kPositionValues = 32;      // a single-symbol position code sends 5 bits

// The roots of the char and position codes have fixed places and widths in the pool, so
// that the loop indexes them with constants (measured: four registers fewer in the i686
// build); the length code and every sub-table follow them.
constexpr int32_t kCharRootAt = 0;
constexpr int32_t kPositionRootAt = kCharRootAt + (int32_t(1) << kCharRootBits);
constexpr int32_t kFirstFreeSlot = kPositionRootAt + (int32_t(1) << kShortRootBits);

static unsigned char codeLengths[kCharSymbols];  // lengths of the code being read
static HuffmanCode lengthCode;                   // codes the char code's lengths, this block

// Position symbol p stands for a distance of 1 (p = 0) or 2^(p-1) + 1 plus p - 1 extra bits.
// The payload holds the distance less 1 without the extra bits, mod 65,536 (the window's
// size: 2^16 for p = 17 is 0), and the extra-bit count; symbols above 17 are Corrupt.
struct PositionPayloads {
  uint32_t payload[kPositionValues];
  constexpr PositionPayloads() : payload() {
    for (uint32_t p = 0; p < uint32_t(kPositionValues); p++) {
      if (p == 0)
        payload[p] = symbolPayload(0, 0);
      else if (p <= kMaxPositionSymbol)
        payload[p] = symbolPayload((uint32_t(1) << (p - 1)) & 0xFFFF, p - 1);
      else
        payload[p] = kEntryNoSymbol;
    }
  }
};
static constexpr PositionPayloads positionPayloads;

// Reads the length code or the position code: a count, then 3-bit lengths with a unary
// extension past 6. A count of 0 means a single symbol, sent as the next field.
static HuffmanCode readShortCodeLengths(int32_t symbols, int countBits, int32_t zeroRunAt,
                                        const uint32_t* payloads, int32_t rootAt) {
  int32_t n = int32_t(getBits(countBits));
  if (n == 0) {
    uint32_t value = getBits(countBits);
    return singleSymbolCode(payloads ? payloads[value] : symbolPayload(value, 0), kShortRootBits, rootAt);
  }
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
  return buildHuffmanTable(codeLengths, symbols, kShortRootBits, payloads, rootAt);
}

// Reads the char code's lengths, coded with the length code and its zero runs.
static void readCharCodeLengths() {
  int32_t n = int32_t(getBits(kCharCountBits));
  if (n == 0) {
    singleSymbolCode(symbolPayload(getBits(kCharCountBits), 0), kCharRootBits, kCharRootAt);
    return;
  }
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
  buildHuffmanTable(codeLengths, kCharSymbols, kCharRootBits, 0, kCharRootAt);
}

// Reads a block header: the symbol count and the three codes. Returns the count.
// Out of line: inlined, the i686 Linux build realigns the loop's frame for the 8-byte code
// record and loses a register to the frame pointer (7 % more instructions for lh5).
__attribute__((noinline)) static int32_t readBlockHeader(int32_t positionSymbols, int positionCountBits) {
  int32_t symbols = int32_t(getBits(16));
  tablePool.fill = kFirstFreeSlot;
  lengthCode = readShortCodeLengths(kLengthSymbols, kLengthCountBits, kLengthZeroRunAt, 0, -1);
  readCharCodeLengths();
  readShortCodeLengths(positionSymbols, positionCountBits, -1, positionPayloads.payload, kPositionRootAt);
  return symbols;
}

// A match from a position entry: the distance less 1 and its extra bits.
SFX_HOT static int32_t matchDistance(BitCache& c, TableEntry position) {
  return int32_t(entryValue(position) + takeCache(c, entryExtraBits(position))) + 1;
}

// Three literals per refill where the bit word is 64 bits wide (decodeFast), a refill after
// a code that leaves fewer than 16 bits on i686 (decodeFastNarrow). Measured in the i686 build: the narrow loop beside the
// careful one, with refills free of end tests and the careful items out of line, takes 11 %
// fewer cycles for lh5 and lh4, 4 % for lh6 (an earlier fast loop there, with tested refills
// and the careful loop inline, gained nothing for 512 bytes of the stub). Also measured in
// the i686 build: the loop compiled with -O2 (function attribute) took 19 % more cycles
// than with the stubs' -Os; the register allocator's options (-fira-region, -fira-algorithm,
// -fira-loop-pressure, -fsched-pressure and others) within 3 % of the instructions; the
// narrow loop out of line in its own function: no gain.
constexpr bool kWideFast = kBitWordBits == 64;

// The longest match: single-symbol char codes send up to 511, a match of 258.
constexpr int32_t kLongestMatch = 511 - kMatchBias;

// Bytes one fast iteration may add: two literals and the longest match, and the bytes an
// overshooting copy writes beyond it.
constexpr int32_t kFastOutput = 2 + kLongestMatch + kCopyOvershoot;

// Bytes one symbol takes at most: a char code, a position code and its extra bits.
constexpr int32_t kSymbolBytes = 3 * kMaxCodeLength / 8;

// Symbols the fast loops may decode without an end test in their refills: a refill counts in
// whole bytes, so after n symbols the cache has moved at most n * kSymbolBytes bytes plus the
// bits it held (under kBitWordBytes), and its next word load stays inside the packed buffer.
SFX_HOT static int32_t fastSymbols(const HotState& h, int32_t blockRemaining) {
  int32_t bytes = int32_t(h.bits.wordEnd - h.bits.next) - kBitWordBytes;
  return minInt(blockRemaining, bytes / kSymbolBytes);
}

// Room for one fast iteration: three symbols (of the block and the packed buffer, counted in
// symbols) and kFastOutput bytes of the fill.
SFX_HOT static bool fastRoom(const HotState& h, int32_t symbols) {
  return symbols >= 3 && h.windowLimit - h.windowPos > kFastOutput;
}

// Fast iterations while fastRoom holds; symbols counts down the budget of fastSymbols. The
// next item's root entry is looked up before the match copy, whose branches then no longer
// delay the table load (measured on the host: 10 % fewer cycles for lh4 to lh6); up to three
// literals share a refill (3 % fewer for lh5 than two). kNearDistances: the position code
// reaches at most kNearDistance (lh4, lh5), so the copies may overshoot (copyOvershoot).
template <bool kNearDistances>
SFX_HOT static void decodeFast(HotState& h, int32_t& symbols) {
  const TableEntry* charRoot = tablePool.slots + kCharRootAt;
  const TableEntry* positionRoot = tablePool.slots + kPositionRootAt;
  const int charBits = kCharRootBits;
  const int positionBits = kShortRootBits;
  refillFast(h.bits);
  TableEntry e = charRoot[peekCache(h.bits, charBits)];
  do {
    e = resolveEntryHot(h.bits, e);
    symbols--;
    if (entryValue(e) < kFirstMatch) {
      windowBuffer[h.windowPos++] = static_cast<unsigned char>(entryValue(e));
      e = readEntryHot(h.bits, charRoot, charBits);
      symbols--;
      if (entryValue(e) < kFirstMatch) {
        windowBuffer[h.windowPos++] = static_cast<unsigned char>(entryValue(e));
        e = readEntryHot(h.bits, charRoot, charBits);
        symbols--;
        if (entryValue(e) < kFirstMatch) {
          windowBuffer[h.windowPos++] = static_cast<unsigned char>(entryValue(e));
          refillFast(h.bits);
          e = charRoot[peekCache(h.bits, charBits)];
          continue;
        }
      }
      refillFast(h.bits);
    }
    TableEntry p = readEntryHot(h.bits, positionRoot, positionBits);
    int32_t distance = matchDistance(h.bits, p);
    int32_t length = int32_t(entryValue(e)) - kMatchBias;
    refillFast(h.bits);
    e = charRoot[peekCache(h.bits, charBits)];
    copyOvershoot(h, distance, length, kNearDistances);
  } while (fastRoom(h, symbols));
}

// Adds 16 bits to a 32-bit cache holding fewer than 16, which leaves 16 to 31: one byte swap
// of a half word, where refillFast swaps a whole word in three rotations on a 386. The shift
// of the half word to the top does not wait for the code before. Measured in the i686 build
// against refillFast at the same three places: lh4 to lh6 2 to 3 % fewer cycles, 5 % fewer
// instructions, and 64 bytes fewer of the stub.
SFX_HOT static void refillHalf(BitCache& c) {
  uint16_t half;
  __builtin_memcpy(&half, c.next, 2);
  c.buffer |= (BitWord(__builtin_bswap16(half)) << 16) >> c.count;
  c.next += 2;
  c.count += 16;
}

// The bit state and the next item's root entry, parked around a narrow loop's match copy,
// which reads nothing of them. The compiler then sees their values end before the copy and
// begin anew after it, and keeps them in registers on the literals' path instead of in
// memory throughout (-Os weighs a memory operand by its bytes, not its time). The pointer is
// parked as it stands: measured in the i686 build against the bit reader's record (its
// packedPos), 1 % fewer instructions for lh4 to lh6 and 32 bytes fewer of the stub.
static struct {
  BitWord buffer;
  int32_t count;
  const unsigned char* next;
  TableEntry entry;
} parked;

SFX_HOT static void parkState(const BitCache& c, TableEntry e) {
  parked.buffer = c.buffer;
  parked.count = c.count;
  parked.next = c.next;
  parked.entry = e;
}

SFX_HOT static TableEntry unparkState(BitCache& c) {
  c.buffer = parked.buffer;
  c.count = parked.count;
  c.next = parked.next;
  return parked.entry;
}

// copyOvershoot on the window position parked in the record at the start of a narrow loop's
// match; returns the new position. With windowPos parked for the whole match, the values a
// call to followEntry must keep (buffer, count, next and windowPos on the literals' path) get
// the four registers a call preserves (measured in the i686 build: 5 to 8 % fewer cycles for
// lh4 to lh6). Distances from 8 to 7 + overshootSpan overshoot (0: none), one unsigned test
// in place of copyOvershoot's flag and distance tests (measured in the i686 build: lh4 and
// lh5 1 % fewer instructions, 32 bytes more of the stub).
SFX_HOT static int32_t copyParked(int32_t distance, int32_t length, uint32_t overshootSpan) {
  HotState w;
  w.windowPos = lhaWindow.windowPos;
  int32_t s = (w.windowPos - distance) & kLhaWindowMask;
  // The source's room against the longest match, a constant: one add fewer per match
  // (measured in the i686 build: lh4 and lh5 0.7 % fewer instructions).
  if (uint32_t(distance - 8) >= overshootSpan || s > kLhaWindowSize - kCopyOvershoot - kLongestMatch) {
    copyFast(w, distance, length);
  } else {
    copyWordsOver(windowBuffer + w.windowPos, windowBuffer + s, length);
    w.windowPos += length;
  }
  return w.windowPos;
}
constexpr uint32_t kNearSpan = kNearDistance - 7;  // copyParked's span for distances 8 to kNearDistance

// decodeFast for a 32-bit bit word: one literal per iteration, the bit state and the next
// entry parked around the match copy (parkState). A refill is needed only where fewer than 16
// bits are left (refillHalf), after a code and before the extra bits. A literal adds one
// byte, a match its length, so the items decoded are the bytes added less each match's bytes
// beyond its first: one bound on windowPos, moved on by those bytes at every match, stops
// the loop where fastRoom would, and the literals' path keeps no counter. Measured in the
// i686 build: the parking and the bound together 10 % fewer cycles for lh4 to lh6 and 7 %
// fewer instructions (either alone 1 %: only both free enough registers); the refill only
// below 16 bits another 6 to 7 % fewer cycles, 10 % fewer instructions, a quarter more
// branch misses. Also measured
// there and not kept: the match out of line with its state through the records, 2 % (a call
// costs as much as the registers gain); a bit cursor in place of buffer, count and next (one
// register, a word load per code), 17 % fewer instructions but 8 % more cycles, as each load
// then waits for the code before; a literal resolved in the root found by one mask test ahead
// of the careful path, 5 % more cycles for lh4 and lh5 (the compiler adds a jump per literal);
// a branch-free half-word refill after every code, 10 to 22 % more cycles.
SFX_HOT static void decodeFastNarrow(HotState& h, int32_t& symbols, uint32_t overshootSpan) {
  const TableEntry* charRoot = tablePool.slots + kCharRootAt;
  const TableEntry* positionRoot = tablePool.slots + kPositionRootAt;
  const int32_t outputEnd = h.windowLimit - kFastOutput;  // fastRoom's bound on the fill
  const int32_t itemStart = h.windowPos + symbols - 2;    // fastRoom's: items < symbols - 2
  int32_t itemEnd = itemStart;
  int32_t end = minInt(itemEnd, outputEnd);
  int32_t start = h.windowPos;
  refillFast(h.bits);
  TableEntry e = charRoot[peekCache(h.bits, kCharRootBits)];
  do {
    e = resolveEntryHot(h.bits, e);
    if (h.bits.count < kMaxCodeLength) refillHalf(h.bits);  // for the next code, or the position's
    if (entryValue(e) < kFirstMatch) {
      windowBuffer[h.windowPos++] = static_cast<unsigned char>(entryValue(e));
      e = charRoot[peekCache(h.bits, kCharRootBits)];
      continue;
    }
    // Not entryValue(e) - kMatchBias: the literal's path would share that shift and spill it.
    // Taken first, so that e is not live across followEntry's call.
    int32_t length = int32_t((e - (uint32_t(kMatchBias) << kEntryValueShift)) >> kEntryValueShift);
    lhaWindow.windowPos = h.windowPos;  // parked for the whole match, see copyParked
    TableEntry p = readEntryHot(h.bits, positionRoot, kShortRootBits);
    // The bits left after the position code mostly hold the extra bits too (lh5: position
    // codes of a few bits, at most 12 extra bits, 24 bits after a refill). Measured in the
    // i686 build: 4 % fewer instructions for lh4 to lh6, 1 to 2 % fewer cycles (32 bytes).
    if (h.bits.count < entryExtraBits(p)) refillHalf(h.bits);
    int32_t distance = matchDistance(h.bits, p);
    if (h.bits.count < kMaxCodeLength) refillHalf(h.bits);
    e = charRoot[peekCache(h.bits, kCharRootBits)];
    // Measured in the i686 build and not kept: matches of up to 16 bytes from 4 or more back
    // copied here in half words without parking, 1 % fewer instructions for lh4 to lh6 but
    // 6 to 17 % more user time (count and next then live in memory on the literals' path).
    parkState(h.bits, e);
    h.windowPos = copyParked(distance, length, overshootSpan);
    e = unparkState(h.bits);
    itemEnd += length - 1;
    end = minInt(itemEnd, outputEnd);
  } while (h.windowPos < end);
  symbols -= h.windowPos - start - (itemEnd - itemStart);
}

// One item through the shell's careful bit operations and the window's own output functions,
// for the few items near the ends of the fill, the block and the packed buffer: small code
// beats fast code there. The cached state must be spilled.
static void decodeCarefulItem() {
  TableEntry e = readEntry({kCharRootAt, kCharRootBits});
  if (entryValue(e) < kFirstMatch) {
    putLhaByte(entryValue(e));
    return;
  }
  TableEntry p = readEntry({kPositionRootAt, kShortRootBits});
  int32_t distance = int32_t(entryValue(p) + takeBits(entryExtraBits(p))) + 1;
  copyLhaMatch(distance, int32_t(entryValue(e)) - kMatchBias);
}

// The decoding loop. Fast iterations run while the fill has more than kFastOutput bytes
// left and three or more symbols remain of the block and of the packed buffer (fastSymbols):
// no flush, no block end and no buffer end can occur inside one, so its literals are plain
// stores, its refills untested and its match goes to copyOvershoot. Bits: one refill holds
// kRefillBits; a char and a position code take at most 16 each, the extra bits 16, so on a
// 64-bit word three char codes, or one with a match's bits, fit one refill. Near the ends
// one item at a time goes through decodeCarefulItem (also where a budget ran out with room
// left: re-entering the fast loop there saved 0.3 to 4.5 % of the instructions of lh4-lh6,
// lzs and lz5, for 160 bytes of the stub). At the loop's top windowPos <
// windowLimit: the fast loops stop kFastOutput bytes short of the fill's end, and the careful
// item's window functions flush a full fill themselves.
void decodeLhStatic(int32_t unpackedSize, int largePositions) {
  startLhaWindow(unpackedSize);
  fillLhaWindow(0, kLhaWindowSize, ' ');  // matches before the member's start copy spaces
  int32_t positionSymbols = largePositions ? 17 : 14;
  int positionCountBits = largePositions ? 5 : 4;
  int32_t blockRemaining = 0;
  HotState h;
  loadHot(h);
  for (;;) {
    int32_t symbols = fastSymbols(h, blockRemaining);
    if (fastRoom(h, symbols)) {
      int32_t budget = symbols;
      if (!kWideFast)
        decodeFastNarrow(h, symbols, largePositions ? 0 : kNearSpan);
      else if (largePositions)
        decodeFast<false>(h, symbols);
      else
        decodeFast<true>(h, symbols);
      blockRemaining -= budget - symbols;
    }
    spillHot(h);
    if (blockRemaining == 0) {
      blockRemaining = readBlockHeader(positionSymbols, positionCountBits);
      // A block size of 0: the rest of the member is one block. Every symbol adds a byte,
      // so a member never needs more than 2^31 - 1 of them.
      if (blockRemaining == 0) blockRemaining = 0x7FFFFFFF;
    } else {
      blockRemaining--;
      decodeCarefulItem();
    }
    loadHot(h);
  }
}
