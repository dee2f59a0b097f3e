// Format 2.0 decoder: the LZ loop over the 1 MB ring with four remembered distances, and the
// multimedia blocks whose symbols the adaptive predictor turns into bytes.
//
// The decoder has no end of its own: the output window raises OutputFilled once the member's
// unpacked size has been produced, and every failure leaves through the same escape. State that
// a solid continuation needs (tables, code lengths, match history, predictor, channel) is
// updated before every window operation, so an escape in the middle of an item loses nothing.
#include "rardec.h"
#include "rar20_tables.h"
#include "rarrules/rar_audio.h"
#include "platform/platform.h"
#include "rarwin/rar_window.h"
#include "shell/bit_reader.h"
#include "rar_loop.h"

// ---- Constants ----

static constexpr uint8_t shortDistanceBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
static constexpr uint8_t shortDistanceExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Each base plus 2^extra is the next base, and the last range ends at 256.
constexpr bool shortDistancesChain() {
  for (int i = 0; i + 1 < 8; i++)
    if (shortDistanceBase[i] + (1u << shortDistanceExtraBits[i]) != shortDistanceBase[i + 1]) return false;
  return shortDistanceBase[7] + (1u << shortDistanceExtraBits[7]) == 256;
}
static_assert(shortDistancesChain(), "short distances 1..256");

static_assert(kRepeatLastSymbol + 1 == kOldDistanceSymbol && kOldDistanceSymbol + 4 == kShortDistanceSymbol &&
                  kShortDistanceSymbol + 8 == kTableSymbol && kTableSymbol + 1 == kNewMatchSymbol &&
                  kNewMatchSymbol + 28 == kLiteralSymbols,
              "literal alphabet layout");

// ---- Symbols of the hot loop ----

// Bits a match takes after its literal-table symbol: at most 5 length bits, a distance code
// and 16 distance bits. With a 64-bit word they are topped up once per match (measured: once
// per item, for a whole match, 9 % more instructions for literals).
constexpr int32_t kMatchTailBits = 5 + kMaxCodeLength + 16;
static_assert(kMaxCodeLength + kMatchTailBits <= kRefillBits || !kWideBits, "a refill holds a match");

// The entry of the next code, its bits consumed.
static SFX_HOT uint32_t decodeEntry(LoopState& b, const DecodeTable& table) {
  if (!kWideBits) needCodeBits(b, kMaxCodeLength);
  // The lookup index straight from the word, the full peek only for a long code: one shift
  // less on the chain from one symbol to the next.
  uint32_t entry = table.fast[peekCache(b.bits, kFastBits)];
  if (entry == 0) entry = longCodeEntry(table, peekBitsAt(b, kMaxCodeLength));
  dropBitsAt(b, int32_t(entry & kEntryLengthMask));
  return entry;
}

static SFX_HOT uint32_t entryValue(uint32_t entry) { return entry >> kEntryValueShift; }

// The entry's value plus its extra bits.
static SFX_HOT uint32_t entryWithExtra(LoopState& b, uint32_t entry) {
  return entryValue(entry) + getField(b, int32_t((entry >> kEntryExtraShift) & kEntryExtraMask));
}

static SFX_HOT int32_t decodeLocal(LoopState& b, const DecodeTable& table) {
  return int32_t(entryValue(decodeEntry(b, table)));
}

// ---- Items ----

// The items return the match's length and set its distance; the loop remembers and copies it
// at one place each (measured: one inline copy instead of four saves 700 bytes of stub code
// and no time; one inline rememberMatch instead of three calls, 5 % of the stub build's
// cycles). A match is remembered before it is copied: the copy may end the member, and the
// next solid member continues from the history.

// 1 if distance > bound, without a branch: the bonuses depend on distances no predictor
// foresees. Distances stay below 2^31.
static SFX_HOT uint32_t above(uint32_t distance, uint32_t bound) { return (bound - distance) >> 31; }

