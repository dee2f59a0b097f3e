// The running CRC-32 of the RAR stub: the header check of the container and the data check
// of the window's flushes.
#pragma once
#include <stdint.h>

// CRC-32 of ISO 3309 (reflected 0xEDB88320), one running register for the program.
void crc32BuildTable();
void crc32Reset();
void crc32Update(const unsigned char* bytes, int32_t count);
uint32_t crc32Value();
