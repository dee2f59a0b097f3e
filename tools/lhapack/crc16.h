// CRC-16/ARC (reflected polynomial 0xA001, initial 0, no final XOR): LHA header and data check.
#pragma once
#include <cstddef>
#include <cstdint>

// Continues crc over count bytes; start with 0.
uint16_t updateCrc16(uint16_t crc, const uint8_t* bytes, size_t count);
