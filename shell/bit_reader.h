// Most-significant-bit-first reader over one member's packed data, shared by all decoders.
//
// Invariants between calls: 0 <= bitCount <= 31, the unconsumed bits are the lowest bitCount
// bits of bitBuffer (next stream bit highest), 0 <= packedPos <= packedFill <= 8192.
// n is 0 to 16 in every operation.
#pragma once
#include <stdint.h>
#include "abort.h"

constexpr int32_t kPackedBufferSize = 8192;

struct BitReader {
  uint32_t bitBuffer;        // accumulator; the unconsumed bits are its lowest bitCount bits
  int32_t bitCount;          // number of unconsumed bits in bitBuffer
  int32_t packedPos;         // next byte of packedBuffer to move into bitBuffer
  int32_t packedFill;        // valid bytes in packedBuffer
  int32_t packedRemaining;   // packed bytes of the member not yet loaded
  int32_t bitEndCode;        // code raised by getBits when the data is exhausted
  unsigned char packedBuffer[kPackedBufferSize];  // packed bytes loaded from the archive
};

extern BitReader bitReader;
extern const uint32_t bitMask[17];  // bitMask[n] = 2^n - 1

// Prepares for a member whose packedSize bytes begin at the archive's read position.
void startBits(int32_t packedSize);

// Slow paths: move bytes in until n bits are there, or handle the end of the data.
uint32_t peekBitsRefill(int n);
uint32_t getBitsRefill(int n);

// The next n bits; missing bits past the end of the data read as 0. Consumes nothing.
inline uint32_t peekBits(int n) {
  int32_t d = bitReader.bitCount - n;
  if (d >= 0) return (bitReader.bitBuffer >> d) & bitMask[n];
  return peekBitsRefill(n);
}

// Consumes n bits that a preceding peekBits made available; Corrupt if they were padding.
inline void dropBits(int n) {
  bitReader.bitCount -= n;
  if (bitReader.bitCount < 0) abortRaise(abortFrame, Corrupt);
}

// The next n bits, consumed; raises bitEndCode past the end of the data.
inline uint32_t getBits(int n) {
  int32_t d = bitReader.bitCount - n;
  if (d >= 0) {
    bitReader.bitCount = d;
    return (bitReader.bitBuffer >> d) & bitMask[n];
  }
  return getBitsRefill(n);
}
