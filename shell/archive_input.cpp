/*
 * Serves archive reads from a window of the file that refills slide forward and that seeks either
 * keep or empty. Refills read on without seeking, so the window's offsets must move in step with
 * the system file pointer. Read and seek failures share one exit, which jumps or returns 0.
 */
#include "archive_input.h"
#include "abort.h"
#include "messages.h"
#include "run_state.h"
#include "util.h"

ArchiveInput archiveInput;

void resetInput() {
  archiveInput.bufferStart = 0;
  archiveInput.bufferEnd = 0;
  archiveInput.readPosition = 0;
}

// Inside decoding a failure ends the member; outside it is reported here, once.
static int inputFailed() {
  if (runState.decodingActive) abortRaise(abortFrame, Corrupt);
  showError(textArchiveCorrupt);
  runState.errorFlag = 1;
  return 0;
}

int inputRead(void* destination, int32_t count) {
  ArchiveInput& in = archiveInput;
  unsigned char* target = static_cast<unsigned char*>(destination);
  for (;;) {
    if (in.bufferStart <= in.readPosition && in.readPosition < in.bufferEnd) {
      int32_t k = minInt(count, in.bufferEnd - in.readPosition);
      blockCopy(target, in.inputBuffer + (in.readPosition - in.bufferStart), k);
      target += k;
      in.readPosition += k;
      count -= k;
      if (count == 0) return 1;
    }
    // Tests what is left after the buffered part: of 600 bytes with 100 buffered, 500 remain and
    // still go through the buffer.
    if (static_cast<uint32_t>(count) > static_cast<uint32_t>(kInputBufferSize)) {
      // Buffered bytes are used up, so the system file pointer is at readPosition.
      in.bufferEnd += count;
      in.bufferStart = in.bufferEnd;
      in.readPosition = in.bufferEnd;
      if (sysReadExactly(in.archiveFile, target, count)) return 1;
      return inputFailed();
    }
    // Refills stop at archiveSize: with 1300 and bufferEnd 1024, 276 bytes are loaded, and the
    // next refill fails.
    int32_t k = minInt(kInputBufferSize, in.archiveSize - in.bufferEnd);
    if (k <= 0) return inputFailed();
    in.bufferStart = in.bufferEnd;
    in.readPosition = in.bufferEnd;
    in.bufferEnd += k;
    if (!sysReadExactly(in.archiveFile, in.inputBuffer, k)) return inputFailed();
  }
}

int inputSeek(int32_t offset, int origin) {
  ArchiveInput& in = archiveInput;
  int32_t target = offset;
  if (origin == kSeekCurrent) target = addWrapping(target, in.readPosition);
  if (origin == kSeekEnd) target = addWrapping(target, in.archiveSize);
  // No file position lies before 0 (as the system call says too), nor past 2 GB.
  if (target < 0) return inputFailed();
  // A target equal to bufferEnd needs no system call, since the file pointer is already there.
  if (in.bufferStart <= target && target <= in.bufferEnd) {
    in.readPosition = target;
    return 1;
  }
  // The relative distance counts from bufferEnd, not readPosition: from 100 with bufferEnd 512,
  // offset 1000 moves the pointer 588.
  int moved = origin == kSeekCurrent ? sysSeek(in.archiveFile, target - in.bufferEnd, kSeekCurrent)
                                     : sysSeek(in.archiveFile, target, kSeekBegin);
  if (!moved) return inputFailed();
  in.bufferStart = target;
  in.bufferEnd = target;
  in.readPosition = target;
  return 1;
}

int32_t inputFileSize() {
  int32_t size = sysFileSize(archiveInput.archiveFile);
  if (size == -1) {
    showError(textArchiveCorrupt);
    runState.errorFlag = 1;
  }
  // After a failure -1 still reaches the caller, which must check errorFlag first.
  return size;
}
