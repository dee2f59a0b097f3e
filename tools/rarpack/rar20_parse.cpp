#include "rar20_parse.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "rar20_huffman.h"

namespace rar20 {

constexpr int kHashBits = 17;

// The smallest power of two at least min(atMost, needed): ring buffers of positions are no
// larger than the positions they will hold, so small members set up little.
static uint32_t ringSize(size_t needed, uint32_t atMost) {
  uint32_t ring = 1024;
  while (ring < needed && ring < atMost) ring <<= 1;
  return ring;
}
constexpr uint32_t kLongestNewMatch = 260;  // 258 plus the two bonus bytes of far distances

static inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

static inline uint32_t hash4(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return (v * 2654435761u) >> (32 - kHashBits);
}

void MatchFinder::reset(const uint8_t* bytes, size_t length, size_t from, size_t until) {
  data = bytes;
  size = length;
  // A link is read only for a candidate within kMaxDistance, which no later position has
  // overwritten yet: with ring kMaxDistance the next position to take its slot is 1 MB on.
  uint32_t ring = ringSize(until - from, kMaxDistance);
  ringMask = ring - 1;
  head.assign(size_t(1) << kHashBits, -1);
  prev.assign(ring, -1);
  heads3.assign(size_t(1) << kHashBits, -1);
  pairs.assign(65536, -1);
  inserted = from;
}

void MatchFinder::insertUpTo(size_t end) {
  // Where all four bytes exist, without the checks: this loop also enters the 1 MB before every
  // piece, which took a quarter of method 3's instructions on /usr/share/cmake-3.25 (4.21 G in
  // all before, 3.53 G after, same output).
  size_t whole = std::min(end, size >= 4 ? size - 3 : 0);
  for (; inserted < whole; inserted++) {
    const uint8_t* p = data + inserted;
    pairs[p[0] << 8 | p[1]] = int32_t(inserted);
    heads3[hash3(p)] = int32_t(inserted);
    uint32_t h = hash4(p);
    prev[inserted & ringMask] = head[h];
    head[h] = int32_t(inserted);
  }
  for (; inserted < end; inserted++) {
    if (inserted + 1 < size) pairs[data[inserted] << 8 | data[inserted + 1]] = int32_t(inserted);
    if (inserted + 2 < size) heads3[hash3(data + inserted)] = int32_t(inserted);
    if (inserted + 3 >= size) continue;
    uint32_t h = hash4(data + inserted);
    prev[inserted & ringMask] = head[h];
    head[h] = int32_t(inserted);
  }
}

// Measured on the C++ headers (12 MB, solid, a loaded 15-core machine): method 3, the default,
// 1,447,136 bytes at about 10 to 20 MB/s (with 3-byte chains instead of 4-byte ones 1,469,592 in
// the same time; chain 200 and nice 258 gave 1.7 % less at half the speed);
// method 4 1,353,195 bytes at 7 MB/s; method 5 1,325,797 bytes at 4.7 MB/s (tree depth 24 and
// one round: 1,337,717; depth 64 and nice 258: 0.1 % less, 40 % slower). A shorter nice length
// costs the priced parse much: depth 8 with nice 64 gave 1,422,061. On /usr/share/cmake-3.25
// (method 5, solid) tree depth 24 gave 1,482,359 bytes, 48 1,478,210, 96 1,478,022.
ParseSettings parseSettingsFor(int method) {
  static const ParseSettings table[5] = {{4, 16, false, 0, 0},
                                         {16, 32, false, 0, 0},
                                         {96, 128, true, 0, 0},
                                         {0, 128, true, 1, 16},
                                         {0, 200, true, 2, 48}};
  return table[(method < 1 ? 1 : method > 5 ? 5 : method) - 1];
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "matchLength counts equal bytes from the low end");

// Equal bytes at pos and pos - distance, at most maxLength; eight at a time.
static size_t matchLength(const uint8_t* data, size_t pos, uint32_t distance, size_t maxLength) {
  const uint8_t* a = data + pos;
  const uint8_t* b = a - distance;
  size_t n = 0;
  while (n + 8 <= maxLength) {
    uint64_t x, y;
    std::memcpy(&x, a + n, 8);
    std::memcpy(&y, b + n, 8);
    if (x != y) return n + size_t(__builtin_ctzll(x ^ y) >> 3);
    n += 8;
  }
  while (n < maxLength && a[n] == b[n]) n++;
  return n;
}

static inline int bitWidth(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

static inline void remember(History& h, uint32_t distance, uint32_t length) {
  h.oldDistances[h.oldDistanceIndex] = distance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
  h.lastDistance = distance;
  h.lastLength = length;
}

static inline void rememberRepeat(History& h) {
  h.oldDistances[h.oldDistanceIndex] = h.lastDistance;
  h.oldDistanceIndex = (h.oldDistanceIndex + 1) & 3;
}

static inline uint32_t oldDistance(const History& h, int age) {
  return h.oldDistances[(h.oldDistanceIndex - uint32_t(age)) & 3];
}

// ---- The lazy parse ----

// Rough bit costs for choosing between items; the Huffman codes decide the real ones.
constexpr int kLiteralBits = 6;

struct Choice {
  Item item;
  int gain;  // bits saved against literals
};

static int newMatchCost(uint32_t distance, uint32_t length) {
  uint32_t value = length - newMatchBonus(distance) - 3;
  return 6 + (value >= 8 ? bitWidth(value) - 2 : 0) + 5 + (distance > 4 ? bitWidth(distance - 1) - 2 : 0);
}

static int oldMatchCost(uint32_t length, uint32_t distance) {
  uint32_t value = length - oldMatchBonus(distance) - 2;
  return 5 + 3 + (value >= 8 ? bitWidth(value) - 2 : 0);
}

static void consider(Choice& best, ItemKind kind, int age, uint32_t distance, uint32_t length, int cost) {
  int gain = int(length) * kLiteralBits - cost;
  if (gain > best.gain) best = Choice{Item{distance, uint16_t(length), uint8_t(kind), uint8_t(age)}, gain};
}

static const Choice kLiteralChoice = {Item{0, 1, LiteralItem, 0}, 0};

// The best item at pos, matches limited to end.
static Choice bestChoice(MatchFinder& f, size_t pos, size_t end, const ParseSettings& settings,
                         const History& h) {
  Choice best = kLiteralChoice;
  size_t available = end - pos;
  uint32_t reach = uint32_t(pos < kMaxDistance ? pos : kMaxDistance);
  if (available < 2) return best;
  const uint8_t* data = f.data;
  if (h.lastLength >= 2 && h.lastDistance >= 1 && h.lastDistance <= reach && h.lastLength <= available &&
      matchLength(data, pos, h.lastDistance, h.lastLength) == h.lastLength) {
    consider(best, RepeatLastItem, 0, h.lastDistance, h.lastLength, 5);
  }
  for (int age = 1; age <= 4; age++) {
    uint32_t d = oldDistance(h, age);
    if (d == 0 || d > reach) continue;
    uint32_t bonus = oldMatchBonus(d);
    size_t limit = available < 257 + bonus ? available : 257 + bonus;
    size_t n = matchLength(data, pos, d, limit);
    if (n >= 2 + bonus) consider(best, OldDistanceItem, age, d, uint32_t(n), oldMatchCost(uint32_t(n), d));
  }
  f.insertUpTo(pos);
  int32_t pair = f.pairs[data[pos] << 8 | data[pos + 1]];
  if (pair >= 0 && pos - size_t(pair) <= 256) {
    uint32_t d = uint32_t(pos - size_t(pair));
    consider(best, ShortItem, 0, d, 2, 6 + bitWidth(d - 1) - 1);
  }
  if (available >= 3 && pos + 2 < f.size) {
    size_t limit = available < kLongestNewMatch ? available : kLongestNewMatch;
    size_t bestLength = 2;
    // The nearest 3-byte match; longer ones come from the chains of 4-byte hashes, which stay
    // short where a few 3-byte strings (indentation, keywords) recur everywhere.
    int32_t near = f.heads3[hash3(data + pos)];
    if (near >= 0 && pos - size_t(near) <= reach) {
      uint32_t d = uint32_t(pos - size_t(near));
      size_t n = std::min<size_t>(matchLength(data, pos, d, limit), 258 + newMatchBonus(d));
      if (n >= 3 + newMatchBonus(d)) {
        bestLength = n;
        consider(best, NewMatchItem, 0, d, uint32_t(n), newMatchCost(d, uint32_t(n)));
      }
    }
    int32_t candidate = pos + 3 < f.size && bestLength < size_t(settings.niceLength) && bestLength < limit
                            ? f.head[hash4(data + pos)]
                            : -1;
    int chain = settings.maxChain;
    while (candidate >= 0 && chain-- > 0) {
      uint32_t d = uint32_t(pos - size_t(candidate));
      if (d > reach) break;
      if (data[candidate + bestLength] == data[pos + bestLength] || bestLength + 1 > limit) {
        size_t n = matchLength(data, pos, d, limit);
        size_t fit = 258 + newMatchBonus(d);
        if (n > fit) n = fit;
        if (n > bestLength && n >= 3 + newMatchBonus(d)) {
          bestLength = n;
          consider(best, NewMatchItem, 0, d, uint32_t(n), newMatchCost(d, uint32_t(n)));
          if (n >= size_t(settings.niceLength) || n == limit) break;
        }
      }
      candidate = f.prev[size_t(candidate) & f.ringMask];
    }
  }
  return best;
}

static void applyItem(History& h, const Item& item) {
  if (item.kind == LiteralItem) return;
  if (item.kind == RepeatLastItem) {
    rememberRepeat(h);
    return;
  }
  remember(h, item.distance, item.length);
}

void parseNormal(MatchFinder& f, size_t begin, size_t end, const ParseSettings& settings, History& history,
                 std::vector<Item>& items) {
  size_t pos = begin;
  Choice pending = kLiteralChoice;  // the choice already found for pos by the lazy look
  bool havePending = false;         // a literal leaves the history as it was, so it still holds
  while (pos < end) {
    Choice c = havePending ? pending : bestChoice(f, pos, end, settings, history);
    havePending = false;
    if (c.item.kind != LiteralItem && settings.lazy && c.item.length < uint32_t(settings.niceLength) &&
        pos + 1 < end) {
      Choice next = bestChoice(f, pos + 1, end, settings, history);
      if (next.gain > c.gain + kLiteralBits) {
        c = kLiteralChoice;
        pending = next;
        havePending = true;
      }
    }
    applyItem(history, c.item);
    items.push_back(c.item);
    pos += c.item.length;
  }
  f.insertUpTo(end);
}

// ---- The tree finder ----

void TreeFinder::reset(const uint8_t* bytes, size_t length, size_t from, size_t until) {
  data = bytes;
  size = length;
  // Nodes within kMaxDistance must keep their slots: a ring above the window (or above all
  // positions to come).
  uint32_t ring = ringSize(until - from + 1, 2 * kMaxDistance);
  ringMask = ring - 1;
  head.assign(size_t(1) << kHashBits, -1);
  tree.assign(2 * size_t(ring), -1);
  pairs.assign(65536, -1);
  inserted = from;
}

// Enters pos into its tree; with found, appends the matches of growing length (limited to
// limit bytes, each the nearest of its length, within the window). Bytes are compared up to
// the buffer's end, so the tree stays ordered across member ends.
struct Candidate {
  uint16_t length;
  uint32_t distance;
};

static void treeStep(TreeFinder& f, size_t pos, int depth, size_t limit, std::vector<Candidate>* found) {
  const uint8_t* data = f.data;
  if (pos + 1 < f.size) f.pairs[data[pos] << 8 | data[pos + 1]] = int32_t(pos);
  if (pos + 2 >= f.size) return;
  size_t compareLimit = std::min<size_t>(f.size - pos, kLongestNewMatch);
  uint32_t h = hash3(data + pos);
  int32_t candidate = f.head[h];
  f.head[h] = int32_t(pos);
  int32_t* smaller = &f.tree[2 * (pos & f.ringMask)];
  int32_t* larger = smaller + 1;
  size_t smallerLength = 0, largerLength = 0;  // bytes known equal on each side
  size_t recorded = 2;
  const uint8_t* here = data + pos;
  for (;;) {
    if (candidate < 0 || depth-- <= 0 || pos - size_t(candidate) > kMaxDistance) {
      *smaller = *larger = -1;
      return;
    }
    uint32_t d = uint32_t(pos - size_t(candidate));
    int32_t* node = &f.tree[2 * (size_t(candidate) & f.ringMask)];
    const uint8_t* there = data + candidate;
    size_t len = std::min(smallerLength, largerLength);
    if (there[len] == here[len]) {
      len += matchLength(data, pos + len, d, compareLimit - len);
      if (found) {
        size_t use = std::min(len, std::min<size_t>(limit, 258 + newMatchBonus(d)));
        if (use > recorded && use >= 3 + newMatchBonus(d)) {
          recorded = use;
          found->push_back(Candidate{uint16_t(use), d});
        }
      }
      if (len >= compareLimit) {
        *smaller = node[0];
        *larger = node[1];
        return;
      }
    }
    if (there[len] < here[len]) {
      *smaller = candidate;
      smaller = node + 1;
      candidate = *smaller;
      smallerLength = len;
    } else {
      *larger = candidate;
      larger = node;
      candidate = *larger;
      largerLength = len;
    }
  }
}

void TreeFinder::insertUpTo(size_t end, int depth) {
  for (; inserted < end; inserted++) treeStep(*this, inserted, depth, 0, nullptr);
}

// ---- The priced parse ----

// Slot and extra bits of a coded length value 0..255 (lengthBase / lengthExtraBits).
static inline int lengthSlotOf(uint32_t value, int* extraBits) {
  if (value < 8) {
    *extraBits = 0;
    return int(value);
  }
  int top = 31 - __builtin_clz(value);  // 3..7
  *extraBits = top - 2;
  return 4 * (top - 1) + int((value >> (top - 2)) & 3);
}

// Slot and extra bits of distance - 1 (0..0xFFFFF).
static inline int distanceSlotOf(uint32_t value, int* extraBits) {
  if (value < 4) {
    *extraBits = 0;
    return int(value);
  }
  if (value >= 131072) {
    *extraBits = 16;
    return int(value >> 16) + 32;
  }
  int top = 31 - __builtin_clz(value);
  *extraBits = top - 1;
  return 2 * top + int((value >> (top - 1)) & 1);
}

static inline int shortSlotOf(uint32_t value, int* extraBits) {
  static const uint8_t base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
  static const uint8_t extra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
  int k = 7;
  while (value < base[k]) k--;
  *extraBits = extra[k];
  return k;
}

// Prices of a first round without statistics.
static void defaultPrices(Prices& p) {
  for (int s = 0; s < kLiteralSymbols; s++) p.literal[s] = s < 256 ? 8 : 7;
  for (int s = 0; s < kDistanceSymbols; s++) p.distance[s] = 6;
  for (int s = 0; s < kRepeatLengthSymbols; s++) p.repeat[s] = 4;
  p.valid = true;
}

// Code lengths of the frequencies as prices; an unused symbol costs two bits more than the
// longest used one, so a later round can still choose it.
static void pricesOfTable(const uint32_t* freq, int count, uint16_t* price) {
  uint8_t lengths[kLiteralSymbols];
  huffmanLengths(freq, count, kMaxCodeLength, lengths);
  int longest = 1;
  for (int s = 0; s < count; s++) longest = std::max<int>(longest, lengths[s]);
  for (int s = 0; s < count; s++) price[s] = uint16_t(lengths[s] ? lengths[s] : longest + 2);
}

constexpr int kPriceSymbols = kLiteralSymbols + kDistanceSymbols + kRepeatLengthSymbols;
// Half-life of the carried counts. Measured with method 5, solid (sizes without the stub):
// /usr/share/cmake-3.25 (3144 files, 8 MB) 1,490,498 bytes with each segment priced by the one
// before alone, 1,481,846 with 32 KB, 1,482,281 with 64 KB; the C++ headers 1,323,306 to
// 1,318,782; /usr/share/perl5 256,010 to 255,389. Also tried on cmake: 16 KB 1,482,056, 128 KB
// 1,483,293 (three rounds 1,483,001), 1 MB with one round 1,486,236; four rounds at 32 KB
// 1,482,203; a second pass over the run priced by the first pass's block tables 1,480,340 (0.1 %
// for twice the time).
constexpr double kPriceMemoryBytes = 32768;

// Counts of the items' symbols: literals, then distances, then repeat lengths.
static void countItems(const std::vector<Item>& items, size_t from, const uint8_t* data, size_t begin,
                       uint32_t* counts) {
  uint32_t* literal = counts;
  uint32_t* distance = counts + kLiteralSymbols;
  uint32_t* repeat = distance + kDistanceSymbols;
  std::fill(counts, counts + kPriceSymbols, 0u);
  size_t pos = begin;
  int extra;
  for (size_t i = from; i < items.size(); i++) {
    const Item& it = items[i];
    switch (it.kind) {
      case LiteralItem:
        literal[data[pos]]++;
        break;
      case RepeatLastItem:
        literal[kRepeatLastSymbol]++;
        break;
      case OldDistanceItem:
        literal[kRepeatLastSymbol + it.age]++;
        repeat[lengthSlotOf(it.length - oldMatchBonus(it.distance) - 2, &extra)]++;
        break;
      case ShortItem:
        literal[kShortDistanceSymbol + shortSlotOf(it.distance - 1, &extra)]++;
        break;
      default:
        literal[kNewMatchSymbol + lengthSlotOf(it.length - newMatchBonus(it.distance) - 3, &extra)]++;
        distance[distanceSlotOf(it.distance - 1, &extra)]++;
    }
    pos += it.length;
  }
}

// Prices of the counts plus the carried ones (scaled to integers that keep rare symbols apart).
static void pricesOfCounts(const uint32_t* counts, Prices& p) {
  uint32_t freq[kPriceSymbols];
  for (int s = 0; s < kPriceSymbols; s++) freq[s] = uint32_t(std::lround(4.0 * (counts[s] + p.carried[s])));
  pricesOfTable(freq, kLiteralSymbols, p.literal);
  pricesOfTable(freq + kLiteralSymbols, kDistanceSymbols, p.distance);
  pricesOfTable(freq + kLiteralSymbols + kDistanceSymbols, kRepeatLengthSymbols, p.repeat);
  p.valid = true;
}

// The new-match candidates of every position of a segment: for each length reached, the
// nearest distance that reaches it; and the nearest distance (at most 256) of the byte pair.
struct SegmentMatches {
  std::vector<uint32_t> first;  // first[j]..first[j + 1]: candidates of position begin + j
  std::vector<Candidate> list;
  std::vector<uint16_t> shortDistance;  // 0: none
};

static void collectMatches(TreeFinder& f, size_t begin, size_t end, const ParseSettings& settings,
                           SegmentMatches& m) {
  size_t n = end - begin;
  m.first.assign(1, 0);
  m.list.clear();
  m.shortDistance.assign(n, 0);
  const uint8_t* data = f.data;
  f.insertUpTo(begin, settings.treeDepth);
  size_t skipUntil = begin;
  for (size_t pos = begin; pos < end; pos++) {
    size_t available = end - pos;
    if (available >= 2) {
      int32_t pair = f.pairs[data[pos] << 8 | data[pos + 1]];
      if (pair >= 0 && pos - size_t(pair) <= 256) m.shortDistance[pos - begin] = uint16_t(pos - size_t(pair));
    }
    size_t listed = m.list.size();
    // A match of the nice length is taken as it stands: positions inside it are only entered.
    treeStep(f, pos, settings.treeDepth, available, pos >= skipUntil ? &m.list : nullptr);
    f.inserted = pos + 1;
    if (m.list.size() > listed && m.list.back().length >= settings.niceLength)
      skipUntil = pos + m.list.back().length;
    m.first.push_back(uint32_t(m.list.size()));
  }
}

// Lengths up to this are all tried; above it only a candidate's longest and the last length of
// each length slot, which cost the same bits as the lengths below them in the slot. On the C++
// headers (method 5, solid) this costs 0.2 % in size (1,322,863 to 1,325,797 bytes) and saves
// 38 % of the time.
constexpr size_t kEveryLength = 36;

static inline bool lengthTried(size_t length, size_t longest, uint32_t bonus) {
  if (length <= kEveryLength || length == longest) return true;
  // The slot ends where the next coded value starts one: 8 + 2k, 16 + 4k, ... 128 + 32k.
  uint32_t next = uint32_t(length) - bonus + 1;
  int top = 31 - __builtin_clz(next);
  return (next & ((1u << (top - 2)) - 1)) == 0;
}

// Tried and not kept (method 5, solid, /usr/share/cmake-3.25 1,480,940 bytes): a copy, one
// literal and the copy going on at the youngest old distance priced as one step from the copy's
// start, for the history the cheapest path to the copy's end may lack: 1,480,438 (0.03 %);
// every length tried instead of kEveryLength (1,480,856 before the block estimate, 38 % slower);
// tree depth 200 with nice length 258: 1,481,349 (against 1,481,846); the 2 or 4 cheapest
// arrivals of different histories kept per position, new matches from the cheapest: 1,480,361
// or 1,479,890 (against 1,480,940) for 54 % or 105 % more time (all from each of 4: 1,479,768).
// The cheapest items through the segment under the prices. Each position keeps the history of
// the cheapest path to it (made when the position is reached, as its best item is then known),
// so the repeated and old distances are those that path leaves.
static void cheapestItems(const uint8_t* data, size_t begin, size_t end, const SegmentMatches& m,
                          const Prices& p, const History& start, std::vector<Item>& out) {
  size_t n = end - begin;
  struct Node {
    uint32_t cost;
    Item item;  // the item that ends here
  };
  std::vector<Node> nodes(n + 1);
  std::vector<History> histories(n + 1);
  for (Node& node : nodes) node.cost = std::numeric_limits<uint32_t>::max();
  nodes[0].cost = 0;
  histories[0] = start;

  uint32_t lengthCost[256], repeatCost[256];
  for (uint32_t v = 0; v < 256; v++) {
    int extra;
    int slot = lengthSlotOf(v, &extra);
    lengthCost[v] = p.literal[kNewMatchSymbol + slot] + uint32_t(extra);
    repeatCost[v] = p.repeat[slot] + uint32_t(extra);
  }
  auto relax = [&](size_t to, uint32_t cost, const Item& item) {
    Node& node = nodes[to];
    if (cost >= node.cost) return;
    node.cost = cost;
    node.item = item;
  };

  for (size_t j = 0; j < n; j++) {
    uint32_t base = nodes[j].cost;
    if (base == std::numeric_limits<uint32_t>::max()) continue;
    if (j > 0) {
      histories[j] = histories[j - nodes[j].item.length];
      applyItem(histories[j], nodes[j].item);
    }
    const History& h = histories[j];
    size_t pos = begin + j;
    relax(j + 1, base + p.literal[data[pos]], Item{0, 1, LiteralItem, 0});
    size_t available = n - j;
    if (available < 2) continue;
    uint32_t reach = uint32_t(pos < kMaxDistance ? pos : kMaxDistance);

    if (h.lastLength >= 2 && h.lastDistance >= 1 && h.lastDistance <= reach && h.lastLength <= available &&
        matchLength(data, pos, h.lastDistance, h.lastLength) == h.lastLength) {
      relax(j + h.lastLength, base + p.literal[kRepeatLastSymbol],
            Item{h.lastDistance, uint16_t(h.lastLength), RepeatLastItem, 0});
    }
    for (int age = 1; age <= 4; age++) {
      uint32_t d = oldDistance(h, age);
      if (d == 0 || d > reach) continue;
      bool seen = false;
      for (int younger = 1; younger < age; younger++) seen = seen || oldDistance(h, younger) == d;
      if (seen) continue;  // the younger age codes the same copies as cheaply or better
      uint32_t bonus = oldMatchBonus(d);
      size_t limit = std::min<size_t>(available, 257 + bonus);
      size_t longest = matchLength(data, pos, d, limit);
      uint32_t symbol = base + p.literal[kRepeatLastSymbol + age];
      for (size_t len = 2 + bonus; len <= longest; len++) {
        if (!lengthTried(len, longest, bonus + 2)) continue;
        relax(j + len, symbol + repeatCost[len - bonus - 2],
              Item{d, uint16_t(len), OldDistanceItem, uint8_t(age)});
      }
    }
    if (uint32_t d = m.shortDistance[j]; d != 0 && d <= reach) {
      int extra;
      int slot = shortSlotOf(d - 1, &extra);
      relax(j + 2, base + p.literal[kShortDistanceSymbol + slot] + uint32_t(extra), Item{d, 2, ShortItem, 0});
    }
    size_t length = 3;
    for (uint32_t k = m.first[j]; k < m.first[j + 1]; k++) {
      const Candidate& c = m.list[k];
      int extra;
      int slot = distanceSlotOf(c.distance - 1, &extra);
      uint32_t bonus = newMatchBonus(c.distance);
      uint32_t position = base + p.distance[slot] + uint32_t(extra);
      if (length < 3 + bonus) length = 3 + bonus;
      for (; length <= c.length; length++) {
        if (!lengthTried(length, c.length, bonus + 3)) continue;
        relax(j + length, position + lengthCost[length - bonus - 3],
              Item{c.distance, uint16_t(length), NewMatchItem, 0});
      }
    }
  }
  size_t first = out.size();
  for (size_t j = n; j > 0; j -= nodes[j].item.length) out.push_back(nodes[j].item);
  std::reverse(out.begin() + long(first), out.end());
}

void parsePriced(TreeFinder& f, size_t begin, size_t end, const ParseSettings& settings, History& history,
                 Prices& prices, std::vector<Item>& items) {
  SegmentMatches matches;
  collectMatches(f, begin, end, settings, matches);
  if (!prices.valid) defaultPrices(prices);
  size_t first = items.size();
  History start = history;
  uint32_t counts[kPriceSymbols];
  for (int round = 0; round < settings.rounds; round++) {
    items.resize(first);
    cheapestItems(f.data, begin, end, matches, prices, start, items);
    countItems(items, first, f.data, begin, counts);
    pricesOfCounts(counts, prices);
  }
  float fade = float(std::exp2(-double(end - begin) / kPriceMemoryBytes));
  for (int s = 0; s < kPriceSymbols; s++) prices.carried[s] = prices.carried[s] * fade + float(counts[s]);
  history = start;
  for (size_t i = first; i < items.size(); i++) applyItem(history, items[i]);
}

// ---- Items as tokens ----

bool tokenForItem(const Item& item, History& h, Token& token) {
  uint32_t d = item.distance, len = item.length;
  if (item.kind == LiteralItem) return false;
  if (item.kind == RepeatLastItem && h.lastDistance == d && h.lastLength == len) {
    token = repeatLastToken();
    applyToHistory(h, token, d, len);
    return true;
  }
  if (item.kind != NewMatchItem && len >= 2 + oldMatchBonus(d) && len <= 257 + oldMatchBonus(d)) {
    int age = item.kind == OldDistanceItem && oldDistance(h, item.age) == d ? item.age : 0;
    for (int a = 1; a <= 4 && age == 0; a++) {
      if (oldDistance(h, a) == d) age = a;
    }
    if (age != 0) {
      token = oldDistanceToken(age, d, len);
      applyToHistory(h, token, d, len);
      return true;
    }
  }
  if (len == 2 && d <= 256) {
    token = shortDistanceToken(d);
  } else if (len >= 3 + newMatchBonus(d) && len <= 258 + newMatchBonus(d)) {
    token = newMatchToken(d, len);
  } else {
    return false;
  }
  applyToHistory(h, token, d, len);
  return true;
}

void tokenizeAudio(const uint8_t* data, size_t begin, size_t end, int channels, int& channel,
                   AudioPredictor& predictor, std::vector<Token>& tokens) {
  for (size_t pos = begin; pos < end; pos++) {
    int32_t output = data[pos];
    AudioChannel& record = predictor.channels[channel];
    int32_t symbol = (startAudioByte(record, predictor.crossChannelDelta) - output) & 0xFF;
    finishAudioByte(record, predictor.crossChannelDelta, symbol, output);
    tokens.push_back(audioToken(channel, symbol));
    if (++channel == channels) channel = 0;
  }
}

}  // namespace rar20
