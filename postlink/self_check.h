// Constants shared by the stubs' self-checks and the post-link tool that makes them pass.
//
// Each finished stub holds one 32-bit fix-up word, 4-aligned in its initialised data, which
// the post-link tool finds by its placeholder value and overwrites. Afterwards the XOR of all
// little-endian 32-bit words of the stub file (LHA), or of the seed, those words and the 7
// archive marker bytes that follow the stub (RAR), is 0.
#pragma once
#include <stdint.h>

// Start value of the RAR stub's self-check register.
constexpr uint32_t kRarSelfCheckSeed = 0x6E57A3C5u;

// Value of the fix-up word as linked; it occurs exactly once at a 4-aligned offset of a stub.
constexpr uint32_t kFixupPlaceholder = 0xD1F0C3B7u;

// The RAR stub carries "RSFX" at this offset of its MS-DOS header (reserved words).
constexpr int kStubTagOffset = 28;
