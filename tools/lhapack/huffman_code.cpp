#include "huffman_code.h"

#include <algorithm>
#include <vector>

#include "tools/common/canonical_code.h"

void buildLimitedLengths(const uint32_t* frequency, int n, int maxLength, uint8_t* lengths) {
  std::vector<int> leaves;  // used symbols, by frequency then symbol
  for (int s = 0; s < n; ++s) {
    lengths[s] = 0;
    if (frequency[s] > 0) leaves.push_back(s);
  }
  int m = static_cast<int>(leaves.size());
  if (m == 0) return;
  if (m == 1) {
    lengths[leaves[0]] = 1;
    return;
  }
  std::stable_sort(leaves.begin(), leaves.end(), [&](int a, int b) { return frequency[a] < frequency[b]; });

  // Package-merge: list d+1 merges the leaves with the pairs of list d. flags[d] records
  // which items of list d+1 are packages, so the chosen prefix can be expanded level by level.
  std::vector<uint64_t> weights(m);
  for (int i = 0; i < m; ++i) weights[i] = frequency[leaves[i]];
  std::vector<std::vector<bool>> flags;
  for (int level = 1; level < maxLength; ++level) {
    std::vector<uint64_t> merged;
    std::vector<bool> isPackage;
    size_t pairs = weights.size() / 2, leaf = 0, pair = 0;
    while (leaf < static_cast<size_t>(m) || pair < pairs) {
      uint64_t packageWeight = pair < pairs ? weights[2 * pair] + weights[2 * pair + 1] : 0;
      bool takeLeaf =
          pair >= pairs || (leaf < static_cast<size_t>(m) && frequency[leaves[leaf]] <= packageWeight);
      merged.push_back(takeLeaf ? frequency[leaves[leaf]] : packageWeight);
      isPackage.push_back(!takeLeaf);
      if (takeLeaf)
        ++leaf;
      else
        ++pair;
    }
    weights.swap(merged);
    flags.push_back(std::move(isPackage));
  }

  // The first 2m - 2 items of the last list form the code; each appearance of a leaf in the
  // expansion adds one to its length.
  size_t chosen = 2 * static_cast<size_t>(m) - 2;
  for (int level = static_cast<int>(flags.size()) - 1; level >= 0; --level) {
    size_t packages = 0, leafCount = 0;
    for (size_t i = 0; i < chosen; ++i) {
      if (flags[level][i])
        ++packages;
      else
        ++leafCount;
    }
    for (size_t i = 0; i < leafCount; ++i) ++lengths[leaves[i]];
    chosen = 2 * packages;
  }
  for (size_t i = 0; i < chosen; ++i) ++lengths[leaves[i]];
}

void buildCanonicalCodes(const uint8_t* lengths, int n, uint16_t* codes) {
  assignCanonicalCodes<16>(lengths, n, codes);
}
