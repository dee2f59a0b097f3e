#include "bit_reader.h"
#include "archive_input.h"

BitReader bitReader;

const uint32_t bitMask[17] = {0x0,   0x1,   0x3,   0x7,    0xF,    0x1F,   0x3F,   0x7F,  0xFF,
                              0x1FF, 0x3FF, 0x7FF, 0xFFF,  0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

void startBits(int32_t packedSize) {
  bitReader.packedPos = 0;
  bitReader.packedFill = 0;
  bitReader.packedRemaining = packedSize;
  bitReader.bitEndCode = Corrupt;
  bitReader.bitCount = 0;
}

// Moves bytes into bitBuffer until `missing` (negative: bits still lacking) reaches 0 or more.
// Returns the new value of missing, or a negative one if the packed data is exhausted.
static int32_t moveBytesIn(int32_t missing) {
  BitReader& br = bitReader;
  for (;;) {
    if (br.packedPos + 1 < br.packedFill) {
      br.bitBuffer = (br.bitBuffer << 16) | (uint32_t(br.packedBuffer[br.packedPos]) << 8) |
                     br.packedBuffer[br.packedPos + 1];
      br.packedPos += 2;
      br.bitCount += 16;
      return missing + 16;  // n <= 16, so one pair always satisfies the request
    }
    if (br.packedPos < br.packedFill) {
      br.bitBuffer = (br.bitBuffer << 8) | br.packedBuffer[br.packedPos];
      br.packedPos += 1;
      br.bitCount += 8;
      missing += 8;
      if (missing >= 0) return missing;
    }
    if (br.packedRemaining == 0) return missing;
    int32_t k = br.packedRemaining < kPackedBufferSize ? br.packedRemaining : kPackedBufferSize;
    inputRead(br.packedBuffer, k);  // raises Corrupt on failure: decoding is active
    br.packedRemaining -= k;
    br.packedPos = 0;
    br.packedFill = k;
  }
}

uint32_t peekBitsRefill(int n) {
  int32_t d = moveBytesIn(bitReader.bitCount - n);
  if (d >= 0) return (bitReader.bitBuffer >> d) & bitMask[n];
  return (bitReader.bitBuffer << -d) & bitMask[n];  // real bits followed by zero bits
}

uint32_t getBitsRefill(int n) {
  int32_t d = moveBytesIn(bitReader.bitCount - n);
  if (d < 0) abortRaise(abortFrame, bitReader.bitEndCode);
  bitReader.bitCount = d;
  return (bitReader.bitBuffer >> d) & bitMask[n];
}
