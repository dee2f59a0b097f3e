// Format 1.5 match finder: one chain of earlier positions per 3-byte hash, plus the last
// position of every 2-byte pair for the two-byte short matches.
#include "rar15_matcher.h"

#include <vector>

namespace {

// Inserts stream positions in ascending order into shared tables and answers each search from the
// positions already there. A search takes one candidate from the pair table, then walks the hash
// chain from nearest to farthest, sorting lengths into distance classes. The state is one global,
// so startMatcher must come first and only one stream can be searched at a time.
constexpr int kHashBits = 16;
constexpr uint32_t kChainSize = 0x10000;  // > kMaxFarDistance: a live link is never overwritten

struct Matcher {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t next = 0;  // next position to insert
  int depth = 0;
  std::vector<int64_t> head;   // [hash of 3 bytes]: latest position, -1 none
  std::vector<int64_t> chain;  // [position & 0xFFFF]: the previous position of the same hash
  std::vector<int64_t> pair;   // [2 bytes]: latest position
};
Matcher matcher;

uint32_t hashAt(size_t pos) {
  const uint8_t* p = matcher.data + pos;
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  // Different triples can share a hash; that only costs chain links, because commonLength compares
  // the real bytes.
  return (v * 2654435761u) >> (32 - kHashBits);
}

uint32_t pairAt(size_t pos) { return uint32_t(matcher.data[pos]) << 8 | matcher.data[pos + 1]; }

void insert(size_t pos) {
  Matcher& m = matcher;
  if (pos + 2 < m.size) {
    uint32_t h = hashAt(pos);
    // The old head must be saved before the next line replaces it, or the chain is lost.
    m.chain[pos & (kChainSize - 1)] = m.head[h];
    m.head[h] = int64_t(pos);
  }
  if (pos + 1 < m.size) m.pair[pairAt(pos)] = int64_t(pos);
}

uint32_t commonLength(const uint8_t* a, const uint8_t* b, uint32_t limit) {
  uint32_t n = 0;
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

void consider(MatchCandidates& found, uint32_t distance, uint32_t length) {
  // Strictly longer, so the nearer match wins a tie. One match can fill two classes: distance 200
  // counts as short and long.
  if (distance <= kMaxShortDistance && length > found.shortLength) {
    found.shortLength = length;
    found.shortDistance = distance;
  }
  if (distance <= kMaxLongDistance && length > found.longLength) {
    found.longLength = length;
    found.longDistance = distance;
  }
  if (distance > kMaxLongDistance && length > found.farLength) {
    found.farLength = length;
    found.farDistance = distance;
  }
}

}  // namespace

void startMatcher(const uint8_t* data, size_t size, size_t begin, int depth) {
  Matcher& m = matcher;
  // Only the pointer is kept, so the buffer must outlive the searches.
  m.data = data;
  m.size = size;
  m.next = 0;
  m.depth = depth;
  m.head.assign(size_t(1) << kHashBits, -1);
  m.chain.assign(kChainSize, -1);
  m.pair.assign(0x10000, -1);
  skipTo(begin);
}

void skipTo(size_t end) {
  while (matcher.next < end) insert(matcher.next++);
}

uint32_t matchLengthAt(size_t pos, uint32_t distance, uint32_t limit) {
  if (distance == 0 || distance > pos) return 0;
  // The ranges may overlap: at distance 1, a run of equal bytes matches up to limit. The stream's
  // end isn't checked, so limit must not pass it.
  return commonLength(matcher.data + pos, matcher.data + pos - distance, limit);
}

void findMatches(size_t pos, uint32_t limit, MatchCandidates& found) {
  Matcher& m = matcher;
  found = MatchCandidates();
  if (limit >= 2 && pos + 1 < m.size) {
    int64_t at = m.pair[pairAt(pos)];
    if (at >= 0 && pos - size_t(at) <= kMaxShortDistance)
      consider(found, uint32_t(pos - at), matchLengthAt(pos, uint32_t(pos - at), limit));
  }
  if (limit >= 3 && pos + 2 < m.size) {
    int64_t at = m.head[hashAt(pos)];
    for (int links = 0; links < m.depth && at >= 0; links++) {
      size_t distance = pos - size_t(at);
      if (distance > kMaxFarDistance) break;
      consider(found, uint32_t(distance), commonLength(m.data + pos, m.data + at, limit));
      if (found.longLength >= limit) break;
      // This slot is still at's own: its next user, at + 0x10000, lies beyond pos.
      int64_t earlier = m.chain[size_t(at) & (kChainSize - 1)];
      if (earlier >= at) break;
      at = earlier;
    }
  }
  // Inserted only after the search, so pos can't find itself at distance 0.
  skipTo(pos + 1);
}
