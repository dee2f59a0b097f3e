// Buffered reading of the archive from the program's own module file.
//
// Invariants: bufferStart <= readPosition <= bufferEnd, bufferEnd - bufferStart <= 512, and the
// system file pointer of archiveFile stands at bufferEnd. A failure outside decoding shows
// "Das Archiv ist beschädigt." and sets errorFlag; inside decoding it raises Corrupt.
#pragma once
#include <stdint.h>
#include "platform/platform.h"

constexpr int32_t kInputBufferSize = 512;

struct ArchiveInput {
  SysFile archiveFile;       // the own module file, opened by the driver
  int32_t archiveSize;       // bytes of the file that may hold the archive
  int32_t alignmentPadding;  // zero bytes in front of archiveSize that may follow the last block
  unsigned char inputBuffer[kInputBufferSize];  // buffered bytes of the file
  int32_t bufferStart;                          // file offset of inputBuffer[0]
  int32_t bufferEnd;                            // file offset behind the last buffered byte
  int32_t readPosition;                         // offset of the next byte a read returns
};

extern ArchiveInput archiveInput;

// Empties the buffer at offset 0; only an absolute seek may follow.
void resetInput();
// Reads count bytes at readPosition; 1, or 0 on failure outside decoding.
int inputRead(void* destination, int32_t count);
// Origin kSeekBegin, kSeekCurrent (from readPosition) or kSeekEnd (from archiveSize).
int inputSeek(int32_t offset, int origin);
// The size of archiveFile, or -1 after showing the message.
int32_t inputFileSize();
// Sets archiveSize and alignmentPadding for a file of fileSize bytes (archive_end.cpp): the
// whole file, or, when its certificate-table entry describes a table that ends exactly at the
// end of the file, the bytes in front of that table, of which up to 7 trailing zero bytes are
// its alignment (counted where kCountsAlignment says so). Leaves the read position at 0; 0 after
// a failed read.
int findArchiveEnd(int32_t fileSize);
