// Format 1.5 item writer. Each emit function follows the decoder's steps for its item in the
// decoder's order: the same code is chosen from the same state, and the same model rules run.
#include "rar15_emitter.h"

#include <algorithm>
#include <cassert>

#include "rarrules/rar15_model.h"

namespace {

// Encoding side of the fixed codes: the same code words the decoder's lookups are built from.
struct FixedCodeWordTable {
  bool built = false;
  uint16_t words[kFixedCodeCount][kMaxFixedSymbols];
};
FixedCodeWordTable codeWords;

// The place of every value in each list, kept in step with the lists.
struct ListPlaces {
  uint8_t literal[256];
  uint8_t distance[256];
  uint8_t flag[256];
  uint8_t shortDistance[256];
};
ListPlaces places;

// Bits of an opened flag byte and everything behind it wait here until its eight flag bits
// are known; otherwise bits go straight to the packed bytes.
struct PendingBits {
  uint32_t value;
  int count;
};

struct Emitter {
  std::vector<uint8_t>* packed = nullptr;
  uint64_t bitBuffer = 0;  // the lowest bitCount bits are not yet in packed, oldest highest
  int bitCount = 0;        // 0..7 between calls
  bool flagByteOpen = false;
  uint32_t flagValue = 0;          // flag bits assigned so far to the open flag byte
  std::vector<PendingBits> queue;  // bits behind the open flag byte
};
Emitter emitter;

Rar15Stats stats;

// The model records are the decoder's own globals. Between members the compressor keeps its
// copy of them apart, so that a decoder run in the same process and the compressor never see
// each other's state.
struct ModelRecords {
  Rar15State state;
  OrderList literal, distance, flag;
  unsigned char shortDistances[256];
  MatchHistory history;
};
ModelRecords compressorModel;
ModelRecords otherModel;  // whatever the globals held before a member's compression
bool compressorModelStarted = false;

void saveModel(ModelRecords& r) {
  r.state = rar15State;
  r.literal = literalOrder;
  r.distance = distanceOrder;
  r.flag = flagOrder;
  std::copy(shortDistanceList, shortDistanceList + 256, r.shortDistances);
  r.history = matchHistory;
}

void loadModel(const ModelRecords& r) {
  rar15State = r.state;
  literalOrder = r.literal;
  distanceOrder = r.distance;
  flagOrder = r.flag;
  std::copy(r.shortDistances, r.shortDistances + 256, shortDistanceList);
  matchHistory = r.history;
}

// The decoder's start of a member. A continuation without any member before it continues the
// fresh start the archive reader makes for a solid archive.
void startModel(bool continueSolid) {
  saveModel(otherModel);
  loadModel(compressorModel);
  if (!compressorModelStarted) resetRar15Model(0);
  resetRar15Model(continueSolid ? 1 : 0);
  compressorModelStarted = true;
}

void finishModel() {
  saveModel(compressorModel);
  loadModel(otherModel);
}

void writeBits(uint32_t value, int count) {
  Emitter& e = emitter;
  e.bitBuffer = (e.bitBuffer << count) | (value & ((uint64_t(1) << count) - 1));
  e.bitCount += count;
  while (e.bitCount >= 8) {
    e.bitCount -= 8;
    e.packed->push_back(static_cast<uint8_t>(e.bitBuffer >> e.bitCount));
  }
}

void putBits(uint32_t value, int count) {
  if (count == 0) return;
  if (emitter.flagByteOpen)
    emitter.queue.push_back({value, count});
  else
    writeBits(value, count);
}

void putCode(int32_t id, uint32_t symbol) {
  uint16_t word = codeWords.words[id][symbol];
  int length = word & 15;
  putBits(uint32_t(word) >> (16 - length), length);
}

void buildCodeWords() {
  if (codeWords.built) return;
  for (int32_t id = 0; id < kFixedCodeCount; id++) fixedCodeWords(id, codeWords.words[id]);
  codeWords.built = true;
}

void notePlaces(const OrderList& list, uint8_t* placeOf) {
  for (uint32_t place = 0; place < 256; place++) placeOf[list.entries[place] >> 8] = uint8_t(place);
}

// takeFromOrderList with the places kept up to date: the taken value and the one from the
// start of its group change places (after a rescale, which moves nothing).
uint32_t takeValue(OrderList& list, uint8_t* placeOf, uint64_t& rescales, uint32_t value) {
  uint32_t place = placeOf[value];
  if (orderListNeedsRescale(list, list.entries[place])) rescales++;
  takeFromOrderList(list, place);
  uint32_t moved = list.entries[place] >> 8;
  if (moved != value) {
    placeOf[value] = placeOf[moved];
    placeOf[moved] = uint8_t(place);
  }
  return place;
}

// ---- Flag bytes ----

void openFlagByte() {
  Emitter& e = emitter;
  e.flagByteOpen = true;
  e.flagValue = 0;
  e.queue.clear();
  stats.flagBytes++;
}

// The flag byte's place code comes first, then the bits that waited behind it.
void closeFlagByte() {
  Emitter& e = emitter;
  e.flagByteOpen = false;
  uint32_t place = takeValue(flagOrder, places.flag, stats.flagRescales, e.flagValue);
  putCode(PlaceCode2, place);
  for (const PendingBits& bits : e.queue) writeBits(bits.value, bits.count);
  e.queue.clear();
}

void putFlagBit(uint32_t bit) {
  Rar15State& s = rar15State;
  if (--s.flagBitsLeft < 0) {
    openFlagByte();
    s.flagBitsLeft = 7;
  }
  emitter.flagValue |= bit << s.flagBitsLeft;
  if (s.flagBitsLeft == 0) closeFlagByte();
}

void putLiteralFlags() {
  if (matchesWeighMore()) putFlagBit(0);
  putFlagBit(1);
}

void putLongMatchFlags() {
  if (!matchesWeighMore()) putFlagBit(0);
  putFlagBit(1);
}

// Flags 0 0, the run count, and after two repeats the 0 bit that leads a normal short code.
void putShortItemStart() {
  Rar15State& s = rar15State;
  assert(!s.literalRunMode);
  putFlagBit(0);
  putFlagBit(0);
  s.literalRunCount = 0;
  if (s.repeatCount == 2) {
    putBits(0, 1);
    s.repeatCount = 0;
  }
}

}  // namespace

