// Format 1.5 decoder: flag bits choose between literals, short items and long matches; a
// literal-run mode sends literals without flag bits.
//
// Every value that indexes a table comes from a fixed-code lookup (0..255, or 256 for the one
// run-mode symbol), from a masked bit field, or is masked by the window: no input can reach
// outside a table. Distances are not checked against the output so far; a copy simply reads
// the ring at that distance.
#include "rarrules/rar15_model.h"
#include "rardec.h"
#include "rarwin/rar_window.h"
#include "shell/bit_reader.h"
#include "rar_loop.h"

// The hot loop's state. With 64-bit words the model's scalars and the match history are
// copies the compiler keeps in registers, written back (saveModel) before every call that
// may end the member; the stub build, short of registers, works on the shared records
// (model, history) and leaves the copies unused. Measured on the host: 5 % fewer
// instructions, cycles within the machine's noise.
struct Rar15Loop {
  LoopState b;
  Rar15State s;
  MatchHistory h;
};

static SFX_HOT Rar15State& model(Rar15Loop& r) { return kWideBits ? r.s : rar15State; }
static SFX_HOT MatchHistory& history(Rar15Loop& r) { return kWideBits ? r.h : matchHistory; }

static SFX_HOT void saveModel(const Rar15Loop& r) {
  if (kWideBits) {
    rar15State = r.s;
    matchHistory = r.h;
  }
}

// ---- The stub build's bit state ----

// With 32-bit words the loop keeps only the bit word and its count in locals; the packed
// position stays in the record (bitReader.packedPos), and the refill and the careful copy take
// the locals through registers and the record, never by address: a state whose address
// escapes to a call lives in memory throughout (-Os weighs a memory operand by its bytes).
// Measured over the seven files (best of 15): 1,566 -> 1,417 M cycles, and 64 bytes less.

// needBits of the loop: a 64-bit word through the cache, a 32-bit one through refillParked.
static SFX_HOT void needLoopBits(LoopState& b, int32_t n) {
  if (b.bits.count >= n) return;
  refillNarrow(b);
}

// copyCarefullyInLoop of the loop; with 32-bit words the packed position is already in the
// record and the rest passes through it.
static SFX_HOT void copyCarefullyRar15(LoopState& b, uint32_t distance, uint32_t length) {
  if (kWideBits) {
    copyCarefullyInLoop(b, distance, length);
    return;
  }
  bitReader.bitBuffer = b.bits.buffer;
  bitReader.bitCount = b.bits.count;
  rarWindow.windowPos = b.pos;
  checkOverdraw();
  copyRarMatch(distance, length);
  b.bits.buffer = bitReader.bitBuffer;
  b.bits.count = bitReader.bitCount;
  b.pos = rarWindow.windowPos;
  b.limit = rarWindow.windowLimit;
}

// A flush may end the member (the window's end rule), so the model is saved before one. The
// byte reaching the flush point goes as putLocal's does.
static SFX_HOT void putByte(Rar15Loop& r, unsigned char byte) {
  LoopState& b = r.b;
  if (kWideBits) {
    if (b.pos + 1 >= b.limit) saveModel(r);
    putLocal(b, byte);
    return;
  }
  rarWindow.window[b.pos] = byte;  // pos < limit <= kRarWindowSize
  if (b.pos + 1 < b.limit) {
    b.pos++;
    return;
  }
  saveModel(r);
  copyCarefullyRar15(b, kRarWindowSize, 1);
}

// ---- Match copies ----

// Match copies through whole words held in a register: a word's byte i is the byte at its
// address plus i, as on every target here.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are copied as little-endian");
typedef BitWord CopyWord;

