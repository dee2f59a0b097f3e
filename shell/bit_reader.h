// Most-significant-bit-first reader over one member's packed data, shared by all decoders.
//
// Two forms of one state. The record below is what the shell's careful operations (peekBits,
// dropBits, getBits) work on. A decoder's hot loop copies the busy part into a BitCache, a
// local the compiler keeps in registers, and works on it with refillCache, peekCache and
// dropCache; loadCache and storeCache move between the two.
//
// Layout: the unconsumed bits stand at the top of the bit word, next stream bit highest.
// Below the bitCount real bits the word holds zeros or the stream's own following bits (the
// word-wide refill loads them early; loading them again ORs in the same values), so past
// the end of the data a peek reads zeros.
//
// Invariants between operations: 0 <= bitCount < kBitWordBits, packedPos <= packedFill <=
// kPackedBufferSize + kPackedTail, and packedPos is the first byte not yet counted in
// bitCount. In a BitCache, bitCount may go below 0: those bits were consumed past the end of
// the data.
//
// The escape rule, the one place it is written: consuming bits past the end of the data is
// Corrupt. The careful dropBits raises at once; a hot loop may overdraw, and refillCache's
// slow path and storeCache's callers (bitsOverdrawn) raise before anything of it is seen:
// a flush, a table read, the end check. Running out where the end is good news (the end
// check of a member) goes through getBits, which raises bitEndCode instead.
#pragma once
#include <stdint.h>
#include "abort.h"

// Hot-loop helpers are inlined in every build: the stubs' -Os would otherwise call them and
// keep the cached state in memory (measured: twice the host's instructions for lh5).
#define SFX_HOT inline __attribute__((always_inline))

// The bit word: 64 bits on 64-bit hosts (one refill serves a whole LZ item), 32 on i686.
// Measured in the i686 build: a 64-bit word (two registers, one refill per item) gave the
// same cycles for lh5 and lh6 and 50 % more instructions for lzs.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef uint64_t BitWord;
#else
typedef uint32_t BitWord;
#endif
constexpr int kBitWordBits = int(8 * sizeof(BitWord));
constexpr int kBitWordBytes = int(sizeof(BitWord));
// refillCache leaves at least this many real bits while the data lasts: 56 or 24.
constexpr int kRefillBits = kBitWordBits - 8;
constexpr int kMaxPeekBits = 16;  // n is 0 to 16 in peekBits, getBits and peekCache
static_assert(kRefillBits >= kMaxPeekBits, "one refill serves any single read");

// Measured (runner, best of 9, lh5 / lh6 / lzs task-clock): 8 KB 294 / 248 / 296 ms, 32 KB
// 274 / 239 / 269, 64 KB 277 / 238 / 265; the fast loops leave at each block's end and a read
// is a system call (more so under Wine).
constexpr int32_t kPackedBufferSize = 32768;
// A refill moves the unread tail (fewer than kBitWordBytes bytes) to the front before loading
// the next block, so the word-wide loads continue across blocks.
constexpr int32_t kPackedTail = kBitWordBytes;

struct BitReader {
  BitWord bitBuffer;        // the unconsumed bits at the top, as described above
  int32_t bitCount;         // number of real unconsumed bits in bitBuffer
  int32_t packedPos;        // next byte of packedBuffer to count into bitBuffer
  int32_t packedFill;       // valid bytes in packedBuffer
  int32_t packedRemaining;  // packed bytes of the member not yet loaded
  int32_t bitEndCode;       // code raised by getBits when the data is exhausted
  unsigned char packedBuffer[kPackedBufferSize + kPackedTail];  // packed bytes from the archive
};

extern BitReader bitReader;

// Prepares for a member whose packedSize bytes begin at the archive's read position.
void startBits(int32_t packedSize);

// Counts bytes into bitBuffer until more than kRefillBits bits are held or the data is
// exhausted; loads the next block when fewer than kBitWordBytes bytes are left.
void fillBitBuffer();

