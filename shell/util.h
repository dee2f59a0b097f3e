// Small helpers of the whole program; none of them touches the C library.
#pragma once
#include <stdint.h>

inline int32_t maxInt(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t minInt(int32_t a, int32_t b) { return a < b ? a : b; }
// The run's byte counts: beyond 2 GB they wrap as 32-bit signed numbers, defined here.
inline int32_t addWrapping(int32_t a, int32_t b) { return int32_t(uint32_t(a) + uint32_t(b)); }

// Forward byte copy; nothing for a count of 0 or less.
void blockCopy(void* target, const void* source, int32_t count);
int32_t stringLength(const char* text);
// memcmp-style three-way comparison of count unsigned bytes.
int compareBytes(const void* a, const void* b, int32_t count);
// A fixed block, or 0 (also for a size of 0 or less).
void* allocBlock(int32_t size);
void freeBlock(void* block);  // nothing for 0
// Error box with the caption "Fehler" and the stop icon.
void showError(const char* text);
