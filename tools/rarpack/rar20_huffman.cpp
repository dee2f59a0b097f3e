#include "rar20_huffman.h"

#include <cstddef>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

#include "tools/common/canonical_code.h"

// Depths of the leaves of a Huffman tree over the nonzero weights (at least two).
static std::vector<int> treeDepths(const std::vector<uint64_t>& weights) {
  size_t leaves = weights.size();
  std::vector<int> parent(2 * leaves - 1, -1);
  typedef std::pair<uint64_t, size_t> Node;  // weight, index; ties go to the lower index
  std::priority_queue<Node, std::vector<Node>, std::greater<Node>> queue;
  for (size_t i = 0; i < leaves; i++) queue.push(Node(weights[i], i));
  size_t next = leaves;
  while (queue.size() > 1) {
    Node a = queue.top();
    queue.pop();
    Node b = queue.top();
    queue.pop();
    parent[a.second] = int(next);
    parent[b.second] = int(next);
    queue.push(Node(a.first + b.first, next++));
  }
  // Parents are created after their children, so a downward walk sees every parent first.
  std::vector<int> depth(next, 0);
  for (size_t i = next - 1; i-- > 0;) depth[i] = depth[size_t(parent[i])] + 1;
  depth.resize(leaves);
  return depth;
}

void huffmanLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  std::vector<int> used;
  std::vector<uint64_t> weights;
  for (int s = 0; s < count; s++) {
    lengths[s] = 0;
    if (freq[s] != 0) {
      used.push_back(s);
      weights.push_back(freq[s]);
    }
  }
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  // Flattening the weights until the tree fits costs little and always ends: equal weights
  // give a balanced tree of depth ceil(log2(symbols)) <= maxLength. Measured: two tables of the
  // cmake tree's (method 5) needed it, 70 bits above the unlimited code, so an optimal
  // length-limited code could save at most 9 bytes.
  for (;;) {
    std::vector<int> depth = treeDepths(weights);
    int deepest = 0;
    for (int d : depth) deepest = d > deepest ? d : deepest;
    if (deepest <= maxLength) {
      for (size_t i = 0; i < used.size(); i++) lengths[used[i]] = uint8_t(depth[i]);
      return;
    }
    for (uint64_t& w : weights) w = (w >> 1) | 1;
  }
}

void canonicalCodes(const uint8_t* lengths, int count, uint32_t* codes) {
  assignCanonicalCodes<15>(lengths, count, codes);
}