// The next n bits; missing bits past the end of the data read as 0. Consumes nothing.
inline uint32_t peekBits(int n) {
  if (bitReader.bitCount < n) fillBitBuffer();
  return uint32_t((bitReader.bitBuffer >> 1) >> (kBitWordBits - 1 - n));
}

// Consumes n bits that a preceding peekBits made available; Corrupt if they were padding.
inline void dropBits(int n) {
  bitReader.bitBuffer <<= n;
  bitReader.bitCount -= n;
  if (bitReader.bitCount < 0) abortRaise(abortFrame, Corrupt);
}

// The next n bits, consumed; Corrupt past the end of the data.
inline uint32_t takeBits(int n) {
  uint32_t bits = peekBits(n);
  dropBits(n);
  return bits;
}

// The next n bits, consumed; raises bitEndCode past the end of the data.
uint32_t getBits(int n);

// ---- The hot loops' copy ----

struct BitCache {
  BitWord buffer;                // as bitBuffer
  int32_t count;                 // as bitCount; below 0 after an overdraw
  const unsigned char* next;     // packedBuffer + packedPos
  const unsigned char* wordEnd;  // last position from which a whole word may be loaded
};

SFX_HOT void loadCache(BitCache& c) {
  c.buffer = bitReader.bitBuffer;
  c.count = bitReader.bitCount;
  c.next = bitReader.packedBuffer + bitReader.packedPos;
  c.wordEnd = bitReader.packedBuffer + bitReader.packedFill - kBitWordBytes;
}

// Writes the cache back; the count may be negative (see bitsOverdrawn).
SFX_HOT void storeCache(const BitCache& c) {
  bitReader.bitBuffer = c.buffer;
  bitReader.bitCount = c.count;
  bitReader.packedPos = int32_t(c.next - bitReader.packedBuffer);
}

// The escape rule for a stored cache: raises Corrupt if bits were consumed past the end.
inline void checkOverdraw() {
  if (bitReader.bitCount < 0) abortRaise(abortFrame, Corrupt);
}

// For -march=i386 the swap becomes three rotations (no bswap before the 486); spelling it
// with shifts and masks compiles to the same three.
SFX_HOT BitWord loadWordBigEndian(const unsigned char* p) {
  BitWord w;
  __builtin_memcpy(&w, p, sizeof w);
#if UINTPTR_MAX > 0xFFFFFFFFu
  return __builtin_bswap64(w);
#else
  return __builtin_bswap32(w);
#endif
}

// Afterwards at least kRefillBits bits are held, unless the data ends sooner. The fast path
// is branch-free: it loads a whole word behind the held bits and counts the whole bytes that
// fit. Its precondition 0 <= count holds, because a count below 0 needs a short refill
// before, which only happens with fewer than kBitWordBytes bytes left, and then the slow
// path runs until the next block.
SFX_HOT void refillCache(BitCache& c) {
  if (c.next <= c.wordEnd) {
    c.buffer |= loadWordBigEndian(c.next) >> c.count;
    c.next += (kBitWordBits - 1 - c.count) >> 3;
    c.count |= kRefillBits;
    return;
  }
  // The slow path through the record: a cache whose address escapes to a call would live in
  // memory instead of registers (measured in the i686 build, also when passed by value).
  storeCache(c);
  fillBitBuffer();
  loadCache(c);
}

// The next n bits, 1 <= n <= kBitWordBits - 1, without a refill.
SFX_HOT uint32_t peekCache(const BitCache& c, int n) { return uint32_t(c.buffer >> (kBitWordBits - n)); }

// As peekCache, also for n = 0.
SFX_HOT uint32_t peekCacheZ(const BitCache& c, int n) {
  return uint32_t((c.buffer >> 1) >> (kBitWordBits - 1 - n));
}

// Consumes n bits (n < kBitWordBits); a count below 0 is caught by the escape rule.
SFX_HOT void dropCache(BitCache& c, int n) {
  c.buffer <<= n;
  c.count -= n;
}

// The next n (0 to 16) bits, consumed, after a refill that left them.
SFX_HOT uint32_t takeCache(BitCache& c, int n) {
  uint32_t bits = peekCacheZ(c, n);
  dropCache(c, n);
  return bits;
}
