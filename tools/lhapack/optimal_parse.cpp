#include "optimal_parse.h"

#include <algorithm>
#include <limits>

void collectSegmentMatches(MatchFinder& f, size_t begin, size_t end, SegmentMatches& m) {
  m.begin = begin;
  m.end = end;
  m.first.assign(1, 0);
  m.list.clear();
  size_t pos = begin;
  while (pos < end) {
    findMatches(f, pos, end, m.list);
    m.first.push_back(static_cast<uint32_t>(m.list.size()));
    size_t longest = m.list.size() > m.first[m.first.size() - 2] ? m.list.back().length : 0;
    ++pos;
    // A match of nice length is taken as it stands: the positions it covers are only entered
    // into the chains. This keeps long runs from costing a search and a price loop per byte.
    if (longest >= static_cast<size_t>(f.settings.lazyLength)) {
      size_t skipEnd = pos - 1 + longest;
      for (; pos < skipEnd; ++pos) {
        skipPosition(f, pos);
        m.first.push_back(static_cast<uint32_t>(m.list.size()));
      }
    }
  }
}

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

namespace {

int positionSymbolOf(uint32_t distance) {
  uint32_t q = distance - 1;
  return q ? 32 - __builtin_clz(q) : 0;
}

}  // namespace

void pricedParse(const uint8_t* data, const SegmentMatches& m, const PriceTable& prices, std::vector<LzToken>& tokens) {
  size_t n = m.end - m.begin;
  struct Step {
    uint32_t cost;       // cheapest bits to reach this position
    uint16_t length;     // of the item that ends here; 0 for a literal
    uint32_t distance;
  };
  std::vector<Step> steps(n + 1, Step{std::numeric_limits<uint32_t>::max(), 0, 0});
  steps[0].cost = 0;
  for (size_t j = 0; j < n; ++j) {
    uint32_t base = steps[j].cost;
    uint32_t literal = base + prices.charBits[data[m.begin + j]];
    if (literal < steps[j + 1].cost) steps[j + 1] = Step{literal, 0, 0};
    int length = 3;
    for (uint32_t k = m.first[j]; k < m.first[j + 1]; ++k) {
      const MatchCandidate& c = m.list[k];
      uint32_t position = base + prices.positionBits[positionSymbolOf(c.distance)];
      for (; length <= c.length; ++length) {
        uint32_t cost = position + prices.charBits[256 + length - 3];
        if (cost < steps[j + length].cost) steps[j + length] = Step{cost, static_cast<uint16_t>(length), c.distance};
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
