#include "driver.h"
#include "archive_input.h"
#include "format.h"
#include "member_output.h"
#include "messages.h"
#include "output_path.h"
#include "progress.h"
#include "run_flow.h"
#include "run_state.h"
#include "util.h"

// A header step failed: report it unless the failing read, seek or the user already spoke.
static void reportBadHeader() {
  if (runState.errorFlag) return;
  showError(textArchiveCorrupt);
  runState.errorFlag = 1;
}

// First pass: totals the unpacked sizes, skipping packed data by seeking. 1 if the whole
// archive was read.
static int totalArchive() {
  MemberEntry member;
  for (;;) {
    int step = readMemberHeader(&member);
    if (step == ArchiveEnd) return 1;
    if (step != HeaderRead) {
      reportBadHeader();
      return 0;
    }
    if (member.countsInTotal)
      runState.totalUnpacked = addWrapping(runState.totalUnpacked, member.unpackedSize);
    if (!inputSeek(member.skipToNext, kSeekCurrent)) return 0;
  }
}

// Probes the destination's drive and asks once if the total will not fit. 1 to go on.
static int checkFreeSpace() {
  int32_t last = runState.destinationLength - 1;
  DestinationPath[last] = 0;
  ensureDirectory(DestinationPath, 0, 1);
  runState.errorFlag = 0;
  DestinationPath[last] = '\\';

  uint32_t sectorsPerCluster, bytesPerSector, freeClusters;
  if (!sysDiskFree(&sectorsPerCluster, &bytesPerSector, &freeClusters)) return 1;
  // Counted in clusters: Windows NT reports the true number of free clusters, and beyond 2 TB
  // free the free sectors or bytes would pass 32 bits. A cluster is at most a few MB.
  uint32_t bytesPerCluster = sectorsPerCluster * bytesPerSector;
  if (bytesPerCluster == 0) return 1;
  uint32_t needed = (uint32_t(runState.totalUnpacked) + bytesPerCluster - 1) / bytesPerCluster;
  if (freeClusters >= needed) return 1;
  if (sysMessageBox(textNotEnoughSpace, captionWarning, kBoxIconQuestion | kBoxYesNo) == kAnswerYes) return 1;
  runState.errorFlag = 1;
  return 0;
}

// Keeps path as setupPath if it is the first extracted SETUP.EXE. 1 if path was taken.
static int noteSetupProgram(char* path) {
  if (runState.errorFlag || runState.setupPath != 0) return 0;
  int32_t n = stringLength(path);
  if (n < kSetupNameLength) return 0;
  if (n > kSetupNameLength && path[n - kSetupNameLength - 1] != '\\') return 0;
  if (!sysEqualIgnoringCase(path + n - kSetupNameLength, kSetupName)) return 0;
  runState.setupPath = path;
  return 1;
}

// Handles one member of the second pass. 1 to go on with the next member, 0 to end the run.
static int extractNextMember(const MemberEntry* member) {
  int32_t nameLength;
  char* name = prepareMemberName(member, &nameLength);
  if (name == 0) return 0;
  char* path = buildOutputPath(name, nameLength, member->oemNames);
  freeBlock(name);
  if (path == 0) {
    runState.errorFlag = 1;
    return 0;
  }
  sysShowMemberPath(path);
  int pathTaken = 0;
  if (member->isDirectory) {
    ensureDirectory(path, 0, 0);
    sysSetAttributes(path, member->attributes & kAppliedAttributes);
  } else if (seekToMemberData(member)) {
    extractMember(path, member);
    pathTaken = noteSetupProgram(path);
  }
  if (!pathTaken) freeBlock(path);

  if (!runState.errorFlag) return 1;
  if (runState.cancelConfirmed || failedMemberEndsRun()) return 0;
  if (sysMessageBox(textStopExtracting, captionWarning, kBoxIconQuestion | kBoxYesNo) == kAnswerYes) return 0;
  runState.errorFlag = 0;
  updateProgress();
  return 1;
}

// Second pass: every member in archive order.
static void extractArchive() {
  MemberEntry member;
  for (;;) {
    int step = readMemberHeader(&member);
    if (step == ArchiveEnd) return;
    if (step != HeaderRead) {
      reportBadHeader();
      return;
    }
    if (!extractNextMember(&member)) return;
    // Every member starts from an empty buffer, so the seek always moves the file pointer.
    resetInput();
    if (!inputSeek(member.nextHeader, kSeekBegin)) return;
  }
}

// The passes over the open archive file.
static void extractOpenArchive() {
  int32_t fileSize = inputFileSize();
  if (runState.errorFlag || !findArchiveEnd(fileSize)) return;
  int32_t archiveStart = locateArchive();
  if (runState.errorFlag) return;
  if (!totalArchive()) return;
  if (!checkFreeSpace()) return;
  if (!inputSeek(archiveStart, kSeekBegin)) return;
  extractArchive();
}

void runExtraction() {
  sysShowProgressDialog();
  runState.decodingActive = 0;
  runState.totalUnpacked = 0;
  runState.doneUnpacked = 0;
  prepareFormatTables();

  char savedDirectory[kPathCapacity];
  char modulePath[kPathCapacity];
  int32_t savedLength = sysGetCurrentDirectory(savedDirectory, kPathCapacity);
  if (savedLength <= 0 || savedLength >= kPathCapacity) savedLength = 0;
  savedDirectory[savedLength] = 0;
  int32_t moduleLength = sysModulePath(modulePath, kPathCapacity);
  if (moduleLength <= 0 || moduleLength >= kPathCapacity) moduleLength = 0;
  modulePath[moduleLength] = 0;

  resetInput();
  archiveInput.archiveFile = sysOpenForReading(modulePath);
  if (archiveInput.archiveFile != 0) {
    extractOpenArchive();
    sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
  if (savedLength > 0) sysSetCurrentDirectory(savedDirectory);
}
