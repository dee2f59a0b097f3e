// The RAR stub's steps of the generic driver (shell/format.h).
#include "rar_header.h"
#include "rar_member.h"
#include "rardec/rardec.h"
#include "shell/archive_input.h"
#include "shell/format.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/util.h"
#include "rarwin/rar_crc32.h"

// The search in locateArchive compares against this marker, so it must be complete beforehand.
void prepareFormatStartup() { completeRarMarker(); }

void prepareFormatTables() {
  crc32BuildTable();
  buildRar15Tables();
}

int32_t locateArchive() { return locateRarArchive(); }

int readMemberHeader(MemberEntry* member) {
  int32_t offset = archiveInput.readPosition;
  int32_t found = nextFileHeader(&memberHeader, offset);
  if (found == -2) return ArchiveEnd;
  if (found < 0) return HeaderBad;
  const MemberHeader& h = memberHeader;
  member->packedSize = h.packedSize;
  member->unpackedSize = h.unpackedSize;
  member->isDirectory = isDirectoryEntry(&h);
  member->attributes = memberAttributes(&h, member->isDirectory);
  member->countsInTotal = 1;  // every file header, directories included
  member->oemNames = h.hostOs != kHostWin32;
  // Relative to the position behind the fixed header bytes, while nextHeader is absolute: a header
  // at 100 with headerSize 45 and packedSize 1000 gives 1013 from 132, and 1145.
  member->skipToNext = h.headerSize + h.packedSize - kFileHeaderSize;
  member->nextHeader = found + h.headerSize + h.packedSize;
  return HeaderRead;
}

char* prepareMemberName(const MemberEntry*, int32_t* length) {
  int32_t size = memberHeader.nameSize;
  char* name = static_cast<char*>(allocBlock(size + 1));
  if (name == 0) {
    showError(textArchiveCorrupt);
    runState.errorFlag = 1;
    return 0;
  }
  if (!inputRead(name, size)) {
    freeBlock(name);
    return 0;
  }
  name[size] = 0;
  // The CRC covers the name as stored, so this check must come before the backslashes are
  // replaced.
  if (!checkFileHeader(&memberHeader, reinterpret_cast<unsigned char*>(name))) {
    showError(textArchiveCorrupt);
    runState.errorFlag = 1;
    freeBlock(name);
    return 0;
  }
  for (int32_t i = 0; i < size; i++) {
    if (name[i] == '\\') name[i] = '/';
  }
  *length = size;
  return name;
}

int seekToMemberData(const MemberEntry*) {
  // Skips what the header holds behind the name, 3 bytes for headerSize 45 and nameSize 10;
  // checkFileHeader has ruled out a negative distance.
  return inputSeek(memberHeader.headerSize - kFileHeaderSize - memberHeader.nameSize, kSeekCurrent);
}

int decodeMember(const MemberEntry*) { return decodeRarMember(memberHeader); }

// Later members of a solid archive build on the window and decoder state that earlier ones leave.
int failedMemberEndsRun() { return isSolidArchive(); }
