/*
 * Folds the stub's bytes into one XOR register.
 */
#include "stub_check.h"
#include "shell/self_check.h"

StubCheck stubCheck;

void startStubCheck(uint32_t seed) {
  stubCheck.sum = seed;
  stubCheck.peOffset = 0;
}

void feedStubCheck(int32_t offset, unsigned char byte) {
  uint32_t at = static_cast<uint32_t>(offset);
  // Below 60 the unsigned difference wraps to a huge value, so one comparison selects offsets 60
  // to 63.
  if (at - kPeOffsetField < 4) stubCheck.peOffset |= uint32_t(byte) << (8 * (at - kPeOffsetField));
  if (signingRewrites(at, stubCheck.peOffset)) return;
  stubCheck.sum ^= uint32_t(byte) << (8 * (at & 3));
}
