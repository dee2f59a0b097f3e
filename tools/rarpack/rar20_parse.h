// Format 2.0 compression: turning bytes into items. The LZ77 parse over the 1 MB window with
// hash chains, the last four distances, short distances and lazy matching or, for the best
// methods, the cheapest path under bit prices; and the multimedia tokens that the decoder's
// own predictor produces. Host only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rar20_encoder.h"

namespace rar20 {

// Hash chains over one buffer: the stream since its fresh start (at most the last 1 MB before
// the part being parsed, then that part).
struct MatchFinder {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<int32_t> head;    // 4-byte hash -> latest position, -1 if none
  std::vector<int32_t> prev;    // position & ringMask -> older position, same 4-byte hash
  std::vector<int32_t> heads3;  // 3-byte hash -> latest position (no chain), -1 if none
  std::vector<int32_t> pairs;   // 2-byte value -> latest position, -1 if none
  uint32_t ringMask = 0;        // prev holds every position of the last min(1 MB, until - from)
  size_t inserted = 0;          // positions below this are in the chains (or never will be)

  // Positions from `from` up to `until` will be entered; matches never reach below from.
  void reset(const uint8_t* bytes, size_t length, size_t from, size_t until);
  void insertUpTo(size_t end);  // inserts [inserted, end)
};

// Binary trees over the same buffer for the priced parse: every position is a node, ordered by
// the bytes that follow it, so the matches of growing length come out of one descent.
struct TreeFinder {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<int32_t> head;   // 3-byte hash -> root (latest position), -1 if none
  std::vector<int32_t> tree;   // 2 * (position & ringMask) + 0/1: smaller and larger subtree
  std::vector<int32_t> pairs;  // 2-byte value -> latest position, -1 if none
  uint32_t ringMask = 0;
  size_t inserted = 0;

  void reset(const uint8_t* bytes, size_t length, size_t from, size_t until);
  void insertUpTo(size_t end, int depth);  // enters [inserted, end) without collecting
};

struct ParseSettings {
  int maxChain;    // lazy parse: chain links followed per search
  int niceLength;  // a match this long ends the search
  bool lazy;       // lazy parse: try the next position before taking a match
  int rounds;      // priced parse: pricings of each segment; 0: lazy or greedy parse
  int treeDepth;   // priced parse: tree nodes visited per position
};
ParseSettings parseSettingsFor(int method);  // method 1..5

enum ItemKind : uint8_t { LiteralItem, RepeatLastItem, OldDistanceItem, ShortItem, NewMatchItem };

// One parsed item: a literal, or a copy of length bytes from distance back, with the form the
// parse chose for it under the history it assumed.
struct Item {
  uint32_t distance;
  uint16_t length;  // 1 for a literal
  uint8_t kind;     // ItemKind
  uint8_t age;      // OldDistanceItem: 1..4
};

// Items for data[begin, end) of the finder's buffer; no match runs past end. history is the
// one assumed at begin and is updated.
void parseNormal(MatchFinder& finder, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, std::vector<Item>& items);

// The priced parse of data[begin, end): the cheapest items under prices that come from the
// items of the previous round (the first from prices, if not null, else from a greedy parse).
// prices is set to those of the last round.
struct Prices {
  uint16_t literal[kLiteralSymbols];
  uint16_t distance[kDistanceSymbols];
  uint16_t repeat[kRepeatLengthSymbols];
  // Symbol counts of the segments before, fading by half every kPriceMemoryBytes: a small
  // member is priced by what came before as well as by its own few items.
  float carried[kLiteralSymbols + kDistanceSymbols + kRepeatLengthSymbols] = {};
  bool valid = false;
};
void parsePriced(TreeFinder& finder, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, Prices& prices, std::vector<Item>& items);

// The token of an item under the history the decoder really has, or false when the item has no
// form there (it is then sent as literals). history is updated for a token.
bool tokenForItem(const Item& item, History& history, Token& token);

// Tokens for data[begin, end) in a multimedia block of `channels` channels, starting at
// channel `channel` (updated); the predictor advances as the decoder's will.
void tokenizeAudio(const uint8_t* data, size_t begin, size_t end, int channels, int& channel,
                   AudioPredictor& predictor, std::vector<Token>& tokens);

}  // namespace rar20
