// lzs and lz5: plain LZ77 without entropy coding. Their match positions are absolute offsets
// in a ring of 2,048 or 4,096 bytes, whose position of the member's first output byte is fixed;
// since the window position of an output byte is its offset mod 65,536, the distance follows
// from windowPos.
#include "lha_decoders.h"
#include "hot_state.h"
#include "lha_window.h"
#include "shell/bit_reader.h"
#include "shell/util.h"

// The first output byte sits at ring position ring - lead, so ring offset r lies
// (output offset - r - lead) mod ring bytes behind the output offset.
constexpr int32_t kLzsRing = 2048;
constexpr int32_t kLzsLead = 17;  // the first output byte is at ring position 2,031
constexpr int32_t kLz5Ring = 4096;
constexpr int32_t kLz5Lead = 18;                           // the first output byte is at ring position 4,078
constexpr int32_t kLz5Preset = kLhaWindowSize - kLz5Ring;  // first window position of the preset

// Items go through ringItemFast in rounds of kRoundItems that share a refill (16 bits at most
// each, and one lz5 flag byte): three on 64-bit hosts, one on i686. Measured on the host: three
// per refill took about 20 % fewer cycles for lzs and lz5 on the benchmark corpus than one careful
// item at a time. In the i686 build, rounds of one item with untested refills, the words' copy out
// of line and the careful item through the shell's operations took about 12 % fewer cycles for lzs
// and 4 to 11 % for lz5 than the careful loop alone (with byte copies no gain; with the copy
// inline 736 bytes of the stub, out of line 384). Also measured: copies that write whole words
// beyond the item (no branch on its kind or length) took another 10 % on the host, but change the
// bytes a distance-0 match reads; branch-free exact items that merge their first word with the
// window's bytes behind it were slower than both (each item's load overlaps the word its
// predecessor just stored). The round's item loop is unrolled by pragma: the host compiler kept it
// rolled (10 % more cycles for lzs). Measured in the i686 build and not kept: a bound on windowPos
// tested before each round in place of the count of rounds (no gain there, 2 to 5 % more cycles on
// the host; again no gain with the run copies below, as lz5's flags stay in memory all the same);
// refills skipped while a round's bits are left (more instructions, no clear gain).
constexpr int kRoundItems = kBitWordBits == 64 ? 3 : 1;
static_assert(kRefillBits >= 8 + kRoundItems * 16, "a round's items and a flag byte per refill");
constexpr int32_t kLongestRingMatch = 18;
// A round adds at most kRoundItems longest matches and counts in at most two bytes per item
// and a flag byte; the shifts divide by powers of two at least that large.
constexpr int kRoundOutputShift = kRoundItems == 3 ? 6 : 5;
constexpr int kRoundInputShift = kRoundItems == 3 ? 3 : 2;
static_assert(kRoundItems * kLongestRingMatch <= 1 << kRoundOutputShift, "output per round");
static_assert(kRoundItems * 2 + 1 <= 1 << kRoundInputShift, "input per round");

// Rounds that fit the fill and the packed buffer. The fill: rounds end before its last byte,
// so windowPos < windowLimit holds between them (the careful items' window functions flush
// a full fill themselves). The packed buffer: after r rounds the cache has moved at most r
// times a round's bytes plus the bits it held (under kBitWordBytes), so every refill's word
// load stays inside the buffer and needs no end test (refillFast).
SFX_HOT int32_t fastRounds(const HotState& h) {
  int32_t output = (h.windowLimit - h.windowPos - 1) >> kRoundOutputShift;
  int32_t input = (int32_t(h.bits.wordEnd - h.bits.next) - kBitWordBytes) >> kRoundInputShift;
  return minInt(output, input);
}

