// Format 1.5 compressor, item writer: turns chosen items into the exact bits the decoder reads,
// while running the decoder's own model rules (rarrules/rar15_model.h) on the same records, so
// the compressor always knows the state the decoder will be in.
//
// Flag bytes are read by the decoder before the items they describe. The writer therefore
// keeps the bits from an opened flag byte on in a queue and writes them out once that byte's
// eight flag bits are known.
#pragma once
#include <cstdint>
#include <vector>
#include "rar15_stats.h"

// Starts a member: the model's start (fresh unless continuing a solid stream) and the
// member's first flag byte.
void beginRar15Member(std::vector<uint8_t>& packed, bool continueSolid);
// Completes the open flag byte and the last packed byte.
void endRar15Member();
// A member without data: no packed bytes, but the decoder's start of a member all the same.
void skipEmptyRar15Member(bool continueSolid);

// ---- Items (each asserts that it is valid in the current state) ----

void emitLiteral(uint8_t byte);
// Outside literal-run mode. distance 1..256, length 2..10.
void emitShortMatch(uint32_t distance, uint32_t length);
// Repeats lastDistance/lastLength.
void emitRepeat();
// slot 1..4: the most recent to the oldest remembered distance.
void emitOldDistanceMatch(uint32_t slot, uint32_t length);
// Switches the short codes to the other variant.
void emitVariantToggle();
// shortVariant 1; distance 0x8000..0xFFFF, length 5..260.
void emitFarMatch(uint32_t distance, uint32_t length);
// distance 1..32767, length within longMatchLengthRange.
void emitLongMatch(uint32_t distance, uint32_t length);
// Literal-run mode: a match of 3 or 4 bytes at distance 1..8191, or the end of the mode.
void emitRunMatch(uint32_t distance, uint32_t length);
void emitRunModeEnd();

// ---- What the state allows ----

// Lengths a long (or old-distance) match at distance can have: length values 0..255 (old
// distance slot 1 without 255, which is the variant toggle).
void longMatchLengthRange(uint32_t distance, uint32_t* shortest, uint32_t* longest);
void oldDistanceLengthRange(uint32_t slot, uint32_t* shortest, uint32_t* longest);
uint32_t oldDistance(uint32_t slot);
uint32_t lastMatchDistance();
uint32_t lastMatchLength();
bool inLiteralRunMode();
uint32_t currentShortVariant();