// A match that takes over an old distance (257..260): its length comes from the repeat-length
// table, with a bonus for long distances.
static SFX_HOT uint32_t oldDistanceMatch(LoopState& b, int32_t age, uint32_t& distance) {
  MatchHistory& h = matchHistory;
  distance = h.oldDistances[(h.oldDistanceIndex - uint32_t(age)) & 3];
  needItemBits(b, kMatchTailBits);
  uint32_t length = entryWithExtra(b, decodeEntry(b, rar20Tables.repeatLengthTable));
  return length + above(distance, 0x100) + above(distance, 0x3FFFF) + above(distance, 0x1FFF);
}

static SFX_HOT uint32_t shortDistanceMatch(LoopState& b, int32_t k, uint32_t& distance) {
  needItemBits(b, kMatchTailBits);
  distance = shortDistanceBase[k] + 1 + getField(b, shortDistanceExtraBits[k]);
  return 2;
}

// A new match (270..297) from its entry: length extra bits come before the distance symbol.
// Tried in the stub build: the distance bits topped up inline as a code's (needCodeBits), 0.8 %
// more instructions on text1.txt. Not kept.
static SFX_HOT uint32_t newMatch(LoopState& b, uint32_t entry, uint32_t& distance) {
  needItemBits(b, kMatchTailBits);
  uint32_t length = entryWithExtra(b, entry) - kNewMatchValue;
  distance = entryWithExtra(b, decodeEntry(b, rar20Tables.distanceTable));
  return length + above(distance, 0x1FFF) + above(distance, 0x3FFFF);
}

// Symbol 256: the last match again; it also enters the old distances once more.
static SFX_HOT uint32_t repeatLastMatch(uint32_t& distance) {
  MatchHistory& h = matchHistory;
  h.oldDistances[h.oldDistanceIndex] = h.lastDistance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  distance = h.lastDistance;
  return h.lastLength;
}

// Matches from kMoveBytes or more back go as whole moves (copyByMoves), 64-bit hosts only: in
// the i686 build, 16 bytes in 4-byte moves measured 2 to 5 % more cycles (20 % with the saved
// bytes in an array, which its compiler copies with string instructions), and a word loop
// through pointers instead of an index no gain; there matches of 4 to 16 bytes go as four
// words without a loop (copyInRing).
static SFX_HOT void copyItem(LoopState& b, uint32_t distance, uint32_t length) {
  int32_t pos = b.pos;
  int32_t source = (pos - int32_t(distance)) & kRarWindowMask;
  int32_t count = int32_t(length);
  if (kWideBits && distance >= uint32_t(kMoveBytes) && pos + count < b.limit &&
      source + count <= kRarWindowSize) {
    copyByMoves(rarWindow.window + pos, rarWindow.window + source, count);
    b.pos = pos + count;
    return;
  }
  copyLocal(b, distance, length);
}

// With 64-bit words only (readTablesInLoop).
[[maybe_unused]] static void readTablesCarefully(LoopState& b) {
  storeLoopState(b);
  readCodeTables();
  loadLoopState(b);
}

// readCodeTables from a loop, in copyCarefullyInLoop's form.
static SFX_HOT void readTablesInLoop(LoopState& b) {
  if constexpr (kWideBits) {
    LoopState copy = b;
    readTablesCarefully(copy);
    b = copy;
  } else {
    storeLoopState(b);
    readCodeTables();
    loadLoopState(b);
  }
}

// Normal-block items until a table block switches to a multimedia block. Entered only in a
// normal block.
// The 32-bit build compiles this loop for speed: at -Os its register allocator kept the bit
// word and the window position on the stack, stored after every change and loaded again for
// the next symbol, also with no address of the state taken (the five-fold store-to-load
// stalls). Measured over the seven benchmark files (best of 5): 657M -> 615M cycles, 1,677M
// -> 1,536M instructions, 128 bytes of stub code; the options left out (block reordering,
// alignment, partial redundancy elimination, expensive optimisations) only add bytes here.
// Tried for the 32-bit build: a fast loop beside careful single items (refills untested
// within margins of one bound on the window position, the bit state in registers): over the
// seven benchmark files 2 % fewer cycles and 5 % fewer instructions, both before the four-word
// copies (best of 21: 756M to 739M) and with them (best of 11: 844M to 826M), for about 300
// bytes of stub code. Not kept. With the four-word copies that build has the runner's branch
// misses but about five times its store-to-load stalls (the bit state read back from the stack
// right after it is stored, match sources over bytes just stored).
// Not for the 32-bit fuzz build: its compiler (clang) has no optimize attribute.
#if UINTPTR_MAX <= 0xFFFFFFFFu && !defined(__clang__)
__attribute__((noinline, optimize("O2", "no-align-loops", "no-align-jumps", "no-align-labels",
                                  "no-reorder-blocks", "no-tree-pre", "no-expensive-optimizations")))