// Copies a match exactly: where the source lies 8 or more bytes behind (words), in
// overlapping words anchored at both of its ends (one pair of half words below 8 bytes),
// else byte by byte. The source does not pass the window's end.
SFX_HOT void copyRingMatch(unsigned char* to, const unsigned char* from, int32_t length, bool words) {
  if (words && length >= 8) {
    copyWord(to, from);
    copyWord(to + minInt(8, length - 8), from + minInt(8, length - 8));
    copyWord(to + length - 8, from + length - 8);
  } else if (words && length >= 4) {
    copyHalf(to, from);
    copyHalf(to + length - 4, from + length - 4);
  } else {
    for (int32_t i = 0; i < length; i++) to[i] = from[i];
  }
}

// copyRingMatch with the short forms: out of line on i686 (copyRingMatchOutOfLine), inline in
// each item on 64-bit hosts (measured there against copyRingMatch alone: lzs 29 % less user
// time, lz5 8 %, 10 % fewer instructions for both, as the byte loop's unrolled tests went
// wrong for the many short matches and runs). Matches of 2 or 3 bytes (two thirds of lzs's, a
// third of lz5's on the benchmark corpus) as a pair and the last byte (again, for 2), which needs a distance of 2 or more;
// measured in the i686 build against the byte loop: lzs 12 % fewer cycles, lz5 2 % (inline in
// both decoders the same, for 96 bytes of the stub). Runs of one byte (distance 1) of 4 bytes
// or more as stores of the byte four times over, the last one ending at the match's end: a
// byte loop waits on each byte it has just stored, and the benchmark corpus has nearly a
// million runs of the longest length for each method; measured in the i686 build: lzs 9 %
// fewer cycles, lz5 10 % (32 bytes).
SFX_HOT void copyRingExact(unsigned char* to, const unsigned char* from, int32_t length, int32_t distance) {
  if (length <= 3 && distance >= 2) {
    uint16_t pair;
    __builtin_memcpy(&pair, from, 2);
    __builtin_memcpy(to, &pair, 2);
    to[length - 1] = from[length - 1];
    return;
  }
  if (distance == 1 && length >= 4) {
    uint32_t run = from[0] * 0x01010101u;
    for (int32_t i = 0; i < length - 4; i += 4) __builtin_memcpy(to + i, &run, 4);
    __builtin_memcpy(to + length - 4, &run, 4);
    return;
  }
  copyRingMatch(to, from, length, distance >= 8);
}

// Once for both decoders: plain arguments leave the cached state in the registers a call
// preserves.
__attribute__((noinline)) static void copyRingMatchOutOfLine(unsigned char* to, const unsigned char* from,
                                                             int32_t length, int32_t distance) {
  copyRingExact(to, from, length, distance);
}

