// Format 1.5 decoder: flag bits choose between literals, short items and long matches; a
// literal-run mode sends literals without flag bits.
//
// Every value that indexes a table comes from a fixed-code lookup (0..255, or 256 for the one
// run-mode symbol), from a masked bit field, or is masked by the window: no input can reach
// outside a table. Distances are not checked against the output so far; a copy simply reads
// the ring at that distance.
#include "rar15_model.h"
#include "rardec.h"
#include "../rar/rar_window.h"
#include "../shell/bit_reader.h"

// ---- Bit input through the fixed codes ----

static inline uint32_t decodeFixed(int32_t id) {
  const CodeLookup& code = rar15Codes[id];
  uint32_t symbol = code.lookup[peekBits(code.indexBits)];
  dropBits(code.codeLength[symbol]);
  return symbol;
}

static void readFlagByte() {
  uint32_t place = decodeFixed(PlaceCode2);
  rar15State.flagByte = takeFromOrderList(flagOrder, place) >> 8;
}

static inline uint32_t takeFlagBit() {
  Rar15State& s = rar15State;
  if (--s.flagBitsLeft < 0) {
    readFlagByte();
    s.flagBitsLeft = 7;
  }
  uint32_t bit = s.flagByte >> 7 & 1;
  s.flagByte = s.flagByte << 1 & 0xFF;
  return bit;
}

// ---- Items ----

// Literal-run mode, place symbol 0: bit 1 ends the mode; bit 0 starts a match of 3 or 4 bytes
// at up to 8191 that leaves matchHistory and the averages alone.
static void decodeRunEscape() {
  Rar15State& s = rar15State;
  if (getBits(1)) {
    s.literalRunMode = 0;
    s.literalRunCount = 0;
    return;
  }
  uint32_t length = 3 + getBits(1);
  uint32_t high = decodeFixed(PlaceCode2);
  copyMatch(high * 32 + getBits(5), length);
}

static void decodeLiteral() {
  Rar15State& s = rar15State;
  uint32_t bits = peekBits(16);
  const CodeLookup& code = rar15Codes[literalPlaceCode()];
  uint32_t place = code.lookup[bits >> (16 - code.indexBits)];
  if (s.literalRunMode) {
    // Symbol 256 (all ones) reads as 0 in the lookup; symbol 0's codes all lie below 0x1000.
    if (place == 0 && bits > 0x0FFF) place = 256;
    dropBits(code.codeLength[place]);
    if (place == 0) {
      decodeRunEscape();
      return;
    }
    place--;
  } else {
    dropBits(code.codeLength[place]);
    noteLiteralRun();
  }
  noteLiteral(place);
  putByte(static_cast<unsigned char>(takeFromOrderList(literalOrder, place) >> 8));
}

// Length value of a long match: one of the length codes, or while avgLongLength is small the
// unary code, whose all-zero first byte escapes to an 8-bit value.
static uint32_t decodeLongLengthValue() {
  int32_t lengthCode = longLengthCode();
  if (lengthCode >= 0) return decodeFixed(lengthCode);
  uint32_t bits = peekBits(16);
  if (bits < 0x100) {
    dropBits(16);
    return bits;
  }
  const CodeLookup& unary = rar15Codes[UnaryLengthCode];
  uint32_t value = unary.lookup[bits >> 8];
  dropBits(unary.codeLength[value]);
  return value;
}

static void decodeLongMatch() {
  rar15State.literalRunCount = 0;
  noteMatchWeight();
  uint32_t lv = decodeLongLengthValue();
  uint32_t place = decodeFixed(distancePlaceCode());
  LongMatchNote note = noteLongMatchStart(lv, place);
  uint32_t high = takeFromOrderList(distanceOrder, place) >> 8;
  uint32_t distance = high * 128 + getBits(7);
  uint32_t length = noteLongMatchEnd(note, lv, distance);
  rememberMatch(distance, length);
  copyMatch(distance, length);
}

// Short symbols 10..14: the far match (14, variant 1 only), old-distance matches (10 = the most
// recent distance, 13 = the oldest) and the variant toggle (10 with length value 255).
static void decodeDistanceItem(uint32_t symbol) {
  Rar15State& s = rar15State;
  MatchHistory& h = matchHistory;
  s.repeatCount = 0;
  if (symbol == 14) {
    uint32_t length = decodeFixed(LengthCode2) + 5;
    uint32_t distance = 0x8000 + getBits(15);
    h.lastDistance = distance;  // the old-distance ring is not touched
    h.lastLength = length;
    copyMatch(distance, length);
    return;
  }
  uint32_t distance = h.oldDistances[(h.oldDistanceIndex - (symbol - 9)) & 3];
  uint32_t lv = decodeFixed(LengthCode1);
  if (lv == 255 && symbol == 10) {
    s.shortVariant ^= 1;
    return;
  }
  uint32_t length = oldDistanceLength(distance, lv);
  rememberMatch(distance, length);
  copyMatch(distance, length);
}

static void decodeShortItem() {
  Rar15State& s = rar15State;
  const MatchHistory& h = matchHistory;
  s.literalRunCount = 0;
  uint32_t bits = peekBits(16);
  if (s.repeatCount == 2) {
    // After two repeat codes one bit decides: 1 repeats once more, 0 leads a normal code.
    dropBits(1);
    if (bits >= 0x8000) {
      copyMatch(h.lastDistance, h.lastLength);
      return;
    }
    bits = bits << 1 & 0xFFFF;
    s.repeatCount = 0;
  }
  const CodeLookup& code = rar15Codes[shortCodeInForce()];
  uint32_t symbol = code.lookup[bits >> 8];
  dropBits(code.codeLength[symbol]);
  if (symbol <= 8) {
    noteShortMatch(symbol);
    uint32_t distance = takeShortDistance(decodeFixed(PlaceCode2)) + 1;
    rememberMatch(distance, symbol + 2);
    copyMatch(distance, symbol + 2);
    return;
  }
  if (symbol == 9) {
    s.repeatCount++;
    copyMatch(h.lastDistance, h.lastLength);
    return;
  }
  decodeDistanceItem(symbol);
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
  startWindow(header.unpackedSize, solid ? outputWindow.flushStart : 0, EndRuleRar15);
  readFlagByte();
  rar15State.flagBitsLeft = 8;
  for (;;) {
    if (rar15State.literalRunMode) {
      decodeLiteral();
    } else if (takeFlagBit()) {
      if (matchesWeighMore())
        decodeLongMatch();
      else
        decodeLiteral();
    } else if (takeFlagBit()) {
      if (matchesWeighMore())
        decodeLiteral();
      else
        decodeLongMatch();
    } else {
      decodeShortItem();
    }
  }
}
