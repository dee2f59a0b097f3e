// The four remembered match distances, kept alike by both decoders and the format 1.5 model.
#pragma once
#include <stdint.h>

struct MatchHistory {
  uint32_t oldDistances[4];   // the last four match distances
  uint32_t oldDistanceIndex;  // 0..3: the slot the next match writes
  uint32_t lastDistance;      // distance of the last match
  uint32_t lastLength;        // length of the last match
};

extern MatchHistory matchHistory;  // defined in rarrules/match_history.cpp

// Remembering a match (distance d, length n), as both decoders do it.
inline __attribute__((always_inline)) void rememberMatch(uint32_t distance, uint32_t length,
                                                         MatchHistory& h = matchHistory) {
  h.oldDistances[h.oldDistanceIndex] = distance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  h.lastDistance = distance;
  h.lastLength = length;
}
