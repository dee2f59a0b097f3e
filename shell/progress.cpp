#include "progress.h"
#include "abort.h"
#include "messages.h"
#include "run_state.h"

constexpr int32_t kBarScale = 1000;

void updateProgress() {
  int32_t done = runState.doneUnpacked;
  int32_t total = runState.totalUnpacked;
  int32_t position;
  if (total == 0) {
    position = 0;
  } else if (done > total) {
    position = kBarScale;
  } else if (done >= 1000000) {
    // done * 1000 would leave 32 bits; the total in thousands keeps the quotient exact enough.
    position = done / (total / kBarScale);
  } else if (done < 0) {
    // Only a count wrapped past 2 GB is negative; its product would leave 32 bits.
    position = 0;
  } else {
    position = done * kBarScale / total;
  }
  sysSetProgressPosition(position);
}

int pumpMessages() {
  sysDispatchPendingMessages();
  if (runState.errorFlag && runState.decodingActive) abortRaise(abortFrame, Cancelled);
  return runState.errorFlag == 0;
}

void confirmCancel() {
  if (sysMessageBox(textReallyCancel, captionWarning, kBoxIconQuestion | kBoxYesNo) == kAnswerYes) {
    runState.errorFlag = 1;
    runState.cancelConfirmed = 1;
  }
}
