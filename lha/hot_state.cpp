/*
 * Refills the cached bits through the global reader, so spill precedes and load follows.
 */
#include "hot_state.h"

void refillHot(HotState& h) {
  spillHot(h);
  peekBitsRefill(16);
  loadHot(h);
}
