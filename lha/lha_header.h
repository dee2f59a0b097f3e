// LHA member headers of levels 0, 1 and 2, read into the start of windowBuffer and normalised
// there to one layout: method id at 2 to 6, packed size at 7 (the length of the packed data for
// every level), unpacked size at 11, MS-DOS time and date at 15 and 17, attribute at 19.
#pragma once
#include <stdint.h>

constexpr int32_t kMethodOffset = 2;  // "-lh5-": dashes at 2 and 6
constexpr int32_t kPackedOffset = 7;
constexpr int32_t kUnpackedOffset = 11;
constexpr int32_t kDosTimeOffset = 15;  // time in the low half, date in the high half
constexpr int32_t kAttributeOffset = 19;

// A run of bytes of the header buffer.
struct HeaderPart {
  int32_t start;   // offset in windowBuffer
  int32_t length;  // bytes
};

extern HeaderPart namePart;       // the file name, after the last separator
extern HeaderPart directoryPart;  // the path in front of it, trailing separator kept
extern int32_t headerLength;      // bytes the header takes in the file
extern int32_t lhaFileCrc;        // stored CRC-16 of the member's data, or -1 if none

// Reads the header at the read position. Returns the header buffer, or 0: with *damaged
// clear the archive ends here, with *damaged set it is damaged. Shows no message of its own
// (a failing read has shown its own and set errorFlag). Afterwards the read position is at the
// member's packed data.
unsigned char* readLhaHeader(int* damaged);

// The little-endian field of the header buffer at offset.
uint32_t headerWord(int32_t offset);
uint32_t headerLong(int32_t offset);
