// Format 1.5 adaptive state: the order lists, the short-distance list, the running averages
// and weights, and the rules that update them. The decoder and the compressor both run these
// same rules on the same records, so they cannot disagree about the state.
#pragma once
#include <stdint.h>
#include "rar15_codes.h"
#include "match_history.h"

// A list of 256 value bytes by place, kept in order of falling use counter.
// Invariant: groupStart[c] is the number of entries whose counter exceeds c, that is the
// place where the entries with counter c begin (8-bit: it wraps only once no entry with
// counter c can remain, and is reset by the next rescale).
struct OrderList {
  uint16_t entries[256];          // value byte << 8 | use counter
  unsigned char groupStart[256];  // [counter]: first place of the entries with that counter
  uint32_t rescaleAt;             // counter of a taken entry that first triggers a rescale
};

// The decoder's scalars; fresh-start values in resetRar15Model.
struct Rar15State {
  uint32_t flagByte;          // current flag byte, consumed from bit 7 while shifting left
  int32_t flagBitsLeft;       // flag bits left in flagByte
  uint32_t literalRunMode;    // 1: every item is a literal, no flag bits are read
  uint32_t literalRunCount;   // literals since the last match item
  uint32_t repeatCount;       // repeat codes since the last other short code
  uint32_t shortVariant;      // 0 or 1: variant of the short codes in force
  uint32_t avgShortLength;    // running average of short-match symbols: short code A or B
  uint32_t avgLongLength;     // running average of long-match length values: length code
  uint32_t nearMatchScore;    // raised by near long matches of length value 0
  uint32_t avgLiteralPlace;   // running average of literal places: literal place code
  uint32_t avgDistancePlace;  // running average of distance places: distance place code
  uint32_t bonusDistance;     // distance from which a match gets one byte more
  uint32_t literalWeight;     // weight of literals in the flag-bit assignment
  uint32_t matchWeight;       // weight of long matches in the flag-bit assignment
};

extern Rar15State rar15State;
extern OrderList literalOrder;                // literal bytes; rescales above counter 0xA0
extern OrderList distanceOrder;               // high parts of long-match distances; rescales at 0xFF
extern OrderList flagOrder;                   // flag bytes; rescales at 0xFF
extern unsigned char shortDistanceList[256];  // short-match distances minus 1, by place

constexpr uint32_t kBonusDistanceNear = 0x2001;
constexpr uint32_t kBonusDistanceFar = 0x7F00;

// The model part of resetRar15State: unless solid, the fresh start of lists, averages, weights
// and matchHistory; always the per-member flag, run and repeat fields. Leaves the window alone.
void resetRar15Model(int solid);
// Every entry keeps its value; counters become 7 - place / 32.
void rescaleOrderList(OrderList& list);

inline uint32_t orderListNeedsRescale(const OrderList& list, uint32_t entry) {
  return (entry & 0xFF) >= list.rescaleAt;
}

// Returns the entry at place (before its counter grows) and moves it, one counter higher, to
// the start of its counter group. Inlined also in the size-optimised stub build, whose
// compiler would call it for every literal and flag byte.
inline __attribute__((always_inline)) uint32_t takeFromOrderList(OrderList& list, uint32_t place) {
  uint32_t entry = list.entries[place];
  if (orderListNeedsRescale(list, entry)) {
    rescaleOrderList(list);
    entry = list.entries[place];
  }
  uint32_t first = list.groupStart[entry & 0xFF]++;
  list.entries[place] = list.entries[first];
  list.entries[first] = static_cast<uint16_t>(entry + 1);
  return entry;
}

// The short-distance value at place; it moves one place towards the front.
inline uint32_t takeShortDistance(uint32_t place) {
  uint32_t value = shortDistanceList[place];
  if (place > 0) {
    shortDistanceList[place] = shortDistanceList[place - 1];
    shortDistanceList[place - 1] = static_cast<unsigned char>(value);
  }
  return value;
}

// The rules below take the state they read or update: the compressor passes the shared
// record (the default), the decoder's hot loop its copy in registers.

// ---- Which fixed code is in force ----

inline int32_t shortCodeInForce(const Rar15State& s = rar15State) {
  int32_t b = s.avgShortLength < 37 ? 0 : 1;
  return s.shortVariant ? ShortCodeA1 + b : ShortCodeA0 + b;
}

// Tried in 32-bit code: a 128-byte table by avgLiteralPlace >> 9, 80 bytes more for 0.9 %
// fewer instructions and time within the noise; the sum of the four compares, 32 bytes less and 3.3 %
// more instructions.
inline int32_t literalPlaceCode(const Rar15State& s = rar15State) {
  uint32_t a = s.avgLiteralPlace;
  if (a >= 0x7600) return PlaceCode4;
  if (a >= 0x5E00) return PlaceCode3;
  if (a >= 0x3600) return PlaceCode2;
  if (a >= 0xE00) return PlaceCode1;
  return PlaceCode0;
}

