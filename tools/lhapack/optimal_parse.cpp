#include "optimal_parse.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

#include "thread_budget.h"

namespace {

constexpr size_t kChunkBytes = 16 * kSegmentBytes;

// The matches of every position of [begin, end).
struct SegmentMatches {
  size_t begin;
  size_t end;
  int minMatch;
  std::vector<uint32_t> first;  // first[j]..first[j + 1] index list for position begin + j
  std::vector<MatchCandidate> list;
};

void collectSegmentMatches(MatchFinder& f, size_t begin, size_t end, SegmentMatches& m) {
  m.begin = begin;
  m.end = end;
  m.minMatch = f.settings.minMatch;
  m.first.assign(1, 0);
  m.list.clear();
  size_t pos = begin;
  while (pos < end) {
    findMatches(f, pos, end, m.list);
    m.first.push_back(static_cast<uint32_t>(m.list.size()));
    size_t longest = m.list.size() > m.first[m.first.size() - 2] ? m.list.back().length : 0;
    ++pos;
    // A match of the lazy length is taken as it stands: the positions it covers are only
    // entered into the chains. At effort 6 this halves the time for 0.7 % more output.
    if (longest >= static_cast<size_t>(f.settings.lazyLength)) {
      size_t skipEnd = pos - 1 + longest;
      for (; pos < skipEnd; ++pos) {
        skipPosition(f, pos);
        m.first.push_back(static_cast<uint32_t>(m.list.size()));
      }
    }
  }
}

// The longest match at every step: the first estimate of the prices.
void greedyParse(const uint8_t* data, const SegmentMatches& m, std::vector<LzToken>& tokens) {
  tokens.clear();
  size_t n = m.end - m.begin;
  for (size_t j = 0; j < n;) {
    if (m.first[j + 1] > m.first[j]) {
      const MatchCandidate& c = m.list[m.first[j + 1] - 1];
      tokens.push_back(LzToken{c.length, 0, c.distance});
      j += c.length;
    } else {
      tokens.push_back(LzToken{0, data[m.begin + j], 0});
      ++j;
    }
  }
}

// The cheapest parse under the prices. A candidate of length L stands for all lengths above
// the previous candidate's up to L, at its distance: the nearest one that reaches them.
void pricedParse(const uint8_t* data, const SegmentMatches& m, const PriceModel& model,
                 const PriceTable& prices, std::vector<LzToken>& tokens) {
  size_t n = m.end - m.begin;
  struct Step {
    uint32_t cost;    // cheapest bits to reach this position
    uint16_t length;  // of the item that ends here; 0 for a literal
    uint32_t distance;
  };
  std::vector<Step> steps(n + 1, Step{std::numeric_limits<uint32_t>::max(), 0, 0});
  steps[0].cost = 0;
  const uint32_t* lengthBits = prices.charBits + 256 - m.minMatch;
  for (size_t j = 0; j < n; ++j) {
    uint32_t base = steps[j].cost;
    uint32_t literal = base + prices.charBits[data[m.begin + j]];
    if (literal < steps[j + 1].cost) steps[j + 1] = Step{literal, 0, 0};
    int length = m.minMatch;
    for (uint32_t k = m.first[j]; k < m.first[j + 1]; ++k) {
      const MatchCandidate& c = m.list[k];
      uint32_t position = base + prices.positionBits[model.positionClass(c.distance)];
      for (; length <= c.length; ++length) {
        uint32_t cost = position + lengthBits[length];
        if (cost < steps[j + length].cost)
          steps[j + length] = Step{cost, static_cast<uint16_t>(length), c.distance};
      }
    }
  }
  tokens.clear();
  for (size_t j = n; j > 0;) {
    const Step& s = steps[j];
    if (s.length) {
      tokens.push_back(LzToken{s.length, 0, s.distance});
      j -= s.length;
    } else {
      tokens.push_back(LzToken{0, data[m.begin + j - 1], 0});
      --j;
    }
  }
  std::reverse(tokens.begin(), tokens.end());
}

struct ParsedChunk {
  std::vector<LzToken> tokens;
  std::vector<size_t> segmentStarts;  // token index of each segment after the first
};

void parseChunk(const uint8_t* data, size_t size, size_t begin, const MatchSettings& settings,
                const PriceModel& model, ParsedChunk& chunk) {
  MatchFinder finder;
  startMatchFinder(finder, data, size, settings);
  enterHistory(finder, begin);
  SegmentMatches matches;
  std::vector<LzToken> segment;
  PriceTable prices;
  size_t end = std::min(size, begin + kChunkBytes);
  for (size_t at = begin; at < end; at += kSegmentBytes) {
    collectSegmentMatches(finder, at, std::min(end, at + kSegmentBytes), matches);
    greedyParse(data, matches, segment);
    for (int round = 0; round < model.rounds; ++round) {
      model.pricesFor(segment, model.context, prices);
      pricedParse(data, matches, model, prices, segment);
    }
    if (at > begin) chunk.segmentStarts.push_back(chunk.tokens.size());
    chunk.tokens.insert(chunk.tokens.end(), segment.begin(), segment.end());
  }
}

}  // namespace

void parseByPrices(const MemberInput& in, const MatchSettings& settings, const PriceModel& model,
                   std::vector<LzToken>& tokens, std::vector<size_t>& segmentStarts) {
  size_t chunkCount = (in.size - in.start + kChunkBytes - 1) / kChunkBytes;
  std::vector<ParsedChunk> chunks(chunkCount);
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t k = next++; k < chunkCount; k = next++) {
      parseChunk(in.data, in.size, in.start + k * kChunkBytes, settings, model, chunks[k]);
    }
  };
  std::vector<std::thread> helpers;
  while (helpers.size() + 1 < chunkCount && takeSpareThread()) {
    helpers.emplace_back([&]() {
      work();
      returnSpareThread();
    });
  }
  work();
  for (std::thread& t : helpers) t.join();
  tokens.clear();
  segmentStarts.assign(1, 0);
  for (size_t k = 0; k < chunkCount; ++k) {
    if (k > 0) segmentStarts.push_back(tokens.size());
    for (size_t start : chunks[k].segmentStarts) segmentStarts.push_back(tokens.size() + start);
    tokens.insert(tokens.end(), chunks[k].tokens.begin(), chunks[k].tokens.end());
  }
}
