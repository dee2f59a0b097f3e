// Decoding one LHA member into the open output file.
#pragma once
#include <stdint.h>

// What decoding needs of the member's header, copied out of the header buffer when the header
// is read: the buffer becomes the output window.
struct LhaMemberRecord {
  char method[3];        // the three characters between the dashes, e.g. "lh5"
  int32_t packedSize;    // bytes of packed data (negative: damaged)
  int32_t unpackedSize;  // bytes of output (negative: damaged)
  uint32_t dosStamp;     // MS-DOS date (high half) and time (low half)
  int32_t fileCrc;       // stored CRC-16 of the data, or -1 if the header has none
};

extern LhaMemberRecord lhaMember;

// Takes the member's record out of the header buffer just read.
void noteLhaMember();
// Decodes lhaMember into the output file. 1 when the file is complete with its CRC compared
// and its time set; 0 after showing the member's message (none when cancelled).
int decodeLhaMember(const LhaMemberRecord& member);