// For a distance d below a word (1 <= d < kWordBytes): kRepeat[d] spreads the low d bytes
// of a word through all of it, kStride[d] is the largest multiple of d within a word.
struct RepeatTables {
  CopyWord factor[kWordBytes];
  unsigned char stride[kWordBytes];
};
static constexpr RepeatTables repeatTables() {
  RepeatTables t = {};
  for (int32_t d = 1; d < kWordBytes; d++) {
    for (int32_t i = 0; i < kWordBytes; i += d) t.factor[d] |= CopyWord(1) << (8 * i);
    t.stride[d] = static_cast<unsigned char>(kWordBytes / d * d);
  }
  return t;
}
static constexpr RepeatTables kRepeat = repeatTables();

static SFX_HOT CopyWord loadWord(const unsigned char* p) {
  CopyWord w;
  __builtin_memcpy(&w, p, sizeof w);
  return w;
}

static SFX_HOT void storeWord(unsigned char* p, CopyWord w) { __builtin_memcpy(p, &w, sizeof w); }

// The first r (< kWordBytes) bytes of word, as two overlapping halves of the next smaller size.
static SFX_HOT void storePart(unsigned char* to, CopyWord word, int32_t r) {
  if (kWordBytes == 8 && r >= 4) {
    uint32_t low = uint32_t(word), high = uint32_t(word >> (8 * (r - 4)));
    __builtin_memcpy(to, &low, 4);
    __builtin_memcpy(to + r - 4, &high, 4);
  } else if (r >= 2) {
    uint16_t low = uint16_t(word), high = uint16_t(word >> (8 * (r - 2)));
    __builtin_memcpy(to, &low, 2);
    __builtin_memcpy(to + r - 2, &high, 2);
  } else if (r == 1) {
    to[0] = static_cast<unsigned char>(word);
  }
}

#if UINTPTR_MAX <= 0xFFFFFFFFu
// One string move: its bytes go in order, each after the one before, as a match's must.
static SFX_HOT void copyByStringMove(unsigned char* to, const unsigned char* from, int32_t count) {
  __asm__ volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(count) : : "memory");
}
#endif

// Appends count bytes from distance back with neither a flush due nor a wrap of either end,
// and a whole word readable at from. Nothing is written beyond the match: a later match may
// read the bytes just behind it (the oldest of the ring).
// Distances below a word repeat their first distance bytes: one word holds them spread out
// and is stored every multiple of the distance up to a word (no reads of fresh output).
// Longer ones copy words forward and end with the match's last word, overlapping bytes
// already copied with the same values; a distance near the ring's size puts the source just
// ahead of the target, where that last word would read copied bytes, so those go byte by byte.
// Tried: 16-byte words past the match's end (7 % fewer branch misses), but a match at
// distance 0, or at one near the ring's size from a format 2.0 member's history, would read
// the overwritten bytes; not kept.
static SFX_HOT void copyBytes(unsigned char* to, const unsigned char* from, int32_t count,
                              uint32_t distance) {
  // With 32-bit words 4 to kFourWordsMost bytes go as four words (copyFourWords), with no
  // branch on the length (text1.txt: 7.7 -> 6.4 M branch misses, 344 -> 325 M cycles).
  if (!kWideBits && distance >= 4 && distance <= uint32_t(kRarWindowSize - kFourWordsMost) &&
      uint32_t(count - 4) <= uint32_t(kFourWordsMost - 4)) {
    copyFourWords(to, from - to, count);
    return;
  }
#if UINTPTR_MAX <= 0xFFFFFFFFu
  // Longer ones as one string move: repetitive.dat 49.3 -> 39.4 M instructions and about
  // 11 % less time, 0.9 % fewer instructions over the seven files, no code bytes more.
  if (distance >= 4 && count > kFourWordsMost) {
    copyByStringMove(to, from, count);
    return;
  }
#endif
  CopyWord head = loadWord(from);
  if (distance - 1 < uint32_t(kWordBytes - 1)) {
    head = (head & ~CopyWord(0) >> (8 * (kWordBytes - distance))) * kRepeat.factor[distance];
    int32_t stride = kRepeat.stride[distance];
    int32_t i = 0;
    for (; i + kWordBytes <= count; i += stride) storeWord(to + i, head);
    storePart(to + i, head, count - i);
    return;
  }
  if (count < kWordBytes) {
    storePart(to, head, count);
    return;
  }
  if (distance > uint32_t(kRarWindowSize - kWordBytes)) {
    for (int32_t i = 0; i < count; i++) to[i] = from[i];
    return;
  }
  int32_t i = 0;
  do {
    storeWord(to + i, loadWord(from + i));
    i += kWordBytes;
  } while (i + kWordBytes <= count);
  storeWord(to + count - kWordBytes, loadWord(from + count - kWordBytes));
}

