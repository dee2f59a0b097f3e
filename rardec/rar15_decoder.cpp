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

// ---- Bit input through the fixed codes ----

// Every read tops the word up first (one compare; the refill itself comes about once per
// item with 64-bit words).

static SFX_HOT uint32_t peekField(LoopState& b, int32_t n) {
  needBits(b, n);
  return peekBitsAt(b, n);
}

static SFX_HOT uint32_t getBitsHere(LoopState& b, int32_t n) {
  needBits(b, n);
  return getBitsAt(b, n);
}

// A length or place code: their lookups all index kMaxLookupBits bits.
static SFX_HOT uint32_t decodeFixed(LoopState& b, int32_t id) {
  const CodeLookup& code = rar15Codes[id];
  uint32_t symbol = code.lookup[peekField(b, kMaxLookupBits)];
  dropBitsAt(b, code.codeLength[symbol]);
  return symbol;
}

static SFX_HOT void readFlagByte(LoopState& b) {
  uint32_t place = decodeFixed(b, PlaceCode2);
  rar15State.flagByte = takeFromOrderList(flagOrder, place) >> 8;
}

static SFX_HOT uint32_t takeFlagBit(LoopState& b) {
  Rar15State& s = rar15State;
  if (--s.flagBitsLeft < 0) {
    readFlagByte(b);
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
static uint32_t decodeRunEscape(LoopState& b, uint32_t& distance) {
  Rar15State& s = rar15State;
  if (getBitsHere(b, 1)) {
    s.literalRunMode = 0;
    s.literalRunCount = 0;
    return 0;
  }
  uint32_t length = 3 + getBitsHere(b, 1);
  uint32_t high = decodeFixed(b, PlaceCode2);
  distance = high * 32 + getBitsHere(b, 5);
  return length;
}

static SFX_HOT uint32_t decodeLiteral(LoopState& b, uint32_t& distance) {
  Rar15State& s = rar15State;
  if (kWideBits)
    needBits(b, 16);
  else
    needCodeBits(b, 16);  // the stub build's most frequent refill
  uint32_t bits = peekBitsAt(b, 16);
  const CodeLookup& code = rar15Codes[literalPlaceCode()];
  uint32_t place = code.lookup[bits >> (16 - kMaxLookupBits)];
  if (s.literalRunMode) {
    // Symbol 256 (all ones) reads as 0 in the lookup; symbol 0's codes all lie below 0x1000.
    if (place == 0 && bits > 0x0FFF) place = 256;
    dropBitsAt(b, code.codeLength[place]);
    if (place == 0) return decodeRunEscape(b, distance);
    place--;
  } else {
    dropBitsAt(b, code.codeLength[place]);
    noteLiteralRun();
  }
  noteLiteral(place);
  putLocal(b, static_cast<unsigned char>(takeFromOrderList(literalOrder, place) >> 8));
  return 0;
}

// Length value of a long match: one of the length codes, or while avgLongLength is small the
// unary code, whose all-zero first byte escapes to an 8-bit value.
static SFX_HOT uint32_t decodeLongLengthValue(LoopState& b) {
  int32_t lengthCode = longLengthCode();
  if (lengthCode >= 0) return decodeFixed(b, lengthCode);
  uint32_t bits = peekField(b, 16);
  if (bits < 0x100) {
    dropBitsAt(b, 16);
    return bits;
  }
  const CodeLookup& unary = rar15Codes[UnaryLengthCode];
  uint32_t value = unary.lookup[bits >> 8];
  dropBitsAt(b, unary.codeLength[value]);
  return value;
}

static SFX_HOT uint32_t decodeLongMatch(LoopState& b, uint32_t& distance) {
  rar15State.literalRunCount = 0;
  noteMatchWeight();
  uint32_t lv = decodeLongLengthValue(b);
  uint32_t place = decodeFixed(b, distancePlaceCode());
  LongMatchNote note = noteLongMatchStart(lv, place);
  uint32_t high = takeFromOrderList(distanceOrder, place) >> 8;
  distance = high * 128 + getBitsHere(b, 7);
  uint32_t length = noteLongMatchEnd(note, lv, distance);
  rememberMatch(distance, length);
  return length;
}

// Short symbols 10..14: the far match (14, variant 1 only), old-distance matches (10 = the most
// recent distance, 13 = the oldest) and the variant toggle (10 with length value 255).
static uint32_t decodeDistanceItem(LoopState& b, uint32_t symbol, uint32_t& distance) {
  Rar15State& s = rar15State;
  MatchHistory& h = matchHistory;
  s.repeatCount = 0;
  if (symbol == 14) {
    uint32_t length = decodeFixed(b, LengthCode2) + 5;
    distance = 0x8000 + getBitsHere(b, 15);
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
  uint32_t length = oldDistanceLength(distance, lv);
  rememberMatch(distance, length);
  return length;
}

static SFX_HOT uint32_t decodeShortItem(LoopState& b, uint32_t& distance) {
  Rar15State& s = rar15State;
  const MatchHistory& h = matchHistory;
  s.literalRunCount = 0;
  uint32_t bits = peekField(b, 16);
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
  const CodeLookup& code = rar15Codes[shortCodeInForce()];
  uint32_t symbol = code.lookup[bits >> 8];
  dropBitsAt(b, code.codeLength[symbol]);
  if (symbol <= 8) {
    noteShortMatch(symbol);
    distance = takeShortDistance(decodeFixed(b, PlaceCode2)) + 1;
    rememberMatch(distance, symbol + 2);
    return symbol + 2;
  }
  if (symbol == 9) {
    s.repeatCount++;
    distance = h.lastDistance;
    return h.lastLength;
  }
  return decodeDistanceItem(b, symbol, distance);
}

// ---- Entry ----

void resetRar15State(int solid) {
  resetRar15Model(solid);
  if (!solid) clearWindowTail();
}

// Literal and long match share the flags 1 and 0 1: whichever weighs more gets the single 1
// (a tie gives it to the literal); a short item is always 0 0.
void decodeRar15Member(const MemberHeader& header) {
  int solid = isSolidArchive();
  resetRar15State(solid);
  startRarWindow(header.unpackedSize, solid ? rarWindow.flushStart : 0, EndRuleRar15);
  LoopState b;
  loadLoopState(b);
  readFlagByte(b);
  rar15State.flagBitsLeft = 8;
  for (;;) {
    // The flags as a loop of two, so that the stub build reads them at one place: the first
    // 1 ends it, with the single-bit item on the first round.
    int32_t flagItem = 0;  // 0: short item, 1: literal, 2: long match
    if (rar15State.literalRunMode) {
      flagItem = 1;
    } else {
      for (int32_t round = 0; round < 2 && flagItem == 0; round++) {
        if (takeFlagBit(b)) flagItem = (round == 0) == (matchesWeighMore() != 0) ? 2 : 1;
      }
    }
    uint32_t distance = 0;
    uint32_t length;
    if (flagItem == 1)
      length = decodeLiteral(b, distance);
    else if (flagItem == 2)
      length = decodeLongMatch(b, distance);
    else
      length = decodeShortItem(b, distance);
    if (length != 0) copyLocal(b, distance, length);
  }
}
