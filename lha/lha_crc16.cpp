#include "lha_crc16.h"
#include "platform/platform.h"
#include "shell/crc_folding.h"

// crcTable[0] is the classic byte table. crcTable[k][b] is the register change of byte b
// followed by k zero bytes, so sixteen bytes are folded with sixteen independent lookups
// instead of a chain of sixteen dependent ones. Measured on 64 KB blocks: 2,750 MB/s with
// eight slices, 4,050 MB/s with sixteen (host; the i386 stub build 2,400 and 3,900 MB/s);
// loading the data as 32-bit words instead of bytes was slower in both builds. Also measured
// on the host: four partial sums instead of one chain of XORs (reassociation switched off),
// no faster. The entries are 32 bits wide: as fast in both builds (the i386 loop is bound by
// its 32 loads per 16 bytes; two partial sums there no faster either), and the i386 code
// loses its 16-bit operand prefixes (lhasfx.exe .text 0x43a0 -> 0x4380).
constexpr int kSlices = 16;
static uint32_t crcTable[kSlices][256];
static uint32_t crcRegister;  // running CRC, 16 significant bits

// The register after count more bytes, by table.
static uint32_t crc16Bytes(uint32_t r, const unsigned char* data, int32_t count) {
  while (count >= kSlices) {
    // The register's two bytes meet the first two data bytes; the other fourteen pass unchanged.
    uint32_t low = (r ^ data[0]) & 0xFF;
    uint32_t high = ((r >> 8) ^ data[1]) & 0xFF;
    r = crcTable[15][low] ^ crcTable[14][high] ^ crcTable[13][data[2]] ^ crcTable[12][data[3]] ^
        crcTable[11][data[4]] ^ crcTable[10][data[5]] ^ crcTable[9][data[6]] ^ crcTable[8][data[7]] ^
        crcTable[7][data[8]] ^ crcTable[6][data[9]] ^ crcTable[5][data[10]] ^ crcTable[4][data[11]] ^
        crcTable[3][data[12]] ^ crcTable[2][data[13]] ^ crcTable[1][data[14]] ^ crcTable[0][data[15]];
    data += kSlices;
    count -= kSlices;
  }
  while (count > 0) {
    r = crcTable[0][(r ^ *data) & 0xFF] ^ (r >> 8);
    data++;
    count--;
  }
  return r;
}

#if defined(__x86_64__) || defined(__i386__)
// Where the processor multiplies without carries and the system saves the vector registers
// (the platform says so once per run), blocks of 64 bytes and more are folded as the CRC-32 of
// the RAR stub is: 16-byte lanes, each multiplied forward over the bytes that follow it, then
// folded into one lane whose 16 bytes, run through the table from a zero register, give the
// register (folding keeps the remainder). Moving a lane d bits forward multiplies its low half
// by x^(d+64) and its high half by x^d. The constants are x^n mod the polynomial,
// bit-reflected and shifted left by one, which puts a product 48 places below the lane's top,
// so n = d + 16 and d - 48: 528 and 464 for 64 bytes ahead, 144 and 80 for 16. The products are
// at most 80 bits wide. 32-bit code takes two lanes, each 32 bytes ahead (272 and 208). 64-bit
// code takes four lanes, each 64 bytes ahead, and where the processor multiplies 256-bit
// registers, two lanes at a time: eight lanes, each 128 bytes ahead (1040 and 976), folded in
// pairs 32 bytes ahead (272 and 208).
// Measured on 64 KB blocks (host): 0.9 cycles per byte by table, 0.20 folded, 0.105 with wide
// registers, in L1 or L2 alike (so the CRC need not run while the decoder's bytes are fresh);
// lh5 on the benchmark corpus 703 -> 637 -> 624 M user cycles.
constexpr long long kX80 = 0x18cc2, kX144 = 0x1d0c2, kX208 = 0x1d55e, kX272 = 0x1ec02;
#if defined(__x86_64__)
constexpr long long kX464 = 0x0bffa, kX528 = 0x1b0c2, kX976 = 0x14cc2, kX1040 = 0x1dc02;
#endif
static int crc16Folding;  // what sysCrcFolding allows
// The bytes crc16Fold takes a multiple of: 16-byte lanes, in pairs in 32-bit code.
constexpr int32_t kFoldedUnit = sizeof(void*) == 8 ? 16 : 32;
// The folded lane's bytes; not on the stack, whose 4-byte alignment the compiler would raise.
static unsigned char lastLane[16];

// The register that a folded lane stands for.
__attribute__((target("pclmul,sse2"))) static uint32_t laneRegister(__m128i lane) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lastLane), lane);
  return crc16Bytes(0, lastLane, 16);
}

