// The block walk behind the main header, and the checks and rules of a file header.
#include "rar_header.h"
#include "shell/archive_input.h"
#include "shell/messages.h"
#include "shell/progress.h"
#include "shell/run_state.h"
#include "shell/util.h"
#include "rarwin/rar_crc32.h"

MemberHeader memberHeader;

// A block that would not move the walk forward is damage, reported as a failed read would be.
static int32_t blockDamaged() {
  showError(textArchiveCorrupt);
  runState.errorFlag = 1;
  return -1;
}

// The next block, at offset + headerSize + size, must lie behind offset and within the file.
// One beyond the end would fail at its read anyway; rejecting it here also keeps every later
// offset and relative seek inside 32 bits.
static int movesForward(int32_t offset, int32_t headerSize, int32_t size) {
  int64_t next = int64_t(offset) + headerSize + size;
  return next > offset && next <= archiveInput.archiveSize;
}

int32_t nextFileHeader(MemberHeader* header, int32_t offset) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(header);
  for (;;) {
    if (!pumpMessages()) return -1;
    // The archive ends where the file ends, or where only alignment padding is left.
    if (archiveInput.archiveSize - offset <= archiveInput.alignmentPadding) return -2;
    if (!inputRead(bytes, kBaseHeaderSize)) return -1;
    int32_t headerSize = header->headerSize;
    if (header->blockType == kFileHeaderType) {
      if (!inputRead(bytes + kBaseHeaderSize, kFileHeaderSize - kBaseHeaderSize)) return -1;
      if (!movesForward(offset, headerSize, header->packedSize)) return blockDamaged();
      return offset;
    }
    int32_t read = kBaseHeaderSize;
    int32_t addedSize = 0;
    if (header->flags & kBlockHasAddedSize) {
      unsigned char added[4];
      if (!inputRead(added, 4)) return -1;
      addedSize = static_cast<int32_t>(added[0] | added[1] << 8 | added[2] << 16 |
                                       static_cast<uint32_t>(added[3]) << 24);
      read += 4;
    }
    if (headerSize < read || !movesForward(offset, headerSize, addedSize)) return blockDamaged();
    if (!inputSeek(headerSize - read + addedSize, kSeekCurrent)) return -1;
    offset += headerSize + addedSize;
  }
}

int checkFileHeader(const MemberHeader* header, const unsigned char* name) {
  crc32Reset();
  crc32Update(reinterpret_cast<const unsigned char*>(header) + 2, kFileHeaderSize - 2);
  crc32Update(name, header->nameSize);
  if ((crc32Value() & 0xFFFF) != header->headerCrc) return 0;
  return kFileHeaderSize + header->nameSize <= header->headerSize;
}

int isDirectoryEntry(const MemberHeader* header) {
  if (header->unpackedSize != 0) return 0;
  if ((header->attributes & 0x10) && header->hostOs <= kHostWin32) return 1;
  return header->unpackVersion == 20 && (header->flags & kFileDirectoryMask) == kFileDirectoryMask;
}

uint32_t memberAttributes(const MemberHeader* header, int isDirectory) {
  if (header->hostOs <= kHostWin32) return header->attributes;
  uint32_t attributes = isDirectory ? 0 : kAttributeArchive;
  int permissions = header->hostOs == kHostOsUnix || header->hostOs == kHostOsBeOs;
  if (permissions && !(header->attributes & kOwnerWritable)) attributes |= kAttributeReadOnly;
  return attributes;
}