// Appends one item exactly: a distance-0 match reads what the window held at the write
// position, so nothing may be written beyond an item. A source that passes the window's end
// goes through copyLhaMatch.
SFX_HOT void ringItemFast(HotState& h, uint32_t literal, uint32_t byte, int32_t distance, int32_t length) {
  if (literal) {
    windowBuffer[h.windowPos++] = static_cast<unsigned char>(byte);
    return;
  }
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if (s > kLhaWindowSize - kLongestRingMatch) {
    copyMatchHot(h, distance, length);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  h.windowPos += length;
  if (kRoundItems == 1)
    copyRingMatchOutOfLine(to, windowBuffer + s, length, distance);
  else
    copyRingExact(to, windowBuffer + s, length, distance);
}

// One lzs item near the ends of the fill and of the packed buffer, the cached state spilled.
static void lzsCarefulItem() {
  if (takeBits(1) == 1) {
    putLhaByte(takeBits(8));
    return;
  }
  int32_t offset = int32_t(takeBits(11));
  int32_t length = int32_t(takeBits(4)) + 2;
  copyLhaMatch((lhaWindow.windowPos - offset - kLzsLead) & (kLzsRing - 1), length);
}

void decodeLzs(int32_t unpackedSize) {
  startLhaWindow(unpackedSize);
  fillLhaWindow(kLhaWindowSize - kLzsRing, kLzsRing, ' ');
  HotState h;
  loadHot(h);
  for (;;) {
    for (int32_t rounds = fastRounds(h); rounds > 0; rounds--) {
      refillFast(h.bits);
#pragma GCC unroll 3
      for (int item = 0; item < kRoundItems; item++) {
        uint32_t v = peekCache(h.bits, 16);  // flag, then 8 literal or 11 + 4 match bits
        uint32_t literal = v >> 15;
        dropCache(h.bits, literal ? 9 : 16);
        int32_t offset = int32_t(v >> 4) & (kLzsRing - 1);
        ringItemFast(h, literal, (v >> 7) & 0xFF, (h.windowPos - offset - kLzsLead) & (kLzsRing - 1),
                     int32_t(v & 15) + 2);
        // A literal leaves at least 15 of a refill's 24 bits: in the i686 build a second
        // literal follows without a refill of its own, within a round's bounds (two literals
        // take 18 bits, under 3 of its 4 bytes of input, and 2 bytes of output). Measured
        // there: lzs 5 % fewer instructions for 64 bytes of the stub; the same for lz5 (a
        // literal after a literal and its flag byte, 16 bits) no gain.
        if (kRoundItems == 1 && literal) {
          uint32_t w = peekCache(h.bits, 9);
          if (w >> 8) {
            dropCache(h.bits, 9);
            putHot(h, w);
          }
        }
      }
    }
    spillHot(h);
    lzsCarefulItem();
    loadHot(h);
  }
}

// The lz5 ring's starting content: runs of every byte value, both byte ramps and blanks.
static void presetLz5Window() {
  int32_t p = kLz5Preset;
  fillLhaWindow(p, 18, ' ');
  p += 18;
  for (int32_t v = 0; v < 256; v++, p += 13) fillLhaWindow(p, 13, static_cast<unsigned char>(v));
  for (int32_t v = 0; v < 256; v++) windowBuffer[p++] = static_cast<unsigned char>(v);
  for (int32_t v = 255; v >= 0; v--) windowBuffer[p++] = static_cast<unsigned char>(v);
  fillLhaWindow(p, 128, 0);
  p += 128;
  fillLhaWindow(p, kLhaWindowSize - p, ' ');
}

void decodeLz5(int32_t unpackedSize) {
  startLhaWindow(unpackedSize);
  presetLz5Window();
  HotState h;
  loadHot(h);
  // Literal (1) or match (0) for the next items, lowest bit first, above them a 1 that marks
  // the end: at 1 alone the next flag byte is due. One value instead of a byte and a rotating
  // mask, which the i686 build kept in memory: lz5 7 % fewer cycles there, 15 % on the host.
  uint32_t flags = 1;
  for (;;) {
    for (int32_t rounds = fastRounds(h); rounds > 0; rounds--) {
      refillFast(h.bits);
#pragma GCC unroll 3
      for (int item = 0; item < kRoundItems; item++) {
        if (flags == 1) flags = takeCache(h.bits, 8) | 0x100;
        uint32_t v = peekCache(h.bits, 16);  // the literal, or the match's two bytes
        uint32_t literal = flags & 1;
        flags >>= 1;
        dropCache(h.bits, literal ? 8 : 16);
        int32_t offset = int32_t((v >> 8) | ((v & 0xF0) << 4));
        ringItemFast(h, literal, v >> 8, (h.windowPos - offset - kLz5Lead) & (kLz5Ring - 1),
                     int32_t(v & 0x0F) + 3);
      }
    }
    // One item near the ends of the fill and of the packed buffer.
    spillHot(h);
    if (flags == 1) flags = takeBits(8) | 0x100;
    uint32_t literal = flags & 1;
    flags >>= 1;
    uint32_t b1 = takeBits(8);
    if (literal) {
      putLhaByte(b1);
    } else {
      uint32_t b2 = takeBits(8);
      int32_t offset = int32_t(b1 | ((b2 & 0xF0) << 4));
      copyLhaMatch((lhaWindow.windowPos - offset - kLz5Lead) & (kLz5Ring - 1), int32_t(b2 & 0x0F) + 3);
    }
    loadHot(h);
  }
}
