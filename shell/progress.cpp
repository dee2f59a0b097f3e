#include "progress.h"
#include "abort.h"
#include "messages.h"
#include "run_state.h"
#include "util.h"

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
  } else {
    // Wide: a count wrapped past 2 GB is negative, and its product would leave 32 bits.
    position = int32_t(int64_t(done) * kBarScale / total);
  }
  // The bar's own range, which the control would clamp to anyway.
  sysSetProgressPosition(maxInt(0, minInt(position, kBarScale)));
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
