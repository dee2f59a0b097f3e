#include "stored_copy.h"
#include "abort.h"
#include "archive_input.h"
#include "member_output.h"
#include "progress.h"
#include "run_state.h"
#include "util.h"

// Each chunk costs Wine one read and one write call and nothing else. Chunks of 1 MB in place of
// 64 KB (RAR, 50 MB under Wine, 7 runs each in turn) took the same user and kernel cycles.
void copyStoredMember(int32_t count, unsigned char* buffer, int32_t capacity,
                      void (*checksum)(const unsigned char* data, int32_t count)) {
  int32_t remaining = count;
  while (remaining > 0) {
    int32_t n = minInt(remaining, capacity);
    inputRead(buffer, n);
    checksum(buffer, n);
    writeOutput(buffer, n);
    runState.doneUnpacked = addWrapping(runState.doneUnpacked, n);
    updateProgress();
    pumpMessages();
    remaining -= n;
  }
  abortRaise(abortFrame, MemberDone);
}
