/*
 * Provides byte and string loops in place of the C library, and thin wrappers over the platform's
 * allocation and message box.
 */
#include "util.h"
#include "messages.h"
#include "platform/platform.h"

void blockCopy(void* target, const void* source, int32_t count) {
  unsigned char* to = static_cast<unsigned char*>(target);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  // Ascending order corrupts a target overlapping above its source, hence sanitizeComponent's own
  // descending shift.
  for (int32_t i = 0; i < count; i++) to[i] = from[i];
}

int32_t stringLength(const char* text) {
  int32_t n = 0;
  while (text[n] != 0) n++;
  return n;
}

int compareBytes(const void* a, const void* b, int32_t count) {
  const unsigned char* x = static_cast<const unsigned char*>(a);
  const unsigned char* y = static_cast<const unsigned char*>(b);
  for (int32_t i = 0; i < count; i++) {
    // Unsigned bytes rank 0xE4 above 'z'; as signed char it would be negative.
    if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
  }
  return 0;
}

void* allocBlock(int32_t size) { return size > 0 ? sysAllocate(size) : 0; }

void freeBlock(void* block) {
  if (block != 0) sysRelease(block);
}

void showError(const char* text) { sysMessageBox(text, captionError, kBoxIconError); }
