#include "lha_locate.h"
#include "lha_header.h"
#include "lha_window.h"
#include "shell/archive_input.h"
#include "shell/messages.h"
#include "shell/run_state.h"
#include "shell/stub_check.h"
#include "shell/util.h"

constexpr int32_t kScanLimit = 65536 + 7;  // a header at 65,536 is still found
constexpr int32_t kHeaderAlignment = 512;
constexpr int32_t kDashSpan = 4;       // the dashes of "-lh5-" lie 4 bytes apart
constexpr int32_t kCandidateLead = 7;  // bytes from the header's start to behind its second dash

static int32_t fail(const char* text, int32_t result) {
  showError(text);
  runState.errorFlag = 1;
  return result;
}

// Offset of the first member to extract behind the header found at start: a first member
// named "!" (only the name part counts) is stepped over. Negative if its size is negative or
// the offset would pass 2 GB.
static int32_t skipBangMember(int32_t start) {
  if (start == 0 || namePart.length != 1 || windowBuffer[namePart.start] != '!') return start;
  int32_t packed = int32_t(headerLong(kPackedOffset));
  if (packed < 0) return -1;
  return addWrapping(start + headerLength, packed);
}

int32_t locateLhaArchive() {
  int32_t count = 0;    // bytes read so far
  uint32_t dashes = 0;  // bit i set: the byte i places back was '-'
  int32_t start;
  startStubCheck(0);
  for (;;) {
    unsigned char byte;
    if (!inputRead(&byte, 1)) return -1;
    count++;
    // A file that ends in a zero byte before any header is an empty archive there.
    if (count == archiveInput.archiveSize && byte == 0) {
      start = count - 1;
      break;
    }
    feedStubCheck(count - 1, byte);
    if (count > kScanLimit) return fail(textArchiveNotFound, -2);
    dashes = (dashes << 1) | (byte == '-');
    if ((dashes & 1) == 0 || ((dashes >> kDashSpan) & 1) == 0 || count < kCandidateLead ||
        count % kHeaderAlignment != kCandidateLead) {
      continue;
    }
    int32_t candidate = count - kCandidateLead;
    if (!inputSeek(candidate, kSeekBegin)) return -1;
    int damaged;
    if (readLhaHeader(&damaged) != 0) {
      // The header's first bytes belong to the archive, not to the stub.
      for (int32_t i = 0; i < kCandidateLead; i++) feedStubCheck(candidate + i, windowBuffer[i]);
      start = skipBangMember(candidate);
      if (start < 0) return fail(textArchiveCorrupt, -1);
      break;
    }
    if (damaged) {
      if (!runState.errorFlag) showError(textArchiveCorrupt);
      runState.errorFlag = 1;
      return -1;
    }
    if (!inputSeek(count, kSeekBegin)) return -1;
  }
  if (stubCheck.sum != 0) return fail(textStubDamaged, -1);
  if (!inputSeek(start, kSeekBegin)) return -1;
  return start;
}
