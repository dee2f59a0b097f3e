#include "lha_window.h"
#include "lha_crc16.h"
#include "shell/abort.h"
#include "shell/bit_reader.h"
#include "shell/member_output.h"
#include "shell/progress.h"
#include "shell/run_state.h"
#include "shell/util.h"

LhaWindow lhaWindow;
unsigned char windowBuffer[kLhaWindowSize];

// The end-of-output rule: at most 8 unconsumed bits (the last byte's padding) may follow the
// last code. getBits runs out and raises MemberDone if fewer than 9 are left.
[[noreturn]] static void finalCheck() {
  bitReader.bitEndCode = MemberDone;
  getBits(9);
  abortRaise(abortFrame, Corrupt);
}

static void startFill(int32_t size) {
  lhaWindow.windowPos = 0;
  lhaWindow.windowLimit = minInt(size, kLhaWindowSize);
  lhaWindow.windowRemaining = size - lhaWindow.windowLimit;
}

void startLhaWindow(int32_t unpackedSize) {
  startFill(unpackedSize);
  if (unpackedSize == 0) finalCheck();
}

// One CRC pass and one write per 64 KB fill. Measured on the host: the folded CRC takes 64 KB
// blocks as fast from L2 as from L1, so running it on smaller pieces while the decoder's bytes
// are fresh gains nothing; copying 24 MB into a page-cache file costs the kernel 43 M cycles in
// 64 KB pieces, 41-42 M in 256 KB or 1 MB pieces (less than a further copy into a larger
// buffer would cost) and 51 M in 16 KB pieces. The flush's cost is the write itself.
void flushLhaWindow(int32_t pending) {
  LhaWindow& w = lhaWindow;
  crc16Update(windowBuffer, w.windowLimit);
  writeOutput(windowBuffer, w.windowLimit);
  runState.doneUnpacked = addWrapping(runState.doneUnpacked, w.windowLimit);
  updateProgress();
  pumpMessages();
  if (w.windowRemaining == 0) {
    if (pending > 0) abortRaise(abortFrame, Corrupt);  // a match ran past the member's end
    finalCheck();
  }
  startFill(w.windowRemaining);
}

void putLhaByte(uint32_t byte) {
  LhaWindow& w = lhaWindow;
  windowBuffer[w.windowPos++] = static_cast<unsigned char>(byte);
  if (w.windowPos == w.windowLimit) flushLhaWindow(0);
}

// Appends count bytes read from source position s on; s + count <= kLhaWindowSize. Forward byte
// order: where the source overlaps the bytes being written they repeat, which is how a match
// shorter than its length makes runs.
static void appendPiece(int32_t s, int32_t count) {
  LhaWindow& w = lhaWindow;
  for (;;) {
    int32_t n = minInt(count, w.windowLimit - w.windowPos);
    unsigned char* to = windowBuffer + w.windowPos;
    const unsigned char* from = windowBuffer + s;
    for (int32_t i = 0; i < n; i++) to[i] = from[i];
    w.windowPos += n;
    count -= n;
    if (w.windowPos < w.windowLimit) return;
    flushLhaWindow(count);
    if (count == 0) return;
    s += n;
  }
}

void copyLhaMatch(int32_t distance, int32_t length) {
  int32_t s = (lhaWindow.windowPos - distance) & kLhaWindowMask;
  int32_t first = minInt(kLhaWindowSize - s, length);
  appendPiece(s, first);
  if (length > first) appendPiece(0, length - first);
}

void fillLhaWindow(int32_t start, int32_t count, unsigned char value) {
  for (int32_t i = 0; i < count; i++) windowBuffer[start + i] = value;
}
