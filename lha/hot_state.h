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
  BitCache bits;      // the bit reader's busy part
  int32_t windowPos;  // as LhaWindow
  int32_t windowLimit;
};

SFX_HOT void loadHot(HotState& h) {
  loadCache(h.bits);
  h.windowPos = lhaWindow.windowPos;
  h.windowLimit = lhaWindow.windowLimit;
}

SFX_HOT void spillHot(const HotState& h) {
  storeCache(h.bits);
  checkOverdraw();
  lhaWindow.windowPos = h.windowPos;
}

// refillCache's fast path alone, for fast loops whose bound on the packed buffer guarantees
// its precondition (next <= wordEnd).
SFX_HOT void refillFast(BitCache& c) {
  c.buffer |= loadWordBigEndian(c.next) >> c.count;
  c.next += (kBitWordBits - 1 - c.count) >> 3;
  c.count |= kRefillBits;
}

// The slow paths spill and load around a plain call: a state whose address escapes to a call
// would live in memory instead of registers (measured in the i686 build, also when passed by
// value).
SFX_HOT void flushHot(HotState& h) {
  spillHot(h);
  flushLhaWindow(0);
  loadHot(h);
}

SFX_HOT void copyMatchHot(HotState& h, int32_t distance, int32_t length) {
  spillHot(h);
  copyLhaMatch(distance, length);
  loadHot(h);
}

// copyMatchHot inside a fast loop, whose margin rules out a flush: only the window position
// passes through the record, the bit state stays where it is.
SFX_HOT void copyMatchInFill(HotState& h, int32_t distance, int32_t length) {
  lhaWindow.windowPos = h.windowPos;
  copyLhaMatch(distance, length);
  h.windowPos = lhaWindow.windowPos;
}

// Flushes a full window; the decoders call it before every item, so that windowPos <
// windowLimit holds for the item. (One call site per decoder instead of one per put.)
SFX_HOT void flushIfFull(HotState& h) {
  if (h.windowPos == h.windowLimit) flushHot(h);
}

// Appends one byte to the window; windowPos < windowLimit before (flushIfFull).
SFX_HOT void putHot(HotState& h, uint32_t byte) {
  windowBuffer[h.windowPos++] = static_cast<unsigned char>(byte);
}

SFX_HOT void copyHalf(unsigned char* to, const unsigned char* from) {
  uint32_t chunk;
  __builtin_memcpy(&chunk, from, 4);
  __builtin_memcpy(to, &chunk, 4);
}

// Copies 8 bytes. Both positions lie within the window: callers keep 8 bytes apart from its
// ends, and source and target 8 bytes apart from each other, so that on i686 two half words
// do the same (there the 8-byte chunk also went through the stack).
SFX_HOT void copyWord(unsigned char* to, const unsigned char* from) {
  if (sizeof(void*) == 8) {
    uint64_t chunk;
    __builtin_memcpy(&chunk, from, 8);
    __builtin_memcpy(to, &chunk, 8);
  } else {
    copyHalf(to, from);
    copyHalf(to + 4, from + 4);
  }
}

// Copies length bytes (at least 1) from a source 8 or more bytes back in whole words, the
// first two without a branch on the length; writes up to kCopyOvershoot bytes past the end.
SFX_HOT void copyWordsOver(unsigned char* to, const unsigned char* from, int32_t length) {
  copyWord(to, from);
  copyWord(to + 8, from + 8);
  for (int32_t i = 16; i < length; i += 8) copyWord(to + i, from + i);
}

