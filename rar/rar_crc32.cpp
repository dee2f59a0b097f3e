// CRC-32 of ISO 3309 / IEEE 802.3: reflected polynomial 0xEDB88320, register started at all
// ones, result complemented. One register serves the header check and the data check in turn.
#include "rar_header.h"

static uint32_t crc32Table[256];
static uint32_t crc32Register;

void crc32BuildTable() {
  for (uint32_t i = 0; i < 256; i++) {
    uint32_t entry = i;
    for (int bit = 0; bit < 8; bit++) entry = (entry >> 1) ^ (entry & 1 ? 0xEDB88320u : 0);
    crc32Table[i] = entry;
  }
}

void crc32Reset() { crc32Register = 0xFFFFFFFFu; }

void crc32Update(const unsigned char* bytes, int32_t count) {
  uint32_t crc = crc32Register;
  for (int32_t i = 0; i < count; i++) crc = (crc >> 8) ^ crc32Table[(crc ^ bytes[i]) & 0xFF];
  crc32Register = crc;
}

uint32_t crc32Value() { return ~crc32Register; }
