#include "rar_loop.h"

void refillNarrow(LoopState& b) { refillCache(b.bits); }

void copyCarefully(LoopState& b, uint32_t distance, uint32_t length) {
  storeLoopState(b);
  copyRarMatch(distance, length);
  loadLoopState(b);
}
