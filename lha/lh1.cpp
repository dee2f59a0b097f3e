// lh1: LZ77 with a 4,096-byte reach; literals and match lengths in an adaptive Huffman code
// that is updated after every symbol, match positions as a fixed prefix code for their upper
// six bits followed by six plain bits.
#include "lha_decoders.h"
#include "hot_state.h"
#include "lha_window.h"
#if defined(__SSE2__) || defined(__i386__)
#include <emmintrin.h>
#endif
#include "platform/platform.h"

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
// child array holds the first of them. Where kPathUpdate holds, the root's weight is not
// kept in weight[kRoot] (0xFFFF there, above every weight) but as the count of symbols left
// before the rebuild (decodeLh1's untilRebuild): no count moves the root.
constexpr int kScanLanes = 16;  // weights compared at once in promoteNode
struct AdaptiveTree {
  uint16_t weight[kNodes + kScanLanes];  // node weights; from [kNodes] on 0xFFFF, above every weight
  uint16_t child[kNodes];                // first child of an inner node, or kLeaf + symbol
  uint16_t parent[kNodes + kSymbols];    // parent of each node (0 for the root); [kLeaf + s]: leaf node of s
};

static AdaptiveTree tree;

// The walk's first kTableBits levels in one look-up, by the next kTableBits stream bits: the
// positions passed, the child value reached (a leaf, or the content of the position at depth
// kTableBits) and the levels taken. Kept in step with the tree: when a node of the top (the
// positions of depth kTableBits or less) trades places, the entries of both places are entered
// again; a rebuild builds it anew. Nodes trading places below the top leave it as it is.
// Measured on 64 bits: 8 levels (most leaves of random data then in the top, where nearly
// every count trades them) cost 22 % more instructions, also with a trade of two leaves
// re-entering only their own entries; 6 levels ran as fast as 7.
constexpr int kTableBits = 7;
constexpr bool kPathUpdate = kBitWordBits > 32;
constexpr int kLevelShift = 12;  // WalkTable::reached: child value | levels << kLevelShift
static_assert(kNodes + kSymbols <= (1 << kLevelShift), "child values below the level field");
static_assert(kTableBits <= 8, "codes of the top fit in WalkTable::code");
struct WalkTable {
  uint16_t reached[1 << kTableBits];
  uint16_t passed[1 << kTableBits][kTableBits + 1];  // positions at depths 0 to levels
  unsigned char depth[kNodes];  // depth of each position of the top, 0 below it (and the root's)
  unsigned char code[kNodes];   // the code of each position of the top
};
static WalkTable walkTable;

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

// The rows start at multiples of 16 (3, 8, 12, 24 and 16 codes of their widths fill the 8-bit
// space from 0x00, 0x20, 0x50, 0x90, 0xC0 and 0xF0 on), so the first four bits name the row
// and within a row u grows by one every 2^(8 - width) values: 32 bytes in place of 512 (the
// stub's code and constants share one section).
struct PositionRow {
  unsigned char width;  // positionCodeLength
  unsigned char base;   // (i >> (8 - width)) - base is positionHigh
};
struct PositionRows {
  PositionRow row[16];
  constexpr PositionRows() : row() {
    constexpr PositionTables full;
    for (int n = 0; n < 16; n++) {
      int width = full.length[n * 16];
      row[n].width = static_cast<unsigned char>(width);
      row[n].base = static_cast<unsigned char>(((n * 16) >> (8 - width)) - full.high[n * 16]);
    }
  }
};
static constexpr PositionRows positionRows;

constexpr bool rowsMatchCodes() {
  constexpr PositionTables full;
  for (int i = 0; i < 256; i++) {
    const PositionRow& r = positionRows.row[i >> 4];
    if (r.width != full.length[i] || ((i >> (8 - r.width)) - r.base) != full.high[i]) return false;
  }
  return full.high[0x1F] == 0 && full.high[0x20] == 1 && full.high[0x9C] == 15 && full.high[0xFF] == 63 &&
         full.length[0xFF] == 8;
}
static_assert(rowsMatchCodes(), "position code rows");