// Takes count / kFoldedUnit whole units, count >= 64; the caller finishes the last bytes.
__attribute__((target("pclmul,sse2"))) static uint32_t crc16Fold(uint32_t r, const unsigned char* data,
                                                                 int32_t count) {
#if defined(__x86_64__)
  return laneRegister(foldLanes(r, data, count, _mm_set_epi64x(kX464, kX528), _mm_set_epi64x(kX80, kX144)));
#else
  return laneRegister(
      foldTwoLanes(r, data, count, _mm_set_epi64x(kX208, kX272), _mm_set_epi64x(kX80, kX144)));
#endif
}

#if defined(__x86_64__)
// Short pieces take the narrow lanes, so both paths and all their constants run on every host
// that has the wide one (the pieces that matter for speed are whole 64 KB fills).
constexpr int32_t kWideFrom = 256;

__attribute__((target("pclmul,avx2,vpclmulqdq"))) static inline __m256i foldPair(__m256i pair, __m256i k) {
  return _mm256_xor_si256(_mm256_clmulepi64_epi128(pair, k, 0x00), _mm256_clmulepi64_epi128(pair, k, 0x11));
}

__attribute__((target("pclmul,avx2,vpclmulqdq"))) static inline __m256i loadPair(const unsigned char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// As crc16Fold with count >= 128.
__attribute__((target("pclmul,avx2,vpclmulqdq"))) static uint32_t crc16FoldWide(uint32_t r,
                                                                                const unsigned char* data,
                                                                                int32_t count) {
  const __m256i ahead128 = _mm256_set_epi64x(kX976, kX1040, kX976, kX1040);
  const __m256i ahead32 = _mm256_set_epi64x(kX208, kX272, kX208, kX272);
  const __m128i ahead16 = _mm_set_epi64x(kX80, kX144);
  __m256i y0 = _mm256_xor_si256(loadPair(data), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int(r))));
  __m256i y1 = loadPair(data + 32);
  __m256i y2 = loadPair(data + 64);
  __m256i y3 = loadPair(data + 96);
  data += 128;
  count -= 128;
  for (; count >= 128; data += 128, count -= 128) {
    y0 = _mm256_xor_si256(foldPair(y0, ahead128), loadPair(data));
    y1 = _mm256_xor_si256(foldPair(y1, ahead128), loadPair(data + 32));
    y2 = _mm256_xor_si256(foldPair(y2, ahead128), loadPair(data + 64));
    y3 = _mm256_xor_si256(foldPair(y3, ahead128), loadPair(data + 96));
  }
  y0 = _mm256_xor_si256(foldPair(y0, ahead32), y1);
  y0 = _mm256_xor_si256(foldPair(y0, ahead32), y2);
  y0 = _mm256_xor_si256(foldPair(y0, ahead32), y3);
  __m128i x0 = _mm_xor_si128(foldLane(_mm256_castsi256_si128(y0), ahead16), _mm256_extracti128_si256(y0, 1));
  // This compiler does not clear the upper halves on leaving; the callers' SSE code would pay.
  _mm256_zeroupper();
  return laneRegister(foldLanesAfter(x0, data, count, ahead16));
}
#endif
#endif

void crc16BuildTable() {
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t r = b;
    for (int i = 0; i < 8; i++) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    crcTable[0][b] = r;
  }
  for (uint32_t b = 0; b < 256; b++) {
    for (int k = 1; k < kSlices; k++) {
      uint32_t r = crcTable[k - 1][b];
      crcTable[k][b] = crcTable[0][r & 0xFF] ^ (r >> 8);
    }
  }
#if defined(__x86_64__) || defined(__i386__)
  crc16Folding = sysCrcFolding();
#endif
}

void crc16Reset() { crcRegister = 0; }

void crc16Update(const unsigned char* data, int32_t count) {
  uint32_t r = crcRegister;
#if defined(__x86_64__) || defined(__i386__)
  if (crc16Folding != kFoldByTable && count >= 64) {
    int32_t folded = count & ~(kFoldedUnit - 1);
#if defined(__x86_64__)
    r = crc16Folding == kFoldWide && count >= kWideFrom ? crc16FoldWide(r, data, folded)
                                                        : crc16Fold(r, data, folded);
#else
    r = crc16Fold(r, data, folded);
#endif
    data += folded;
    count -= folded;
  }
#endif
  crcRegister = crc16Bytes(r, data, count);
}

uint32_t crc16Value() { return crcRegister & 0xFFFF; }