// Appends a match of 3 or more bytes inside a fast loop, whose margin guarantees that the
// match ends before the fill does. Exact in every case: a later match may read any byte of
// the window, so nothing is written beyond the match. Where source and target lie 8 or more
// bytes apart both ways round the ring, whole words are copied in forward order and the
// last word is placed to end exactly at the match's end (its bytes repeat values already
// final); a match shorter than 8 bytes does not overlap its source then, so two half words
// or a pair and a byte may overlap each other. Measured: the byte loop for matches shorter
// than 8 bytes took 14 % of lh5's cycles on the host; in the i686 build 6 % of lh6's since
// its loop keeps its state in registers (64 bytes of the stub; before, nothing measurable).
// Also measured in the i686 build: the half words and the pair from distances of 4 or more
// (lh5 and lh6 have about 1.3 M matches of 3 bytes from 4 back on the benchmark corpus), no
// gain.
SFX_HOT void copyFast(HotState& h, int32_t distance, int32_t length) {
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if (s + length > kLhaWindowSize) {
    copyMatchInFill(h, distance, length);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  const unsigned char* from = windowBuffer + s;
  h.windowPos += length;
  if (uint32_t(distance - 8) <= uint32_t(kLhaWindowSize - 16)) {
    if (length >= 8) {
      for (int32_t i = 0; i < length - 8; i += 8) copyWord(to + i, from + i);
      copyWord(to + length - 8, from + length - 8);
      return;
    }
    if (length >= 4) {
      copyHalf(to, from);
      copyHalf(to + length - 4, from + length - 4);
    } else {
      uint16_t pair;
      __builtin_memcpy(&pair, from, 2);
      __builtin_memcpy(to, &pair, 2);
      to[2] = from[2];
    }
    return;
  }
  if (distance < 8 && length - 8 >= 2 * 8) {
    // A run: its bytes repeat with every multiple of the distance, so once the first period
    // bytes (the smallest such multiple of 8 or more) are there, the rest is a match of that
    // distance in words. Measured: 8 to 14 % fewer cycles for lh4 to lh6 on the host; in the
    // i686 build with the narrow fast loop 4 to 8 % for 192 bytes of the stub.
    int32_t period = distance * ((distance + 7) / distance);
    int32_t i = 0;
    for (; i < period; i++) to[i] = from[i];
    for (; i < length - 8; i += 8) copyWord(to + i, to + i - period);
    copyWord(to + length - 8, to + length - 8 - period);
    return;
  }
  for (int32_t i = 0; i < length; i++) to[i] = from[i];
}

// Distances up to kNearDistance (lh4 and lh5: 8,192, or 32,768 from a single-symbol position
// code) leave the 32 KB of the ring ahead of the output unread until it is written again, so
// a copy may write up to kCopyOvershoot bytes of its source beyond the match's end: they are
// overwritten before any match can read them. Its source must not wrap for the bytes read.
constexpr int32_t kNearDistance = 32768;
constexpr int32_t kCopyOvershoot = 16;
static_assert(kNearDistance + kCopyOvershoot < kLhaWindowSize, "overshoot within the reach of a match");

// Appends a match of 3 or more bytes inside a fast loop, whose margin guarantees that the
// match and its overshoot end before the fill does; overshoot: the stream's distances are at
// most kNearDistance, else this is copyFast. Distances of 8 or more: two words cover the
// common short match without a branch on its length (measured on the host: 6 to 7 % fewer
// cycles for lh4 and lh5 than copyFast; in the i686 build half words from distances of 4,
// the first two at once, took 1 to 5 % more cycles than words).
SFX_HOT void copyOvershoot(HotState& h, int32_t distance, int32_t length, bool overshoot) {
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if (!overshoot || distance < 8 || s + length + kCopyOvershoot > kLhaWindowSize) {
    copyFast(h, distance, length);
    return;
  }
  copyWordsOver(windowBuffer + h.windowPos, windowBuffer + s, length);
  h.windowPos += length;
}

// Appends a match byte by byte, through copyLhaMatch where it reaches the fill's end or its
// source wraps: for a decoder whose time goes elsewhere, in fewer bytes of code.
SFX_HOT void copyBytesHot(HotState& h, int32_t distance, int32_t length) {
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if (h.windowPos + length >= h.windowLimit || s + length > kLhaWindowSize) {
    copyMatchHot(h, distance, length);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  const unsigned char* from = windowBuffer + s;
  h.windowPos += length;
  for (int32_t i = 0; i < length; i++) to[i] = from[i];
}
