// Format 2.0 decoder: the LZ loop over the 1 MB ring with four remembered distances, and the
// multimedia blocks whose symbols the adaptive predictor turns into bytes.
//
// The decoder has no end of its own: the output window raises OutputFilled once the member's
// unpacked size has been produced, and every failure leaves through the same escape. State that
// a solid continuation needs (tables, code lengths, match history, predictor, channel) is
// updated before every window operation, so an escape in the middle of an item loses nothing.
#include "rardec.h"
#include "rar20_tables.h"
#include "../rar/rar_audio.h"
#include "../rar/rar_window.h"
#include "../shell/bit_reader.h"

// ---- Constants: bases and extra bits of lengths and distances ----

static constexpr uint8_t lengthBase[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20,
                                           24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
static constexpr uint8_t lengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                                2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
static constexpr uint32_t distanceBase[48] = {
    0,      1,      2,      3,      4,      6,      8,      12,     16,     24,     32,     48,
    64,     96,     128,    192,    256,    384,    512,    768,    1024,   1536,   2048,   3072,
    4096,   6144,   8192,   12288,  16384,  24576,  32768,  49152,  65536,  98304,  131072, 196608,
    262144, 327680, 393216, 458752, 524288, 589824, 655360, 720896, 786432, 851968, 917504, 983040};
static constexpr uint8_t distanceExtraBits[48] = {0,  0,  0,  0,  1,  1,  2,  2,  3,  3,  4,  4,
                                                  5,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 10,
                                                  11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16,
                                                  16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16};
static constexpr uint8_t shortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
static constexpr uint8_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Each base plus 2^extra is the next base, and the last range ends at the given total.
template <typename Base, int count>
constexpr bool basesChain(const Base (&base)[count], const uint8_t (&extra)[count], uint32_t end) {
  for (int i = 0; i + 1 < count; i++)
    if (base[i] + (1u << extra[i]) != base[i + 1]) return false;
  return base[count - 1] + (1u << extra[count - 1]) == end;
}
static_assert(basesChain(lengthBase, lengthExtraBits, 256), "length codes cover 0..255");
static_assert(basesChain(distanceBase, distanceExtraBits, 0x100000), "distances cover the ring");
static_assert(basesChain(shortDistanceBase, shortDistanceExtraBits, 256), "short distances 1..256");

// Literal-table symbols.
constexpr int32_t kRepeatLastSymbol = 256;
constexpr int32_t kOldDistanceSymbol = 257;    // 257..260: the last four distances
constexpr int32_t kShortDistanceSymbol = 261;  // 261..268
constexpr int32_t kNewMatchSymbol = 270;       // 270..297
static_assert(kRepeatLastSymbol + 1 == kOldDistanceSymbol && kOldDistanceSymbol + 4 == kShortDistanceSymbol &&
                  kShortDistanceSymbol + 8 == kTableSymbol && kTableSymbol + 1 == kNewMatchSymbol &&
                  kNewMatchSymbol + 28 == kLiteralSymbols,
              "literal alphabet layout");

// ---- Bit input of the hot loop ----

// The bit reader's accumulator and the window's position, held in registers by the hot loops
// (byte stores into the ring would otherwise force reloads of every global). Everything that
// reads them or may end the member with a state worth keeping (the refill at the end of a
// block, long codes, table blocks, the window's flush and its OutputFilled) gets them stored
// back first. Only Corrupt may leave with them unsaved: a damaged member ends the stream.
struct LoopState {
  BitCache bits;    // the shell's bit cache
  int32_t pos;      // as outputWindow.windowPos
  int32_t limit;    // as outputWindow.windowLimit (changed only by a flush)
  void load() {
    loadCache(bits);
    pos = outputWindow.windowPos;
    limit = outputWindow.windowLimit;
  }
  void store() const {
    storeCache(bits);
    outputWindow.windowPos = pos;
  }
};

// peekBits(n), n <= 16, with the refill inline.
static inline uint32_t peekLocal(LoopState& b, int n) {
  if (b.bits.count < n) refillCache(b.bits);
  return peekCacheZ(b.bits, n);
}

static inline void dropLocal(LoopState& b, int n) {
  dropCache(b.bits, n);
  if (b.bits.count < 0) abortRaise(abortFrame, Corrupt);  // padding bits past the data's end
}

// getBits(n): while decoding, running out of data is Corrupt, as bitEndCode says.
static inline uint32_t getLocal(LoopState& b, int n) {
  uint32_t v = peekLocal(b, n);
  dropLocal(b, n);
  return v;
}

static inline int32_t decodeLocal(LoopState& b, const DecodeTable& table) {
  uint32_t bits = peekLocal(b, kMaxCodeLength);
  uint32_t entry = table.fast[bits >> (kMaxCodeLength - kFastBits)];
  if (entry != 0) {
    dropLocal(b, int(entry & 15));
    return int32_t(entry >> 4);
  }
  b.store();
  int32_t symbol = decodeLongSymbol(table, bits);
  b.load();
  return symbol;
}

// ---- Window output of the hot loop ----

// copyMatch with the common case inline: no flush due and no wrap of either end. Words are
// copied only where source and target lie at least 8 bytes apart in the ring (a distance
// near the ring's size puts the source just ahead of the target), so an overlapping match
// still repeats its last distance bytes.
static inline void copyLocal(LoopState& b, uint32_t distance, uint32_t length) {
  int32_t pos = b.pos;
  int32_t source = (pos - int32_t(distance)) & kWindowMask;
  int32_t count = int32_t(length);
  if (pos + count >= b.limit || source + count > kWindowSize) {
    b.store();
    copyMatch(distance, length);
    b.load();
    return;
  }
  unsigned char* to = outputWindow.window + pos;
  const unsigned char* from = outputWindow.window + source;
  int32_t i = 0;
  if (distance >= 8 && distance <= uint32_t(kWindowSize - 8)) {
    for (; i + 8 <= count; i += 8) __builtin_memcpy(to + i, from + i, 8);
  }
  for (; i < count; i++) to[i] = from[i];
  b.pos = pos + count;
}

static inline void putLocal(LoopState& b, unsigned char byte) {
  if (b.pos + 1 < b.limit) {
    outputWindow.window[b.pos++] = byte;
    return;
  }
  b.store();
  appendBytes(&byte, 1);
  b.load();
}

// ---- Items ----

// Remembers the match before copying it: the copy may end the member, and the next solid
// member continues from the history.
static inline void matchLocal(LoopState& b, uint32_t distance, uint32_t length) {
  rememberMatch(distance, length);
  copyLocal(b, distance, length);
}

// A match that takes over an old distance (257..260): its length comes from the repeat-length
// table, with a bonus for long distances.
static inline void oldDistanceMatch(LoopState& b, int32_t age) {
  MatchHistory& h = matchHistory;
  uint32_t distance = h.oldDistances[(h.oldDistanceIndex - uint32_t(age)) & 3];
  int32_t r = decodeLocal(b, rar20Tables.repeatLengthTable);
  uint32_t length = lengthBase[r] + 2 + getLocal(b, lengthExtraBits[r]);
  if (distance > 0x100) length++;
  if (distance > 0x1FFF) length++;
  if (distance > 0x3FFFF) length++;
  matchLocal(b, distance, length);
}

static inline void shortDistanceMatch(LoopState& b, int32_t k) {
  uint32_t distance = shortDistanceBase[k] + 1 + getLocal(b, shortDistanceExtraBits[k]);
  matchLocal(b, distance, 2);
}

// A new match (270..297): length extra bits come before the distance symbol.
static inline void newMatch(LoopState& b, int32_t k) {
  uint32_t length = lengthBase[k] + 3 + getLocal(b, lengthExtraBits[k]);
  int32_t d = decodeLocal(b, rar20Tables.distanceTable);
  uint32_t distance = distanceBase[d] + 1 + getLocal(b, distanceExtraBits[d]);
  if (distance > 0x1FFF) length++;
  if (distance > 0x3FFFF) length++;
  matchLocal(b, distance, length);
}

// Symbol 256: the last match again; it also enters the old distances once more.
static inline void repeatLastMatch(LoopState& b) {
  MatchHistory& h = matchHistory;
  h.oldDistances[h.oldDistanceIndex] = h.lastDistance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  copyLocal(b, h.lastDistance, h.lastLength);
}

// Normal-block items until a table block switches to a multimedia block.
static void decodeNormalItems() {
  LoopState b;
  b.load();
  while (!rar20Tables.audioBlock) {
    int32_t sym = decodeLocal(b, rar20Tables.literalTable);
    if (sym < 256) {
      putLocal(b, (unsigned char)sym);
    } else if (sym >= kNewMatchSymbol) {
      newMatch(b, sym - kNewMatchSymbol);
    } else if (sym == kRepeatLastSymbol) {
      repeatLastMatch(b);
    } else if (sym < kShortDistanceSymbol) {
      oldDistanceMatch(b, sym - kRepeatLastSymbol);
    } else if (sym < kTableSymbol) {
      shortDistanceMatch(b, sym - kShortDistanceSymbol);
    } else {
      b.store();
      readCodeTables();
      b.load();
    }
  }
  b.store();
}

// Multimedia items until a table block switches to a normal block. The channel and the shared
// delta live in registers like the bits and are stored back with them: the channel advances
// before the byte is put, so an escape from the window leaves it at the next byte's channel.
// The channel's code table and predictor record advance with it as pointers (measured: 14 %
// fewer instructions than indexing both by the channel for every byte).
static void decodeAudioItems() {
  Rar20Tables& s = rar20Tables;
  LoopState b;
  b.load();
  int32_t channel = s.currentChannel;
  int32_t cross = audioPredictor.crossChannelDelta;
  while (s.audioBlock) {
    const DecodeTable* table = &s.audioTables[channel];
    AudioChannel* record = &audioPredictor.channels[channel];
    int32_t channels = s.channelCount;
    for (;;) {
      int32_t sym = decodeLocal(b, *table);
      if (sym == kAudioTableSymbol) break;
      int32_t byte = predictAudioByte(*record, cross, sym);
      channel++;
      table++;
      record++;
      if (channel == channels) {
        channel = 0;
        table = s.audioTables;
        record = audioPredictor.channels;
      }
      if (b.pos + 1 < b.limit) {
        outputWindow.window[b.pos++] = (unsigned char)byte;
        continue;
      }
      s.currentChannel = channel;
      audioPredictor.crossChannelDelta = cross;
      putLocal(b, (unsigned char)byte);
    }
    b.store();
    s.currentChannel = channel;  // the block keeps it unless it has fewer channels
    readCodeTables();
    b.load();
    channel = s.currentChannel;
  }
  s.currentChannel = channel;
  audioPredictor.crossChannelDelta = cross;
  b.store();
}

// ---- Entry points ----

// Everything a member without solid continuation starts from. The decode tables are not
// touched: the member reads its own table block next.
static void startFreshRar20Stream() {
  rar20Tables.currentChannel = 0;
  resetAudioPredictor(audioPredictor);
  MatchHistory& h = matchHistory;
  for (int i = 0; i < 4; i++) h.oldDistances[i] = 0;
  h.oldDistanceIndex = 0;
  h.lastDistance = 0;
  h.lastLength = 0;
  clearWindowTail();
  clearCodeLengths();
}

void decodeRar20Member(const MemberHeader& header) {
  int continues = isSolidArchive() && (header.flags & kFileSolid) != 0;
  if (!continues) startFreshRar20Stream();
  startWindow(header.unpackedSize, continues ? outputWindow.flushStart : 0, EndRuleRar20);
  if (!continues) readCodeTables();
  for (;;) {
    decodeNormalItems();
    decodeAudioItems();
  }
}

void lookAheadRar20Tables() {
  Rar20Tables& s = rar20Tables;
  if (s.audioBlock) {
    if (decodeSymbol(s.audioTables[s.currentChannel]) == kAudioTableSymbol) readCodeTables();
  } else if (decodeSymbol(s.literalTable) == kTableSymbol) {
    readCodeTables();
  }
}
