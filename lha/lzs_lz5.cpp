// lzs and lz5: plain LZ77 without entropy coding. Their match positions are absolute offsets
// in a ring of 2,048 or 4,096 bytes, whose position of the member's first output byte is fixed;
// since the window position of an output byte is its offset mod 65,536, the distance follows
// from windowPos.
#include "lha_decoders.h"
#include "hot_state.h"
#include "lha_window.h"
#include "shell/util.h"

// The first output byte sits at ring position ring - lead, so ring offset r lies
// (output offset - r - lead) mod ring bytes behind the output offset.
// In the i686 build matches are copied byte by byte (copyBytesHot). Measured: word copies
// gained nothing there, for 220 bytes of stub code; the matches are at most 17 and 18 bytes
// long. Measured again with rounds of one item per untested refill (a bound on the fill and
// the packed buffer) and the careful item out of line: with byte copies no gain, with
// ringItemFast's words 5 % fewer cycles for lzs and 12 % for lz5, for 736 bytes of the stub;
// with the words' copy out of line (one call shared by both) 5 to 15 % for 384 bytes.
constexpr int32_t kLzsRing = 2048;
constexpr int32_t kLzsLead = 17;  // the first output byte is at ring position 2,031
constexpr int32_t kLz5Ring = 4096;
constexpr int32_t kLz5Lead = 18;                           // the first output byte is at ring position 4,078
constexpr int32_t kLz5Preset = kLhaWindowSize - kLz5Ring;  // first window position of the preset

// Where the bit word is 64 bits wide, three items share a refill (16 bits at most each, and
// one lz5 flag byte) and go through ringItemFast. Measured on the host: about 20 % fewer
// cycles for lzs and lz5 on the benchmark corpus than one careful item at a time. Also
// measured: copies that write whole words beyond the item (no branch on its kind or length)
// took another 10 %, but change the bytes a distance-0 match reads; branch-free exact items
// that merge their first word with the window's bytes behind it were slower than both (each
// item's load overlaps the word its predecessor just stored).
constexpr bool kFastItems = kBitWordBits == 64;
static_assert(!kFastItems || kRefillBits >= 8 + 3 * 16, "three items and a flag byte per refill");
constexpr int32_t kLongestRingMatch = 18;
// Room for three fast items: three of the longest matches.
constexpr int32_t kFastItemsOutput = 3 * kLongestRingMatch;

// Appends one item exactly: a distance-0 match reads what the window held at the write
// position, so nothing may be written beyond an item. A match whose source lies 8 or more
// bytes behind and does not pass the window's end takes overlapping words anchored at both
// of its ends (one pair of half words below 8 bytes), the rest goes through copyBytesHot.
SFX_HOT void ringItemFast(HotState& h, uint32_t literal, uint32_t byte, int32_t distance, int32_t length) {
  if (literal) {
    windowBuffer[h.windowPos++] = static_cast<unsigned char>(byte);
    return;
  }
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if ((distance < 8) | (s > kLhaWindowSize - kLongestRingMatch)) {
    copyBytesHot(h, distance, length);
    return;
  }
  unsigned char* to = windowBuffer + h.windowPos;
  const unsigned char* from = windowBuffer + s;
  h.windowPos += length;
  if (length >= 8) {
    copyWord(to, from);
    copyWord(to + minInt(8, length - 8), from + minInt(8, length - 8));
    copyWord(to + length - 8, from + length - 8);
  } else if (length >= 4) {
    copyHalf(to, from);
    copyHalf(to + length - 4, from + length - 4);
  } else {
    for (int32_t i = 0; i < length; i++) to[i] = from[i];
  }
}

void decodeLzs(int32_t unpackedSize) {
  startLhaWindow(unpackedSize);
  fillLhaWindow(kLhaWindowSize - kLzsRing, kLzsRing, ' ');
  HotState h;
  loadHot(h);
  for (;;) {
    flushIfFull(h);
    while (kFastItems && h.windowLimit - h.windowPos > kFastItemsOutput) {
      refillCache(h.bits);
      for (int item = 0; item < 3; item++) {
        uint32_t v = peekCache(h.bits, 16);  // flag, then 8 literal or 11 + 4 match bits
        uint32_t literal = v >> 15;
        dropCache(h.bits, literal ? 9 : 16);
        int32_t offset = int32_t(v >> 4) & (kLzsRing - 1);
        ringItemFast(h, literal, (v >> 7) & 0xFF, (h.windowPos - offset - kLzsLead) & (kLzsRing - 1),
                     int32_t(v & 15) + 2);
      }
    }
    refillCache(h.bits);  // an item takes at most 16 bits
    if (takeCache(h.bits, 1) == 1) {
      putHot(h, takeCache(h.bits, 8));
      continue;
    }
    int32_t offset = int32_t(takeCache(h.bits, 11));
    int32_t length = int32_t(takeCache(h.bits, 4)) + 2;
    copyBytesHot(h, (h.windowPos - offset - kLzsLead) & (kLzsRing - 1), length);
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
  uint32_t flags = 0;    // literal (1) or match (0) for the next items, lowest bit first
  uint32_t mask = 0x80;  // the bit of flags for the current item
  for (;;) {
    flushIfFull(h);
    while (kFastItems && h.windowLimit - h.windowPos > kFastItemsOutput) {
      refillCache(h.bits);
      for (int item = 0; item < 3; item++) {
        mask = ((mask << 1) | (mask >> 7)) & 0xFF;
        if (mask == 0x01) flags = takeCache(h.bits, 8);
        uint32_t v = peekCache(h.bits, 16);  // the literal, or the match's two bytes
        uint32_t literal = (flags & mask) != 0;
        dropCache(h.bits, literal ? 8 : 16);
        int32_t offset = int32_t((v >> 8) | ((v & 0xF0) << 4));
        ringItemFast(h, literal, v >> 8, (h.windowPos - offset - kLz5Lead) & (kLz5Ring - 1),
                     int32_t(v & 0x0F) + 3);
      }
    }
    refillCache(h.bits);  // an item takes at most 24 bits, the flags included
    mask = ((mask << 1) | (mask >> 7)) & 0xFF;
    if (mask == 0x01) flags = takeCache(h.bits, 8);
    uint32_t b1 = takeCache(h.bits, 8);
    if (flags & mask) {
      putHot(h, b1);
      continue;
    }
    uint32_t b2 = takeCache(h.bits, 8);
    int32_t offset = int32_t(b1 | ((b2 & 0xF0) << 4));
    int32_t length = int32_t(b2 & 0x0F) + 3;
    copyBytesHot(h, (h.windowPos - offset - kLz5Lead) & (kLz5Ring - 1), length);
  }
}
