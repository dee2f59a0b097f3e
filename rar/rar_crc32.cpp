// CRC-32 of ISO 3309 / IEEE 802.3: reflected polynomial 0xEDB88320, register started at all
// ones, result complemented. One register serves the header check and the data check in turn.
//
// crc32Table[0] is the classic byte table. Rows 1..3 advance a byte's contribution by one more
// byte each, so four bytes are taken per step ("slicing by four"). Measured on 60 MB: 0.15 s
// one byte at a time, about a third of the format 2.0 decoding time; four at a time is about
// three times faster, for 3 KB more of uninitialised storage.
#include "rar_header.h"

constexpr int kCrcSlices = 4;
static uint32_t crc32Table[kCrcSlices][256];
static uint32_t crc32Register;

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
}

void crc32Reset() { crc32Register = 0xFFFFFFFFu; }

void crc32Update(const unsigned char* bytes, int32_t count) {
  uint32_t crc = crc32Register;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    crc ^= uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
           uint32_t(bytes[i + 3]) << 24;
    crc = crc32Table[3][crc & 0xFF] ^ crc32Table[2][(crc >> 8) & 0xFF] ^
          crc32Table[1][(crc >> 16) & 0xFF] ^ crc32Table[0][crc >> 24];
  }
  for (; i < count; i++) crc = (crc >> 8) ^ crc32Table[0][(crc ^ bytes[i]) & 0xFF];
  crc32Register = crc;
}

uint32_t crc32Value() { return ~crc32Register; }
