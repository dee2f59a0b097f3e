#include "run_flow.h"
#include "messages.h"
#include "run_state.h"
#include "util.h"

// Index just behind the last backslash among the first length characters of text (0 if none).
static int32_t nameStart(const char* text, int32_t length) {
  int32_t i = length;
  while (i > 0 && text[i - 1] != '\\') i--;
  return i;
}

void appendProgramName() {
  char module[kPathCapacity];
  int32_t m = sysModulePath(module, kPathCapacity);
  if (m <= 0 || m >= kPathCapacity) m = 0;
  module[m] = 0;
  int32_t d = stringLength(DestinationPath);
  if (d > 0 && DestinationPath[d - 1] == '\\') d--;
  int32_t k = nameStart(DestinationPath, d);
  if (m > 0 && module[m - 1] == '\\') m--;
  int32_t s = nameStart(module, m);
  for (int32_t i = m - 1; i >= s; i--) {
    if (module[i] == '.') {
      m = i;
      break;
    }
  }
  int32_t baseLength = m - s;
  if (d - k == baseLength && compareBytes(DestinationPath + k, module + s, baseLength) == 0) return;
  // The proposal must fit with the backslash that confirmation appends: keep the parent as it is.
  if (d + 1 + baseLength + 1 >= kPathCapacity) return;
  DestinationPath[d] = '\\';
  blockCopy(DestinationPath + d + 1, module + s, baseLength);
  DestinationPath[d + 1 + baseLength] = 0;
}

void proposeDestination() {
  int32_t length = sysGetCurrentDirectory(DestinationPath, kPathCapacity);
  if (length <= 0 || length >= kPathCapacity) length = 0;
  DestinationPath[length] = 0;
  runState.destinationLength = length;
  appendProgramName();
}

int confirmDestination(const char* text) {
  // A full path must leave room for the trailing backslash and the terminator.
  int32_t length = sysFullPath(text, DestinationPath, kPathCapacity);
  if (length <= 0 || length >= kPathCapacity - 1 || DestinationPath[0] == 0) {
    DestinationPath[0] = 0;
    showError(textPathInvalid);
    return 0;
  }
  length = stringLength(DestinationPath);
  if (DestinationPath[length - 1] != '\\') {
    DestinationPath[length++] = '\\';
    DestinationPath[length] = 0;
  }
  runState.destinationLength = length;
  return 1;
}

void setupWorkingDirectory(const char* setupPath, char* directory) {
  int32_t length = stringLength(setupPath);
  int32_t cut = length - kSetupNameLength;  // behind the backslash in front of the name
  if (cut < 0) cut = 0;
  int32_t colon = cut - 2;  // where a drive root "X:\" has its colon
  if (colon >= 0 && setupPath[colon] != ':') cut--;
  if (cut >= kPathCapacity) cut = kPathCapacity - 1;
  blockCopy(directory, setupPath, cut);
  directory[cut] = 0;
}

void offerSetupLaunch() {
  if (runState.setupPath == 0) return;
  if (runState.errorFlag == 0 &&
      sysMessageBox(textStartSetup, captionRun, kBoxIconQuestion | kBoxYesNo) == kAnswerYes) {
    char directory[kPathCapacity];
    setupWorkingDirectory(runState.setupPath, directory);
    sysStartProgram(runState.setupPath, directory);
  }
  freeBlock(runState.setupPath);
  runState.setupPath = 0;
}
