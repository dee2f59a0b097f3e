#include "bit_reader.h"
#include "archive_input.h"

BitReader bitReader;

void startBits(int32_t packedSize) {
  bitReader.bitBuffer = 0;
  bitReader.packedPos = 0;
  bitReader.packedFill = 0;
  bitReader.packedRemaining = packedSize;
  bitReader.bitEndCode = Corrupt;
  bitReader.bitCount = 0;
}

// Moves the unread tail to the front and loads the next block behind it.
static void loadPackedBlock() {
  BitReader& br = bitReader;
  int32_t tail = br.packedFill - br.packedPos;
  for (int32_t i = 0; i < tail; i++) br.packedBuffer[i] = br.packedBuffer[br.packedPos + i];
  int32_t k = br.packedRemaining < kPackedBufferSize ? br.packedRemaining : kPackedBufferSize;
  inputRead(br.packedBuffer + tail, k);  // raises Corrupt on failure: decoding is active
  br.packedRemaining -= k;
  br.packedPos = 0;
  br.packedFill = tail + k;
}

// Byte by byte, so that the count never exceeds kBitWordBits - 1 (refillCache's shift).
void fillBitBuffer() {
  BitReader& br = bitReader;
  checkOverdraw();
  if (br.packedFill - br.packedPos < kBitWordBytes && br.packedRemaining > 0) loadPackedBlock();
  while (br.bitCount < kRefillBits && br.packedPos < br.packedFill) {
    br.bitBuffer |= BitWord(br.packedBuffer[br.packedPos++]) << (kRefillBits - br.bitCount);
    br.bitCount += 8;
  }
}

uint32_t getBits(int n) {
  if (bitReader.bitCount < n) {
    fillBitBuffer();
    if (bitReader.bitCount < n) abortRaise(abortFrame, bitReader.bitEndCode);
  }
  uint32_t bits = peekBits(n);
  bitReader.bitBuffer <<= n;
  bitReader.bitCount -= n;
  return bits;
}
