/*
 * Out-of-line slow paths of the decoding loops, which pass loop state through the shared records.
 */
#include "rar_loop.h"

#if UINTPTR_MAX <= 0xFFFFFFFFu
__attribute__((regparm(2))) uint64_t refillParked(BitWord buffer, int32_t count) {
  if (!refillFromRecord(buffer, count)) {
    // fillBitBuffer sees only the record, so the register copies go there first.
    bitReader.bitBuffer = buffer;
    bitReader.bitCount = count;
    fillBitBuffer();
    buffer = bitReader.bitBuffer;
    count = bitReader.bitCount;
  }
  return uint64_t(uint32_t(count)) << 32 | buffer;
}
#endif

void copyRarMatchOutOfLine(uint32_t distance, uint32_t length) { copyRarMatch(distance, length); }

void copyCarefully(LoopState& b, uint32_t distance, uint32_t length) {
  storeLoopState(b);
  copyRarMatch(distance, length);
  // The copy advances windowPos and a flush may change windowLimit.
  loadLoopState(b);
}
