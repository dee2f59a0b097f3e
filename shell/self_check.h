// Constants shared by the stubs' self-checks and the post-link tool that makes them pass.
//
// Each finished stub holds one 32-bit fix-up word, 4-aligned in its initialised data, which
// the post-link tool finds by its placeholder value and overwrites. Afterwards the XOR of all
// little-endian 32-bit words of the stub file (LHA), or of the seed, those words and the 7
// archive marker bytes that follow the stub (RAR), is 0, leaving out the two header fields that
// signing a finished file rewrites (byte k goes to byte lane k mod 4).
#pragma once
#include <stdint.h>

// Start value of the RAR stub's self-check register.
constexpr uint32_t kRarSelfCheckSeed = 0x6E57A3C5u;

// Value of the fix-up word as linked; it occurs exactly once at a 4-aligned offset of a stub.
constexpr uint32_t kFixupPlaceholder = 0xD1F0C3B7u;

// The RAR stub carries "RSFX" at this offset of its MS-DOS header (reserved words).
constexpr int kStubTagOffset = 28;

// The two fields that a signature leaves out of its hash and rewrites: the PE checksum at
// offset 64 of the optional header and the certificate table's entry (data directory 4, 8
// bytes) at offset 128 of a PE32 optional header. Both are found from e_lfanew, the 32-bit
// field at offset 60; the optional header begins 24 bytes behind the "PE\0\0" it points to.
constexpr uint32_t kPeOffsetField = 60;
constexpr uint32_t kChecksumField = 24 + 64;
constexpr uint32_t kCertificateEntry = 24 + 128;
constexpr uint32_t kCertificateEntrySize = 8;

// Whether signing rewrites the byte at offset of a file whose e_lfanew is peOffset. The MS-DOS
// header (offsets below 64, e_lfanew included) is always covered.
inline bool signingRewrites(uint32_t offset, uint32_t peOffset) {
  if (offset < kPeOffsetField + 4) return false;
  return offset - (peOffset + kChecksumField) < 4 ||
         offset - (peOffset + kCertificateEntry) < kCertificateEntrySize;
}
