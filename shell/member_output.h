// Writing one member to disk: directories, the overwrite question, attributes, clean-up, and
// the progress count.
#pragma once
#include <stdint.h>
#include "format.h"

// The stored attribute bits that are applied: read-only, hidden, system, archive.
constexpr uint32_t kAppliedAttributes = 0x27;

// Extracts one file member to path (writable; cut and restored on the way). The outcome is in
// errorFlag: 0 if written or skipped by the user.
void extractMember(char* path, const MemberEntry* member);
// Makes the directories of path exist (only its parents if isFile); with probeOnly it creates
// nothing and leaves the current directory at the deepest existing level. 0 after a failure.
int ensureDirectory(char* path, int isFile, int probeOnly);
// Writes count bytes to the member's output file; returns only on success (else WriteFailed).
void writeOutput(const void* data, int32_t count);
