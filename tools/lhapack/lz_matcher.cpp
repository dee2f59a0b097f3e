#include "lz_matcher.h"

#include <algorithm>

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;

// Hash chains over the input: head holds the latest position per hash, prev links every
// position to the previous one of the same hash. prev is a ring of a power of two at least
// the window; an entry is read only for positions within the window, which are never
// overwritten yet.
struct ChainState {
  const uint8_t* data;
  size_t size;
  MatchSettings settings;
  std::vector<uint32_t> head;
  std::vector<uint32_t> prev;
  uint32_t ringMask;
};

struct Match {
  int length;         // 0 when none of at least minMatch bytes was found
  uint32_t distance;
};

uint32_t hashAt(const ChainState& c, size_t pos) {
  const uint8_t* p = c.data + pos;
  if (c.settings.minMatch == 2) return (uint32_t(p[0]) << 8) | p[1];
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

bool hashable(const ChainState& c, size_t pos) { return pos + c.settings.minMatch <= c.size; }

void insertPosition(ChainState& c, size_t pos) {
  if (!hashable(c, pos)) return;
  uint32_t h = hashAt(c, pos);
  c.prev[pos & c.ringMask] = c.head[h];
  c.head[h] = static_cast<uint32_t>(pos);
}

// The longest match for pos among the earlier positions of its chain; then inserts pos.
Match findMatch(ChainState& c, size_t pos) {
  Match best{0, 0};
  if (!hashable(c, pos)) return best;
  const MatchSettings& s = c.settings;
  int limit = static_cast<int>(std::min<size_t>(s.maxMatch, c.size - pos));
  const uint8_t* here = c.data + pos;
  int bestLength = s.minMatch - 1;
  uint32_t candidate = c.head[hashAt(c, pos)];
  for (int chain = s.maxChain; chain > 0 && candidate != kNoPosition; --chain) {
    size_t distance = pos - candidate;
    if (distance > static_cast<size_t>(s.window)) break;
    const uint8_t* there = c.data + candidate;
    if (there[bestLength] == here[bestLength] && there[0] == here[0]) {
      int len = 1;
      while (len < limit && there[len] == here[len]) ++len;
      if (len > bestLength) {
        bestLength = len;
        best.length = len;
        best.distance = static_cast<uint32_t>(distance);
        if (len >= s.niceLength || len == limit) break;
      }
    }
    uint32_t older = c.prev[candidate & c.ringMask];
    if (older == kNoPosition || older >= candidate) break;
    candidate = older;
  }
  if (best.length == s.minMatch && best.distance > static_cast<uint32_t>(s.farDistance)) best.length = 0;
  insertPosition(c, pos);
  return best;
}

void pushLiteral(std::vector<LzToken>& tokens, uint8_t byte) { tokens.push_back(LzToken{0, byte, 0}); }

void pushMatch(std::vector<LzToken>& tokens, const Match& m) {
  tokens.push_back(LzToken{static_cast<uint16_t>(m.length), 0, m.distance});
}

}  // namespace

void parseLz(const uint8_t* data, size_t size, const MatchSettings& settings, std::vector<LzToken>& tokens) {
  tokens.clear();
  if (size == 0) return;
  ChainState c;
  c.data = data;
  c.size = size;
  c.settings = settings;
  c.head.assign(settings.minMatch == 2 ? 65536 : (1u << kHashBits), kNoPosition);
  uint32_t ring = 1;
  while (ring < static_cast<uint32_t>(settings.window) + 1) ring <<= 1;
  c.prev.assign(ring, kNoPosition);
  c.ringMask = ring - 1;

  // Lazy evaluation: a match is deferred by one byte when the next position has a longer one.
  size_t pos = 0;
  Match current = findMatch(c, pos);
  while (pos < size) {
    if (current.length == 0) {
      pushLiteral(tokens, data[pos]);
      current = findMatch(c, ++pos);
      continue;
    }
    size_t inserted = pos;  // last position already in the chains
    if (current.length < settings.lazyLength && pos + 1 < size) {
      Match next = findMatch(c, pos + 1);
      inserted = pos + 1;
      if (next.length > current.length) {
        pushLiteral(tokens, data[pos]);
        ++pos;
        current = next;
        continue;
      }
    }
    pushMatch(tokens, current);
    size_t end = pos + current.length;
    for (size_t p = inserted + 1; p < end; ++p) insertPosition(c, p);
    pos = end;
    current = pos < size ? findMatch(c, pos) : Match{0, 0};
  }
}

MatchSettings matchSettingsFor(int window, int minMatch, int maxMatch, int effort) {
  static const struct { int chain, nice, lazy; } levels[10] = {
      {4, 16, 4},     {8, 32, 8},    {16, 32, 8},   {32, 64, 16},   {64, 128, 16},
      {96, 128, 24},  {128, 128, 32}, {256, 256, 64}, {1024, 256, 128}, {4096, 256, 256}};
  const auto& l = levels[std::min(std::max(effort, 0), 9)];
  MatchSettings s;
  s.window = window;
  s.minMatch = minMatch;
  s.maxMatch = maxMatch;
  s.maxChain = l.chain;
  s.niceLength = std::min(l.nice, maxMatch);
  s.lazyLength = std::min(l.lazy, maxMatch);
  s.farDistance = window;
  return s;
}
