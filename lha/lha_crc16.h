// CRC-16/ARC (reflected polynomial 0xA001, initial value 0, no final XOR) over LHA headers and
// member data, with one running register for the program.
#pragma once
#include <stdint.h>

// Builds the lookup tables; called once before the archive is located.
void crc16BuildTable();
void crc16Reset();
void crc16Update(const unsigned char* data, int32_t count);
uint32_t crc16Value();
