// The steps an archive format supplies to the generic extraction driver and member output.
// Each stub links exactly one format library that defines all of them.
#pragma once
#include <stdint.h>

// What the shell needs of one member; filled by readMemberHeader. The format keeps its own
// parsed header (method, checksum, time) in its static storage for decodeMember.
struct MemberEntry {
  int32_t packedSize;     // bytes of packed data
  int32_t unpackedSize;   // bytes of output
  uint32_t attributes;    // attribute bits in DOS form (LHA: the byte as stored)
  int32_t isDirectory;    // 1: a directory entry, created instead of decoded
  int32_t countsInTotal;  // 1: unpackedSize is added to the first pass's total
  int32_t oemNames;       // 1: the stored name is in the OEM code page
  int32_t skipToNext;     // first pass: relative seek from behind the header to the next one
  int32_t nextHeader;     // file offset of the next header (second pass)
};

enum HeaderStep {
  HeaderRead = 1,  // a member header was read; the entry is filled
  ArchiveEnd = 0,  // no further member
  HeaderBad = -1,  // rejected; the driver reports it unless errorFlag is already set
};

// Runs once at start-up, before any dialog.
void prepareFormatStartup();
// Builds the format's static tables (checksums, fixed codes).
void prepareFormatTables();
// Finds the archive behind the stub and checks the stub; returns the offset of the first member
// header with the read position there. On failure the message is shown and errorFlag set.
int32_t locateArchive();
// Reads the member header at the read position; returns a HeaderStep.
int readMemberHeader(MemberEntry* member);
// The member's stored path with '/' as the only separator, as a new block (freed by the
// caller), and its length. 0 ends the run without the question after a failed member; the
// message has been shown and errorFlag set.
char* prepareMemberName(const MemberEntry* member, int32_t* length);
// Moves the read position from where prepareMemberName left it to the member's packed data.
int seekToMemberData(const MemberEntry* member);
// Decodes the member into runState.outputFile; 1 on success, 0 after showing its message.
int decodeMember(const MemberEntry* member);
// 1 if a failed member must end the run without asking (a solid archive).
int failedMemberEndsRun();
