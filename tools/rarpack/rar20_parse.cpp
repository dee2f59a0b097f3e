#include "rar20_parse.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "rar20_huffman.h"

namespace rar20 {

constexpr int kHashBits = 17;
constexpr uint32_t kWindowMask = kMaxDistance - 1;
constexpr uint32_t kLongestNewMatch = 260;  // 258 plus the two bonus bytes of far distances

static inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

void MatchFinder::reset(const uint8_t* bytes, size_t length, size_t from) {
  data = bytes;
  size = length;
  head.assign(size_t(1) << kHashBits, -1);
  prev.assign(kMaxDistance, -1);
  pairs.assign(65536, -1);
  inserted = from;
}

void MatchFinder::insertUpTo(size_t end) {
  for (; inserted < end; inserted++) {
    if (inserted + 2 >= size) {
      if (inserted + 1 < size) pairs[data[inserted] << 8 | data[inserted + 1]] = int32_t(inserted);
      continue;
    }
    uint32_t h = hash3(data + inserted);
    prev[inserted & kWindowMask] = head[h];
    head[h] = int32_t(inserted);
    pairs[data[inserted] << 8 | data[inserted + 1]] = int32_t(inserted);
  }
}

// Measured on source trees (C++ headers, 12 MB, solid): method 3 is the best that keeps the
// default above 8 MB/s on six threads; 5 takes the longer search the priced parse pays for.
ParseSettings parseSettingsFor(int method) {
  static const ParseSettings table[5] = {
      {4, 16, false, 0}, {16, 32, false, 0}, {48, 96, true, 0}, {64, 128, true, 1}, {256, 200, true, 2}};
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
    int32_t candidate = f.head[hash3(data + pos)];
    size_t limit = available < kLongestNewMatch ? available : kLongestNewMatch;
    size_t bestLength = 2;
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
      candidate = f.prev[size_t(candidate) & kWindowMask];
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

void parseNormal(MatchFinder& f, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, std::vector<Item>& items) {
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

static void pricesFromItems(const std::vector<Item>& items, size_t from, const uint8_t* data, size_t begin,
                            Prices& p) {
  uint32_t literal[kLiteralSymbols] = {0};
  uint32_t distance[kDistanceSymbols] = {0};
  uint32_t repeat[kRepeatLengthSymbols] = {0};
  size_t pos = begin;
  int extra;
  for (size_t i = from; i < items.size(); i++) {
    const Item& it = items[i];
    switch (it.kind) {
      case LiteralItem: literal[data[pos]]++; break;
      case RepeatLastItem: literal[kRepeatLastSymbol]++; break;
      case OldDistanceItem:
        literal[kRepeatLastSymbol + it.age]++;
        repeat[lengthSlotOf(it.length - oldMatchBonus(it.distance) - 2, &extra)]++;
        break;
      case ShortItem: literal[kShortDistanceSymbol + shortSlotOf(it.distance - 1, &extra)]++; break;
      default:
        literal[kNewMatchSymbol + lengthSlotOf(it.length - newMatchBonus(it.distance) - 3, &extra)]++;
        distance[distanceSlotOf(it.distance - 1, &extra)]++;
    }
    pos += it.length;
  }
  pricesOfTable(literal, kLiteralSymbols, p.literal);
  pricesOfTable(distance, kDistanceSymbols, p.distance);
  pricesOfTable(repeat, kRepeatLengthSymbols, p.repeat);
  p.valid = true;
}

struct Candidate {
  uint16_t length;
  uint32_t distance;
};

// The new-match candidates of every position of a segment: for each length reached, the
// nearest distance that reaches it; and the nearest distance (at most 256) of the byte pair.
struct SegmentMatches {
  std::vector<uint32_t> first;  // first[j]..first[j + 1]: candidates of position begin + j
  std::vector<Candidate> list;
  std::vector<uint16_t> shortDistance;  // 0: none
};

static void collectMatches(MatchFinder& f, size_t begin, size_t end, const ParseSettings& settings,
                           SegmentMatches& m) {
  size_t n = end - begin;
  m.first.assign(1, 0);
  m.list.clear();
  m.shortDistance.assign(n, 0);
  const uint8_t* data = f.data;
  size_t skipUntil = begin;
  for (size_t pos = begin; pos < end; pos++) {
    f.insertUpTo(pos);
    size_t available = end - pos;
    uint32_t reach = uint32_t(pos < kMaxDistance ? pos : kMaxDistance);
    if (available >= 2) {
      int32_t pair = f.pairs[data[pos] << 8 | data[pos + 1]];
      if (pair >= 0 && pos - size_t(pair) <= 256) m.shortDistance[pos - begin] = uint16_t(pos - size_t(pair));
    }
    if (pos >= skipUntil && available >= 3 && pos + 2 < f.size) {
      int32_t candidate = f.head[hash3(data + pos)];
      size_t limit = available < kLongestNewMatch ? available : kLongestNewMatch;
      size_t bestLength = 2;
      int chain = settings.maxChain;
      while (candidate >= 0 && chain-- > 0) {
        uint32_t d = uint32_t(pos - size_t(candidate));
        if (d > reach) break;
        if (bestLength >= limit || data[candidate + bestLength] == data[pos + bestLength]) {
          size_t len = matchLength(data, pos, d, limit);
          size_t fit = 258 + newMatchBonus(d);
          if (len > fit) len = fit;
          if (len > bestLength && len >= 3 + newMatchBonus(d)) {
            bestLength = len;
            m.list.push_back(Candidate{uint16_t(len), d});
            if (len >= size_t(settings.niceLength) || len == limit) break;
          }
        }
        candidate = f.prev[size_t(candidate) & kWindowMask];
      }
      // A match of the nice length is taken as it stands: no search inside it.
      if (bestLength >= size_t(settings.niceLength)) skipUntil = pos + bestLength;
    }
    m.first.push_back(uint32_t(m.list.size()));
  }
  f.insertUpTo(end);
}

// The cheapest items through the segment under the prices. Each position keeps the history of
// the cheapest path to it, so the repeated and old distances are those that path leaves.
static void cheapestItems(const uint8_t* data, size_t begin, size_t end, const SegmentMatches& m,
                          const Prices& p, const History& start, std::vector<Item>& out) {
  size_t n = end - begin;
  struct Node {
    uint32_t cost;
    Item item;  // the item that ends here
    History history;
  };
  std::vector<Node> nodes(n + 1);
  for (Node& node : nodes) node.cost = std::numeric_limits<uint32_t>::max();
  nodes[0].cost = 0;
  nodes[0].history = start;

  uint32_t lengthCost[256], repeatCost[256];
  for (uint32_t v = 0; v < 256; v++) {
    int extra;
    int slot = lengthSlotOf(v, &extra);
    lengthCost[v] = p.literal[kNewMatchSymbol + slot] + uint32_t(extra);
    repeatCost[v] = p.repeat[slot] + uint32_t(extra);
  }
  auto relax = [&](size_t to, uint32_t cost, const Item& item, const History& h) {
    Node& node = nodes[to];
    if (cost >= node.cost) return;
    node.cost = cost;
    node.item = item;
    node.history = h;
  };

  for (size_t j = 0; j < n; j++) {
    const Node& here = nodes[j];
    uint32_t base = here.cost;
    if (base == std::numeric_limits<uint32_t>::max()) continue;
    size_t pos = begin + j;
    const History h = here.history;
    relax(j + 1, base + p.literal[data[pos]], Item{0, 1, LiteralItem, 0}, h);
    size_t available = n - j;
    if (available < 2) continue;
    uint32_t reach = uint32_t(pos < kMaxDistance ? pos : kMaxDistance);

    if (h.lastLength >= 2 && h.lastDistance >= 1 && h.lastDistance <= reach && h.lastLength <= available &&
        matchLength(data, pos, h.lastDistance, h.lastLength) == h.lastLength) {
      History next = h;
      rememberRepeat(next);
      relax(j + h.lastLength, base + p.literal[kRepeatLastSymbol], Item{h.lastDistance, uint16_t(h.lastLength),
                                                                         RepeatLastItem, 0}, next);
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
        History next = h;
        remember(next, d, uint32_t(len));
        relax(j + len, symbol + repeatCost[len - bonus - 2], Item{d, uint16_t(len), OldDistanceItem, uint8_t(age)},
              next);
      }
    }
    if (uint32_t d = m.shortDistance[j]; d != 0 && d <= reach) {
      int extra;
      int slot = shortSlotOf(d - 1, &extra);
      History next = h;
      remember(next, d, 2);
      relax(j + 2, base + p.literal[kShortDistanceSymbol + slot] + uint32_t(extra), Item{d, 2, ShortItem, 0}, next);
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
        History next = h;
        remember(next, c.distance, uint32_t(length));
        relax(j + length, position + lengthCost[length - bonus - 3], Item{c.distance, uint16_t(length), NewMatchItem, 0},
              next);
      }
    }
  }
  size_t first = out.size();
  for (size_t j = n; j > 0; j -= nodes[j].item.length) out.push_back(nodes[j].item);
  std::reverse(out.begin() + long(first), out.end());
}

void parsePriced(MatchFinder& f, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, Prices& prices, std::vector<Item>& items) {
  SegmentMatches matches;
  collectMatches(f, begin, end, settings, matches);
  if (!prices.valid) defaultPrices(prices);
  size_t first = items.size();
  History start = history;
  for (int round = 0; round < settings.rounds; round++) {
    items.resize(first);
    cheapestItems(f.data, begin, end, matches, prices, start, items);
    pricesFromItems(items, first, f.data, begin, prices);
  }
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
