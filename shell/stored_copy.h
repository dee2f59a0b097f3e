// The copy of a stored member, the same for every format: archive bytes straight to the output.
#pragma once
#include <stdint.h>

// Copies count bytes of the member from the archive to its output file through buffer, at most
// capacity bytes at a time; each chunk goes through checksum and into the progress count. Ends
// with MemberDone; a short archive raises Corrupt, as decoding is active.
[[noreturn]] void copyStoredMember(int32_t count, unsigned char* buffer, int32_t capacity,
                                   void (*checksum)(const unsigned char* data, int32_t count));
