/*
 * Turns literals, matches and audio symbols into tokens, chooses code lengths from token counts,
 * and writes table blocks and coded items as bits. A block goes through it in order: build the
 * tokens, derive lengths from them, write the table block, then write the tokens. That order
 * matters because the token writer takes its codes from the StreamState that the table block has
 * just updated. Between blocks the switch symbol comes first, since it must be coded with the old
 * tables. The bit-counting functions leave the state alone, so alternatives can be priced before
 * one is written.
 */
#include "rar20_encoder.h"

#include <cassert>
#include <cstring>

#include "rar20_huffman.h"

namespace rar20 {

// ---- Constants: bases of lengths and distances, as the decoder adds them ----

static const uint8_t kLengthExtraBits[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                             2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};
// Each base plus its extra-bit range reaches the next base (64 + 2^6 = 128, 192 + 2^6 = 256), so
// 0..255 is covered without gaps.
static const uint8_t kShortBase[8] = {0, 4, 8, 16, 32, 64, 128, 192};
static const uint8_t kShortExtraBits[8] = {2, 2, 3, 4, 5, 6, 6, 6};

// Slot and base of a coded length value 0..255.
static int lengthSlot(uint32_t value, uint32_t* base) {
  // The 28 slots together span exactly 256 values; a larger one would run the loop past the table.
  // Example: 22 lands in slot 13 with base 20, leaving 2 for the extra bits.
  assert(value < 256);
  uint32_t b = 0;
  int k = 0;
  while (value >= b + (1u << kLengthExtraBits[k])) b += 1u << kLengthExtraBits[k++];
  *base = b;
  return k;
}

// Slot, base and extra bits of distance - 1 (0..0xFFFFF).
static int distanceSlot(uint32_t value, uint32_t* base, int* extraBits) {
  // These values have a slot each. Handling them first also keeps zero away from __builtin_clz and
  // the shift by top - 1 from going negative.
  if (value < 4) {
    *base = value;
    *extraBits = 0;
    return int(value);
  }
  // From here each slot spans 65536 values instead of two slots per power of two: 131072 gives
  // slot 34, and the largest value, 0xFFFFF, gives 47, the last of the 48.
  if (value >= 131072) {
    int slot = int(value >> 16) + 32;
    *base = uint32_t(slot - 32) << 16;
    *extraBits = 16;
    return slot;
  }
  // The highest bit and the one below it pick the slot, the rest are extra bits. Example: 100 has
  // top 6 and bit 5 set, so slot 13, 5 extra bits, base 96.
  int top = 31 - __builtin_clz(value);  // highest set bit, 2..16
  int slot = 2 * top + int((value >> (top - 1)) & 1);
  *extraBits = top - 1;
  *base = value & ~((1u << (top - 1)) - 1);
  return slot;
}

// ---- Tokens ----

static Token blankToken(int symbol) {
  Token t;
  // Zero means NoTable and no extra bits, so a token left like this is written as its symbol
  // alone.
  std::memset(&t, 0, sizeof t);
  t.symbol = uint16_t(symbol);
  return t;
}

Token literalToken(uint8_t byte) { return blankToken(byte); }

Token repeatLastToken() { return blankToken(kRepeatLastSymbol); }

// The distance is not coded, it only decides the bonus taken off the length, which must be at
// least 2 plus that bonus or the subtraction wraps. Example: distance 0x2000 and length 10 have
// bonus 2, so value 6 is coded.
Token oldDistanceToken(int age, uint32_t distance, uint32_t length) {
  Token t = blankToken(kRepeatLastSymbol + age);
  uint32_t value = length - oldMatchBonus(distance) - 2;
  uint32_t base;
  int slot = lengthSlot(value, &base);
  t.secondTable = RepeatLengthTable;
  t.second = uint16_t(slot);
  t.secondExtraBits = kLengthExtraBits[slot];
  t.secondExtra = value - base;
  return t;
}

// Example: distance 100 gives value 99, which falls in the range at base 64: symbol 266 with 35 in
// 6 extra bits.
Token shortDistanceToken(uint32_t distance) {
  uint32_t value = distance - 1;
  int k = 7;
  while (value < kShortBase[k]) k--;
  Token t = blankToken(kShortDistanceSymbol + k);
  t.extraBits = kShortExtraBits[k];
  t.extra = value - kShortBase[k];
  return t;
}

// The length must be at least 3 plus the bonus. Example: distance 8192 and length 20 have bonus 1,
// so value 16 gives symbol 282 without extra; distance - 1 = 8191 gives slot 25, base 6144 and
// 2047 in 11 extra bits.
Token newMatchToken(uint32_t distance, uint32_t length) {
  uint32_t value = length - newMatchBonus(distance) - 3;
  uint32_t base;
  int slot = lengthSlot(value, &base);
  Token t = blankToken(kNewMatchSymbol + slot);
  t.extraBits = kLengthExtraBits[slot];
  t.extra = value - base;
  uint32_t distanceBase;
  int extraBits;
  t.secondTable = DistanceTable;
  t.second = uint16_t(distanceSlot(distance - 1, &distanceBase, &extraBits));
  t.secondExtraBits = uint8_t(extraBits);
  t.secondExtra = distance - 1 - distanceBase;
  return t;
}

Token audioToken(int channel, int symbol) {
  Token t = blankToken(symbol);
  t.second = uint16_t(channel);
  return t;
}

// For normal-block tokens only. Literals change nothing, and distance and length are ignored for
// them and for the repeat symbol. Every match, even one at an old distance, is pushed as a new
// entry, so the ring of four may hold duplicates.
void applyToHistory(History& h, const Token& token, uint32_t distance, uint32_t length) {
  if (token.symbol < kRepeatLastSymbol) return;
  if (token.symbol == kRepeatLastSymbol) {
    h.oldDistances[h.oldDistanceIndex] = h.lastDistance;
    h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
    return;
  }
  h.oldDistances[h.oldDistanceIndex] = distance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  h.lastDistance = distance;
  h.lastLength = length;
}

// The lengths in force, the table flags and the block kind survive, so codeLengths and
// normalLengths may differ afterwards.
void freshStart(StreamState& s) {
  s.currentChannel = 0;
  resetAudioPredictor(s.predictor);
  std::memset(&s.history, 0, sizeof s.history);
  std::memset(s.codeLengths, 0, sizeof s.codeLengths);
}

// ---- Code lengths of a block ----

void normalLengthsFor(const Token* tokens, size_t count, uint8_t* lengths) {
  // The three tables are laid end to end in lengths: literals at 0, distances at 298, repeat
  // lengths at 346, 374 entries in all.
  uint32_t literal[kLiteralSymbols] = {0};
  uint32_t distance[kDistanceSymbols] = {0};
  uint32_t repeat[kRepeatLengthSymbols] = {0};
  for (size_t i = 0; i < count; i++) {
    const Token& t = tokens[i];
    literal[t.symbol]++;
    if (t.secondTable == DistanceTable) distance[t.second]++;
    if (t.secondTable == RepeatLengthTable) repeat[t.second]++;
  }
  literal[kTableSymbol]++;  // a later block, or the next solid member, may switch tables
  huffmanLengths(literal, kLiteralSymbols, kMaxCodeLength, lengths);
  huffmanLengths(distance, kDistanceSymbols, kMaxCodeLength, lengths + kLiteralSymbols);
  huffmanLengths(repeat, kRepeatLengthSymbols, kMaxCodeLength, lengths + kLiteralSymbols + kDistanceSymbols);
}

// Each token's channel must be below channels, and lengths needs room for 257 entries per channel.
void audioLengthsFor(const std::vector<Token>& tokens, int channels, uint8_t* lengths) {
  uint32_t freq[4][kAudioSymbols] = {{0}};
  for (const Token& t : tokens) freq[t.second][t.symbol]++;
  for (int ch = 0; ch < channels; ch++) {
    freq[ch][kAudioTableSymbol]++;  // the switch may come at any channel
    huffmanLengths(freq[ch], kAudioSymbols, kMaxCodeLength, lengths + kAudioSymbols * ch);
  }
}

// One symbol without a code makes the whole result -1, so lengths made for other tokens can be
// tested for reuse. Table block and switch symbol are not counted.
int64_t normalTokenBits(const std::vector<Token>& tokens, const uint8_t* lengths) {
  const uint8_t* distance = lengths + kLiteralSymbols;
  const uint8_t* repeat = distance + kDistanceSymbols;
  int64_t total = 0;
  for (const Token& t : tokens) {
    int L = lengths[t.symbol];
    if (t.secondTable == DistanceTable) {
      if (distance[t.second] == 0) return -1;
      total += distance[t.second];
    } else if (t.secondTable == RepeatLengthTable) {
      if (repeat[t.second] == 0) return -1;
      total += repeat[t.second];
    }
    if (L == 0) return -1;
    total += L + t.extraBits + t.secondExtraBits;
  }
  return total;
}

int64_t audioTokenBits(const std::vector<Token>& tokens, const uint8_t (*lengths)[kAudioSymbols]) {
  int64_t total = 0;
  for (const Token& t : tokens) {
    int L = lengths[t.second][t.symbol];
    if (L == 0) return -1;
    total += L;
  }
  return total;
}

// ---- Table blocks ----

struct LengthOp {
  uint8_t symbol;  // 0..15 delta, 16 repeat previous, 17 and 18 zero runs
  uint8_t extraBits;
  uint8_t extra;
};

// The coded form of lengths against base, greedily preferring runs. Tried: the cheapest form
// under the length code of the round before (three rounds): 45 bytes less of 1,478,210 (cmake).
static std::vector<LengthOp> lengthOps(const uint8_t* base, const uint8_t* lengths, int size) {
  std::vector<LengthOp> ops;
  int i = 0;
  while (i < size) {
    int run = 1;
    while (i + run < size && lengths[i + run] == lengths[i]) run++;
    // Seven extra bits hold 0..127, hence runs of 11..138. Example: 150 zeros become a run of 138
    // and one of 12.
    if (lengths[i] == 0 && run >= 11) {
      int n = run < 138 ? run : 138;
      ops.push_back({18, 7, uint8_t(n - 11)});
      i += n;
    } else if (lengths[i] == 0 && run >= 3) {
      ops.push_back({17, 3, uint8_t(run - 3)});
      i += run;
    } else if (i > 0 && lengths[i] == lengths[i - 1] && run >= 3) {
      // Symbol 16 copies the length before it, so a run's first entry is coded as a delta.
      // Example: eight equal nonzero lengths after a different one become a delta, a repeat of 6
      // and another delta.
      int n = run < 6 ? run : 6;
      ops.push_back({16, 2, uint8_t(n - 3)});
      i += n;
    } else {
      // Differences wrap modulo 16, which loses nothing as lengths stay within 15. Example: base
      // 12 and length 3 give 7, and (12 + 7) & 15 is 3 again.
      ops.push_back({uint8_t((lengths[i] - base[i]) & 15), 0, 0});
      i++;
    }
  }
  return ops;
}

struct TableBlockPlan {
  bool keep;
  std::vector<LengthOp> ops;
  uint8_t lengthLengths[kLengthCodeSymbols];
  int64_t bits;
};

// Leaves keep unset; planTableBlock fills it in, as only it knows which base was passed.
static TableBlockPlan planWithBase(const uint8_t* base, const uint8_t* lengths, int size, bool audio) {
  TableBlockPlan plan;
  plan.ops = lengthOps(base, lengths, size);
  uint32_t freq[kLengthCodeSymbols] = {0};
  for (const LengthOp& op : plan.ops) freq[op.symbol]++;
  huffmanLengths(freq, kLengthCodeSymbols, kMaxCodeLength, plan.lengthLengths);
  plan.bits = 2 + (audio ? 2 : 0) + 4 * kLengthCodeSymbols;
  for (const LengthOp& op : plan.ops) plan.bits += plan.lengthLengths[op.symbol] + op.extraBits;
  return plan;
}

static int blockSizeOf(bool audio, int channels) {
  return audio ? kAudioSymbols * channels : kNormalBlockSize;
}

// Prices both bases in full, including their own length codes. A tie keeps the old lengths.
static TableBlockPlan planTableBlock(const StreamState& s, bool audio, int channels, const uint8_t* lengths) {
  static const uint8_t zeros[kCodeLengthCount] = {0};
  int size = blockSizeOf(audio, channels);
  TableBlockPlan kept = planWithBase(s.codeLengths, lengths, size, audio);
  TableBlockPlan cleared = planWithBase(zeros, lengths, size, audio);
  kept.keep = true;
  cleared.keep = false;
  return cleared.bits < kept.bits ? cleared : kept;
}

// Equals what writeTableBlock will write as long as the state does not change in between.
int64_t tableBlockBits(const StreamState& s, bool audio, int channels, const uint8_t* lengths) {
  return planTableBlock(s, audio, channels, lengths).bits;
}

void writeTableBlock(BitWriter& w, StreamState& s, bool audio, int channels, const uint8_t* lengths) {
  TableBlockPlan plan = planTableBlock(s, audio, channels, lengths);
  int size = blockSizeOf(audio, channels);
  putBits(w, 1, audio ? 1 : 0);
  putBits(w, 1, plan.keep ? 1 : 0);
  if (audio) putBits(w, 2, uint32_t(channels - 1));
  for (int i = 0; i < kLengthCodeSymbols; i++) putBits(w, 4, plan.lengthLengths[i]);
  uint32_t codes[kLengthCodeSymbols];
  canonicalCodes(plan.lengthLengths, kLengthCodeSymbols, codes);
  for (const LengthOp& op : plan.ops) {
    putBits(w, plan.lengthLengths[op.symbol], codes[op.symbol]);
    if (op.extraBits) putBits(w, op.extraBits, op.extra);
  }
  // Clears all 1028 entries, not just this block's. When the lengths are kept, entries beyond size
  // survive too: a normal block after four-channel audio leaves 374..1027 as they were, still a
  // base for later deltas.
  if (!plan.keep) std::memset(s.codeLengths, 0, sizeof s.codeLengths);
  std::memcpy(s.codeLengths, lengths, size_t(size));
  s.audioBlock = audio ? 1 : 0;
  if (audio) {
    s.channelCount = channels;
    // With fewer channels the old position may no longer exist, such as channel 3 when two remain.
    // Otherwise the rotation carries on, and the next audio token must be for that channel.
    if (s.currentChannel >= channels) s.currentChannel = 0;
    for (int ch = 0; ch < channels; ch++) {
      std::memcpy(s.audioLengths[ch], lengths + kAudioSymbols * ch, kAudioSymbols);
      s.audioTables[ch] = true;
    }
  } else {
    std::memcpy(s.normalLengths, lengths, kNormalBlockSize);
    s.normalTables = true;
  }
}

// ---- Items ----

static void putSymbol(BitWriter& w, const uint8_t* lengths, int count, int symbol) {
  // Sized for the larger of the two alphabets passed here, 298 against 257.
  uint32_t codes[kLiteralSymbols];
  canonicalCodes(lengths, count, codes);
  assert(lengths[symbol] != 0);
  putBits(w, lengths[symbol], codes[symbol]);
}

// Call it before writeTableBlock, which replaces the tables it codes with. It does not advance the
// channel.
void writeSwitchSymbol(BitWriter& w, const StreamState& s) {
  if (s.audioBlock) {
    putSymbol(w, s.audioLengths[s.currentChannel], kAudioSymbols, kAudioTableSymbol);
  } else {
    putSymbol(w, s.normalLengths, kLiteralSymbols, kTableSymbol);
  }
}

// The tables in force must have a code for each symbol used. In a normal block the match history
// is not updated here; that is left to applyToHistory.
void writeTokens(BitWriter& w, StreamState& s, const Token* tokens, size_t count) {
  const Token* end = tokens + count;
  if (s.audioBlock) {
    uint32_t codes[4][kAudioSymbols];
    for (int ch = 0; ch < s.channelCount; ch++) canonicalCodes(s.audioLengths[ch], kAudioSymbols, codes[ch]);
    for (const Token* p = tokens; p < end; p++) {
      const Token& t = *p;
      assert(t.second == s.currentChannel);
      putBits(w, s.audioLengths[t.second][t.symbol], codes[t.second][t.symbol]);
      // The position stays in the state, so a block's audio tokens may be split over several
      // calls.
      if (++s.currentChannel == s.channelCount) s.currentChannel = 0;
    }
    return;
  }
  uint32_t literal[kLiteralSymbols], distance[kDistanceSymbols], repeat[kRepeatLengthSymbols];
  const uint8_t* distanceLengths = s.normalLengths + kLiteralSymbols;
  const uint8_t* repeatLengths = distanceLengths + kDistanceSymbols;
  canonicalCodes(s.normalLengths, kLiteralSymbols, literal);
  canonicalCodes(distanceLengths, kDistanceSymbols, distance);
  canonicalCodes(repeatLengths, kRepeatLengthSymbols, repeat);
  for (const Token* p = tokens; p < end; p++) {
    const Token& t = *p;
    putBits(w, s.normalLengths[t.symbol], literal[t.symbol]);
    if (t.extraBits) putBits(w, t.extraBits, t.extra);
    if (t.secondTable == DistanceTable) putBits(w, distanceLengths[t.second], distance[t.second]);
    if (t.secondTable == RepeatLengthTable) putBits(w, repeatLengths[t.second], repeat[t.second]);
    if (t.secondExtraBits) putBits(w, t.secondExtraBits, t.secondExtra);
  }
}

}  // namespace rar20