static void enterTop(int32_t position, int depth, uint32_t code);

// Enters what lies below the top's position of the given depth and code into the walk table:
// the children's subtrees, or where the walk ends (at a leaf, or at depth kTableBits). The
// entries of the position's own depth are left as they are: a position that trades its
// subtree keeps them (1.5 % fewer instructions on 64 bits and in the i686 build).
static void enterBelow(int32_t position, int depth, uint32_t code) {
  int32_t node = tree.child[position];
  if (node < kLeaf && depth < kTableBits) {
    enterTop(node, depth + 1, code * 2);
    enterTop(node + 1, depth + 1, code * 2 + 1);
    return;
  }
  uint32_t first = code << (kTableBits - depth);
  for (uint32_t i = first; i < first + (1u << (kTableBits - depth)); i++) {
    walkTable.reached[i] = uint16_t(node | depth << kLevelShift);
  }
}

// Enters the subtree at position, of the given depth (0 to kTableBits) and code, into the walk
// table. The rows of the subtree hold the positions of its ancestors already (they are the
// same for all of them). Measured: building each row in a local path and copying it whole ran
// as fast for 8 more bytes of the i686 build; writing reached on every level (the children's
// entries replacing it) saved 32 bytes there and cost 3 % more instructions and 5 % more
// cycles on 64 bits. The passed and reached entries of a leaf in loops of their own: 20 bytes
// fewer in the i686 build, 1 % more instructions on 64 bits.
static void enterTop(int32_t position, int depth, uint32_t code) {
  WalkTable& w = walkTable;
  w.depth[position] = static_cast<unsigned char>(depth);
  w.code[position] = static_cast<unsigned char>(code);
  uint32_t first = code << (kTableBits - depth);
  uint32_t end = first + (1u << (kTableBits - depth));
  int32_t node = tree.child[position];
  if (kPathUpdate && !(node < kLeaf && depth < kTableBits)) {
    for (uint32_t i = first; i < end; i++) {
      w.passed[i][depth] = uint16_t(position);
      w.reached[i] = uint16_t(node | depth << kLevelShift);
    }
    return;
  }
  for (uint32_t i = first; i < end; i++) w.passed[i][depth] = uint16_t(position);
  enterBelow(position, depth, code);
}

// The root's children are never leaves, so the root's subtree fills the whole table.
static void buildWalkTable() {
  WalkTable& w = walkTable;
  for (int32_t i = 0; i < kNodes; i++) w.depth[i] = 0;
  enterTop(kRoot, 0, 0);
}

// Unmarks the top's positions in the subtree below child value node (the marked positions
// are closed under parents, so the search ends at the first unmarked one).
static void leaveTop(int32_t node) {
  WalkTable& w = walkTable;
  if (node >= kLeaf) return;
  for (int32_t p = node; p <= node + 1; p++) {
    if (w.depth[p] == 0) continue;
    w.depth[p] = 0;
    leaveTop(tree.child[p]);
  }
}

// The subtrees at positions a and b have traded places, at least one of them in the top (a
// node is never its equal's ancestor, so they are apart): renumbers what lies below both.
static void retakeTop(int32_t a, int32_t b) {
  WalkTable& w = walkTable;
  leaveTop(tree.child[a]);
  leaveTop(tree.child[b]);
  for (int32_t p = a;; p = b) {
    int depth = w.depth[p];
    if (depth != 0) enterBelow(p, depth, w.code[p]);
    if (p == b) return;
  }
}

// retakeTop, returning b: promoteNode then ends in a plain jump here and keeps no registers
// of its own (64-bit hosts: 2 % fewer instructions; in the i686 build 32 bytes more).
__attribute__((noinline)) static uintptr_t retakeTopFor(int32_t a, int32_t b) {
  retakeTop(a, b);
  return uintptr_t(b);
}

