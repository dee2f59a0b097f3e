// Counters of the format 1.5 compressor: which items and events its output contains, so that
// tests can show that a round trip went through every path of the decoder.
#pragma once
#include <cstdint>

struct Rar15Stats {
  uint64_t literals;            // outside literal-run mode
  uint64_t runLiterals;         // inside literal-run mode
  uint64_t shortMatches;        // short symbols 0..8
  uint64_t repeats;             // short symbol 9
  uint64_t repeatsAfterTwo;     // the one-bit repeat once two repeat codes went before
  uint64_t oldDistanceMatches;  // short symbols 10..13
  uint64_t variantToggles;      // symbol 10 with length value 255
  uint64_t farMatches;          // short symbol 14
  uint64_t longMatches;
  uint64_t longLengthEscapes;  // long length values sent as 16 bits after eight zeros
  uint64_t runModeEntries;
  uint64_t runModeExits;
  uint64_t runModeMatches;
  uint64_t flagBytes;
  uint64_t literalRescales;  // rescales of literalOrder, distanceOrder, flagOrder
  uint64_t distanceRescales;
  uint64_t flagRescales;
};

// Totals since the last reset, over all members compressed in this process.
const Rar15Stats& rar15Stats();
void resetRar15Stats();
