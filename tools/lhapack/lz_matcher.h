// LZ77 match finding with hash chains, and the lazy parse built on it, shared by every
// compressing method.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LzToken {
  uint16_t length;    // 0: a literal; otherwise the match length
  uint16_t literal;   // the byte of a literal
  uint32_t distance;  // 1 to the window size for a match
};

// A member's bytes as the parsers see them: data[0, start) is history that the reader's window
// holds before the member (its preset), data[start, size) the member itself.
struct MemberInput {
  const uint8_t* data;
  size_t start;
  size_t size;
};

struct MatchSettings {
  int window;       // largest distance
  int minMatch;     // 2 or 3; also the number of bytes hashed
  int maxMatch;     // longest length the method can code
  int maxChain;     // candidates examined per position
  int niceLength;   // a match this long ends the search
  int lazyLength;   // a match this long is taken without trying the next position
  int farDistance;  // a minMatch-long match farther than this is cheaper as literals
};

// Hash chains over the whole input: head holds the latest position per hash, prev links each
// position to the previous one of the same hash. prev is a ring of a power of two above the
// window; an entry is read only for positions within the window, which are not overwritten yet.
// Positions must be visited in increasing order, each once, by findMatches or skipPosition.
struct MatchFinder {
  const uint8_t* data;
  size_t size;
  MatchSettings settings;
  std::vector<uint32_t> head;
  std::vector<uint32_t> prev;
  uint32_t ringMask;
};

struct MatchCandidate {
  uint16_t length;
  uint32_t distance;
};

void startMatchFinder(MatchFinder& f, const uint8_t* data, size_t size, const MatchSettings& settings);
// Appends the matches at pos with strictly growing lengths (each the nearest of its length),
// limited to end - pos bytes, and enters pos into the chains. Returns the number appended.
int findMatches(MatchFinder& f, size_t pos, size_t end, std::vector<MatchCandidate>& found);
// Enters pos into the chains without searching.
void skipPosition(MatchFinder& f, size_t pos);

// Search settings of an effort level (0 fastest to 9 best) for a method's window and lengths.
MatchSettings matchSettingsFor(int window, int minMatch, int maxMatch, int effort);

// Parses the member into literals and matches that reproduce it (lazy evaluation).
void parseLz(const MemberInput& in, const MatchSettings& settings, std::vector<LzToken>& tokens);

// Enters the history positions within the window before from into the chains.
void enterHistory(MatchFinder& f, size_t from);
