// lh1: LZ77 with a 4,096-byte reach; literals and match lengths in an adaptive Huffman code
// that is updated after every symbol, match positions as a fixed prefix code for their upper
// six bits followed by six plain bits.
#include "lha_decoders.h"
#include "hot_state.h"
#include "lha_window.h"

constexpr int32_t kSymbols = 314;             // 256 literals, then match lengths 3 to 60
constexpr int32_t kNodes = 2 * kSymbols - 1;  // 627
constexpr int32_t kRoot = kNodes - 1;         // 626
constexpr int32_t kLeaf = kNodes;             // child values from 627 on are leaves: 627 + symbol
constexpr uint32_t kRebuildWeight = 0x8000;   // keeps every weight within 16 bits
constexpr int32_t kMatchBias = 253;
constexpr int32_t kPresetStart = kLhaWindowSize - 4036;  // distances 1 to 4,036 from the first byte
constexpr int kPositionBits = 8 + 6;                     // the longest position code and its low bits
static_assert(kRefillBits > kPositionBits, "a refill serves a tree level and a position");

// The tree in arrays, nodes in order of non-decreasing weight; siblings are adjacent, the
// child array holds the first of them.
struct AdaptiveTree {
  uint16_t weight[kNodes + 1];        // node weights; [kNodes] is 0xFFFF, above every weight
  int16_t child[kNodes];              // first child of an inner node, or kLeaf + symbol
  int16_t parent[kNodes + kSymbols];  // parent of each node (0 for the root); [kLeaf + s]: leaf node of s
};

static AdaptiveTree tree;

// Upper six bits of a match position and the length of their code, by the next 8 stream bits.
// The codes are canonical in increasing u: 3 bits for u = 0, then 4, 5, 6, 7 and 8 bits for
// 3, 8, 12, 24 and 16 values.
struct PositionTables {
  unsigned char high[256];    // positionHigh
  unsigned char length[256];  // positionCodeLength
  constexpr PositionTables() : high(), length() {
    const int widths[6] = {3, 4, 5, 6, 7, 8};
    const int values[6] = {1, 3, 8, 12, 24, 16};
    int index = 0;
    int u = 0;
    for (int row = 0; row < 6; row++) {
      for (int v = 0; v < values[row]; v++, u++) {
        for (int copy = 0; copy < (1 << (8 - widths[row])); copy++, index++) {
          high[index] = static_cast<unsigned char>(u);
          length[index] = static_cast<unsigned char>(widths[row]);
        }
      }
    }
  }
};
static constexpr PositionTables positionTables;
static_assert(positionTables.high[0x1F] == 0 && positionTables.high[0x20] == 1 &&
                  positionTables.high[0x9C] == 15 && positionTables.high[0xFF] == 63 &&
                  positionTables.length[0xFF] == 8,
              "position code rows");

// Every symbol weight 1, the leaves in symbol order, inner nodes pairing them up.
static void startTree() {
  AdaptiveTree& t = tree;
  for (int32_t s = 0; s < kSymbols; s++) {
    t.weight[s] = 1;
    t.child[s] = int16_t(kLeaf + s);
    t.parent[kLeaf + s] = int16_t(s);
  }
  for (int32_t j = kSymbols, i = 0; j < kNodes; j++, i += 2) {
    t.weight[j] = uint16_t(t.weight[i] + t.weight[i + 1]);
    t.child[j] = int16_t(i);
    t.parent[i] = t.parent[i + 1] = int16_t(j);
  }
  t.weight[kNodes] = 0xFFFF;
  t.parent[kRoot] = 0;
}

// Halves the leaf weights (rounding up) and builds the tree anew from them.
static void rebuildTree() {
  AdaptiveTree& t = tree;
  int32_t j = 0;
  for (int32_t i = 0; i < kNodes; i++) {
    if (t.child[i] >= kLeaf) {
      t.weight[j] = uint16_t((t.weight[i] + 1) / 2);
      t.child[j] = t.child[i];
      j++;
    }
  }
  for (int32_t i = 0; j < kNodes; j++, i += 2) {
    uint32_t f = uint32_t(t.weight[i]) + t.weight[i + 1];
    int32_t k = j - 1;
    while (f < t.weight[k]) k--;
    k++;
    for (int32_t m = j; m > k; m--) {  // make room at k, keeping the weights in order
      t.weight[m] = t.weight[m - 1];
      t.child[m] = t.child[m - 1];
    }
    t.weight[k] = uint16_t(f);
    t.child[k] = int16_t(i);
  }
  for (int32_t i = 0; i < kNodes; i++) {
    int32_t k = t.child[i];
    t.parent[k] = int16_t(i);
    if (k < kLeaf) t.parent[k + 1] = int16_t(i);
  }
}

