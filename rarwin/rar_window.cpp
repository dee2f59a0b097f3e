// The RAR output window: flushes, the wrap at the ring's end, and the two end rules.
#include "rar_window.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"
#include "shell/member_output.h"
#include "shell/progress.h"
#include "shell/run_state.h"
#include "shell/util.h"
#include "rar_crc32.h"

RarWindow rarWindow;

// The member's last byte is written: format 1.5 accepts at most 8 unread packed bits, format
// 2.0 hands over to the member decoder's look-ahead.
[[noreturn]] static void applyEndRule() {
  if (rarWindow.endRule == EndRuleRar20) abortRaise(abortFrame, OutputFilled);
  bitReader.bitEndCode = MemberDone;
  getBits(9);
  abortRaise(abortFrame, Corrupt);
}

// The next flush point: at most 64 KB ahead and never beyond the ring's end.
static void setWindowLimit(int32_t remaining) {
  RarWindow& w = rarWindow;
  int32_t chunk = remaining < kFlushChunk ? remaining : kFlushChunk;
  w.windowLimit = w.flushStart + chunk < kRarWindowSize ? w.flushStart + chunk : kRarWindowSize;
  w.windowRemaining = remaining - (w.windowLimit - w.flushStart);
}

void startRarWindow(int32_t unpackedSize, int32_t startOffset, int32_t endRule) {
  RarWindow& w = rarWindow;
  w.windowPos = startOffset;
  w.flushStart = startOffset;
  setWindowLimit(unpackedSize);
  w.endRule = endRule;
  if (unpackedSize == 0) applyEndRule();
}

// Writes [flushStart, windowLimit) and moves flushStart behind it.
static void flushRarWindow() {
  RarWindow& w = rarWindow;
  int32_t length = w.windowLimit - w.flushStart;
  crc32Update(w.window + w.flushStart, length);
  writeOutput(w.window + w.flushStart, length);
  runState.doneUnpacked = addWrapping(runState.doneUnpacked, length);
  w.flushStart = w.windowLimit & kRarWindowMask;
  updateProgress();
  pumpMessages();
}

void appendBytes(const unsigned char* source, int32_t count) {
  RarWindow& w = rarWindow;
  while (count > 0) {
    int32_t old = w.windowPos;
    w.windowPos = old + count;
    unsigned char* target = w.window + old;
    if (w.windowPos < w.windowLimit) {
      for (int32_t i = 0; i < count; i++) target[i] = source[i];
      return;
    }
    int32_t n = w.windowLimit - old;
    for (int32_t i = 0; i < n; i++) target[i] = source[i];
    flushRarWindow();
    if (w.windowRemaining == 0) {
      if (w.windowPos > w.windowLimit) abortRaise(abortFrame, Corrupt);  // more than unpackedSize
      applyEndRule();
    }
    w.windowPos = w.flushStart;
    source += n;
    count -= n;
    setWindowLimit(w.windowRemaining);
  }
}

void clearWindowTail() {
  unsigned char* tail = rarWindow.window + kRarWindowSize - kWindowClearedTail;
  for (int32_t i = 0; i < kWindowClearedTail; i++) tail[i] = 0;
}
