/*
 * Finds repeated byte strings by chaining positions whose next two or three bytes hash alike, then
 * chooses between literals and matches with one byte of lookahead. parseLz sets up empty chains,
 * enters the history before the member, and then searches or skips each position as it advances.
 * Everything works on the head and prev tables of one MatchFinder, so a search also changes state:
 * it enters its position, which must not be entered again.
 */
#include "lz_matcher.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int kHashBits = 16;
constexpr uint32_t kNoPosition = 0xFFFFFFFF;
constexpr int kGoodLength = 16;

uint32_t hashAt(const MatchFinder& f, size_t pos) {
  const uint8_t* p = f.data + pos;
  // Two bytes index head directly, without collisions. Three bytes are multiplied and cut to the
  // top 16 bits, so different triples can share a chain and findMatches has to compare the bytes.
  if (f.settings.minMatch == 2) return (uint32_t(p[0]) << 8) | p[1];
  uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
  return (v * 2654435761u) >> (32 - kHashBits);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "matchLength counts equal bytes from the low end");

// The number of equal bytes of a and b from start on, at most limit; eight at a time.
int matchLength(const uint8_t* a, const uint8_t* b, int start, int limit) {
  int len = start;
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    // The lowest set bit of x ^ y lies in the first differing byte: for 0x50000 it is bit 16, and
    // 16 >> 3 = 2 equal bytes.
    if (x != y) return len + (__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

// hashAt reads minMatch bytes, so the last minMatch - 1 positions are neither searched nor
// entered.
bool hashable(const MatchFinder& f, size_t pos) { return pos + f.settings.minMatch <= f.size; }

struct Match {
  int length;  // 0 when none of at least minMatch bytes was found
  uint32_t distance;
};

// The longest match at pos (via findMatches), 0 when too short or too far to pay.
Match longestMatch(MatchFinder& f, size_t pos, std::vector<MatchCandidate>& scratch) {
  scratch.clear();
  if (findMatches(f, pos, f.size, scratch) == 0) return Match{0, 0};
  // Lengths grow strictly along the list, so the last candidate is the longest.
  const MatchCandidate& best = scratch.back();
  if (best.length == f.settings.minMatch && best.distance > static_cast<uint32_t>(f.settings.farDistance)) {
    return Match{0, 0};
  }
  return Match{best.length, best.distance};
}

}  // namespace

void startMatchFinder(MatchFinder& f, const uint8_t* data, size_t size, const MatchSettings& settings) {
  f.data = data;
  f.size = size;
  f.settings = settings;
  f.head.assign(settings.minMatch == 2 ? 65536 : (1u << kHashBits), kNoPosition);
  uint32_t ring = 1;
  while (ring < static_cast<uint32_t>(settings.window) + 1) ring <<= 1;
  f.prev.assign(ring, kNoPosition);
  f.ringMask = ring - 1;
}

void skipPosition(MatchFinder& f, size_t pos) {
  if (!hashable(f, pos)) return;
  uint32_t h = hashAt(f, pos);
  // The old head has to be linked before the next line overwrites it, or the chain is lost.
  f.prev[pos & f.ringMask] = f.head[h];
  f.head[h] = static_cast<uint32_t>(pos);
}

int findMatches(MatchFinder& f, size_t pos, size_t end, std::vector<MatchCandidate>& found) {
  if (!hashable(f, pos)) return 0;
  const MatchSettings& s = f.settings;
  int limit = static_cast<int>(std::min<size_t>(s.maxMatch, std::min(end, f.size) - pos));
  int appended = 0;
  if (limit >= s.minMatch) {
    const uint8_t* here = f.data + pos;
    int bestLength = s.minMatch - 1;
    bool shortened = false;
    uint32_t candidate = f.head[hashAt(f, pos)];
    for (int chain = s.maxChain; chain > 0 && candidate != kNoPosition; --chain) {
      size_t distance = pos - candidate;
      if (distance > static_cast<size_t>(s.window)) break;
      const uint8_t* there = f.data + candidate;
      // A longer match must agree at index bestLength, so this cheap test drops most losers. The
      // index stays below limit because reaching limit ends the search.
      if (there[bestLength] == here[bestLength] && there[0] == here[0]) {
        int len = matchLength(there, here, 1, limit);
        if (len > bestLength) {
          bestLength = len;
          found.push_back(MatchCandidate{static_cast<uint16_t>(len), static_cast<uint32_t>(distance)});
          ++appended;
          if (len >= s.niceLength || len == limit) break;
          if (len >= kGoodLength && !shortened) {
            // After a match of 16 or more the remaining search is cut once: 128 becomes 33, and
            // the loop's decrement leaves 32 candidates.
            chain = chain / 4 + 1;
            shortened = true;
          }
        }
      }
      uint32_t older = f.prev[candidate & f.ringMask];
      // Links must lead strictly backwards, which guarantees that the walk ends.
      if (older == kNoPosition || older >= candidate) break;
      candidate = older;
    }
  }
  // Entered only after the search, or pos would find itself at distance 0.
  skipPosition(f, pos);
  return appended;
}

void enterHistory(MatchFinder& f, size_t from) {
  size_t window = static_cast<size_t>(f.settings.window);
  // The comparison avoids unsigned wraparound when less than a window of history exists.
  for (size_t p = from > window ? from - window : 0; p < from; ++p) skipPosition(f, p);
}

void parseLz(const MemberInput& in, const MatchSettings& settings, std::vector<LzToken>& tokens) {
  tokens.clear();
  const uint8_t* data = in.data;
  size_t size = in.size;
  if (in.start == size) return;
  MatchFinder f;
  startMatchFinder(f, data, size, settings);
  enterHistory(f, in.start);
  std::vector<MatchCandidate> scratch;

  // Lazy evaluation: a match is deferred by one byte when the next position has a longer one.
  size_t pos = in.start;
  Match current = longestMatch(f, pos, scratch);
  while (pos < size) {
    if (current.length == 0) {
      tokens.push_back(LzToken{0, data[pos], 0});
      ++pos;
      if (pos < size) current = longestMatch(f, pos, scratch);
      continue;
    }
    size_t visited = pos;  // last position already entered into the chains
    if (current.length < settings.lazyLength && pos + 1 < size) {
      Match next = longestMatch(f, pos + 1, scratch);
      visited = pos + 1;
      // On a tie the earlier match wins. With lengths 4 and then 6, a literal is emitted and next
      // becomes current, so pos + 1 is not searched twice.
      if (next.length > current.length) {
        tokens.push_back(LzToken{0, data[pos], 0});
        ++pos;
        current = next;
        continue;
      }
    }
    tokens.push_back(LzToken{static_cast<uint16_t>(current.length), 0, current.distance});
    size_t end = pos + current.length;
    // At pos 100 with length 5 and visited 101, this enters 102 to 104; 105 is entered by the
    // search below.
    for (size_t p = visited + 1; p < end; ++p) skipPosition(f, p);
    pos = end;
    if (pos < size) current = longestMatch(f, pos, scratch);
  }
}

MatchSettings matchSettingsFor(int window, int minMatch, int maxMatch, int effort) {
  static const struct {
    int chain, nice, lazy;
  } levels[10] = {{4, 16, 4},    {8, 32, 8},     {16, 32, 8},    {32, 64, 16},     {64, 128, 16},
                  {96, 128, 24}, {128, 128, 32}, {256, 256, 64}, {1024, 256, 128}, {4096, 256, 256}};
  // Effort is clamped to the table's ten rows; 6 gives chain 128, nice 128, lazy 32.
  const auto& l = levels[std::min(std::max(effort, 0), 9)];
  MatchSettings s;
  s.window = window;
  s.minMatch = minMatch;
  s.maxMatch = maxMatch;
  s.maxChain = l.chain;
  // Capped because no match can exceed maxMatch, so a larger threshold would never be met.
  s.niceLength = std::min(l.nice, maxMatch);
  s.lazyLength = std::min(l.lazy, maxMatch);
  s.farDistance = window;
  return s;
}