// Every symbol weight 1, the leaves in symbol order, inner nodes pairing them up.
static void startTree() {
  AdaptiveTree& t = tree;
  for (int32_t s = 0; s < kSymbols; s++) {
    t.weight[s] = 1;
    t.child[s] = uint16_t(kLeaf + s);
    t.parent[kLeaf + s] = uint16_t(s);
  }
  for (int32_t j = kSymbols, i = 0; j < kNodes; j++, i += 2) {
    t.weight[j] = uint16_t(t.weight[i] + t.weight[i + 1]);
    t.child[j] = uint16_t(i);
    t.parent[i] = t.parent[i + 1] = uint16_t(j);
  }
  for (int32_t i = kNodes; i < kNodes + kScanLanes; i++) t.weight[i] = 0xFFFF;
  t.parent[kRoot] = 0;
  buildWalkTable();
}

// Halves the leaf weights (rounding up) and builds the tree anew from them: each pair of
// nodes from the lightest on gets a parent, placed after every node at most as heavy. The
// parents come in order of weight, so the new order is the merge of the leaves (in their old
// order, which the halving keeps) and the parents, a leaf first where weights tie.
static void rebuildTree() {
  AdaptiveTree& t = tree;
  int32_t leaf = kNodes;  // the leaves go to the top end, read there as the merge goes on
  for (int32_t i = kNodes - 1; i >= 0; i--) {
    if (t.child[i] >= kLeaf) {
      leaf--;
      t.weight[leaf] = uint16_t((t.weight[i] + 1) / 2);
      t.child[leaf] = t.child[i];
    }
  }
  // Writing position p never overwrites a leaf still to be read: p - leaf is the number of
  // parents placed minus kSymbols - 1. The parents' weights wait in the parent array, which
  // is filled afterwards; parent t, of positions 2t and 2t + 1, is made before it is due.
  int32_t made = 0;
  int32_t placed = 0;
  for (int32_t p = 0; p < kNodes; p++) {
    if (leaf < kNodes && (placed == made || t.weight[leaf] <= t.parent[placed])) {
      t.weight[p] = t.weight[leaf];
      t.child[p] = t.child[leaf];
      leaf++;
    } else {
      t.weight[p] = t.parent[placed];
      t.child[p] = uint16_t(2 * placed);
      placed++;
    }
    if (p & 1) t.parent[made++] = uint16_t(t.weight[p - 1] + t.weight[p]);
  }
  for (int32_t i = 0; i < kNodes; i++) {
    int32_t k = t.child[i];
    t.parent[k] = uint16_t(i);
    if (k < kLeaf) t.parent[k + 1] = uint16_t(i);
  }
  buildWalkTable();
}

#if defined(__i386__)
// The stubs' processors may lack SSE2, and older systems do not save the XMM registers
// (sysVectorUnit, asked at each member's start).
static int vectorScan;

// The highest position from l on of l's weight. The weights are in order, so it ends the
// first pair of unequal neighbours; the 0xFFFF entries from [kNodes] on end the run at the
// latest, and the reads stay within them. Measured in the i686 build: 24 % fewer
// mispredictions and about 10 % fewer cycles than one weight at a time; sixteen against k - 1
// (24 bytes more) mispredicted 5 % less.
__attribute__((target("sse2"), noinline)) static uintptr_t lastOfWeight(uintptr_t l) {
  for (;; l += 8) {
    const __m128i* w = reinterpret_cast<const __m128i*>(tree.weight + l);
    const __m128i* next = reinterpret_cast<const __m128i*>(tree.weight + l + 1);
    uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(w), _mm_loadu_si128(next))));
    if (same != 0xFFFF) return l + uint32_t(__builtin_ctz(~same)) / 2;
  }
}
#endif

