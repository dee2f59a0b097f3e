// The hot-loop state of both RAR decoders: the shell's bit cache and the window's position,
// held in registers (byte stores into the ring would otherwise force reloads of every
// global).
//
// Everything that reads the shared records or may end the member with a state worth keeping
// (table blocks, the window's flush and its OutputFilled) gets them stored first and applies
// the bit reader's escape rule (checkOverdraw). Only Corrupt may leave with them unsaved: a
// damaged member ends the stream.
#pragma once
#include <stdint.h>
#include "rarwin/rar_window.h"
#include "shell/bit_reader.h"

constexpr int32_t kWordBytes = kBitWordBytes;
// A 64-bit word holds a whole format 2.0 match (code, length bits, code, distance bits) after
// one refill; a 32-bit word is topped up before every field.
constexpr bool kWideBits = kBitWordBits >= 64;

// With 32-bit words the packed position stays in the record (bitReader.packedPos; bits.next
// and bits.wordEnd unused), and every call from a loop takes the rest through registers or
// the records, never by address: a state whose address escapes to a call lives in memory
// throughout (-Os weighs a memory operand by its bytes).
struct LoopState {
  BitCache bits;
  int32_t pos;    // as rarWindow.windowPos
  int32_t limit;  // as rarWindow.windowLimit (changed only by a flush)
};

static SFX_HOT void loadLoopState(LoopState& b) {
  if constexpr (kWideBits) {
    loadCache(b.bits);
  } else {
    b.bits.buffer = bitReader.bitBuffer;
    b.bits.count = bitReader.bitCount;
  }
  b.pos = rarWindow.windowPos;
  b.limit = rarWindow.windowLimit;
}

// Hands the state back and applies the escape rule: what follows may be seen.
static SFX_HOT void storeLoopState(const LoopState& b) {
  if constexpr (kWideBits) {
    storeCache(b.bits);
  } else {
    bitReader.bitBuffer = b.bits.buffer;
    bitReader.bitCount = b.bits.count;
  }
  rarWindow.windowPos = b.pos;
  checkOverdraw();
}

// refillCache's fast path on the record's packed position; false: the slow path is due. Its
// precondition 0 <= count holds as refillCache's does.
static SFX_HOT bool refillFromRecord(BitWord& buffer, int32_t& count) {
  int32_t pos = bitReader.packedPos;
  if (pos > bitReader.packedFill - kBitWordBytes) return false;
  buffer |= loadWordBigEndian(bitReader.packedBuffer + pos) >> count;
  bitReader.packedPos = pos + ((kBitWordBits - 1 - count) >> 3);
  count |= kRefillBits;
  return true;
}

#if UINTPTR_MAX <= 0xFFFFFFFFu
// Tops a 32-bit bit state up as refillCache does; returns count << 32 | word. The refill out
// of line: inline at each of its 25 places (both formats, before RAR 1.5's loop refilled at
// one place) it took 1 KB of stub code for 3 % fewer cycles. Tried for RAR 1.5: the fast path
// inline before a literal's code as well, 56 bytes for 3 % fewer instructions and no fewer cycles.
__attribute__((regparm(2))) uint64_t refillParked(BitWord buffer, int32_t count);
#endif

static SFX_HOT void refillNarrow(LoopState& b) {
#if UINTPTR_MAX <= 0xFFFFFFFFu
  uint64_t packed = refillParked(b.bits.buffer, b.bits.count);
  b.bits.buffer = BitWord(packed);
  b.bits.count = int32_t(packed >> 32);
#else
  refillCache(b.bits);
#endif
}

// copyRarMatch through the shared records: flushes and the ring's ends.
void copyCarefully(LoopState& b, uint32_t distance, uint32_t length);
// copyRarMatch, one copy of it for every caller.
void copyRarMatchOutOfLine(uint32_t distance, uint32_t length);

// The careful paths change the state through the records. With 64-bit words the loops hand
// copyCarefully a copy, so that their own state never has its address taken and stays in
// registers (measured: 9 % fewer cycles); with 32-bit words the state goes through the
// records around the call (measured for format 2.0 against the state's address passed: 256
// bytes less stub code, and the loop's state free for registers). Every call of a careful
// path is written in this form.

// copyCarefully from a loop, in that form.
static SFX_HOT void copyCarefullyInLoop(LoopState& b, uint32_t distance, uint32_t length) {
  if constexpr (kWideBits) {
    LoopState copy = b;
    copyCarefully(copy, distance, length);
    b = copy;
  } else {
    storeLoopState(b);
    copyRarMatchOutOfLine(distance, length);
    loadLoopState(b);
  }
}