// Moves the node at position node, whose weight has just become k and passed its right
// neighbour's, above the nodes of its old weight: it trades places with the highest of them
// (subtrees and all). Returns the position it now holds.
static int32_t promoteNode(int32_t node, uint32_t k) {
  AdaptiveTree& t = tree;
  int32_t l = node + 1;  // the highest node lighter than k; the sentinel ends the scan
  while (t.weight[l + 1] < k) l++;
  t.weight[node] = t.weight[l];
  t.weight[l] = uint16_t(k);
  int32_t i = t.child[node];
  t.parent[i] = int16_t(l);
  if (i < kLeaf) t.parent[i + 1] = int16_t(l);
  int32_t j = t.child[l];
  t.child[l] = int16_t(i);
  t.parent[j] = int16_t(node);
  if (j < kLeaf) t.parent[j + 1] = int16_t(node);
  t.child[node] = int16_t(j);
  return l;
}

// Counts one more occurrence in every node from position node up to the root, moving nodes up
// to keep the weights in order.
static void countFrom(int32_t node) {
  AdaptiveTree& t = tree;
  do {
    uint32_t k = ++t.weight[node];
    if (k > t.weight[node + 1]) node = promoteNode(node, k);
    node = t.parent[node];
  } while (node != 0);
}

// The tree walk's positions, root first; the deepest leaf of a tree whose root weighs at most
// kRebuildWeight lies at depth 22 (a Huffman tree of depth d weighs at least the (d + 2)th
// Fibonacci number, and the 25th is above 0x8000).
constexpr int kMaxDepth = 22;
struct TreePath {
  int32_t position[kMaxDepth + 1];
  int32_t depth;
};

// Counts one more occurrence of the leaf at the end of the walked path. As long as no node
// passes its neighbour, the nodes counted are the path's own, read without chasing parents.
static void updateTree(const TreePath& path) {
  AdaptiveTree& t = tree;
  if (t.weight[kRoot] == kRebuildWeight) {
    int32_t leaf = path.position[path.depth];
    int32_t s = t.child[leaf] - kLeaf;
    rebuildTree();
    countFrom(t.parent[kLeaf + s]);
    return;
  }
  for (int32_t d = path.depth; d >= 0; d--) {
    int32_t node = path.position[d];
    uint32_t k = ++t.weight[node];
    if (k > t.weight[node + 1]) {
      node = t.parent[promoteNode(node, k)];
      if (node != 0) countFrom(node);
      return;
    }
  }
}

// Walks from the root to a leaf, one stream bit per level, noting the positions passed. With
// a 64-bit word one refill serves the deepest walk and a position (22 + 14 bits); a 32-bit
// word refills when fewer than kPositionBits + 1 bits are held, so that a match's position
// needs no refill of its own.
// Measured: a refill per level (the word refill is branch-free) cost 6 % more cycles.
static int32_t decodeLh1Symbol(HotState& h) {
  static_assert(kBitWordBits == 32 || kRefillBits >= kMaxDepth + kPositionBits, "one refill per symbol");
  TreePath path;
  if (kBitWordBits > 32) refillCache(h.bits);
  int32_t position = kRoot;
  int32_t depth = 0;
  path.position[0] = kRoot;
  uintptr_t node = uint16_t(tree.child[kRoot]);
  while (node < uintptr_t(kLeaf)) {
    if (kBitWordBits == 32 && h.bits.count <= kPositionBits) refillCache(h.bits);
    const uint16_t* pair = reinterpret_cast<const uint16_t*>(tree.child) + takeCache(h.bits, 1);
    position = int32_t(node) + int32_t(pair - reinterpret_cast<const uint16_t*>(tree.child));
    path.position[++depth] = position;
    node = pair[node];
  }
  path.depth = depth;
  updateTree(path);
  return int32_t(node) - kLeaf;
}

// The 8 bits read first hold the code of the upper part and the start of the low six bits;
// decodeLh1Symbol left the kPositionBits they take at most.
static int32_t decodeLh1Position(HotState& h) {
  uint32_t i = takeCache(h.bits, 8);
  int length = positionTables.length[i];
  uint32_t rest = takeCache(h.bits, length - 2);
  return int32_t(positionTables.high[i]) * 64 + int32_t(((i << (length - 2)) | rest) & 0x3F);
}

void decodeLh1(int32_t unpackedSize) {
  startLhaWindow(unpackedSize);
  fillLhaWindow(kPresetStart, kLhaWindowSize - kPresetStart, ' ');
  startTree();
  HotState h;
  loadHot(h);
  for (;;) {
    flushIfFull(h);
    int32_t s = decodeLh1Symbol(h);
    if (s < 256) {
      putHot(h, uint32_t(s));
      continue;
    }
    int32_t p = decodeLh1Position(h);
    copyBytesHot(h, p + 1, s - kMatchBias);  // measured: word copies gain nothing here
  }
}
