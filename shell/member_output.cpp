#include "member_output.h"
#include "abort.h"
#include "messages.h"
#include "progress.h"
#include "run_state.h"
#include "util.h"

constexpr uint32_t kProtectingAttributes = 0x07;  // read-only, hidden, system

static char* appendText(char* at, const char* text) {
  while (*text) *at++ = *text++;
  return at;
}

// Asks whether the existing file path may be replaced; the answer of the box.
static int askOverwrite(const char* path, uint32_t existing) {
  char* text = static_cast<char*>(allocBlock(stringLength(path) + textReplaceBytes));
  if (text == 0) return kAnswerCancel;
  char* end = appendText(appendText(appendText(text, textReplaceStart), path), textReplaceEnd);
  if (existing & kProtectingAttributes) end = appendText(end, textReplaceProtected);
  *end = 0;
  int answer = sysMessageBox(text, captionWarning, kBoxIconQuestion | kBoxYesNoCancel);
  freeBlock(text);
  return answer;
}

// Lets the format decode into the file, created here unless it is open already (outputFile);
// errorFlag tells the outcome.
static void writeMemberFile(const char* path, const MemberEntry* member) {
  if (runState.outputFile == 0) runState.outputFile = sysCreateOutput(path);
  if (runState.outputFile == 0) {
    runState.errorFlag = 1;
    return;
  }
  runState.decodingActive = 1;
  if (!decodeMember(member)) {
    runState.errorFlag = 1;
    sysCloseFile(runState.outputFile);
  } else if (!sysCloseFile(runState.outputFile) ||
             !sysSetAttributes(path, member->attributes & kAppliedAttributes)) {
    showError(textCannotWrite);
    runState.errorFlag = 1;
  }
  runState.decodingActive = 0;
  if (runState.errorFlag) sysDeleteFile(path);
}

// The folder of a file is looked at only if it is not the folder of the file before (a folder
// removed by another program meanwhile is then not made again; its file fails as unwritable).
// Under Wine, 2,000 files of 1 KB in one folder, runs in turn on a loaded machine: median 1.90 ->
// 1.66 s and 2.12 -> 2.01 s; the stub's kernel cycles 17 % fewer.
static int ensureFileFolder(char* path) {
  RunState& run = runState;
  int32_t i = stringLength(path);
  while (--i > 0 && path[i] != '\\') {
  }
  if (i == run.fileFolderLength && compareBytes(path, run.fileFolder, i) == 0) return 1;
  if (!ensureDirectory(path, 1, 0)) return 0;
  blockCopy(run.fileFolder, path, i);
  run.fileFolderLength = i;
  return 1;
}

// A new file is created at once, and only where that fails is the path looked at: under Wine
// every call with a name not yet there scans the whole directory for it in other cases. 2,000
// new files in one folder, 5 runs on a loaded machine: 3.0 s best, 3.7 s median with the look
// first; 2.0 s and 2.5 s without it.
void extractMember(char* path, const MemberEntry* member) {
  int32_t saved = runState.doneUnpacked;
  runState.outputFile = 0;
  if (ensureFileFolder(path) && (runState.outputFile = sysCreateOutput(path, kCreateNew)) == 0) {
    uint32_t existing = sysGetAttributes(path);
    if (existing != kNoAttributes && !(existing & kAttributeDirectory)) {
      int answer = askOverwrite(path, existing);
      if (answer == kAnswerYes) {
        sysSetAttributes(path, kAttributeNormal);
      } else if (answer == kAnswerNo) {
        runState.doneUnpacked = addWrapping(runState.doneUnpacked, member->unpackedSize);
        updateProgress();
        return;
      } else {
        runState.errorFlag = 1;
      }
    }
  }
  if (!runState.errorFlag) writeMemberFile(path, member);
  // Whatever the flushes added, a handled member counts exactly its size.
  runState.doneUnpacked = addWrapping(saved, member->unpackedSize);
}

int ensureDirectory(char* path, int isFile, int probeOnly) {
  if (!isFile && sysSetCurrentDirectory(path)) return 1;
  int32_t i = stringLength(path) - 1;
  while (i >= 0 && path[i] != '\\') i--;
  if (i > 2 || (i >= 0 && probeOnly)) {
    path[i] = 0;
    ensureDirectory(path, 0, probeOnly);
    path[i] = '\\';
    if (runState.errorFlag) return 0;
  }
  if (probeOnly || isFile) return 1;
  if (sysCreateDirectory(path)) return 1;
  showError(textCannotCreateDirectory);
  runState.errorFlag = 1;
  return 0;
}

void writeOutput(const void* data, int32_t count) {
  if (!sysWriteAll(runState.outputFile, data, count)) abortRaise(abortFrame, WriteFailed);
}