const Rar15Stats& rar15Stats() { return stats; }
void resetRar15Stats() { stats = Rar15Stats(); }

void skipEmptyRar15Member(bool continueSolid) {
  startModel(continueSolid);
  finishModel();
}

void beginRar15Member(std::vector<uint8_t>& packed, bool continueSolid) {
  buildCodeWords();
  startModel(continueSolid);
  notePlaces(literalOrder, places.literal);
  notePlaces(distanceOrder, places.distance);
  notePlaces(flagOrder, places.flag);
  for (uint32_t place = 0; place < 256; place++)
    places.shortDistance[shortDistanceList[place]] = uint8_t(place);
  emitter.packed = &packed;
  emitter.bitBuffer = 0;
  emitter.bitCount = 0;
  openFlagByte();
  rar15State.flagBitsLeft = 8;
}

void endRar15Member() {
  if (emitter.flagByteOpen) closeFlagByte();  // unused flag bits stay 0
  if (emitter.bitCount > 0) writeBits(0, 8 - emitter.bitCount);
  emitter.packed = nullptr;
  finishModel();
}

void emitLiteral(uint8_t byte) {
  Rar15State& s = rar15State;
  bool runMode = s.literalRunMode != 0;
  if (!runMode) putLiteralFlags();
  int32_t code = literalPlaceCode();
  uint32_t place = places.literal[byte];
  if (runMode) {
    putCode(code, place + 1);  // 0 is the escape
    stats.runLiterals++;
  } else {
    putCode(code, place);
    noteLiteralRun();
    if (s.literalRunMode) stats.runModeEntries++;
    stats.literals++;
  }
  noteLiteral(place);
  takeValue(literalOrder, places.literal, stats.literalRescales, byte);
}

void emitShortMatch(uint32_t distance, uint32_t length) {
  assert(distance >= 1 && distance <= 256 && length >= 2 && length <= 10);
  putShortItemStart();
  uint32_t symbol = length - 2;
  putCode(shortCodeInForce(), symbol);
  noteShortMatch(symbol);
  uint32_t place = places.shortDistance[distance - 1];
  putCode(PlaceCode2, place);
  uint32_t value = takeShortDistance(place);
  if (place > 0) {
    places.shortDistance[value] = uint8_t(place - 1);
    places.shortDistance[shortDistanceList[place]] = uint8_t(place);
  }
  rememberMatch(distance, length);
  stats.shortMatches++;
}

void emitRepeat() {
  Rar15State& s = rar15State;
  assert(!s.literalRunMode);
  putFlagBit(0);
  putFlagBit(0);
  s.literalRunCount = 0;
  if (s.repeatCount == 2) {
    putBits(1, 1);
    stats.repeatsAfterTwo++;
  } else {
    putCode(shortCodeInForce(), 9);
    s.repeatCount++;
  }
  stats.repeats++;
}

