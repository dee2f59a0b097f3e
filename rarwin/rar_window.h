// The RAR output window: a 1 MB ring kept across members (solid archives continue in it),
// flushed to the member's output file in chunks of at most 64 KB.
//
// Invariants while a member is decoded, on entry to every operation:
//   flushStart <= windowPos < windowLimit <= kRarWindowSize, windowLimit - flushStart <= 65,536;
//   bytes [flushStart, windowPos) are decoded but not yet written;
//   windowLimit - flushStart + windowRemaining = member bytes not yet written.
// Every operation either succeeds or leaves through the abort escape.
#pragma once
#include <stdint.h>

constexpr int32_t kRarWindowSize = 0x100000;  // 1 MB ring
constexpr int32_t kRarWindowMask = kRarWindowSize - 1;
constexpr int32_t kFlushChunk = 65536;         // most bytes written per flush
constexpr int32_t kWindowClearedTail = 65536;  // bytes at the ring's end a fresh start clears
// Bytes behind the ring that a word copy near its end may touch; they hold no output.
constexpr int32_t kWindowSlack = 64;

// What happens once the member's last byte is flushed.
enum EndRule : int32_t {
  EndRuleRar15 = 15,  // at most 8 packed bits may be left: MemberDone, else Corrupt
  EndRuleRar20 = 20,  // raise OutputFilled; the member decoder looks ahead for tables
};

struct RarWindow {
  unsigned char window[kRarWindowSize + kWindowSlack];  // ring of decoded output, then slack
  int32_t windowPos;                     // offset where the next output byte goes
  int32_t flushStart;                    // first byte not yet written; after a member, just behind its end
  int32_t windowLimit;                   // windowPos at which the next flush happens
  int32_t windowRemaining;               // member bytes still to come behind windowLimit
  int32_t endRule;                       // EndRule of the member being decoded
};

extern RarWindow rarWindow;

// Prepares the window for a member of unpackedSize bytes starting at startOffset (0 for a fresh
// member, flushStart for one that continues a solid stream). An empty member ends at once.
void startRarWindow(int32_t unpackedSize, int32_t startOffset, int32_t endRule);
// Appends count bytes from source, flushing whenever windowLimit is reached. The source may lie
// in the window itself, behind the target: bytes are copied forward one at a time.
void appendBytes(const unsigned char* source, int32_t count);
// The fresh start of both decoders: zeroes the last 65,536 bytes of the ring.
void clearWindowTail();

inline void putRarByte(unsigned char byte) {
  RarWindow& w = rarWindow;
  if (w.windowPos + 1 < w.windowLimit) {
    w.window[w.windowPos++] = byte;
    return;
  }
  appendBytes(&byte, 1);
}

// Appends length bytes copied from distance bytes back in the ring. An overlapping copy
// (distance < length) repeats the last distance bytes, so it must go forward byte by byte.
inline void copyRarMatch(uint32_t distance, uint32_t length) {
  RarWindow& w = rarWindow;
  int32_t source = (w.windowPos - static_cast<int32_t>(distance)) & kRarWindowMask;
  int32_t count = static_cast<int32_t>(length);
  if (w.windowPos + count < w.windowLimit && source + count <= kRarWindowSize) {
    unsigned char* to = w.window + w.windowPos;
    const unsigned char* from = w.window + source;
    for (int32_t i = 0; i < count; i++) to[i] = from[i];
    w.windowPos += count;
    return;
  }
  int32_t first = kRarWindowSize - source < count ? kRarWindowSize - source : count;
  appendBytes(w.window + source, first);
  if (first < count) appendBytes(w.window, count - first);
}
