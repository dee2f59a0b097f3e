// The program-wide state of one run. All of it is static and lives for the whole process.
#pragma once
#include <stdint.h>
#include "platform/platform.h"

struct RunState {
  int32_t errorFlag;          // 0 or 1: an error or cancellation was seen; the exit code
  int32_t cancelConfirmed;    // the user confirmed cancellation; never cleared
  int32_t decodingActive;     // 1 exactly while a member decoder runs (the escape is armed)
  int32_t totalUnpacked;      // unpacked bytes of all counted members (first pass)
  int32_t doneUnpacked;       // unpacked bytes handled so far, for the progress bar
  int32_t barShown;           // position last sent to the bar (a new bar shows 0)
  uint32_t barShownAt;        // sysTickCount() when it was sent
  char* setupPath;            // owned full path of the first extracted SETUP.EXE, or 0
  SysFile outputFile;         // the member file being written
  int32_t destinationLength;  // length of DestinationPath, trailing backslash included
  int32_t fileFolderLength;   // length of fileFolder; 0 before the first file
  char fileFolder[kPathCapacity];  // the folder found or made for the last file (no backslash)
};

extern RunState runState;

// The confirmed destination: a full path ending in a backslash, zero-terminated.
extern char DestinationPath[kPathCapacity];