void emitOldDistanceMatch(uint32_t slot, uint32_t length) {
  uint32_t shortest, longest;
  oldDistanceLengthRange(slot, &shortest, &longest);
  assert(slot >= 1 && slot <= 4 && length >= shortest && length <= longest);
  uint32_t distance = oldDistance(slot);
  putShortItemStart();
  putCode(shortCodeInForce(), 9 + slot);
  rar15State.repeatCount = 0;
  uint32_t lv = length - oldDistanceLength(distance, 0);
  putCode(LengthCode1, lv);
  rememberMatch(distance, length);
  stats.oldDistanceMatches++;
}

void emitVariantToggle() {
  putShortItemStart();
  putCode(shortCodeInForce(), 10);
  rar15State.repeatCount = 0;
  putCode(LengthCode1, 255);
  rar15State.shortVariant ^= 1;
  stats.variantToggles++;
}

void emitFarMatch(uint32_t distance, uint32_t length) {
  assert(rar15State.shortVariant == 1 && distance >= 0x8000 && distance <= 0xFFFF);
  assert(length >= 5 && length <= 260);
  putShortItemStart();
  putCode(shortCodeInForce(), 14);
  rar15State.repeatCount = 0;
  putCode(LengthCode2, length - 5);
  putBits(distance - 0x8000, 15);
  matchHistory.lastDistance = distance;
  matchHistory.lastLength = length;
  stats.farMatches++;
}

void emitLongMatch(uint32_t distance, uint32_t length) {
  Rar15State& s = rar15State;
  uint32_t shortest, longest;
  longMatchLengthRange(distance, &shortest, &longest);
  assert(!s.literalRunMode && distance >= 1 && distance <= 0x7FFF);
  assert(length >= shortest && length <= longest);
  putLongMatchFlags();
  s.literalRunCount = 0;
  noteMatchWeight();
  uint32_t lv = length - shortest;
  int32_t lengthCode = longLengthCode();
  if (lengthCode >= 0) {
    putCode(lengthCode, lv);
  } else if (lv <= 7) {
    putCode(UnaryLengthCode, lv);
  } else {
    putBits(lv, 16);  // eight zero bits, then the value
    stats.longLengthEscapes++;
  }
  int32_t placeCode = distancePlaceCode();
  uint32_t high = distance >> 7;
  uint32_t place = places.distance[high];
  putCode(placeCode, place);
  LongMatchNote note = noteLongMatchStart(lv, place);
  takeValue(distanceOrder, places.distance, stats.distanceRescales, high);
  putBits(distance & 127, 7);
  uint32_t decoded = noteLongMatchEnd(note, lv, distance);
  assert(decoded == length);
  (void)decoded;
  rememberMatch(distance, length);
  stats.longMatches++;
}

void emitRunMatch(uint32_t distance, uint32_t length) {
  assert(rar15State.literalRunMode && distance >= 1 && distance <= 8191);
  assert(length == 3 || length == 4);
  putCode(literalPlaceCode(), 0);
  putBits(0, 1);
  putBits(length - 3, 1);
  putCode(PlaceCode2, distance >> 5);
  putBits(distance & 31, 5);
  stats.runModeMatches++;
}

void emitRunModeEnd() {
  Rar15State& s = rar15State;
  assert(s.literalRunMode);
  putCode(literalPlaceCode(), 0);
  putBits(1, 1);
  s.literalRunMode = 0;
  s.literalRunCount = 0;
  stats.runModeExits++;
}

void longMatchLengthRange(uint32_t distance, uint32_t* shortest, uint32_t* longest) {
  *shortest = longMatchLength(distance, 0);
  *longest = *shortest + 255;
}

void oldDistanceLengthRange(uint32_t slot, uint32_t* shortest, uint32_t* longest) {
  *shortest = oldDistanceLength(oldDistance(slot), 0);
  *longest = *shortest + (slot == 1 ? 254 : 255);
}

uint32_t oldDistance(uint32_t slot) {
  const MatchHistory& h = matchHistory;
  return h.oldDistances[(h.oldDistanceIndex - slot) & 3];
}

uint32_t lastMatchDistance() { return matchHistory.lastDistance; }
uint32_t lastMatchLength() { return matchHistory.lastLength; }
bool inLiteralRunMode() { return rar15State.literalRunMode != 0; }
uint32_t currentShortVariant() { return rar15State.shortVariant; }
