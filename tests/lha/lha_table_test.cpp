// The Huffman table builder and symbol reader, in-process on hand-made bit streams: the
// rejections, the degenerate codes, root clamping, and random complete codes checked against
// an independent canonical encoder through both readSymbol and the decoders' cached path.
#include <gtest/gtest.h>
#include <algorithm>
#include <functional>
#include <random>
#include "lha/huffman_table.h"
#include "lha_test_util.h"
#include "platform/host/host_control.h"
#include "shell/archive_input.h"
#include "shell/run_state.h"

namespace {

// The bytes as the archive, with the bit reader started on all of them as one member.
class PackedBits {
 public:
  explicit PackedBits(const std::vector<uint8_t>& bytes) {
    writeFile(dir_ / "packed", bytes);
    archiveInput.archiveFile = sysOpenForReading(windowsPath(dir_ / "packed").c_str());
    archiveInput.archiveSize = int32_t(bytes.size());
    resetInput();
    runState.decodingActive = 1;
    startBits(int32_t(bytes.size()));
    tablePool.fill = 0;
  }
  ~PackedBits() {
    sysCloseFile(archiveInput.archiveFile);
    runState.decodingActive = 0;
  }

 private:
  TempDir dir_;
};

// Runs body with the escape armed: the code it raised, or 0 if it returned.
int32_t runEscaping(const std::function<void()>& body) {
  int32_t code = abortMark(abortFrame);
  if (code == 0) {
    body();
    return 0;
  }
  return code;
}

// Canonical code values, computed independently of the builder.
std::vector<uint32_t> canonicalCodes(const std::vector<uint8_t>& lengths) {
  std::vector<int> order;
  for (size_t s = 0; s < lengths.size(); s++) {
    if (lengths[s]) order.push_back(int(s));
  }
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
  std::vector<uint32_t> codes(lengths.size(), 0);
  uint32_t code = 0;
  int previous = 0;
  for (int s : order) {
    code <<= (lengths[s] - previous);
    previous = lengths[s];
    codes[s] = code++;
  }
  return codes;
}

HuffmanCode build(const std::vector<uint8_t>& lengths, int rootBits) {
  return buildHuffmanTable(lengths.data(), int32_t(lengths.size()), rootBits, nullptr, -1);
}

TEST(HuffmanTable, RejectsOverSubscribedAndIncompleteLengths) {
  const std::vector<std::vector<uint8_t>> bad = {
      {1, 1, 2},                       // over-subscribed
      {1, 1, 1},                       // over-subscribed at the shortest length
      {1, 2},                          // incomplete
      {2, 2, 2},                       // incomplete
      {0, 3, 3, 3, 3, 3, 3, 3, 0, 4},  // incomplete, longest above 1
  };
  for (const auto& lengths : bad) {
    PackedBits bits({0xFF});
    EXPECT_EQ(runEscaping([&] { build(lengths, kShortRootBits); }), Corrupt) << lengths.size();
  }
}

TEST(HuffmanTable, DegenerateCodes) {
  {
    // All lengths 0: symbol 0 for every read, no bits consumed.
    PackedBits bits({0xA5});
    uint32_t symbols[3] = {9, 9, 9}, next = 0;
    EXPECT_EQ(runEscaping([&] {
                HuffmanCode code = build(std::vector<uint8_t>(19, 0), kShortRootBits);
                for (uint32_t& s : symbols) s = readSymbol(code);
                next = getBits(8);
              }),
              0);
    EXPECT_EQ(symbols[0] + symbols[1] + symbols[2], 0u);
    EXPECT_EQ(next, 0xA5u);
  }
  {
    // One symbol of length 1: bit 0 is the symbol, bit 1 has none.
    PackedBits bits({0x40});  // 0, 1
    std::vector<uint8_t> lengths(14, 0);
    lengths[5] = 1;
    uint32_t first = 0;
    EXPECT_EQ(runEscaping([&] {
                HuffmanCode code = build(lengths, kShortRootBits);
                first = readSymbol(code);
                readSymbol(code);
              }),
              Corrupt);
    EXPECT_EQ(first, 5u);
  }
  {
    // {1, 1}: the lower symbol number gets the bit 0.
    PackedBits bits({0x80});  // 1, 0
    uint32_t a = 9, b = 9;
    EXPECT_EQ(runEscaping([&] {
                HuffmanCode code = build({0, 1, 0, 1}, kShortRootBits);
                a = readSymbol(code);
                b = readSymbol(code);
              }),
              0);
    EXPECT_EQ(a, 3u);
    EXPECT_EQ(b, 1u);
  }
}

TEST(HuffmanTable, RootWidthIsClampedToTheCode) {
  PackedBits bits({0});
  HuffmanCode byteCode{}, shortCode{};
  std::vector<uint8_t> bytes(510, 0);
  std::fill(bytes.begin(), bytes.begin() + 256, 8);
  EXPECT_EQ(runEscaping([&] {
              byteCode = build(bytes, kCharRootBits);
              shortCode = build({2, 2, 2, 2}, kShortRootBits);
            }),
            0);
  EXPECT_EQ(byteCode.rootBits, 8);  // no sub-table needed
  EXPECT_EQ(shortCode.rootBits, 2);
}

// Writes the symbols with the canonical codes, then reads them back through readSymbol, through
// the cached path of the decoders, and through the cached path with the root at a fixed place
// and of exactly the asked width (not clamped to the code); all must give the symbols back.
void expectRoundTrip(const std::vector<uint8_t>& lengths, int rootBits, const std::vector<int>& symbols,
                     const std::string& label) {
  std::vector<uint32_t> codes = canonicalCodes(lengths);
  StreamBits w;
  for (int s : symbols) w.put(lengths[s], codes[s]);
  std::vector<uint8_t> stream = w.finish();
  for (int cached = 0; cached < 3; cached++) {
    PackedBits bits(stream);
    std::vector<int> decoded;
    int32_t code = runEscaping([&] {
      HuffmanCode table = build(lengths, rootBits);
      if (cached == 2) {
        tablePool.fill = 1 << rootBits;
        table = buildHuffmanTable(lengths.data(), int32_t(lengths.size()), rootBits, nullptr, 0);
        EXPECT_EQ(table.root, 0);
        EXPECT_EQ(table.rootBits, rootBits);
      }
      BitCache c;
      loadCache(c);
      for (size_t i = 0; i < symbols.size(); i++) {
        if (cached) {
          refillCache(c);
          decoded.push_back(int(entryValue(readEntryHot(c, tablePool.slots + table.root, table.rootBits))));
        } else {
          decoded.push_back(int(readSymbol(table)));
        }
      }
    });
    EXPECT_EQ(code, 0) << label;
    EXPECT_EQ(decoded, symbols) << label << (cached == 1 ? " (cached)" : cached == 2 ? " (fixed root)" : "");
    EXPECT_LE(tablePool.fill, kTablePoolSize) << label;
  }
}

TEST(HuffmanTable, LongCodesGoThroughSubTables) {
  // Lengths 1 to 16 and a second 16: the two 16-bit codes share a sub-table behind the root.
  std::vector<uint8_t> lengths;
  for (int k = 1; k <= 16; k++) lengths.push_back(uint8_t(k));
  lengths.push_back(16);
  lengths.push_back(0);
  lengths.push_back(0);
  std::vector<int> symbols;
  for (int s = 16; s >= 0; s--) symbols.push_back(s);
  expectRoundTrip(lengths, kShortRootBits, symbols, "lengths 1 to 16");
}

// Random complete codes of the sizes the decoder uses (position, length and char codes).
TEST(HuffmanTable, RandomCompleteCodes) {
  std::mt19937 rng(77);
  for (int trial = 0; trial < 60; trial++) {
    int n = std::vector<int>{14, 17, 19, 510}[trial % 4];
    int used = 2 + int(rng() % (n - 1));
    // Split random leaves of a tree until it has `used` leaves no deeper than 16.
    // Every third trial prefers the newest leaves, which makes deep, skewed codes.
    std::vector<int> depths = {0};
    while (int(depths.size()) < used) {
      size_t i = rng() % depths.size();
      size_t newest = depths.size() - 1 - (rng() % std::min<size_t>(3, depths.size()));
      if (trial % 3 == 0 && depths[newest] < 16) i = newest;
      if (depths[i] >= 16) continue;
      depths[i]++;
      depths.push_back(depths[i]);
    }
    std::vector<uint8_t> lengths(n, 0);
    std::vector<int> slots(n);
    for (int s = 0; s < n; s++) slots[s] = s;
    std::shuffle(slots.begin(), slots.end(), rng);
    for (int i = 0; i < used; i++) lengths[slots[i]] = uint8_t(depths[i]);
    std::vector<int> symbols;
    for (int i = 0; i < 3000; i++) symbols.push_back(slots[rng() % used]);
    expectRoundTrip(
        lengths, n == 510 ? kCharRootBits : kShortRootBits, symbols,
        "trial " + std::to_string(trial) + ", " + std::to_string(used) + " of " + std::to_string(n));
  }
}

}  // namespace