// Matches from kMoveBytes or more back go as whole moves (copyByMoves), where the word copy's
// length tests mispredicted on text. Tried likewise for distances below a word (six pattern
// words, 48 bytes put back): program.bin -3 %, no gain in total. Tried in the stub build:
// matches of up to 8 bytes as two words with 8 bytes put back, 92 bytes for 1 % fewer branch
// misses and 2.6 % more instructions.

// A flush may end the member (the window's end rule), so the model is saved before one. The
// source must leave a whole word to read (count | kWordBytes covers both).
static SFX_HOT void copyMatch(Rar15Loop& r, uint32_t distance, uint32_t length) {
  LoopState& b = r.b;
  int32_t pos = b.pos;
  int32_t source = (pos - int32_t(distance)) & kRarWindowMask;
  int32_t count = int32_t(length);
  if (kWideBits && distance >= uint32_t(kMoveBytes) && pos + count < b.limit && source + count <= kRarWindowSize) {
    copyByMoves(rarWindow.window + pos, rarWindow.window + source, count);
    b.pos = pos + count;
    return;
  }
  if (pos + count >= b.limit || source + (count | kWordBytes) > kRarWindowSize) {
    if (pos + count >= b.limit) saveModel(r);
    copyCarefullyRar15(b, distance, length);
    return;
  }
  copyBytes(rarWindow.window + pos, rarWindow.window + source, count, distance);
  b.pos = pos + count;
}

// ---- Bit input through the fixed codes ----

// The word is refilled at the start of every item (kRefillBits bits then, while the data
// lasts). The longest item: a flag byte's place code (10 bits) and a long match with the
// length escape (16), its place code (12) and 7 bits; a 64-bit word holds it whole.
constexpr int32_t kItemBits = 10 + 16 + 12 + 7;
static_assert(!kWideBits || kItemBits <= kRefillBits, "one refill serves a whole item");
// The longest item in literal-run mode: a place code (12 bits), then for the escape two bits,
// a place code and 5 bits.
constexpr int32_t kRunItemBits = 12 + 2 + 12 + 5;
// A 32-bit word (24 bits after a refill) is topped up after a flag byte and at the three
// places below where an item may need more. Without them, the longest reads: a short item's
// repeat bit, code (8) and place or length code (12); a literal's 16-bit peek; a long
// match's 16-bit length peek; a literal-run escape's place code.
constexpr int32_t kShortItemBits = 1 + 8 + kMaxLookupBits;
static_assert(kShortItemBits <= kRefillBits && kMaxPeekBits <= kRefillBits, "the common items need no top-up");

// The fields after a top-up: n bits are held afterwards (n <= kRefillBits).
static SFX_HOT void topUp(LoopState& b, int32_t n) {
  if (!kWideBits) needLoopBits(b, n);
}

// A length or place code: their lookups all index kMaxLookupBits bits. Tried for the stub
// build: one called copy with the word load inline, 148 bytes less, 4 % more instructions
// and no cycle gain; the place codes through the packed entries, 2 to 3 % more instructions
// and cycles.
static SFX_HOT uint32_t decodeFixed(LoopState& b, int32_t id) {
  const CodeLookup& code = rar15Codes[id];
  uint32_t symbol = code.lookup[peekBitsAt(b, kMaxLookupBits)];
  dropBitsAt(b, code.codeLength[symbol]);
  return symbol;
}

