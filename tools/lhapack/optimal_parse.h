// Price-driven parsing: every position's matches are collected for a segment of the input, then
// the cheapest path through the segment is found by dynamic programming over the bit prices of
// its items. Prices come from the method's model, typically from the codes that an earlier
// parse of the same segment would get, refined over a few rounds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lz_matcher.h"

constexpr int kPriceLengths = 512;  // literal b at b, match length l at 256 + l - minMatch
constexpr int kPriceClasses = 64;   // distance classes of a model

struct PriceTable {
  uint32_t charBits[kPriceLengths];      // bits of a literal or of a match length
  uint32_t positionBits[kPriceClasses];  // bits of a distance class, extra bits included
};

// How a method prices its items.
struct PriceModel {
  int (*positionClass)(uint32_t distance);  // 0 to kPriceClasses - 1
  // Prices for the next round, from the tokens of the previous one.
  void (*pricesFor)(const std::vector<LzToken>& tokens, const void* context, PriceTable& prices);
  const void* context;
  int rounds;  // pricings after the first, greedy parse
};

// Input bytes parsed with one set of prices; 32 KB segments compressed text best among 8, 16,
// 32 and 64 KB for lh5 and lh6.
constexpr size_t kSegmentBytes = 32768;

// Tokens of the member and the token index at which each segment begins. Chunks of 16
// segments are parsed on their own, in parallel where threads are spare; each starts with the
// window before it entered into its chains, so the result does not depend on the thread count.
void parseByPrices(const MemberInput& in, const MatchSettings& settings, const PriceModel& model,
                   std::vector<LzToken>& tokens, std::vector<size_t>& segmentStarts);