inline int32_t distancePlaceCode(const Rar15State& s = rar15State) {
  uint32_t a = s.avgDistancePlace;
  if (a >= 0x2900) return PlaceCode2;
  if (a >= 0x700) return PlaceCode1;
  return PlaceCode0;
}

// Length code of a long match's length value; -1: the unary code with its 16-bit escape.
inline int32_t longLengthCode(const Rar15State& s = rar15State) {
  uint32_t a = s.avgLongLength;
  if (a >= 122) return LengthCode2;
  if (a >= 64) return LengthCode1;
  return -1;
}

// 1 while a long match gets the one-bit flag and a literal the flags 0, 1.
inline uint32_t matchesWeighMore(const Rar15State& s = rar15State) { return s.matchWeight > s.literalWeight; }

// ---- State updates of the items ----

inline void noteShortMatch(uint32_t symbol, Rar15State& s = rar15State) {
  s.avgShortLength += symbol;
  s.avgShortLength -= s.avgShortLength >> 4;
  s.repeatCount = 0;
}

// One weight rises by 16; past 0xFF it restarts at 0x90 and the other one halves. Tried as a
// branch again: 0.4-1.4 % more host cycles (more branch misses), stub build's cycles unchanged.
// Tried in 32-bit code as a mask from bit 8 of the sum: 2 % more instructions, time within the noise.
inline void raiseWeight(uint32_t& raised, uint32_t& other) {
  uint32_t over = raised + 16 > 0xFF;
  raised = over ? 0x90 : raised + 16;
  other >>= over;
}

inline void noteLiteralWeight(Rar15State& s = rar15State) { raiseWeight(s.literalWeight, s.matchWeight); }
inline void noteMatchWeight(Rar15State& s = rar15State) { raiseWeight(s.matchWeight, s.literalWeight); }

// A literal outside literal-run mode, after its flag bits: the mode begins once 16 literals
// went before it and its flag byte is used up.
inline void noteLiteralRun(Rar15State& s = rar15State) {
  if (s.literalRunCount >= 16 && s.flagBitsLeft == 0) s.literalRunMode = 1;
  s.literalRunCount++;
}

// A literal's place (0..255), after the run bookkeeping; the literal byte is then taken from
// literalOrder at that place.
inline void noteLiteral(uint32_t place, Rar15State& s = rar15State) {
  s.avgLiteralPlace += place;
  s.avgLiteralPlace -= s.avgLiteralPlace >> 8;
  noteLiteralWeight(s);
}

// Length of an old-distance match of length value lv.
inline uint32_t oldDistanceLength(uint32_t distance, uint32_t lv, const Rar15State& s = rar15State) {
  return lv + 2 + (distance > 0x100) + (distance >= s.bonusDistance);
}

// Length of a long match of length value lv, with the bonusDistance in force before it.
inline uint32_t longMatchLength(uint32_t distance, uint32_t lv, const Rar15State& s = rar15State) {
  return lv + 3 + (distance >= s.bonusDistance) + 8 * (distance <= 0x100);
}

// Everything a long match changes after its length value lv and distance place are known,
// but before the distance's high part is taken from distanceOrder.
struct LongMatchNote {
  uint32_t oldLong;  // avgLongLength before the match
  uint32_t oldNear;  // nearMatchScore before the match
};

inline LongMatchNote noteLongMatchStart(uint32_t lv, uint32_t place, Rar15State& s = rar15State) {
  LongMatchNote note = {s.avgLongLength, s.nearMatchScore};
  s.avgLongLength += lv;
  s.avgLongLength -= s.avgLongLength >> 5;
  s.avgDistancePlace += place;
  s.avgDistancePlace -= s.avgDistancePlace >> 8;
  return note;
}

// The end of a long match of length value lv and distance d; returns its length. Tried with
// the three selects as masks for the stub build (no cmov on i386): 7 % fewer branch misses,
// 4.6 % more instructions over the seven files.
inline uint32_t noteLongMatchEnd(const LongMatchNote& note, uint32_t lv, uint32_t distance,
                                 Rar15State& s = rar15State) {
  uint32_t n = s.nearMatchScore;
  uint32_t raised = n + 1 - ((n + 1) >> 8);
  uint32_t lowered = n - (n > 0);
  uint32_t changed = ((lv == 0) & (distance <= s.bonusDistance)) ? raised : lowered;
  s.nearMatchScore = ((lv != 1) & (lv != 4)) ? changed : n;
  uint32_t length = longMatchLength(distance, lv, s);
  uint32_t far = (note.oldNear > 0xB0) | ((s.avgLiteralPlace > 0x29FF) & (note.oldLong < 0x40));
  s.bonusDistance = far ? kBonusDistanceFar : kBonusDistanceNear;
  return length;
}
