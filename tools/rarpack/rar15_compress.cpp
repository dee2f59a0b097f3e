// Format 1.5 compressor: greedy LZ77 parsing over a 64 KB reach. At every position it prices
// the items the decoder's current state allows (repeat, old distance, short, long and far
// match, literal) with rough bit costs and writes the one that saves most.
#include <algorithm>
#include <vector>

#include "rar15_emitter.h"
#include "rar15_matcher.h"
#include "rar_writer.h"

namespace {

// The tail of a solid stream that the next continuing member may reach into.
std::vector<uint8_t> solidHistory;

const int kChainDepth[6] = {0, 4, 8, 16, 48, 128};  // by method 1..5

// Rough costs in bits, of a literal and of each item apart from the bytes it covers.
constexpr int kLiteralCost = 9;
constexpr int kRepeatCost = 6;
constexpr int kOldDistanceCost = 14;
constexpr int kShortCost = 15;
constexpr int kLongCost = 22;
constexpr int kFarCost = 32;
constexpr int kToggleCost = 20;
constexpr uint32_t kRunModeEndLength = 5;  // in literal-run mode, a match this long ends it
constexpr uint32_t kMaxRunMatchDistance = 8191;
constexpr size_t kToggleBackAfter = 32768;  // bytes without a far match before variant 0 returns

enum class Item { Literal, Repeat, OldDistance, Short, Long, Far, RunMatch };

struct Choice {
  Item item = Item::Literal;
  uint32_t distance = 0;
  uint32_t length = 1;
  uint32_t slot = 0;
  int saving = 0;  // bits saved against literals; the literal saves 0
};

void offer(Choice& best, Item item, uint32_t distance, uint32_t length, uint32_t slot, int cost) {
  int saving = int(length) * kLiteralCost - cost;
  if (saving <= best.saving) return;
  best = {item, distance, length, slot, saving};
}

// The best item at pos by the current state; earlier offers win ties.
Choice chooseItem(size_t pos, const MatchCandidates& found, uint32_t limit) {
  Choice best;
  uint32_t distance = lastMatchDistance(), length = lastMatchLength();
  if (length >= 2 && length <= limit && matchLengthAt(pos, distance, length) == length)
    offer(best, Item::Repeat, distance, length, 0, kRepeatCost);
  for (uint32_t slot = 1; slot <= 4; slot++) {
    uint32_t shortest, longest;
    oldDistanceLengthRange(slot, &shortest, &longest);
    uint32_t n = matchLengthAt(pos, oldDistance(slot), std::min(limit, longest));
    if (n >= shortest && n >= 2) offer(best, Item::OldDistance, oldDistance(slot), n, slot, kOldDistanceCost);
  }
  if (found.shortLength >= 2)
    offer(best, Item::Short, found.shortDistance, std::min(found.shortLength, 10u), 0, kShortCost);
  if (found.longLength >= 3) {
    uint32_t shortest, longest;
    longMatchLengthRange(found.longDistance, &shortest, &longest);
    uint32_t n = std::min(found.longLength, longest);
    if (n >= shortest) offer(best, Item::Long, found.longDistance, n, 0, kLongCost);
  }
  if (found.farLength >= 5) {
    int cost = kFarCost + (currentShortVariant() == 0 ? kToggleCost : 0);
    offer(best, Item::Far, found.farDistance, std::min(found.farLength, 260u), 0, cost);
  }
  return best;
}

void emitChoice(const Choice& c, uint8_t literal) {
  switch (c.item) {
    case Item::Literal:
      emitLiteral(literal);
      break;
    case Item::Repeat:
      emitRepeat();
      break;
    case Item::OldDistance:
      emitOldDistanceMatch(c.slot, c.length);
      break;
    case Item::Short:
      emitShortMatch(c.distance, c.length);
      break;
    case Item::Long:
      emitLongMatch(c.distance, c.length);
      break;
    case Item::Far:
      if (currentShortVariant() == 0) emitVariantToggle();
      emitFarMatch(c.distance, c.length);
      break;
    case Item::RunMatch:
      emitRunMatch(c.distance, c.length);
      break;
  }
}

// Literal-run mode: a literal, a run match of 3 or 4 bytes, or, for a long enough match, the end
// of the mode and that match. Returns what was written.
Choice emitInRunMode(size_t pos, const MatchCandidates& found, uint32_t limit, uint8_t literal) {
  Choice c = chooseItem(pos, found, limit);
  if (c.item != Item::Literal && c.length >= kRunModeEndLength) {
    emitRunModeEnd();
    emitChoice(c, literal);
    return c;
  }
  Choice run;
  if (found.longLength >= 3 && found.longDistance <= kMaxRunMatchDistance)
    run = {Item::RunMatch, found.longDistance, std::min(found.longLength, 4u), 0, 0};
  else if (found.shortLength >= 3)
    run = {Item::RunMatch, found.shortDistance, std::min(found.shortLength, 4u), 0, 0};
  emitChoice(run, literal);
  return run;
}

void compressStream(const std::vector<uint8_t>& stream, size_t begin, int depth) {
  startMatcher(stream.data(), stream.size(), begin, depth);
  size_t lastFar = begin;
  size_t pos = begin;
  while (pos < stream.size()) {
    uint32_t limit = uint32_t(std::min<size_t>(stream.size() - pos, kMaxMatchLength));
    MatchCandidates found;
    findMatches(pos, limit, found);
    Choice c;
    if (inLiteralRunMode()) {
      c = emitInRunMode(pos, found, limit, stream[pos]);
    } else {
      // Variant 1 costs symbol 1 (A) or 3 (B) a bit; it stays only while far matches come.
      if (currentShortVariant() == 1 && pos - lastFar > kToggleBackAfter) emitVariantToggle();
      c = chooseItem(pos, found, limit);
      emitChoice(c, stream[pos]);
    }
    if (c.item == Item::Far) lastFar = pos;
    pos += c.length;
    skipTo(pos);
  }
}

}  // namespace

bool compressRar15(const CompressRequest& request, std::vector<uint8_t>& packed, std::string& error) {
  if (request.method < 1 || request.method > 5) {
    error = "format 1.5 knows methods 1 to 5";
    return false;
  }
  if (request.size > 0x7FFFFFFF) {
    error = "a member of 2 GB or more cannot be stored";
    return false;
  }
  if (!request.continueSolid) solidHistory.clear();
  if (request.size == 0) {
    skipEmptyRar15Member(request.continueSolid);
    return true;
  }
  std::vector<uint8_t> stream = solidHistory;
  size_t begin = stream.size();
  stream.insert(stream.end(), request.data, request.data + request.size);
  beginRar15Member(packed, request.continueSolid);
  compressStream(stream, begin, kChainDepth[request.method]);
  endRar15Member();
  size_t keep = std::min<size_t>(stream.size(), kMaxFarDistance + 1);
  solidHistory.assign(stream.end() - keep, stream.end());
  return true;
}