#endif
static void decodeNormalItems() {
  LoopState b;
  loadLoopState(b);
  for (;;) {
    needItemBits(b, kMaxCodeLength);
    uint32_t entry = decodeEntry(b, rar20Tables.literalTable);
    int32_t sym = int32_t(entryValue(entry));
    if (sym < 256) {
      putLocal(b, (unsigned char)sym);
      continue;
    }
    uint32_t distance, length;
    if (sym == kRepeatLastSymbol) {
      length = repeatLastMatch(distance);
    } else {
      if (sym >= int32_t(kNewMatchValue)) {
        length = newMatch(b, entry, distance);
      } else if (sym < kShortDistanceSymbol) {
        length = oldDistanceMatch(b, sym - kRepeatLastSymbol, distance);
      } else if (sym < kTableSymbol) {
        length = shortDistanceMatch(b, sym - kShortDistanceSymbol, distance);
      } else {
        readTablesInLoop(b);
        if (rar20Tables.audioBlock) break;
        continue;
      }
      rememberMatch(distance, length);
    }
    copyItem(b, distance, length);
  }
  storeLoopState(b);
}

// A multimedia byte into the window; false when the careful path took it (a flush or the
// window's end), which may escape: the channel (of record, already the next byte's) and the
// shared delta are stored before it.
static SFX_HOT bool putAudioByte(LoopState& b, int32_t byte, const AudioChannel* record, int32_t cross) {
  if (b.pos + 1 < b.limit) {
    rarWindow.window[b.pos++] = (unsigned char)byte;
    return true;
  }
  rar20Tables.currentChannel = int32_t(record - audioPredictor.channels);
  audioPredictor.crossChannelDelta = cross;
  putLocal(b, (unsigned char)byte);
  return false;
}

// How a byte of a round went.
enum RoundByte { kByteWritten, kByteTableBlock, kByteCareful };

// Byte c of a round of kCount: with the channel fixed in the code, its table and record lie at
// constant places.
template <int32_t c, int32_t kCount>
static SFX_HOT RoundByte decodeRoundByte(LoopState& b, int32_t& cross) {
  needItemBits(b, kMaxCodeLength);
  int32_t sym = decodeLocal(b, rar20Tables.audioTables[c]);
  if (sym == kAudioTableSymbol) return kByteTableBlock;
  int32_t byte = predictAudioByte(audioPredictor.channels[c], cross, sym);
  const AudioChannel* next = &audioPredictor.channels[(c + 1) % kCount];
  return putAudioByte(b, byte, next, cross) ? kByteWritten : kByteCareful;
}

// Rounds of kCount bytes, one per channel from channel 0: no channel count to test, no table
// or record to advance (64-bit hosts; measured: 4.5 % fewer instructions over the multimedia
// benchmark files, the i686 build keeps the plain loop for its size). Returns true at the
// table-block symbol, with channel at its channel, and false after a careful put, with
// channel at the next byte's. Tried: the rounds out of line with a copy of the state, 7 %
// more instructions (the shared delta and the limit went to the stack).
template <int32_t kCount>
static SFX_HOT bool decodeAudioRounds(LoopState& b, int32_t& channel, int32_t& cross) {
  RoundByte how;
  for (;;) {
    if ((how = decodeRoundByte<0, kCount>(b, cross)) != kByteWritten) {
      channel = 0;
      break;
    }
    if constexpr (kCount > 1) {
      if ((how = decodeRoundByte<1, kCount>(b, cross)) != kByteWritten) {
        channel = 1;
        break;
      }
    }
    if constexpr (kCount > 2) {
      if ((how = decodeRoundByte<2, kCount>(b, cross)) != kByteWritten) {
        channel = 2;
        break;
      }
    }
    if constexpr (kCount > 3) {
      if ((how = decodeRoundByte<3, kCount>(b, cross)) != kByteWritten) {
        channel = 3;
        break;
      }
    }
  }
  if (how == kByteTableBlock) return true;
  channel = (channel + 1) % kCount;
  return false;
}

