// lh1's adaptive code against a plain model of it: long random and skewed symbol streams,
// spelled out bit by bit in the model's codes, must unpack byte-exact. The streams pass many
// rebuilds at the weight limit, long runs of equal weights, the deepest codes and moves of
// nodes near the root.
#include <gtest/gtest.h>
#include <algorithm>
#include <random>
#include "lha_test_util.h"

namespace {

constexpr int kSymbols = 314;
constexpr int kNodes = 2 * kSymbols - 1;
constexpr int kRoot = kNodes - 1;

// The adaptive code written as plainly as possible: nodes by non-decreasing weight, siblings
// adjacent, child[n] the first of them (-1 - symbol for a leaf).
struct PlainModel {
  std::vector<int> weight = std::vector<int>(kNodes + 1);  // [kNodes]: above every weight
  std::vector<int> child = std::vector<int>(kNodes);
  std::vector<int> parent = std::vector<int>(kNodes);
  std::vector<int> leaf = std::vector<int>(kSymbols);  // node of each symbol

  PlainModel() {
    for (int s = 0; s < kSymbols; s++) {
      weight[s] = 1;
      child[s] = -1 - s;
    }
    for (int n = kSymbols, i = 0; n < kNodes; n++, i += 2) {
      weight[n] = weight[i] + weight[i + 1];
      child[n] = i;
    }
    weight[kNodes] = 1 << 30;
    link();
  }

  void link() {
    for (int n = 0; n < kNodes; n++) {
      if (child[n] < 0) {
        leaf[-1 - child[n]] = n;
      } else {
        parent[child[n]] = parent[child[n] + 1] = n;
      }
    }
  }

  // The leaves' weights halved (rounding up) in their order, then each pair of nodes from the
  // lightest on gets a parent, inserted after every node at most as heavy.
  void rebuild() {
    std::vector<int> w, c;
    for (int n = 0; n < kNodes; n++) {
      if (child[n] < 0) {
        w.push_back((weight[n] + 1) / 2);
        c.push_back(child[n]);
      }
    }
    for (int first = 0; first + 1 < int(w.size()); first += 2) {
      int sum = w[first] + w[first + 1];
      int at = int(w.size());
      while (w[at - 1] > sum) at--;
      w.insert(w.begin() + at, sum);
      c.insert(c.begin() + at, first);
    }
    std::copy(w.begin(), w.end(), weight.begin());
    std::copy(c.begin(), c.end(), child.begin());
    link();
  }

  std::vector<int> code(int symbol) const {
    std::vector<int> bits;
    for (int n = leaf[symbol]; n != kRoot; n = parent[n]) bits.insert(bits.begin(), n - child[parent[n]]);
    return bits;
  }

  // One more occurrence of symbol: every node from its leaf up weighs one more; a node that
  // passes its right neighbour first trades places (with its subtree) with the last node of
  // its old weight.
  void count(int symbol) {
    if (weight[kRoot] == 0x8000) rebuild();
    for (int n = leaf[symbol];; n = parent[n]) {
      int last = n;
      while (weight[last + 1] == weight[n]) last++;
      if (last != n) {
        std::swap(child[n], child[last]);
        link();
        n = last;
      }
      weight[n]++;
      if (n == kRoot) return;
    }
  }
};

// The code of the upper six bits of a position: canonical, 3 bits for 0, then 4 to 8 bits
// for 3, 8, 12, 24 and 16 values.
void putPosition(StreamBits& w, int position) {
  const int counts[6] = {1, 3, 8, 12, 24, 16};
  int upper = position >> 6;
  int code = 0;
  int first = 0;
  for (int row = 0;; row++) {
    if (upper < first + counts[row]) {
      w.put(3 + row, uint32_t(code + upper - first));
      break;
    }
    first += counts[row];
    code = (code + counts[row]) << 1;
  }
  w.put(6, uint32_t(position & 63));
}

struct Spelled {
  StreamBits w;
  std::vector<uint8_t> output;
  PlainModel model;
  size_t longestCode = 0;

  void put(int symbol, std::mt19937& rng) {
    std::vector<int> bits = model.code(symbol);
    longestCode = std::max(longestCode, bits.size());
    for (int bit : bits) w.put(1, uint32_t(bit));
    model.count(symbol);
    if (symbol < 256) {
      output.push_back(uint8_t(symbol));
      return;
    }
    // Distances reach back into the 4,036 spaces before the first byte at most.
    int reach = int(std::min<size_t>(4096, output.size() + 4036));
    int distance = 1 + int(rng() % uint32_t(reach));
    putPosition(w, distance - 1);
    for (int i = 0; i < symbol - 253; i++) {
      size_t at = output.size();
      output.push_back(at >= size_t(distance) ? output[at - distance] : ' ');
    }
  }
};

// Rounds of 22 symbols from the heaviest down, each repeated 1.4 times a Fibonacci number
// (F(22) down to F(1)): the weights grow a chain under which the rarest codes are deepest
// (17 bits here, against 16 for the geometric source).
int fibonacciDescent(int index) {
  static const std::vector<int> rounds = [] {
    std::vector<int> ranks;
    int fib[22] = {1, 1};
    for (int k = 2; k < 22; k++) fib[k] = fib[k - 1] + fib[k - 2];
    for (int k = 21; k >= 0; k--) ranks.insert(ranks.end(), size_t(fib[k] * 14 / 10), k);
    return ranks;
  }();
  return rounds[size_t(index) % rounds.size()];
}

// A symbol source: uniform, geometric (ratio 0.6 over a shuffled order, so the codes grow
// deep), geometric with a new order every 3,000 symbols (the heavy nodes trade places
// near the root), or the Fibonacci descent over a shuffled order (the longest codes).
int nextSymbol(int kind, int index, std::mt19937& rng, std::vector<int>& order) {
  if (kind == 0) return int(rng() % kSymbols);
  if (kind == 3) return order[fibonacciDescent(index)];
  if (kind == 2 && index % 3000 == 0) std::shuffle(order.begin(), order.end(), rng);
  std::geometric_distribution<int> rank(0.4);
  return order[std::min(rank(rng), kSymbols - 1)];
}

TEST(Lh1Model, RandomAndSkewedStreamsMatchThePlainModel) {
  const char* kinds[] = {"uniform", "geometric", "shifting geometric", "Fibonacci descent"};
  for (int kind = 0; kind < 4; kind++) {
    std::mt19937 rng(1000 + kind);
    std::vector<int> order(kSymbols);
    for (int s = 0; s < kSymbols; s++) order[s] = s;
    std::shuffle(order.begin(), order.end(), rng);
    Spelled m;
    int rebuilds = 0;
    for (int i = 0; i < 250000; i++) {
      rebuilds += m.model.weight[kRoot] == 0x8000;
      m.put(nextSymbol(kind, i, rng, order), rng);
    }
    EXPECT_GE(rebuilds, 10) << kinds[kind];
    if (kind == 1) {
      EXPECT_GE(m.longestCode, 16u) << kinds[kind];  // nine levels below the decoder's table
    }
    if (kind == 3) {
      EXPECT_GE(m.longestCode, 17u) << kinds[kind];  // ten levels below the table
    }
    std::vector<uint8_t> archive =
        levelZeroMember("lh1", "out.bin", m.w.finish(), uint32_t(m.output.size()), crc16Arc(m.output));
    archive.push_back(0);
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(archive), "y");
    ASSERT_EQ(r.exitCode, 0) << kinds[kind];
    EXPECT_TRUE(readFile(tmp / "out/out.bin") == m.output) << kinds[kind] << ", " << m.output.size() << " bytes";
  }
}

}  // namespace
