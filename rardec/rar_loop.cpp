#include "rar_loop.h"
#include "../shell/archive_input.h"

void LoopState::load() {
  const BitReader& br = bitReader;
  count = br.bitCount;
  bits = BitWord(br.bitBuffer) << (kWordBits - 1 - count) << 1;  // count 0 gives 0
  next = br.packedBuffer + br.packedPos;
  end = br.packedBuffer + br.packedFill;
  pos = outputWindow.windowPos;
  limit = outputWindow.windowLimit;
}

void LoopState::store() const {
  BitReader& br = bitReader;
  int32_t c = count;
  int32_t back = c > 31 ? (c - 24) >> 3 : 0;
  c -= 8 * back;
  br.bitCount = c;
  br.bitBuffer = uint32_t(bits >> (kWordBits - 1 - c) >> 1);
  br.packedPos = int32_t(next - back - br.packedBuffer);
  br.packedFill = int32_t(end - br.packedBuffer);
  outputWindow.windowPos = pos;
}

static_assert(kPushBack >= 0 && kPushBack <= 8, "a store gives back at most a word's bytes");

// Moves the kPushBack bytes in front of next to the buffer's start and reads the member's next
// packed bytes behind them. Returns 0 when the member's data is exhausted.
static int reloadPacked(LoopState& b) {
  BitReader& br = bitReader;
  if (br.packedRemaining == 0) return 0;
  int32_t keep = int32_t(b.next - br.packedBuffer);
  if (keep > kPushBack) keep = kPushBack;
  for (int32_t i = 0; i < keep; i++) br.packedBuffer[i] = b.next[i - keep];
  int32_t room = kPackedBufferSize - keep;
  int32_t k = br.packedRemaining < room ? br.packedRemaining : room;
  inputRead(br.packedBuffer + keep, k);  // raises Corrupt on failure: decoding is active
  br.packedRemaining -= k;
  b.next = br.packedBuffer + keep;
  b.end = b.next + k;
  return 1;
}

void refillCarefully(LoopState& b) {
  while (b.count <= kWordBits - 8) {
    if (b.next == b.end && !reloadPacked(b)) return;
    b.bits |= BitWord(*b.next++) << (kWordBits - 8 - b.count);
    b.count += 8;
  }
}

void refillNarrow(LoopState& b) {
  if (b.end - b.next >= kWordBytes) {
    b.bits |= loadBigEndian(b.next) >> b.count;
    b.next += (kWordBits - 1 - b.count) >> 3;
    b.count |= kWordBits - 8;
    return;
  }
  refillCarefully(b);
}

void copyCarefully(LoopState& b, uint32_t distance, uint32_t length) {
  b.store();
  copyMatch(distance, length);
  b.load();
}

void putCarefully(LoopState& b, unsigned char byte) {
  b.store();
  appendBytes(&byte, 1);
  b.load();
}
