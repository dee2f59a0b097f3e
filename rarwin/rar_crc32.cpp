// CRC-32 of ISO 3309 / IEEE 802.3: reflected polynomial 0xEDB88320, register started at all
// ones, result complemented. One register serves the header check and the data check in turn.
//
// crc32Table[0] is the classic byte table. Row k advances a byte's contribution by k more
// bytes, so sixteen bytes are taken per step with independent lookups ("slicing by sixteen").
// Measured on 64 KB blocks (host): 420 MB/s a byte at a time, 1,320 MB/s four at a time (the
// register's chain of dependent lookups limits it), 2,050 with eight and 3,900 with sixteen
// slices; the i386 stub build 1,170 with four, 3,500 with sixteen. Stored members are checked
// at that speed; the tables are 16 KB of uninitialised storage.
#include "rar_crc32.h"
#include "platform/platform.h"
#include "shell/crc_folding.h"

constexpr int kCrcSlices = 16;
static uint32_t crc32Table[kCrcSlices][256];
static uint32_t crc32Register;

#if defined(__x86_64__) || defined(__i386__)
// Where the processor multiplies without carries and the system saves the vector registers
// (the platform says so once per run), blocks of 64 bytes and more are folded instead: 16-byte
// lanes, each multiplied forward over the bytes that follow it, then folded into one. Folding
// keeps the remainder, so the last lane's 16 bytes, run through the table from a zero register,
// give the register at that point. The constants are x^n mod the polynomial, bit-reflected and
// shifted left by one: n = 544 and 480 for the low and high half of a lane 64 bytes ahead, 160
// and 96 for 16 bytes ahead, 288 and 224 for 32. 64-bit code takes four lanes, each 64 bytes
// ahead, 32-bit code two, 32 bytes ahead (against one lane, the stub build over the seven
// format 2.0 benchmark files, best of 7: 614M -> 603M cycles, 64 bytes). Measured side by
// side on 64 KB blocks (host, busy machine): 2,300 to 2,700 MB/s by table, 7,200 to 9,000 folded.
static int crc32Folding;  // what sysCrcFolding allows
// The folded lane's bytes; not on the stack, whose 4-byte alignment the compiler would raise.
static unsigned char lastLane[16];

static uint32_t crc32Bytes(uint32_t crc, const unsigned char* bytes, int32_t count);

// Bytes per folded step: the caller finishes the last count % kFoldStep bytes by table.
#if defined(__x86_64__)
constexpr int32_t kFoldStep = 16;
#else
constexpr int32_t kFoldStep = 32;
#endif

// Takes count / kFoldStep whole steps, count >= 64.
__attribute__((target("pclmul,sse2"))) static uint32_t crc32Fold(uint32_t crc, const unsigned char* bytes,
                                                                 int32_t count) {
  const __m128i ahead16 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
#if defined(__x86_64__)
  __m128i x0 = foldLanes(crc, bytes, count, _mm_set_epi64x(0x1c6e41596, 0x154442bd4), ahead16);
#else
  __m128i x0 = foldTwoLanes(crc, bytes, count, _mm_set_epi64x(0x15a546366, 0x0f1da05aa), ahead16);
#endif
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lastLane), x0);
  return crc32Bytes(0, lastLane, 16);
}
#endif

void crc32BuildTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t entry = i;
    for (int bit = 0; bit < 8; bit++) entry = (entry >> 1) ^ (entry & 1 ? 0xEDB88320u : 0);
    crc32Table[0][i] = entry;
  }
  for (int slice = 1; slice < kCrcSlices; slice++) {
    for (int i = 0; i < 256; i++) {
      uint32_t previous = crc32Table[slice - 1][i];
      crc32Table[slice][i] = (previous >> 8) ^ crc32Table[0][previous & 0xFF];
    }
  }
#if defined(__x86_64__) || defined(__i386__)
  crc32Folding = sysCrcFolding();
#endif
}

void crc32Reset() { crc32Register = 0xFFFFFFFFu; }

// The register after count more bytes, by table.
static uint32_t crc32Bytes(uint32_t crc, const unsigned char* bytes, int32_t count) {
  while (count >= kCrcSlices) {
    // The register's four bytes meet the first four data bytes; the other twelve pass unchanged.
    crc = crc32Table[15][(crc ^ bytes[0]) & 0xFF] ^ crc32Table[14][((crc >> 8) ^ bytes[1]) & 0xFF] ^
          crc32Table[13][((crc >> 16) ^ bytes[2]) & 0xFF] ^ crc32Table[12][(crc >> 24) ^ bytes[3]] ^
          crc32Table[11][bytes[4]] ^ crc32Table[10][bytes[5]] ^ crc32Table[9][bytes[6]] ^
          crc32Table[8][bytes[7]] ^ crc32Table[7][bytes[8]] ^ crc32Table[6][bytes[9]] ^
          crc32Table[5][bytes[10]] ^ crc32Table[4][bytes[11]] ^ crc32Table[3][bytes[12]] ^
          crc32Table[2][bytes[13]] ^ crc32Table[1][bytes[14]] ^ crc32Table[0][bytes[15]];
    bytes += kCrcSlices;
    count -= kCrcSlices;
  }
  for (; count > 0; count--) crc = (crc >> 8) ^ crc32Table[0][(crc ^ *bytes++) & 0xFF];
  return crc;
}

void crc32Update(const unsigned char* bytes, int32_t count) {
  uint32_t crc = crc32Register;
#if defined(__x86_64__) || defined(__i386__)
  if (crc32Folding != kFoldByTable && count >= 64) {
    int32_t folded = count & ~(kFoldStep - 1);
    crc = crc32Fold(crc, bytes, folded);
    bytes += folded;
    count -= folded;
  }
#endif
  crc32Register = crc32Bytes(crc, bytes, count);
}

uint32_t crc32Value() { return ~crc32Register; }