static SFX_HOT void readFlagByte(Rar15Loop& r) {
  uint32_t place = decodeFixed(r.b, PlaceCode2);
  topUp(r.b, kRefillBits);
  model(r).flagByte = takeFromOrderList(flagOrder, place) >> 8;
}

// Tried and left out: the item from its two flag bits in one look-up of an 8-entry table (one
// branch per item instead of one per bit): 5 % fewer branch misses and 1 % more instructions
// on the host with no cycle gain, 2.6 % more instructions in the stub build.
// Tried for the stub build: the flag fields in the loop's copy (they start afresh with every
// member), 60 bytes less, 1.5 % more instructions, cycles within the noise.
static SFX_HOT uint32_t takeFlagBit(Rar15Loop& r) {
  Rar15State& s = model(r);
  if (--s.flagBitsLeft < 0) {
    readFlagByte(r);
    s.flagBitsLeft = 7;
  }
  uint32_t bit = s.flagByte >> 7 & 1;
  s.flagByte = s.flagByte << 1 & 0xFF;
  return bit;
}

// ---- Items ----

// Every item returns the length of the match it makes (0: none) and sets its distance; the
// loop copies it at one place (one inline copy instead of seven: 2.3 KB less stub code).

// Literal-run mode, place symbol 0: bit 1 ends the mode; bit 0 starts a match of 3 or 4 bytes
// at up to 8191 that leaves matchHistory and the averages alone.
static uint32_t decodeRunEscape(Rar15Loop& r, uint32_t& distance) {
  LoopState& b = r.b;
  topUp(b, 2 + kMaxLookupBits + 5);
  if (getBitsAt(b, 1)) {
    model(r).literalRunMode = 0;
    model(r).literalRunCount = 0;
    return 0;
  }
  uint32_t length = 3 + getBitsAt(b, 1);
  uint32_t high = decodeFixed(b, PlaceCode2);
  distance = high * 32 + getBitsAt(b, 5);
  return length;
}

// Literal-run mode with 64-bit words: its literals in a loop of their own until the escape,
// each through a packed place entry, so that one literal's bits reach the next one's through
// a single load. Measured over the seven files (best of 20): 1,134 -> 1,064 M cycles,
// random.dat 140 -> 102 M; on random.dat the loop alone gained nothing, the packed entries
// alone 8 %. The loop's refill is the main loop's: at least kRunItemBits at each literal.
// Tried: the packed entries for literals with flag bits too: no gain (977.8 -> 999.4 M).
static SFX_HOT uint32_t decodeLiteralRun(Rar15Loop& r, uint32_t& distance) {
  LoopState& b = r.b;
  Rar15State& s = model(r);
  for (;;) {
    const uint16_t* entries = rar15PackedPlaces[literalPlaceCode(s) - PlaceCode0];
    uint32_t entry = entries[peekBitsAt(b, kMaxLookupBits)];
    dropBitsAt(b, entry & kPackedLengthMask);
    uint32_t symbol = entry >> kPackedSymbolShift;
    if (symbol == 0) return decodeRunEscape(r, distance);
    noteLiteral(symbol - 1, s);
    putByte(r, static_cast<unsigned char>(takeFromOrderList(literalOrder, symbol - 1) >> 8));
    needLoopBits(b, kRunItemBits);
  }
}

