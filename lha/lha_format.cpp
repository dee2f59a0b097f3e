// The LHA stub's steps of the extraction driver (shell/format.h).
#include "lha_crc16.h"
#include "lha_header.h"
#include "lha_locate.h"
#include "lha_member.h"
#include "lha_window.h"
#include "shell/archive_input.h"
#include "shell/format.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/util.h"

void prepareFormatStartup() {}

void prepareFormatTables() { crc16BuildTable(); }

int32_t locateArchive() { return locateLhaArchive(); }

static int isDirectoryEntry() { return compareBytes(lhaMember.method, "lhd", 3) == 0; }

int readMemberHeader(MemberEntry* member) {
  int32_t position = archiveInput.readPosition;
  int damaged;
  if (readLhaHeader(&damaged) == 0) return damaged ? HeaderBad : ArchiveEnd;
  noteLhaMember();
  // A negative size would move the next header back onto this one or before it, and the
  // passes would never end.
  if (lhaMember.packedSize < 0) return HeaderBad;
  member->packedSize = lhaMember.packedSize;
  member->unpackedSize = lhaMember.unpackedSize;
  member->attributes = windowBuffer[kAttributeOffset];
  member->isDirectory = isDirectoryEntry();
  member->countsInTotal = !member->isDirectory;
  member->oemNames = 1;
  member->skipToNext = lhaMember.packedSize;
  // Past 2 GB the offset wraps negative and the seek to it fails.
  member->nextHeader = addWrapping(position + headerLength, lhaMember.packedSize);
  return HeaderRead;
}

static int isSeparator(char c) { return c == '\\' || c == char(0xFF); }

char* prepareMemberName(const MemberEntry*, int32_t* length) {
  const char* directory = reinterpret_cast<const char*>(windowBuffer) + directoryPart.start;
  int32_t directoryLength = directoryPart.length;
  const char* name = reinterpret_cast<const char*>(windowBuffer) + namePart.start;
  // One byte more than the text, so that an empty name still gets a block.
  char* path = static_cast<char*>(allocBlock(directoryLength + namePart.length + 1));
  if (path == 0) {
    showError(textArchiveCorrupt);
    runState.errorFlag = 1;
    return 0;
  }
  int32_t n = 0;
  for (int32_t i = 0; i < directoryLength; i++) {
    char c = isSeparator(directory[i]) ? '/' : directory[i];
    if (i == 0 && c == '/') continue;  // one leading separator: the path is relative
    path[n++] = c;
  }
  blockCopy(path + n, name, namePart.length);
  *length = n + namePart.length;
  return path;
}

int seekToMemberData(const MemberEntry*) { return 1; }

int decodeMember(const MemberEntry*) { return decodeLhaMember(lhaMember); }

int failedMemberEndsRun() { return 0; }
