// Most-significant-bit-first bit writer into a growing byte buffer; the last byte is padded
// with zero bits. The one writer of the archive tools and of the hand-built test streams.
#pragma once
#include <cstdint>
#include <vector>

struct BitWriter {
  std::vector<uint8_t>* out;  // receives every completed byte
  uint64_t pending;           // the lowest pendingCount bits are not yet written, oldest highest
  int pendingCount;           // 0 to 7 between calls
};

inline void startBitWriter(BitWriter& w, std::vector<uint8_t>& out) {
  w.out = &out;
  w.pending = 0;
  w.pendingCount = 0;
}

// Appends the low n bits of value (n is 0 to 32), highest first.
inline void putBits(BitWriter& w, int n, uint32_t value) {
  if (n == 0) return;
  w.pending = (w.pending << n) | (value & ((uint64_t(1) << n) - 1));
  w.pendingCount += n;
  while (w.pendingCount >= 8) {
    w.pendingCount -= 8;
    w.out->push_back(static_cast<uint8_t>(w.pending >> w.pendingCount));
  }
}

// Pads the last byte with zero bits.
inline void finishBits(BitWriter& w) {
  if (w.pendingCount > 0) putBits(w, 8 - w.pendingCount, 0);
  w.pending = 0;
}
