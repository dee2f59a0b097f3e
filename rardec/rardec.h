// Entry points of the two RAR decoders and the state they share.
#pragma once
#include <stdint.h>
#include "rar/rar_header.h"

// The four remembered match distances of both decoders.
struct MatchHistory {
  uint32_t oldDistances[4];  // the last four match distances
  uint32_t oldDistanceIndex;  // 0..3: the slot the next match writes
  uint32_t lastDistance;      // distance of the last match
  uint32_t lastLength;        // length of the last match
};

extern MatchHistory matchHistory;  // defined in rardec/match_history.cpp

// Remembering a match (distance d, length n), as both decoders do it.
inline __attribute__((always_inline)) void rememberMatch(uint32_t distance, uint32_t length) {
  MatchHistory& h = matchHistory;
  h.oldDistances[h.oldDistanceIndex] = distance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  h.lastDistance = distance;
  h.lastLength = length;
}

// Decode one member into the output window (startRarWindow, putRarByte, copyRarMatch); the bit reader is
// started on its packed data. They never return: every end is a raise of the abort escape.
[[noreturn]] void decodeRar20Member(const MemberHeader& header);
[[noreturn]] void decodeRar15Member(const MemberHeader& header);

// Format 2.0 end-of-member look-ahead, called after OutputFilled when at least 5 packed bytes
// of the member are unread: decodes one symbol with the table in force (audioTables of the
// current channel in a multimedia block, else the literal table) and, if it is the table-block
// symbol (256 resp. 269), reads the code tables for the next solid member. Other symbols are
// dropped. A shortage of bits raises Corrupt.
void lookAheadRar20Tables();

// Format 1.5: builds the fixed code lookups once per run.
void buildRar15Tables();
// Format 1.5: the start of a member's state; solid 0 is the fresh start (it also clears the
// ring's tail). locateRarArchive calls it once with 0 for a solid archive.
void resetRar15State(int solid);