// Moves the node at position node, whose weight has just become k and passed its right
// neighbour's, above the nodes of its old weight: it trades places with the highest of them
// (subtrees and all). Returns the position it now holds. Measured: a spare parent entry
// behind each leaf, so that both entries are written without the leaf test, saved no cycles;
// forced inline on 64 bits it cost 16 % more instructions and 27 % more time.
static uintptr_t promoteNode(uintptr_t node, uint32_t k) {
  AdaptiveTree& t = tree;
  // l: the highest node lighter than k. weight[node + 1] is k - 1, and the weights from
  // [kNodes] on end the run at the latest, so the reads stay in the array. Measured: one
  // weight at a time, the scan's end cost a misprediction in most moves; on 64-bit hosts
  // vector compares of eight weights ran 6 % fewer cycles overall (22 % fewer mispredictions),
  // of sixteen (97 % of the runs in one step) 6 % fewer mispredictions again. Branch-free
  // counts of three or eight at a time without vectors (the i686 build) mispredicted 8 to 24 %
  // less for as many cycles, eight for 32 bytes more. A leader per weight (the highest
  // position of each weight, kept on every count, so that l is one load) cost 51 % more
  // instructions and 40 % more cycles on 64 bits, 39 % and 60 % in the i686 build: every
  // count moves a leader, while only one symbol in three moves a node.
  uintptr_t l = node + 1;
#if defined(__i386__)
  if (vectorScan) {
    l = lastOfWeight(l);
  } else {
    while (t.weight[l + 1] < k) l++;
  }
#elif defined(__SSE2__)
  const __m128i lighter = _mm_set1_epi16(short(k - 1));
  for (;;) {
    const __m128i* w = reinterpret_cast<const __m128i*>(t.weight + l + 1);
    uint32_t same = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(w), lighter))) |
                    uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_loadu_si128(w + 1), lighter))) << 16;
    if (same != ~0u) {
      l += uint32_t(__builtin_ctz(~same)) / 2;
      break;
    }
    l += kScanLanes;
  }
#else
  while (t.weight[l + 1] < k) l++;
#endif
  t.weight[node] = t.weight[l];
  t.weight[l] = uint16_t(k);
  uintptr_t i = t.child[node];
  t.parent[i] = uint16_t(l);
  if (i < kLeaf) t.parent[i + 1] = uint16_t(l);
  uintptr_t j = t.child[l];
  t.child[l] = uint16_t(i);
  t.parent[j] = uint16_t(node);
  if (j < kLeaf) t.parent[j + 1] = uint16_t(node);
  t.child[node] = uint16_t(j);
  if (walkTable.depth[node] | walkTable.depth[l]) {
    if (kPathUpdate) return retakeTopFor(int32_t(node), int32_t(l));
    retakeTop(int32_t(node), int32_t(l));
  }
  return l;
}

// Counts one more occurrence in every node from position node up to the one below position
// stop, moving nodes up to keep the weights in order; true when none of them moved. Once one
// has moved, the nodes above are no longer those of the path, and the count goes on up to the
// root: stop 0 (the root's parent value) means that from the start. Measured: depths kept for
// every position, so that the chase after a move ends by a counter known before its loads,
// cost 3 % more instructions and 5 % more cycles on 64 bits and saved none in the i686 build.
static bool countUntil(uintptr_t node, uintptr_t stop) {
  AdaptiveTree& t = tree;
  do {
    uint32_t k = ++t.weight[node];
    if (k > t.weight[node + 1]) {
      node = promoteNode(node, k);
      stop = 0;
    }
    node = t.parent[node];
  } while (node != stop);
  return stop != 0;
}

static void countFrom(uintptr_t node) { countUntil(node, 0); }

// Moves the root's weight out of the tree (kPathUpdate): returns the symbols left before the
// rebuild. Measured: counting the root in the row cost 6 % more instructions and 5 % more
// cycles on 64 bits; keeping the root's weight apart in the i686 build too (its counts then
// those of 64 bits above the table) cost 1 % more instructions there and 160 bytes.
static int32_t takeRootWeight() {
  int32_t w = tree.weight[kRoot];
  tree.weight[kRoot] = 0xFFFF;
  return int32_t(kRebuildWeight) - w;
}

// The tree walk's positions: the table's row for its first levels, the rest as walked. The
// tree keeps its weights in order with siblings adjacent, so it is a Huffman tree of its leaf
// weights (each 1 or more); one of depth d weighs at least the (d + 2)th Fibonacci number, and
// the 24th (46,368) is above kRebuildWeight.
constexpr int kMaxDepth = 21;
struct TreePath {
  const uint16_t* top;                         // positions at depths 0 to levels
  uint16_t below[kMaxDepth - kTableBits + 1];  // [d - levels]: the position at depth d > levels
  int32_t levels;
  int32_t depth;
};

