#include "lha_crc16.h"
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// crcTable[0] is the classic byte table. crcTable[k][b] is the register change of byte b
// followed by k zero bytes, so sixteen bytes are folded with sixteen independent lookups
// instead of a chain of sixteen dependent ones. Measured on 64 KB blocks: 2,750 MB/s with
// eight slices, 4,050 MB/s with sixteen (host; the i386 stub build 2,400 and 3,900 MB/s);
// loading the data as 32-bit words instead of bytes was slower in both builds. Also measured
// on the host: four partial sums instead of one chain of XORs (reassociation switched off)
// and 32-bit table entries, no faster.
constexpr int kSlices = 16;
static uint16_t crcTable[kSlices][256];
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

#if defined(__x86_64__)
// On 64-bit x86 hosts whose processor multiplies without carries (checked once per run),
// blocks of 64 bytes and more are folded as the CRC-32 of the RAR stub is: four 16-byte lanes,
// each multiplied forward over the 64 bytes that follow it, then folded into one lane whose
// 16 bytes, run through the table from a zero register, give the register (folding keeps the
// remainder). A lane's low half is the coefficient of x^64 * x^shift, its high half of
// x^shift; a constant x^n mod the polynomial is bit-reflected and shifted left by one, which
// puts the product 48 places below the lane's top, so n = shift + 64 - 48 and shift - 48:
// 528 and 464 for 64 bytes ahead, 144 and 80 for 16. The products are at most 80 bits wide.
// The stubs keep the table: their processors need not have the instruction.
static bool crc16Folds;

__attribute__((target("pclmul"))) static inline __m128i foldLane(__m128i lane, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(lane, k, 0x00), _mm_clmulepi64_si128(lane, k, 0x11));
}

static inline __m128i loadLane(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Takes count / 16 whole lanes, count >= 64; the caller finishes the last count % 16 bytes.
__attribute__((target("pclmul"))) static uint32_t crc16Fold(uint32_t r, const unsigned char* data,
                                                            int32_t count) {
  const __m128i ahead64 = _mm_set_epi64x(0x0bffa, 0x1b0c2);
  const __m128i ahead16 = _mm_set_epi64x(0x18cc2, 0x1d0c2);
  __m128i x0 = _mm_xor_si128(loadLane(data), _mm_cvtsi32_si128(int(r)));
  __m128i x1 = loadLane(data + 16);
  __m128i x2 = loadLane(data + 32);
  __m128i x3 = loadLane(data + 48);
  data += 64;
  count -= 64;
  for (; count >= 64; data += 64, count -= 64) {
    x0 = _mm_xor_si128(foldLane(x0, ahead64), loadLane(data));
    x1 = _mm_xor_si128(foldLane(x1, ahead64), loadLane(data + 16));
    x2 = _mm_xor_si128(foldLane(x2, ahead64), loadLane(data + 32));
    x3 = _mm_xor_si128(foldLane(x3, ahead64), loadLane(data + 48));
  }
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x1);
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x2);
  x0 = _mm_xor_si128(foldLane(x0, ahead16), x3);
  for (; count >= 16; data += 16, count -= 16) x0 = _mm_xor_si128(foldLane(x0, ahead16), loadLane(data));
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x0);
  return crc16Bytes(0, last, 16);
}
#endif

void crc16BuildTable() {
  for (uint32_t b = 0; b < 256; b++) {
    uint32_t r = b;
    for (int i = 0; i < 8; i++) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
    crcTable[0][b] = uint16_t(r);
  }
  for (uint32_t b = 0; b < 256; b++) {
    for (int k = 1; k < kSlices; k++) {
      uint32_t r = crcTable[k - 1][b];
      crcTable[k][b] = uint16_t(crcTable[0][r & 0xFF] ^ (r >> 8));
    }
  }
#if defined(__x86_64__)
  crc16Folds = __builtin_cpu_supports("pclmul");
#endif
}

void crc16Reset() { crcRegister = 0; }

void crc16Update(const unsigned char* data, int32_t count) {
  uint32_t r = crcRegister;
#if defined(__x86_64__)
  if (crc16Folds && count >= 64) {
    int32_t folded = count & ~15;
    r = crc16Fold(r, data, folded);
    data += folded;
    count -= folded;
  }
#endif
  crcRegister = crc16Bytes(r, data, count);
}

uint32_t crc16Value() { return crcRegister & 0xFFFF; }