static SFX_HOT void needBits(LoopState& b, int32_t n) {
  if (b.bits.count >= n) return;
  if constexpr (kWideBits)
    refillCache(b.bits);
  else
    refillNarrow(b);
}

// needBits for a code: the 32-bit build too has the word load inline here, the compiler
// dropping refillCache's slow path behind the test (measured for RAR 2.0 in the stub build:
// 5 % fewer instructions, 12 to 16 % fewer cycles, 200 bytes).
static SFX_HOT void needCodeBits(LoopState& b, int32_t n) {
  if constexpr (kWideBits) {
    needBits(b, n);
  } else if (b.bits.count < n) {
    if (!refillFromRecord(b.bits.buffer, b.bits.count)) refillNarrow(b);
  }
}

// The next n bits, 0 <= n <= 16, after needBits(n); missing bits past the end read as 0.
static SFX_HOT uint32_t peekBitsAt(const LoopState& b, int32_t n) { return peekCacheZ(b.bits, n); }

// Bits consumed past the end are caught by the escape rule: at the next refill, or when the
// state is stored.
static SFX_HOT void dropBitsAt(LoopState& b, int32_t n) { dropCache(b.bits, n); }

static SFX_HOT uint32_t getBitsAt(LoopState& b, int32_t n) { return takeCache(b.bits, n); }

// getBitsAt for one field of an item: a 32-bit word is topped up first, a 64-bit one was
// topped up for the whole item (needItemBits).
static SFX_HOT uint32_t getField(LoopState& b, int32_t n) {
  if (!kWideBits) needBits(b, n);
  return getBitsAt(b, n);
}

static SFX_HOT void needItemBits(LoopState& b, int32_t n) {
  if (kWideBits) needBits(b, n);
}

// ---- Window output ----

// Appends count bytes from distance back with neither a flush due nor a wrap of either end.
// Whole words are copied only where source and target lie at least a word apart in the ring
// (a distance near the ring's size puts the source just ahead of the target), and they never
// reach beyond the match: a later match may read the bytes just behind it (the oldest of the
// ring), so an overshoot would corrupt output. The last word is the match's last kWordBytes
// bytes, overlapping ones already copied with the same values.
// A match shorter than a word goes as two overlapping halves of the next smaller size.
static SFX_HOT void copyInRingWide(unsigned char* to, const unsigned char* from, int32_t count,
                                   uint32_t distance) {
  if (distance >= uint32_t(kWordBytes) && distance <= uint32_t(kRarWindowSize - kWordBytes)) {
    if (count >= kWordBytes) {
      int32_t i = 0;
      do {
        __builtin_memcpy(to + i, from + i, kWordBytes);
        i += kWordBytes;
      } while (i + kWordBytes <= count);
      __builtin_memcpy(to + count - kWordBytes, from + count - kWordBytes, kWordBytes);
      return;
    }
    if (count >= 4) {
      __builtin_memcpy(to, from, 4);
      __builtin_memcpy(to + count - 4, from + count - 4, 4);
      return;
    }
    if (count >= 2) {
      __builtin_memcpy(to, from, 2);
      __builtin_memcpy(to + count - 2, from + count - 2, 2);
      return;
    }
  }
  for (int32_t i = 0; i < count; i++) to[i] = from[i];
}

// The same with 32-bit words, each copy at the target's address and the source's offset from
// it (shorter stub code than two addresses). A match of 4 to kFourWordsMost bytes goes as four
// words at 0, min(4, count - 4), max(0, count - 8) and count - 4, together exactly the match,
// without a branch on its length: the word loop's exit mispredicted for most matches (text has
// 4 to 16 bytes in 90 % of them; measured for format 2.0 over the seven benchmark files: 11 %
// fewer cycles, on text half the branch misses, 64 bytes of stub code). A source ahead of the
// target must then lie beyond the whole match: words go only from at most the ring's size less
// kFourWordsMost back.
constexpr int32_t kFourWordsMost = 16;

static SFX_HOT void copyWordAt(unsigned char* p, intptr_t back) {
  uint32_t word;
  __builtin_memcpy(&word, p + back, 4);
  __builtin_memcpy(p, &word, 4);
}

