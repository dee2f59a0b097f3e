// Price-driven parsing for the static-Huffman methods: every position's matches are collected
// for a segment, then the cheapest path through the segment is found by dynamic programming
// over the bit prices of the codes a previous parse of the same segment would get.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "lz_matcher.h"

struct PriceTable {
  uint32_t charBits[510];      // bits of each char symbol (literal or match length)
  uint32_t positionBits[17];   // bits of each position symbol, its extra bits included
};

// The matches of every position of [begin, end); begin must be the finder's next position.
struct SegmentMatches {
  size_t begin;
  size_t end;
  std::vector<uint32_t> first;            // first[j]..first[j + 1] index list for position begin + j
  std::vector<MatchCandidate> list;
};

void collectSegmentMatches(MatchFinder& f, size_t begin, size_t end, SegmentMatches& m);

// The longest match at every step, for a first estimate of the prices.
void greedyParse(const uint8_t* data, const SegmentMatches& m, std::vector<LzToken>& tokens);

// The cheapest parse of the segment under the prices.
void pricedParse(const uint8_t* data, const SegmentMatches& m, const PriceTable& prices, std::vector<LzToken>& tokens);
