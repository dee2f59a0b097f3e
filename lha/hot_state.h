// The LHA decoders' inner-loop state: the shared bit cache and the output window's busy
// fields, held in locals. Every store into the window is a char store that may alias the
// global records, so without these copies the compiler reloads them after each output byte.
//
// Rule of use: spillHot before anything that reads the global records (flushing, the window's
// final check, the shell's careful bit operations), loadHot after it. The abort escape never
// loses a needed value: the codes raised from the cached state are Corrupt, for which nothing
// is read afterwards, and every flush (where MemberDone comes from) is preceded by a spill,
// which also applies the shell's escape rule to an overdrawn cache.
#pragma once
#include <stdint.h>
#include "lha_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"

struct HotState {
  BitCache bits;        // the bit reader's busy part
  int32_t windowPos;    // as OutputWindow
  int32_t windowLimit;
};

inline void loadHot(HotState& h) {
  loadCache(h.bits);
  h.windowPos = outputWindow.windowPos;
  h.windowLimit = outputWindow.windowLimit;
}

inline void spillHot(const HotState& h) {
  storeCache(h.bits);
  checkOverdraw();
  outputWindow.windowPos = h.windowPos;
}

// The next n (0 to 16) bits, consumed, with a refill first.
inline uint32_t getHot(HotState& h, int n) {
  refillCache(h.bits);
  return takeCache(h.bits, n);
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

// Copies 8 bytes at once. Both positions lie within the window: callers keep 8 bytes apart
// from its ends.
inline void copyWord(unsigned char* to, const unsigned char* from) {
  uint64_t chunk;
  __builtin_memcpy(&chunk, from, 8);
  __builtin_memcpy(to, &chunk, 8);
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
      copyWord(to, from);
      from += 8;
      to += 8;
      length -= 8;
    }
  }
  for (int32_t i = 0; i < length; i++) to[i] = from[i];
}

// Appends a match inside a fast loop, whose margin guarantees that the match ends before the
// fill does. Exact in every case: a later match may read any byte of the window, so nothing
// is written beyond the match. Where source and target lie 8 or more bytes apart both ways
// round the ring, whole words are copied in forward order and the last word is placed to
// end exactly at the match's end (its bytes repeat values already final).
inline void copyFast(HotState& h, int32_t distance, int32_t length) {
  int32_t s = (h.windowPos - distance) & kWindowMask;
  if (s + length > kWindowSize) {
    spillHot(h);
    copyMatch(distance, length);
    loadHot(h);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  const unsigned char* from = windowBuffer + s;
  h.windowPos += length;
  if (uint32_t(distance - 8) <= uint32_t(kWindowSize - 16) && length >= 8) {
    for (int32_t i = 0; i < length - 8; i += 8) copyWord(to + i, from + i);
    copyWord(to + length - 8, from + length - 8);
    return;
  }
  for (int32_t i = 0; i < length; i++) to[i] = from[i];
}
