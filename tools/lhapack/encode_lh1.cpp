// lh1: LZ77 with a 4 KB reach; literals and lengths in an adaptive Huffman code that both
// sides update after every symbol, positions as a fixed prefix code of the upper six bits
// followed by the lower six bits.
//
// The tree mirrors the reader's exactly: nodes in non-decreasing weight order, node 626 the
// root, siblings at adjacent indexes, child[] of a leaf 627 + symbol, parent[627 + s] the leaf
// of symbol s. A symbol's code is the path from the root: bit 1 for a second child.
#include "tools/common/bit_writer.h"
#include "huffman_code.h"
#include "lha_encoders.h"
#include "lha_format.h"
#include "optimal_parse.h"

namespace {

using namespace lha;

constexpr int kNodes = 2 * kLh1Symbols - 1;  // 627
constexpr int kRoot = kNodes - 1;
constexpr int kLeafBase = kNodes;  // child values from here on mark leaves
constexpr uint16_t kRebuildWeight = 0x8000;

struct AdaptiveTree {
  uint16_t weight[kNodes + 1];  // weight[kNodes] is a sentinel above every weight
  int16_t child[kNodes];
  int16_t parent[kNodes + kLh1Symbols];
};

void startTree(AdaptiveTree& t) {
  for (int s = 0; s < kLh1Symbols; ++s) {
    t.weight[s] = 1;
    t.child[s] = static_cast<int16_t>(kLeafBase + s);
    t.parent[kLeafBase + s] = static_cast<int16_t>(s);
  }
  for (int i = 0, j = kLh1Symbols; j < kNodes; i += 2, ++j) {
    t.weight[j] = static_cast<uint16_t>(t.weight[i] + t.weight[i + 1]);
    t.child[j] = static_cast<int16_t>(i);
    t.parent[i] = t.parent[i + 1] = static_cast<int16_t>(j);
  }
  t.weight[kNodes] = 0xFFFF;
  t.parent[kRoot] = 0;
}

// Halves the leaf weights (rounding up) and rebuilds the inner nodes in weight order.
void rebuildTree(AdaptiveTree& t) {
  int j = 0;
  for (int i = 0; i < kNodes; ++i) {
    if (t.child[i] >= kLeafBase) {
      t.weight[j] = static_cast<uint16_t>((t.weight[i] + 1) / 2);
      t.child[j] = t.child[i];
      ++j;
    }
  }
  for (int i = 0, n = kLh1Symbols; n < kNodes; i += 2, ++n) {
    uint16_t f = static_cast<uint16_t>(t.weight[i] + t.weight[i + 1]);
    int k = n - 1;
    while (f < t.weight[k]) --k;
    ++k;
    for (int m = n; m > k; --m) {
      t.weight[m] = t.weight[m - 1];
      t.child[m] = t.child[m - 1];
    }
    t.weight[k] = f;
    t.child[k] = static_cast<int16_t>(i);
  }
  for (int i = 0; i < kNodes; ++i) {
    int k = t.child[i];
    if (k >= kLeafBase) {
      t.parent[k] = static_cast<int16_t>(i);
    } else {
      t.parent[k] = t.parent[k + 1] = static_cast<int16_t>(i);
    }
  }
}

void updateTree(AdaptiveTree& t, int symbol) {
  if (t.weight[kRoot] == kRebuildWeight) rebuildTree(t);
  int node = t.parent[kLeafBase + symbol];
  do {
    uint16_t k = ++t.weight[node];
    if (k > t.weight[node + 1]) {
      int l = node + 1;
      while (k > t.weight[l + 1]) ++l;
      t.weight[node] = t.weight[l];
      t.weight[l] = k;
      int i = t.child[node];
      t.parent[i] = static_cast<int16_t>(l);
      if (i < kLeafBase) t.parent[i + 1] = static_cast<int16_t>(l);
      int j = t.child[l];
      t.child[l] = static_cast<int16_t>(i);
      t.parent[j] = static_cast<int16_t>(node);
      if (j < kLeafBase) t.parent[j + 1] = static_cast<int16_t>(node);
      t.child[node] = static_cast<int16_t>(j);
      node = l;
    }
    node = t.parent[node];
  } while (node != 0);
}

void putLh1Symbol(BitWriter& w, AdaptiveTree& t, int symbol) {
  uint32_t path = 0;  // bits from the leaf upwards, lowest first
  int depth = 0;
  for (int node = t.parent[kLeafBase + symbol]; node != kRoot; node = t.parent[node]) {
    path |= static_cast<uint32_t>(node - t.child[t.parent[node]]) << depth;
    ++depth;
  }
  for (int d = depth - 1; d >= 0; --d) putBits(w, 1, (path >> d) & 1);
  updateTree(t, symbol);
}

// The upper six bits of a position in a canonical prefix code of 3 to 8 bits, then the lower six.
struct PositionRow {
  int firstUpper, length, firstIndex;  // first upper part of the row, its code length, its first 8-bit index
};
const PositionRow kPositionRows[] = {{0, 3, 0x00},  {1, 4, 0x20},  {4, 5, 0x50},
                                     {12, 6, 0x90}, {24, 7, 0xC0}, {48, 8, 0xF0}};

const PositionRow& positionRow(int upper) {
  int r = 5;
  while (upper < kPositionRows[r].firstUpper) --r;
  return kPositionRows[r];
}

void putLh1Position(BitWriter& w, uint32_t position) {
  int upper = static_cast<int>(position >> 6);
  const PositionRow& row = positionRow(upper);
  int index = row.firstIndex + ((upper - row.firstUpper) << (8 - row.length));
  putBits(w, row.length, static_cast<uint32_t>(index >> (8 - row.length)));
  putBits(w, 6, position & 0x3F);
}

constexpr int kPricedEffort = 5;  // efforts from here on parse by prices, below lazily
constexpr int kPriceRounds = 2;

int upperPart(uint32_t distance) { return static_cast<int>((distance - 1) >> 6); }

// The adaptive code is priced as the static code of the tokens' frequencies, which it follows
// closely; a position costs its fixed prefix and six bits.
void lh1Prices(const std::vector<LzToken>& tokens, const void*, PriceTable& prices) {
  uint32_t frequency[kLh1Symbols] = {0};
  for (const LzToken& t : tokens) ++frequency[t.length ? 256 + t.length - kMinMatch : t.literal];
  for (uint32_t& f : frequency) f = 2 * f + 1;  // every symbol keeps a code, as in the adaptive tree
  uint8_t lengths[kLh1Symbols];
  buildLimitedLengths(frequency, kLh1Symbols, 16, lengths);
  for (int s = 0; s < kPriceLengths; ++s) prices.charBits[s] = s < kLh1Symbols ? lengths[s] : 16;
  for (int u = 0; u < kPriceClasses; ++u)
    prices.positionBits[u] = static_cast<uint32_t>(positionRow(u).length + 6);
}

}  // namespace

void encodeLh1(const MemberInput& in, int effort, std::vector<uint8_t>& out) {
  std::vector<LzToken> tokens;
  MatchSettings ms = matchSettingsFor(kLh1Window, kMinMatch, kLh1MaxMatch, effort);
  if (effort < kPricedEffort) {
    parseLz(in, ms, tokens);
  } else {
    std::vector<size_t> segmentStarts;
    PriceModel model{upperPart, lh1Prices, nullptr, kPriceRounds};
    parseByPrices(in, ms, model, tokens, segmentStarts);
  }
  static thread_local AdaptiveTree tree;
  startTree(tree);
  BitWriter w;
  startBitWriter(w, out);
  for (const LzToken& t : tokens) {
    if (!t.length) {
      putLh1Symbol(w, tree, t.literal);
      continue;
    }
    putLh1Symbol(w, tree, 256 + t.length - kMinMatch);
    putLh1Position(w, t.distance - 1);
  }
  finishBits(w);
}
