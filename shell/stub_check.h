// The XOR self-check over the stub's own bytes, fed one byte at a time as the archive search
// reads them from offset 0 on.
//
// Invariant: sum is the start value XOR every byte fed so far, shifted into byte lane
// offset mod 4, except the bytes signingRewrites names; peOffset holds the bytes of e_lfanew
// fed so far (complete from offset 64 on, where it is first needed).
#pragma once
#include <stdint.h>

struct StubCheck {
  uint32_t sum;
  uint32_t peOffset;
};

extern StubCheck stubCheck;

// Starts the register at seed, before the byte at offset 0.
void startStubCheck(uint32_t seed);
// Feeds the byte at offset; feeding the same byte at the same offset again takes it out.
void feedStubCheck(int32_t offset, unsigned char byte);