static SFX_HOT uint32_t decodeLiteral(Rar15Loop& r, uint32_t& distance) {
  LoopState& b = r.b;
  Rar15State& s = model(r);
  if (kWideBits && s.literalRunMode) return decodeLiteralRun(r, distance);
  uint32_t place;
  if (!kWideBits) {
    // The stub build: the packed entries in both modes, one literal per item (a loop of its
    // own for literal-run mode: 256 bytes and 3.8 % more instructions). Symbol 256 is place 0
    // with flag bits, as the lookup's low 8 bits give it; in literal-run mode symbol 0
    // escapes and symbol s is place s - 1.
    uint32_t run = s.literalRunMode;
    uint32_t entry = rar15PackedPlaces[literalPlaceCode(s) - PlaceCode0][peekBitsAt(b, kMaxLookupBits)];
    dropBitsAt(b, entry & kPackedLengthMask);
    uint32_t symbol = entry >> kPackedSymbolShift;
    if (!run)
      noteLiteralRun(s);
    else if (symbol == 0)
      return decodeRunEscape(r, distance);
    place = (symbol - run) & 0xFF;
  } else {
    const CodeLookup& code = rar15Codes[literalPlaceCode(s)];
    place = code.lookup[peekBitsAt(b, 16) >> (16 - kMaxLookupBits)];
    dropBitsAt(b, code.codeLength[place]);
    noteLiteralRun(s);
  }
  noteLiteral(place, s);
  putByte(r, static_cast<unsigned char>(takeFromOrderList(literalOrder, place) >> 8));
  return 0;
}

// Length value of a long match: one of the length codes, or while avgLongLength is small the
// unary code, whose all-zero first byte escapes to an 8-bit value.
static SFX_HOT uint32_t decodeLongLengthValue(Rar15Loop& r) {
  LoopState& b = r.b;
  int32_t lengthCode = longLengthCode(model(r));
  if (lengthCode >= 0) return decodeFixed(b, lengthCode);
  uint32_t bits = peekBitsAt(b, 16);
  if (bits < 0x100) {
    dropBitsAt(b, 16);
    return bits;
  }
  const CodeLookup& unary = rar15Codes[UnaryLengthCode];
  uint32_t value = unary.lookup[bits >> 8];
  dropBitsAt(b, unary.codeLength[value]);
  return value;
}

static SFX_HOT uint32_t decodeLongMatch(Rar15Loop& r, uint32_t& distance) {
  LoopState& b = r.b;
  Rar15State& s = model(r);
  s.literalRunCount = 0;
  noteMatchWeight(s);
  uint32_t lv = decodeLongLengthValue(r);
  topUp(b, kMaxLookupBits + 7);
  uint32_t place = decodeFixed(b, distancePlaceCode(s));
  LongMatchNote note = noteLongMatchStart(lv, place, s);
  uint32_t high = takeFromOrderList(distanceOrder, place) >> 8;
  distance = high * 128 + getBitsAt(b, 7);
  uint32_t length = noteLongMatchEnd(note, lv, distance, s);
  rememberMatch(distance, length, history(r));
  return length;
}

// Short symbols 10..14: the far match (14, variant 1 only), old-distance matches (10 = the most
// recent distance, 13 = the oldest) and the variant toggle (10 with length value 255).
static uint32_t decodeDistanceItem(Rar15Loop& r, uint32_t symbol, uint32_t& distance) {
  LoopState& b = r.b;
  Rar15State& s = model(r);
  MatchHistory& h = history(r);
  s.repeatCount = 0;
  if (symbol == 14) {
    uint32_t length = decodeFixed(b, LengthCode2) + 5;
    topUp(b, 15);
    distance = 0x8000 + getBitsAt(b, 15);
    h.lastDistance = distance;  // the old-distance ring is not touched
    h.lastLength = length;
    return length;
  }
  distance = h.oldDistances[(h.oldDistanceIndex - (symbol - 9)) & 3];
  uint32_t lv = decodeFixed(b, LengthCode1);
  if (lv == 255 && symbol == 10) {
    s.shortVariant ^= 1;
    return 0;
  }
  uint32_t length = oldDistanceLength(distance, lv, s);
  rememberMatch(distance, length, h);
  return length;
}

