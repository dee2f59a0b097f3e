#include "progress.h"
#include "abort.h"
#include "messages.h"
#include "run_state.h"

// Pacing of the bar. Every position sent costs the progress dialog a repaint, and under Wine
// that costs more than the bytes it stands for. Measured under Wine, click to exit of a 50 MB
// lh5 / stored RAR self-extractor, best of 8 on a shared machine: without any bar 0.66 / 0.10 s;
// a new position per 64 KB flush (800 repaints) 1.89 / 1.43 s; per 1 % step (100 repaints)
// 0.91 / 0.46 s; at most one per 50 ms 0.67 / 0.15 s. Hence a changed position is sent once
// kBarIntervalMs have passed since the last one, and the full bar at once: at most 20 repaints
// a second at any speed, a bar that never stands still longer than 50 ms plus one flush while
// the count moves (steps of 1/1000 on a slow run, larger on a fast one), exactly full at the
// end. GetTickCount counts in units of 10-55 ms on older Windows; the pace is then that unit.
// 100 ms measured within the noise of 50 (Wine, 11 runs each in turn: lh5 median 337 -> 334 ms,
// stored RAR 89 -> 84 ms), not worth a bar half as lively.
constexpr uint32_t kBarIntervalMs = 50;

int32_t barPosition(int32_t done, int32_t total) {
  if (total == 0) return 0;
  if (done > total) return kProgressScale;
  // done * 1000 would leave 32 bits; the total in thousands keeps the quotient exact enough.
  if (done >= 1000000) return done / (total / kProgressScale);
  // Only a count wrapped past 2 GB is negative; its product would leave 32 bits.
  if (done < 0) return 0;
  return done * kProgressScale / total;
}

void updateProgress() {
  int32_t position = barPosition(runState.doneUnpacked, runState.totalUnpacked);
  if (position == runState.barShown) return;
  uint32_t now = sysTickCount();
  if (position != kProgressScale && now - runState.barShownAt < kBarIntervalMs) return;
  runState.barShown = position;
  runState.barShownAt = now;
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
