// The bit reader's and the output window's busy fields, held in locals for the length of a
// decoder's inner loop. Every store into the window is a char store that may alias the global
// records, so without these copies the compiler reloads them after each output byte.
//
// Rule of use: spillHot before anything that reads the global records (refilling from the
// file, flushing, the window's final check, the shell's bit operations), loadHot after it. The
// abort escape never loses a needed value: the codes raised from the cached state are Corrupt,
// for which nothing is read afterwards, and every flush (where MemberDone comes from) is
// preceded by a spill.
#pragma once
#include <stdint.h>
#include "lha_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"

struct HotState {
  uint32_t bitBuffer;  // as BitReader: the unconsumed bits are the lowest bitCount bits
  int32_t bitCount;    // real bits held; never counts the zero padding past the end
  int32_t packedPos;   // next byte of bitReader.packedBuffer
  int32_t packedFill;  // valid bytes of bitReader.packedBuffer
  int32_t windowPos;   // as OutputWindow
  int32_t windowLimit;
};

inline void loadHot(HotState& h) {
  h.bitBuffer = bitReader.bitBuffer;
  h.bitCount = bitReader.bitCount;
  h.packedPos = bitReader.packedPos;
  h.packedFill = bitReader.packedFill;
  h.windowPos = outputWindow.windowPos;
  h.windowLimit = outputWindow.windowLimit;
}

inline void spillHot(const HotState& h) {
  bitReader.bitBuffer = h.bitBuffer;
  bitReader.bitCount = h.bitCount;
  bitReader.packedPos = h.packedPos;
  outputWindow.windowPos = h.windowPos;
}

// Loads the next packed block through the shell's rule when the current one runs dry.
void refillHot(HotState& h);

// Afterwards at least 16 bits are held, unless the packed data ends sooner. Precondition of
// the pair move: bitCount < 16, so the buffer never holds more than 31 bits.
inline void needBits(HotState& h) {
  if (h.bitCount >= 16) return;
  if (h.packedPos + 1 < h.packedFill) {
    const unsigned char* p = bitReader.packedBuffer + h.packedPos;
    h.bitBuffer = (h.bitBuffer << 16) | (uint32_t(p[0]) << 8) | p[1];
    h.packedPos += 2;
    h.bitCount += 16;
    return;
  }
  refillHot(h);
}

// The next n (<= 16) bits after needBits; past the end of the data they read as 0.
inline uint32_t peekHot(const HotState& h, int n) {
  uint32_t bits = h.bitCount >= n ? h.bitBuffer >> (h.bitCount - n) : h.bitBuffer << (n - h.bitCount);
  return bits & bitMask[n];
}

// Consumes n bits; dropping padding means the data ended inside a code.
inline void dropHot(HotState& h, int n) {
  h.bitCount -= n;
  if (h.bitCount < 0) abortRaise(abortFrame, Corrupt);
}

// The next n (<= 16) bits, consumed. Running out is Corrupt: the window's final check, the only
// place where the end of the data is good news, goes through the shell's getBits.
inline uint32_t getHot(HotState& h, int n) {
  needBits(h);
  uint32_t bits = peekHot(h, n);
  dropHot(h, n);
  return bits;
}

// Appends one byte to the window.
inline void putHot(HotState& h, uint32_t byte) {
  windowBuffer[h.windowPos++] = static_cast<unsigned char>(byte);
  if (h.windowPos == h.windowLimit) {
    spillHot(h);
    flushWindow(0);
    loadHot(h);
  }
}

// Appends a match. Fast path: the match ends before the fill does and its source does not wrap,
// so no flush and no end rule can be involved; everything else goes to copyMatch.
inline void copyHot(HotState& h, int32_t distance, int32_t length) {
  int32_t s = (h.windowPos - distance) & kWindowMask;
  if (h.windowPos + length >= h.windowLimit || s + length > kWindowSize) {
    spillHot(h);
    copyMatch(distance, length);
    loadHot(h);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  const unsigned char* from = windowBuffer + s;
  h.windowPos += length;
  // Eight bytes at a time only where no byte of a chunk depends on one written in the same
  // chunk: the source lies 8 or more bytes behind the target, or ahead of it.
  if (uint32_t(to - from) >= 8) {
    while (length >= 8) {
      uint64_t chunk;
      __builtin_memcpy(&chunk, from, 8);
      __builtin_memcpy(to, &chunk, 8);
      from += 8;
      to += 8;
      length -= 8;
    }
  }
  for (int32_t i = 0; i < length; i++) to[i] = from[i];
}