static SFX_HOT uint32_t decodeShortItem(Rar15Loop& r, uint32_t& distance) {
  LoopState& b = r.b;
  Rar15State& s = model(r);
  const MatchHistory& h = history(r);
  s.literalRunCount = 0;
  uint32_t bits = peekBitsAt(b, 16);
  if (s.repeatCount == 2) {
    // After two repeat codes one bit decides: 1 repeats once more, 0 leads a normal code.
    dropBitsAt(b, 1);
    if (bits >= 0x8000) {
      distance = h.lastDistance;
      return h.lastLength;
    }
    bits = bits << 1 & 0xFFFF;
    s.repeatCount = 0;
  }
  const CodeLookup& code = rar15Codes[shortCodeInForce(s)];
  uint32_t symbol = code.lookup[bits >> 8];
  dropBitsAt(b, code.codeLength[symbol]);
  if (symbol <= 8) {
    noteShortMatch(symbol, s);
    distance = takeShortDistance(decodeFixed(b, PlaceCode2)) + 1;
    rememberMatch(distance, symbol + 2, history(r));
    return symbol + 2;
  }
  if (symbol == 9) {
    s.repeatCount++;
    distance = h.lastDistance;
    return h.lastLength;
  }
  return decodeDistanceItem(r, symbol, distance);
}

// ---- Entry ----

void resetRar15State(int solid) {
  resetRar15Model(solid);
  if (!solid) clearWindowTail();
}

// Literal and long match share the flags 1 and 0 1: whichever weighs more gets the single 1
// (a tie gives it to the literal); a short item is always 0 0. The member's first flag byte
// is read by its first flag bit (resetRar15Model leaves no flag bits).
void decodeRar15Member(const MemberHeader& header) {
  int solid = isSolidArchive();
  resetRar15State(solid);
  startRarWindow(header.unpackedSize, solid ? rarWindow.flushStart : 0, EndRuleRar15);
  Rar15Loop r;
  if (kWideBits) {
    r.s = rar15State;
    r.h = matchHistory;
  }
  loadLoopState(r.b);
  for (;;) {
    // With flag bits, without a test: 6 % fewer branch misses on text than a refill below
    // kItemBits. In literal-run mode a refill only below kRunItemBits: 5-7 % fewer cycles on
    // literal-only data, 2-3 % fewer over the corpus, than the refill at every literal. Tried:
    // below a place code's bits only, the escape topping up for itself: no fewer in total.
    // The stub build refills at every item with flag bits too, with the fast path inline
    // (through the call alone: 12 % more instructions); in literal-run mode only below a
    // place code's bits, through the call (random.dat 150 -> 140 M cycles, 32 bytes).
    if (kWideBits) {
      if (model(r).literalRunMode)
        needLoopBits(r.b, kRunItemBits);
      else
        refillCache(r.b.bits);
    }
    // The flags as a loop of two, so that the stub build reads them at one place: the first
    // 1 ends it, with the single-bit item on the first round. Written out as two tests for
    // the 64-bit build: 6 % more instructions, 6 % more cycles.
    int32_t flagItem = 0;  // 0: short item, 1: literal, 2: long match
    if (model(r).literalRunMode) {
      topUp(r.b, kMaxLookupBits);
      flagItem = 1;
    } else {
      if (!kWideBits && !refillFromRecord(r.b.bits.buffer, r.b.bits.count))
        needLoopBits(r.b, kBitWordBits);
      for (int32_t round = 0; round < 2 && flagItem == 0; round++) {
        if (takeFlagBit(r)) flagItem = (round == 0) == (matchesWeighMore(model(r)) != 0) ? 2 : 1;
      }
    }
    uint32_t distance = 0;
    uint32_t length;
    if (flagItem == 1)
      length = decodeLiteral(r, distance);
    else if (flagItem == 2)
      length = decodeLongMatch(r, distance);
    else
      length = decodeShortItem(r, distance);
    if (length != 0) copyMatch(r, distance, length);
  }
}
