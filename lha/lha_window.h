// The LHA output window: 64 KB through which every compressing decoder delivers its output,
// flushed to the member's file whenever a fill is complete. The same storage holds the member
// header while it is read, so nothing of a header survives the start of decoding.
//
// Invariants: 0 <= windowPos <= windowLimit <= kLhaWindowSize; every fill starts at position 0,
// so the buffer position of an output byte is its output offset mod 65,536; windowRemaining
// is the output beyond the current fill.
#pragma once
#include <stdint.h>

constexpr int32_t kLhaWindowSize = 65536;
constexpr int32_t kLhaWindowMask = kLhaWindowSize - 1;

struct LhaWindow {
  int32_t windowPos;        // next write position in windowBuffer
  int32_t windowLimit;      // size of the current fill; the window flushes when windowPos reaches it
  int32_t windowRemaining;  // bytes of the member's output beyond the current fill
};

extern LhaWindow lhaWindow;
// Output window and header buffer. Never cleared: positions not yet written for a member hold
// what was there before (the header, presets, earlier output).
extern unsigned char windowBuffer[kLhaWindowSize];

// Starts a member of unpackedSize bytes; an empty member ends here with the final check.
void startLhaWindow(int32_t unpackedSize);
// Appends one byte.
void putLhaByte(uint32_t byte);
// Appends length bytes, each the one distance places before it (mod 65,536).
void copyLhaMatch(int32_t distance, int32_t length);
// The window has reached windowLimit: writes the fill out and starts the next one. pending is
// the number of bytes of the current piece that did not fit; they make a complete member
// Corrupt. Ends the member (final check) when its output is complete.
void flushLhaWindow(int32_t pending);
// Sets count bytes of the buffer from position start on to value (presets of the decoders).
void fillLhaWindow(int32_t start, int32_t count, unsigned char value);
