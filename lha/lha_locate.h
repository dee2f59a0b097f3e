// Finding the appended LHA archive and checking the stub's own bytes.
#pragma once
#include <stdint.h>

// Scans the own file from offset 0 for the first header on a 512-byte boundary within the
// first 64 KB, checks that the XOR of the stub's little-endian words is 0, and skips a first
// member named "!". Returns the offset of the first member header to extract, with the read
// position there; -1 (damaged, read failure, stub damaged) or -2 (not found) after a message.
int32_t locateLhaArchive();
