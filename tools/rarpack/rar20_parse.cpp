#include "rar20_parse.h"

namespace rar20 {

constexpr int kHashBits = 17;
constexpr uint32_t kWindowMask = kMaxDistance - 1;

static inline uint32_t hash3(const uint8_t* p) {
  uint32_t v = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
  return (v * 2654435761u) >> (32 - kHashBits);
}

void MatchFinder::reset(const uint8_t* bytes, size_t length) {
  data = bytes;
  size = length;
  head.assign(size_t(1) << kHashBits, -1);
  prev.assign(kMaxDistance, -1);
  pairs.assign(65536, -1);
  inserted = 0;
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

ParseSettings parseSettingsFor(int method) {
  static const ParseSettings table[5] = {
      {4, 16, false}, {16, 32, false}, {48, 96, true}, {128, 160, true}, {512, 260, true}};
  return table[(method < 1 ? 1 : method > 5 ? 5 : method) - 1];
}

// ---- Candidates ----

// Rough bit costs for choosing between items; the Huffman codes decide the real ones.
constexpr int kLiteralBits = 6;

static inline int bitWidth(uint32_t v) { return v ? 32 - __builtin_clz(v) : 0; }

static size_t matchLength(const uint8_t* data, size_t pos, uint32_t distance, size_t maxLength) {
  const uint8_t* a = data + pos;
  const uint8_t* b = a - distance;
  size_t n = 0;
  while (n < maxLength && a[n] == b[n]) n++;
  return n;
}

struct Choice {
  int kind;          // 0 literal, 1 repeat last, 2 old distance, 3 short, 4 new
  int age;           // old distance: 1..4
  uint32_t distance;
  uint32_t length;
  int gain;          // bits saved against literals
};

static int newMatchCost(uint32_t distance, uint32_t length) {
  uint32_t value = length - newMatchBonus(distance) - 3;
  return 6 + (value >= 8 ? bitWidth(value) - 2 : 0) + 5 + (distance > 4 ? bitWidth(distance - 1) - 2 : 0);
}

static int oldMatchCost(uint32_t length, uint32_t distance) {
  uint32_t value = length - oldMatchBonus(distance) - 2;
  return 5 + 3 + (value >= 8 ? bitWidth(value) - 2 : 0);
}

static void consider(Choice& best, int kind, int age, uint32_t distance, uint32_t length, int cost) {
  int gain = int(length) * kLiteralBits - cost;
  if (gain > best.gain) best = Choice{kind, age, distance, length, gain};
}

// The best item at pos, matches limited to end.
static Choice bestChoice(MatchFinder& f, size_t pos, size_t end, const ParseSettings& settings,
                         const History& h) {
  Choice best{0, 0, 0, 1, 0};
  size_t available = end - pos;
  uint32_t reach = uint32_t(pos < kMaxDistance ? pos : kMaxDistance);
  if (available < 2) return best;
  const uint8_t* data = f.data;
  if (h.lastLength >= 2 && h.lastDistance >= 1 && h.lastDistance <= reach &&
      h.lastLength <= available &&
      matchLength(data, pos, h.lastDistance, h.lastLength) == h.lastLength) {
    consider(best, 1, 0, h.lastDistance, h.lastLength, 5);
  }
  for (int age = 1; age <= 4; age++) {
    uint32_t d = h.oldDistances[(h.oldDistanceIndex - uint32_t(age)) & 3];
    if (d == 0 || d > reach) continue;
    uint32_t bonus = oldMatchBonus(d);
    size_t limit = available < 257 + bonus ? available : 257 + bonus;
    size_t n = matchLength(data, pos, d, limit);
    if (n >= 2 + bonus) consider(best, 2, age, d, uint32_t(n), oldMatchCost(uint32_t(n), d));
  }
  f.insertUpTo(pos);
  int32_t pair = f.pairs[data[pos] << 8 | data[pos + 1]];
  if (pair >= 0 && pos - size_t(pair) <= 256) {
    uint32_t d = uint32_t(pos - size_t(pair));
    consider(best, 3, 0, d, 2, 6 + bitWidth(d - 1) - 1);
  }
  if (available >= 3 && pos + 2 < f.size) {
    int32_t candidate = f.head[hash3(data + pos)];
    size_t limit = available < 260 ? available : 260;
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
          consider(best, 4, 0, d, uint32_t(n), newMatchCost(d, uint32_t(n)));
          if (n >= size_t(settings.niceLength) || n == limit) break;
        }
      }
      candidate = f.prev[size_t(candidate) & kWindowMask];
    }
  }
  return best;
}

static Token tokenOf(const Choice& c, uint8_t byte) {
  switch (c.kind) {
    case 1: return repeatLastToken();
    case 2: return oldDistanceToken(c.age, c.distance, c.length);
    case 3: return shortDistanceToken(c.distance);
    case 4: return newMatchToken(c.distance, c.length);
    default: return literalToken(byte);
  }
}

void parseNormal(MatchFinder& f, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, std::vector<Token>& tokens) {
  size_t pos = begin;
  Choice pending{};          // the choice already found for pos by the lazy look
  bool havePending = false;  // a literal leaves the history as it was, so it still holds
  while (pos < end) {
    Choice c = havePending ? pending : bestChoice(f, pos, end, settings, history);
    havePending = false;
    if (c.kind != 0 && settings.lazy && c.length < uint32_t(settings.niceLength) && pos + 1 < end) {
      Choice next = bestChoice(f, pos + 1, end, settings, history);
      if (next.gain > c.gain + kLiteralBits) {
        c = Choice{0, 0, 0, 1, 0};
        pending = next;
        havePending = true;
      }
    }
    Token t = tokenOf(c, f.data[pos]);
    applyToHistory(history, t, c.distance, c.length);
    tokens.push_back(t);
    pos += c.length;
  }
  f.insertUpTo(end);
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