// Multimedia items until a table block switches to a normal block. The channel and the shared
// delta live in registers like the bits and are stored back with them: the channel advances
// before the byte is put, so an escape from the window leaves it at the next byte's channel.
// The channel's code table and predictor record advance with it as pointers (measured: 14 %
// fewer instructions than indexing both by the channel for every byte; computing the table's
// address from the channel again, no gain), and between rounds the record stands for the
// channel (no count beside the pointers; sound16: 741M to 731M instructions on x86-64, the
// stub build's loop 749M to 734M). With 64-bit words, whole rounds from channel 0 go
// through decodeAudioRounds, and this loop takes the bytes up to the next round. Inline in the
// member's loop beside decodeNormalItems: on its own, the host compiler gave the normal loop
// worse registers (7 % more instructions for normal blocks, 1,395M against 1,307M). In the
// i686 build the bits stay in memory, as the careful paths take the state's address; handing
// them a copy put the bits in registers and the shared delta on the stack (7 % more
// instructions, 9 % more cycles); only the bit cache as a local beside the state, 4 % more
// instructions and 5 % more cycles; the records' stores inline instead of the calls, the same
// cycles for 3 % more instructions; the state through the records around every careful path
// (no address taken, the bit word and count in registers, the table and the shared delta on
// the stack), 6 % more instructions for 64 bytes; that with the loop compiled for speed out
// of line, 2.4 to 2.8 % more (sound16 940M to 966M) for 192 bytes, user time within noise;
// the loop as it is compiled for speed out of line, 0.7 to 1 % fewer for 128 bytes, the same
// user time (best quarter of 32: 97.4 against 97.1 ms).
static SFX_HOT void decodeAudioItems() {
  Rar20Tables& s = rar20Tables;
  LoopState b;
  loadLoopState(b);
  int32_t channel = s.currentChannel;
  int32_t cross = audioPredictor.crossChannelDelta;
  while (s.audioBlock) {
    const DecodeTable* table = &s.audioTables[channel];
    AudioChannel* record = &audioPredictor.channels[channel];
    int32_t channels = s.channelCount;
    for (;;) {
      if (kWideBits && record == audioPredictor.channels) {
        bool tableBlock;
        switch (channels) {
          case 1:
            tableBlock = decodeAudioRounds<1>(b, channel, cross);
            break;
          case 2:
            tableBlock = decodeAudioRounds<2>(b, channel, cross);
            break;
          case 3:
            tableBlock = decodeAudioRounds<3>(b, channel, cross);
            break;
          default:
            tableBlock = decodeAudioRounds<4>(b, channel, cross);
            break;
        }
        table = &s.audioTables[channel];
        record = &audioPredictor.channels[channel];
        if (tableBlock) break;
        continue;
      }
      needItemBits(b, kMaxCodeLength);
      int32_t sym = decodeLocal(b, *table);
      if (sym == kAudioTableSymbol) break;
      int32_t byte = predictAudioByte(*record, cross, sym);
      table++;
      record++;
      if (record == audioPredictor.channels + channels) {
        table = s.audioTables;
        record = audioPredictor.channels;
      }
      putAudioByte(b, byte, record, cross);
    }
    // the block keeps it unless it has fewer channels
    s.currentChannel = int32_t(record - audioPredictor.channels);
    readTablesInLoop(b);
    channel = s.currentChannel;
  }
  s.currentChannel = channel;
  audioPredictor.crossChannelDelta = cross;
  storeLoopState(b);
}

// ---- Entry points ----

// Everything a member without solid continuation starts from. The decode tables are not
// touched: the member reads its own table block next.
static void startFreshRar20Stream() {
  rar20Tables.currentChannel = 0;
  resetAudioPredictor(audioPredictor);
#if defined(__i386__)
  audioSumsByVector = sysVectorUnit();
#endif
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
  startRarWindow(header.unpackedSize, continues ? rarWindow.flushStart : 0, EndRuleRar20);
  if (!continues) readCodeTables();
  for (;;) {
    if (!rar20Tables.audioBlock) decodeNormalItems();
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
