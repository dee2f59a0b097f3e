#include "lha_crc16.h"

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
}

void crc16Reset() { crcRegister = 0; }

void crc16Update(const unsigned char* data, int32_t count) {
  uint32_t r = crcRegister;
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
  crcRegister = r;
}

uint32_t crc16Value() { return crcRegister & 0xFFFF; }
