// Format 1.5 compressor, match finder: hash chains over the last 64 KB (the longest distance
// the format can send is 0xFFFF), searched nearest first.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t kMaxShortDistance = 256;
constexpr uint32_t kMaxLongDistance = 0x7FFF;
constexpr uint32_t kMaxFarDistance = 0xFFFF;
constexpr uint32_t kMaxMatchLength = 266;  // a long match at distance <= 256 of length value 255

// The longest match found in each distance class (length 0: none); on equal length the nearest.
struct MatchCandidates {
  uint32_t shortLength, shortDistance;  // distance <= 256
  uint32_t longLength, longDistance;    // distance <= 0x7FFF
  uint32_t farLength, farDistance;      // distance 0x8000..0xFFFF
};

// data[0, size) is the stream; positions before begin are history that matches may reach but
// that is not compressed. Every history position is inserted. depth: chain links followed.
void startMatcher(const uint8_t* data, size_t size, size_t begin, int depth);
// Candidates at pos (which must be the next position not yet inserted), none longer than
// limit bytes; then inserts pos.
void findMatches(size_t pos, uint32_t limit, MatchCandidates& found);
// Inserts the positions from the next one not yet inserted up to end (exclusive).
void skipTo(size_t end);
// Length of the match at pos with distance (0 if distance reaches before the stream's start),
// at most limit.
uint32_t matchLengthAt(size_t pos, uint32_t distance, uint32_t limit);