// The four words of a match of 4 to kFourWordsMost bytes, as above.
static SFX_HOT void copyFourWords(unsigned char* to, intptr_t back, int32_t count) {
  int32_t beyond8 = count - 8;
  beyond8 &= ~(beyond8 >> 31);  // max(0, count - 8): no cmov before the Pentium Pro
  copyWordAt(to, back);
  copyWordAt(to + count - 4 - beyond8, back);
  copyWordAt(to + beyond8, back);
  copyWordAt(to + count - 4, back);
}

// Tried: the words by window index, the ring's address in every operand, no pointers: stub
// build instructions 0.5 % fewer on text1.txt, 6 % more on program.bin (the loop's registers
// reshuffled). Not kept.
static SFX_HOT void copyInRingNarrow(unsigned char* to, const unsigned char* from, int32_t count,
                                     uint32_t distance) {
  intptr_t back = from - to;
  if (distance >= 4 && distance <= uint32_t(kRarWindowSize - kFourWordsMost)) {
    if (uint32_t(count - 4) <= uint32_t(kFourWordsMost - 4)) {
      copyFourWords(to, back, count);
      return;
    }
    if (count >= 4) {
      for (int32_t i = 0; i < count - 4; i += 4) copyWordAt(to + i, back);
      copyWordAt(to + count - 4, back);
      return;
    }
    if (count >= 2) {
      uint16_t pair;
      __builtin_memcpy(&pair, to + back, 2);
      __builtin_memcpy(to, &pair, 2);
      __builtin_memcpy(&pair, to + count - 2 + back, 2);
      __builtin_memcpy(to + count - 2, &pair, 2);
      return;
    }
  }
  for (int32_t i = 0; i < count; i++) to[i] = to[i + back];
}

static SFX_HOT void copyInRing(unsigned char* to, const unsigned char* from, int32_t count,
                               uint32_t distance) {
  if constexpr (kWideBits)
    copyInRingWide(to, from, count, distance);
  else
    copyInRingNarrow(to, from, count, distance);
}

// With 64-bit words, a match from at least kMoveBytes back, with neither a flush due nor a
// wrap, goes as whole 16-byte moves in order, at least kMoveSpan bytes of them: each move
// reads only bytes before its target, or, for a distance near the ring's size, only bytes
// ahead of every target so far. The bytes the moves overshoot are read before and put back
// after, so no byte behind the match changes; the ring's slack takes what runs past its end.
// No branch on the length below kMoveSpan: one there mispredicts for most matches.
constexpr int32_t kMoveBytes = 16;
constexpr int32_t kMoveSpan = 32;
static_assert(kMoveSpan + kMoveBytes <= kWindowSlack, "the overshoot stays in the window");

// One move: all of its source is read before it writes, so a source just ahead of the target
// may overlap it (one vector load and store).
static SFX_HOT void moveBytes(unsigned char* to, const unsigned char* from) {
  __builtin_memmove(to, from, kMoveBytes);
}

static SFX_HOT void copyByMoves(unsigned char* to, const unsigned char* from, int32_t count) {
  unsigned char keep[kMoveSpan];
  for (int32_t i = 0; i < kMoveSpan; i += kMoveBytes) moveBytes(keep + i, to + count + i);
  for (int32_t i = 0; i < kMoveSpan; i += kMoveBytes) moveBytes(to + i, from + i);
  for (int32_t i = kMoveSpan; i < count; i += kMoveBytes) moveBytes(to + i, from + i);
  for (int32_t i = 0; i < kMoveSpan; i += kMoveBytes) moveBytes(to + count + i, keep + i);
}

// copyRarMatch with the common case inline.
static SFX_HOT void copyLocal(LoopState& b, uint32_t distance, uint32_t length) {
  int32_t pos = b.pos;
  int32_t source = (pos - int32_t(distance)) & kRarWindowMask;
  int32_t count = int32_t(length);
  if (pos + count >= b.limit || source + count > kRarWindowSize) {
    copyCarefullyInLoop(b, distance, length);
    return;
  }
  copyInRing(rarWindow.window + pos, rarWindow.window + source, count, distance);
  b.pos = pos + count;
}

// The byte that reaches the flush point goes into the ring first and is then appended as a
// match of one byte at the ring's full distance, which is that byte itself: one careful path
// for both (132 bytes of stub code less).
static SFX_HOT void putLocal(LoopState& b, unsigned char byte) {
  rarWindow.window[b.pos] = byte;  // pos < limit <= kRarWindowSize
  if (b.pos + 1 < b.limit) {
    b.pos++;
    return;
  }
  copyCarefullyInLoop(b, kRarWindowSize, 1);
}
