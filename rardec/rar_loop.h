// The hot-loop state of both RAR decoders: the bit input as one machine word and the window's
// position, held in registers (byte stores into the ring would otherwise force reloads of
// every global).
//
// Invariants while a loop runs:
//   bits holds the unconsumed input left-aligned (the next stream bit is the top bit); its top
//   `count` bits are exact, the bits below them are the following stream bits or zero;
//   0 <= count <= kWordBits - 1 between items (a negative count is consumed padding: Corrupt);
//   next..end are the unread bytes of bitReader.packedBuffer, and the kPushBack bytes in front
//   of next that a store may give back are still there.
// Everything that reads the shared records or may end the member with a state worth keeping
// (careful refills, table blocks, the window's flush and its OutputFilled) gets them stored
// first. Only Corrupt may leave with them unsaved: a damaged member ends the stream.
#pragma once
#include <stdint.h>
#include "../rar/rar_window.h"
#include "../shell/bit_reader.h"

typedef uintptr_t BitWord;
constexpr int32_t kWordBytes = int32_t(sizeof(BitWord));
constexpr int32_t kWordBits = 8 * kWordBytes;
// A 64-bit word holds a whole format 2.0 match (code, length bits, code, distance bits) after
// one refill; a 32-bit word is topped up before every field.
constexpr bool kWideBits = kWordBits >= 64;
// Bytes a store may give back to bitReader: whole bytes beyond its 31 bits.
constexpr int32_t kPushBack = (kWordBits - 1 - 24) / 8;

// The hot helpers must be inlined in the size-optimised stub build too, where the compiler
// would otherwise call them and keep the loop state in memory.
#define RAR_HOT inline __attribute__((always_inline))

struct LoopState {
  BitWord bits;
  int32_t count;
  const unsigned char* next;  // bitReader.packedBuffer + packedPos
  const unsigned char* end;   // bitReader.packedBuffer + packedFill
  int32_t pos;                // as outputWindow.windowPos
  int32_t limit;              // as outputWindow.windowLimit (changed only by a flush)

  // Takes over bitReader and the window's position (load) and hands them back (store), with
  // whole bytes given back until at most 31 bits are left, as bitReader keeps them. Out of
  // line: they run only around careful paths, and inline they took 600 bytes of stub code.
  void load();
  void store() const;
};

// Tops count up byte by byte, reloading packedBuffer (with kPushBack bytes of history) when it
// is used up; at the end of the member's data the bits below count stay zero.
void refillCarefully(LoopState& b);
// The whole refill, out of line in the 32-bit build: inline at each of its 25 places it took
// 1 KB of stub code for 3 % fewer cycles.
void refillNarrow(LoopState& b);
// copyMatch and putByte through the shared records: flushes and the ring's ends.
void copyCarefully(LoopState& b, uint32_t distance, uint32_t length);
void putCarefully(LoopState& b, unsigned char byte);

// The careful paths change the state through a reference. With 64-bit words the loops hand
// them a copy, so that their own state never has its address taken and stays in registers
// (measured: 9 % fewer cycles). With 32-bit words there are too few registers for it anyway:
// the copies measured 1 % fewer cycles for 1.2 KB more stub code, so the state goes as it is.
// Every call of a careful path is written in this form.

static RAR_HOT BitWord loadBigEndian(const unsigned char* p) {
  BitWord word;
  __builtin_memcpy(&word, p, sizeof(word));
  return kWideBits ? BitWord(__builtin_bswap64(uint64_t(word))) : BitWord(__builtin_bswap32(uint32_t(word)));
}

// At least kWordBits - 8 exact bits afterwards, unless the member's data ends first. One word
// load: the bits beyond the counted whole bytes are the true following bits.
static RAR_HOT void refillBits(LoopState& b) {
  if constexpr (kWideBits) {
    if (b.end - b.next >= kWordBytes) {
      b.bits |= loadBigEndian(b.next) >> b.count;
      b.next += (kWordBits - 1 - b.count) >> 3;
      b.count |= kWordBits - 8;
      return;
    }
    LoopState copy = b;
    refillCarefully(copy);
    b = copy;
  } else {
    refillNarrow(b);
  }
}

static RAR_HOT void needBits(LoopState& b, int32_t n) {
  if (b.count < n) refillBits(b);
}

// The next n bits, 0 <= n <= 16, after needBits(n); missing bits past the end read as 0.
static RAR_HOT uint32_t peekBitsAt(const LoopState& b, int32_t n) {
  return uint32_t(b.bits >> 1 >> (kWordBits - 1 - n));
}

static RAR_HOT void dropBitsAt(LoopState& b, int32_t n) {
  b.bits <<= n;
  b.count -= n;
  if (b.count < 0) abortRaise(abortFrame, Corrupt);  // padding bits past the data's end
}

static RAR_HOT uint32_t getBitsAt(LoopState& b, int32_t n) {
  uint32_t v = peekBitsAt(b, n);
  dropBitsAt(b, n);
  return v;
}

// getBitsAt for one field of an item: a 32-bit word is topped up first, a 64-bit one was
// topped up for the whole item (needItemBits).
static RAR_HOT uint32_t getField(LoopState& b, int32_t n) {
  if (!kWideBits) needBits(b, n);
  return getBitsAt(b, n);
}

static RAR_HOT void needItemBits(LoopState& b, int32_t n) {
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
static RAR_HOT void copyInRing(unsigned char* to, const unsigned char* from, int32_t count, uint32_t distance) {
  if (distance >= uint32_t(kWordBytes) && distance <= uint32_t(kWindowSize - kWordBytes)) {
    if (count >= kWordBytes) {
      int32_t i = 0;
      do {
        __builtin_memcpy(to + i, from + i, kWordBytes);
        i += kWordBytes;
      } while (i + kWordBytes <= count);
      __builtin_memcpy(to + count - kWordBytes, from + count - kWordBytes, kWordBytes);
      return;
    }
    if (kWideBits && count >= 4) {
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

// copyMatch with the common case inline.
static RAR_HOT void copyLocal(LoopState& b, uint32_t distance, uint32_t length) {
  int32_t pos = b.pos;
  int32_t source = (pos - int32_t(distance)) & kWindowMask;
  int32_t count = int32_t(length);
  if (pos + count >= b.limit || source + count > kWindowSize) {
    if constexpr (kWideBits) {
      LoopState copy = b;
      copyCarefully(copy, distance, length);
      b = copy;
    } else {
      copyCarefully(b, distance, length);
    }
    return;
  }
  copyInRing(outputWindow.window + pos, outputWindow.window + source, count, distance);
  b.pos = pos + count;
}

static RAR_HOT void putLocal(LoopState& b, unsigned char byte) {
  if (b.pos + 1 < b.limit) {
    outputWindow.window[b.pos++] = byte;
    return;
  }
  if constexpr (kWideBits) {
    LoopState copy = b;
    putCarefully(copy, byte);
    b = copy;
  } else {
    putCarefully(b, byte);
  }
}
