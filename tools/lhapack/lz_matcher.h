// LZ77 parsing with hash chains and lazy matching, shared by every compressing method.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct LzToken {
  uint16_t length;    // 0: a literal; otherwise the match length
  uint16_t literal;   // the byte of a literal
  uint32_t distance;  // 1 to the window size for a match
};

struct MatchSettings {
  int window;         // largest distance
  int minMatch;       // 2 or 3; also the number of bytes hashed
  int maxMatch;       // longest length the method can code
  int maxChain;       // candidates examined per position
  int niceLength;     // a match this long ends the search
  int lazyLength;     // a match this long is taken without trying the next position
  int farDistance;    // a minMatch-long match farther than this is cheaper as literals
};

// Search settings of an effort level (0 fastest to 9 best) for a method's window and lengths.
MatchSettings matchSettingsFor(int window, int minMatch, int maxMatch, int effort);

// Parses size bytes into literals and matches that reproduce them.
void parseLz(const uint8_t* data, size_t size, const MatchSettings& settings, std::vector<LzToken>& tokens);