// The counts where the root's weight is kept apart (kPathUpdate): the root's entry, 0xFFFF,
// and the 0xFFFF behind it make the root look like a node that passes its neighbour, so the
// one test of a count also ends the run at the root, which is never written. Measured against
// counted loops: 9 % fewer mispredictions, as many instructions. Moving the node inline in
// the chase cost 2 % more instructions.

// Counts one more occurrence in every node above position node, following the parent links.
// Measured: following the table's row of the first position of the top reached instead cost
// 4 % more instructions and 6 % more cycles (the chase's loads are not what it waits for).
// Counted on a text archive: a chase after a move meets the walked path after 3.8 of its 7.3
// steps on average; counting the rest from the noted positions (a merge of the two rising
// position chains finding the meeting) cost 38 % more instructions and 40 % more time.
static void countAbove(uintptr_t node) {
  AdaptiveTree& t = tree;
  for (;;) {
    node = t.parent[node];
    uint32_t w = t.weight[node];
    if (w >= t.weight[node + 1]) {
      if (node == kRoot) return;
      node = promoteNode(node, w + 1);
    } else {
      t.weight[node] = uint16_t(w + 1);
    }
  }
}

// Counts one more occurrence in the node at position node; true when it passed its neighbour,
// after counting on from its new place up to the root.
SFX_HOT bool countStep(uintptr_t node) {
  AdaptiveTree& t = tree;
  uint32_t w = t.weight[node];
  if (w >= t.weight[node + 1]) {
    countAbove(promoteNode(node, w + 1));
    return true;
  }
  t.weight[node] = uint16_t(w + 1);
  return false;
}

// Counts one more occurrence in the nodes of the walked path from its leaf (depth path.depth)
// up to depth 1, the root's weight being kept apart (kPathUpdate): one case per depth, so that
// neither a loop nor a step for the root is taken. A walk below the table has passed all its
// kTableBits levels, so the position at depth d > kTableBits is below[d - kTableBits].
// Measured against loops over the row and the positions below it, ending at kRoot: 3 % fewer
// instructions and 5 % fewer cycles for the row alone. Going on along the path after a move
// that kept the node's parent (13 % of the moves) cost 4 % more instructions and saved no
// cycles.
static void countPath(const TreePath& path) {
  static_assert(kMaxDepth == 21 && kTableBits == 7, "one case per depth");
  const uint16_t* top = path.top;
  const uint16_t* below = path.below;
  switch (path.depth) {
    case 21:
      if (countStep(below[14])) return;
      [[fallthrough]];
    case 20:
      if (countStep(below[13])) return;
      [[fallthrough]];
    case 19:
      if (countStep(below[12])) return;
      [[fallthrough]];
    case 18:
      if (countStep(below[11])) return;
      [[fallthrough]];
    case 17:
      if (countStep(below[10])) return;
      [[fallthrough]];
    case 16:
      if (countStep(below[9])) return;
      [[fallthrough]];
    case 15:
      if (countStep(below[8])) return;
      [[fallthrough]];
    case 14:
      if (countStep(below[7])) return;
      [[fallthrough]];
    case 13:
      if (countStep(below[6])) return;
      [[fallthrough]];
    case 12:
      if (countStep(below[5])) return;
      [[fallthrough]];
    case 11:
      if (countStep(below[4])) return;
      [[fallthrough]];
    case 10:
      if (countStep(below[3])) return;
      [[fallthrough]];
    case 9:
      if (countStep(below[2])) return;
      [[fallthrough]];
    case 8:
      if (countStep(below[1])) return;
      [[fallthrough]];
    case 7:
      if (countStep(top[7])) return;
      [[fallthrough]];
    case 6:
      if (countStep(top[6])) return;
      [[fallthrough]];
    case 5:
      if (countStep(top[5])) return;
      [[fallthrough]];
    case 4:
      if (countStep(top[4])) return;
      [[fallthrough]];
    case 3:
      if (countStep(top[3])) return;
      [[fallthrough]];
    case 2:
      if (countStep(top[2])) return;
      [[fallthrough]];
    default:
      countStep(top[1]);
  }
}

