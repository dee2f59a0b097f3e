/*
 * Updates a CRC a byte at a time, using a table of each byte value's eight bit steps.
 */
#include "crc16.h"

namespace {

struct Crc16Table {
  uint16_t entry[256];
  Crc16Table() {
    for (int b = 0; b < 256; ++b) {
      uint16_t r = static_cast<uint16_t>(b);
      // Entry 1, for example, ends as 0xC0C1.
      for (int k = 0; k < 8; ++k)
        r = (r & 1) ? static_cast<uint16_t>((r >> 1) ^ 0xA001) : static_cast<uint16_t>(r >> 1);
      entry[b] = r;
    }
  }
};

const Crc16Table crcTable;

}  // namespace

uint16_t updateCrc16(uint16_t crc, const uint8_t* bytes, size_t count) {
  for (size_t i = 0; i < count; ++i)
    crc = static_cast<uint16_t>(crcTable.entry[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
  // Without a final XOR, the result can seed the next call.
  return crc;
}