// Counts one more occurrence in the node at position node, the root's weight kept in the tree
// (the i686 build); true when it passed its neighbour, after counting on from its new place up
// to the root.
SFX_HOT bool countStepToRoot(uintptr_t node) {
  AdaptiveTree& t = tree;
  uint32_t k = ++t.weight[node];
  if (k > t.weight[node + 1]) {
    node = t.parent[promoteNode(node, k)];
    if (node != 0) countFrom(node);
    return true;
  }
  return false;
}

// Counts one more occurrence in the nodes of the table's row from depth levels up to the root,
// whose weight is kept in the tree and never passes the 0xFFFF behind it: one case per level.
// Measured in the i686 build against the loop over the row: 5 % fewer instructions and about
// 10 % less time, for 288 bytes of the stub.
static void countRow(const uint16_t* top, int32_t levels) {
  static_assert(kTableBits == 7, "one case per level");
  switch (levels) {
    case 7:
      if (countStepToRoot(top[7])) return;
      [[fallthrough]];
    case 6:
      if (countStepToRoot(top[6])) return;
      [[fallthrough]];
    case 5:
      if (countStepToRoot(top[5])) return;
      [[fallthrough]];
    case 4:
      if (countStepToRoot(top[4])) return;
      [[fallthrough]];
    case 3:
      if (countStepToRoot(top[3])) return;
      [[fallthrough]];
    case 2:
      if (countStepToRoot(top[2])) return;
      [[fallthrough]];
    default:
      if (countStepToRoot(top[1])) return;
      tree.weight[kRoot]++;
  }
}

// Counts one more occurrence of the leaf at the end of the walked path. As long as no node
// passes its neighbour, the nodes counted are the path's own, read without chasing parents.
// The i686 build follows the parent links below the table and takes the table's row from its
// last level up (decodeLh1Symbol). Measured there: noting the positions on the walk ran slower;
// the row for the top ran 14 % fewer cycles than parent links all the way, for 256 bytes of
// stub code. Measured on 64 bits: the parent links below the row cost 7 % more instructions
// than the noted positions and saved no cycles.
// Measured: rows padded to one length with idle counters (a fixed loop) mispredicted 12 %
// less, for 2 % more instructions and no cycles saved that runs on the shared machine showed.
static void updateTree(const TreePath& path, int32_t& untilRebuild) {
  AdaptiveTree& t = tree;
  if (untilRebuild == 0) {
    int32_t leaf = path.depth > path.levels ? path.below[path.depth - path.levels] : path.top[path.depth];
    int32_t s = t.child[leaf] - kLeaf;
    rebuildTree();
    untilRebuild = takeRootWeight() - 1;
    uintptr_t node = t.parent[kLeaf + s];
    uint32_t k = uint32_t(t.weight[node]) + 1;
    if (k > t.weight[node + 1]) {
      node = promoteNode(node, k);
    } else {
      t.weight[node] = uint16_t(k);
    }
    countAbove(node);
    return;
  }
  untilRebuild--;
  countPath(path);
}

// Walks from the root to a leaf: the table's levels at once, then one stream bit per level,
// noting the positions passed (kPathUpdate; the i686 build counts the nodes below the table
// through the parent links, up to the row's last position). With a 64-bit word one refill serves the deepest walk and a
// position (21 + 14 bits); a 32-bit word refills when fewer than kPositionBits + 1 bits are
// held, so that a match's position needs no refill of its own.
// Measured: a refill per level (the word refill is branch-free) cost 6 % more cycles; copying
// the table's positions into the path cost 4 % more (the narrow reads wait for the wide copy).
// In the i686 build, a refill before the position instead of in the walk cost 8 % more
// instructions and 32 bytes for the same cycles (the bit word went to the stack); one after
// the walk, a flag for a walk below the table in place of depth == levels, or optimize("O2")
// on decodeLh1 cost 10 to 13 % more instructions and 3 to 8 % more cycles (more state on
// the stack).
static int32_t decodeLh1Symbol(HotState& h, int32_t& untilRebuild) {
  static_assert(kBitWordBits == 32 || kRefillBits >= kMaxDepth + kPositionBits, "one refill per symbol");
  static_assert(kRefillBits > kTableBits + kPositionBits, "a table look-up needs no refill of its own");
  TreePath path;
  refillCache(h.bits);
  uint32_t bits = peekCache(h.bits, kTableBits);
  uint32_t e = walkTable.reached[bits];
  path.top = walkTable.passed[bits];
  int32_t levels = int32_t(e >> kLevelShift);
  dropCache(h.bits, levels);
  uintptr_t node = e & ((1u << kLevelShift) - 1);
  int32_t depth = levels;
  while (node < uintptr_t(kLeaf)) {
    if (kBitWordBits == 32 && h.bits.count <= kPositionBits) refillCache(h.bits);
    const uint16_t* pair = tree.child + takeCache(h.bits, 1);
    if (kPathUpdate) {
      path.below[depth - levels + 1] = uint16_t(node + uintptr_t(pair - tree.child));
    }
    depth++;
    node = pair[node];
  }
  int32_t s = int32_t(node) - kLeaf;
  if (kPathUpdate) {
    path.levels = levels;
    path.depth = depth;
    updateTree(path, untilRebuild);
  } else if (tree.weight[kRoot] == kRebuildWeight) {
    rebuildTree();
    countFrom(tree.parent[kLeaf + s]);
  } else if (depth == levels || countUntil(tree.parent[kLeaf + s], path.top[levels])) {
    countRow(path.top, levels);
  }
  return s;
}

// A position is its code of width bits and six plain bits, 14 bits at most: read at once, the
// code and the plain bits together are the position plus base * 64. decodeLh1Symbol left the
// kPositionBits.
static int32_t decodeLh1Position(HotState& h) {
  uint32_t bits = peekCache(h.bits, kPositionBits);
  const PositionRow& r = positionRows.row[bits >> (kPositionBits - 4)];
  dropCache(h.bits, r.width + 6);
  return int32_t(bits >> (8 - r.width)) - r.base * 64;
}

// Appends a match with whole words where that is exact: the distance is 8 or more (each word
// reads bytes already final) and no flush or wrap is near. Up to kCopyOvershoot bytes after
// the match may be written: distances are at most 4,096, so they are rewritten before any
// match can read them. Measured on 64 bits: 7 % fewer mispredictions than the byte loop, the
// short matches taking no branch on their length; the i686 build keeps the byte loop.
static void copyLh1Match(HotState& h, int32_t distance, int32_t length) {
  int32_t s = (h.windowPos - distance) & kLhaWindowMask;
  if (distance < 8 || h.windowPos + length + kCopyOvershoot >= h.windowLimit ||
      s + length + kCopyOvershoot > kLhaWindowSize) {
    copyBytesHot(h, distance, length);
    return;
  }
  copyWordsOver(windowBuffer + h.windowPos, windowBuffer + s, length);
  h.windowPos += length;
}

void decodeLh1(int32_t unpackedSize) {
  startLhaWindow(unpackedSize);
  fillLhaWindow(kPresetStart, kLhaWindowSize - kPresetStart, ' ');
  startTree();
#if defined(__i386__)
  vectorScan = sysVectorUnit();
#endif
  int32_t untilRebuild = kPathUpdate ? takeRootWeight() : 0;
  HotState h;
  loadHot(h);
  // Measured on 64 bits: a second symbol from the same refill (the walk and counts written out
  // twice in the loop) cost 15 % more instructions. Counting after the output instead of before
  // cost 5 % more mispredictions there and 9 % more instructions in the i686 build.
  for (;;) {
    flushIfFull(h);
    int32_t s = decodeLh1Symbol(h, untilRebuild);
    if (s < 256) {
      putHot(h, uint32_t(s));
      continue;
    }
    int32_t p = decodeLh1Position(h);
    if (kPathUpdate)
      copyLh1Match(h, p + 1, s - kMatchBias);
    else
      copyBytesHot(h, p + 1, s - kMatchBias);
  }
}
