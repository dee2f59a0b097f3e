// Hand-built members for what the writer cannot make: single-symbol codes, a block size of 0,
// zero runs of the length code, the preset windows of lh5, lh1, lzs and lz5, the end rule of
// the packed data and of matches, and header forms of levels 0, 1 and 2.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <algorithm>
#include <random>
#include "lha_test_util.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

struct Outcome {
  int exitCode;
  std::vector<std::string> boxes;
  std::vector<std::string> files;
  std::vector<uint8_t> first;  // contents of the first file, if any
};

// Extracts the archive (members, then the end mark) behind the stub, answering Yes to "stop?".
Outcome extract(std::vector<uint8_t> archive) {
  archive.push_back(0);
  TempDir tmp;
  ProcessResult r = runSfx(tmp, sfxImage(archive), "y");
  Outcome o{r.exitCode, boxLines(r), listFiles(tmp / "out"), {}};
  if (!o.files.empty()) o.first = readFile(tmp / ("out/" + o.files[0]));
  return o;
}

// A member with the data CRC of its expected output.
std::vector<uint8_t> member(const std::string& method, const std::vector<uint8_t>& packed,
                            const std::vector<uint8_t>& output, uint32_t unpackedSize) {
  return levelZeroMember(method, "out.bin", packed, unpackedSize, crc16Arc(output));
}

void expectGood(const Outcome& o, const std::vector<uint8_t>& output, const std::string& label) {
  EXPECT_EQ(o.exitCode, 0) << label;
  EXPECT_TRUE(o.boxes.empty()) << label << ": " << (o.boxes.empty() ? "" : o.boxes[0]);
  EXPECT_EQ(o.files, std::vector<std::string>{"out.bin"}) << label;
  EXPECT_TRUE(o.first == output) << label << ": " << o.first.size() << " bytes";
}

void expectDamaged(const Outcome& o, const std::string& label) {
  EXPECT_EQ(o.exitCode, 1) << label;
  EXPECT_EQ(o.boxes, (std::vector<std::string>{kArchiveCorrupt, kStopQuestion})) << label;
  EXPECT_TRUE(o.files.empty()) << label;
}

// Block of 0 symbols, single-symbol length code, char code "always 510" (a 257-byte match),
// position code "always 0" (distance 1): 52 bits, every symbol consumes none.
std::vector<uint8_t> singleSymbolBlock(uint32_t charSymbol) {
  StreamBits w;
  w.put(16, 0);          // block size 0: the rest of the member is one block
  w.put(5, 0);           // length code: count 0,
  w.put(5, 0);           //   its one symbol
  w.put(9, 0);           // char code: count 0,
  w.put(9, charSymbol);  //   its one symbol
  w.put(4, 0);           // position code: count 0,
  w.put(4, 0);           //   its one symbol: distance 1
  return w.finish();
}

TEST(LhStaticStream, SingleSymbolCodesAndTheEndRules) {
  std::vector<uint8_t> stream = singleSymbolBlock(510);
  ASSERT_EQ(stream.size(), 7u);  // 4 padding bits
  // Matches of distance 1 from the member's start copy the preset spaces.
  expectGood(extract(member("lh5", stream, std::vector<uint8_t>(771, ' '), 771)),
             std::vector<uint8_t>(771, ' '), "three 257-byte matches");
  expectGood(extract(member("lh4", singleSymbolBlock(511), std::vector<uint8_t>(516, ' '), 516)),
             std::vector<uint8_t>(516, ' '), "two 258-byte matches");
  expectDamaged(extract(member("lh5", stream, std::vector<uint8_t>(770, ' '), 770)),
                "last match runs past the end");
  std::vector<uint8_t> longer = stream;
  longer.push_back(0);  // 12 unconsumed bits at the end
  expectDamaged(extract(member("lh5", longer, std::vector<uint8_t>(771, ' '), 771)), "9 or more bits left");
  std::vector<uint8_t> shorter(stream.begin(), stream.end() - 1);
  expectDamaged(extract(member("lh6", shorter, std::vector<uint8_t>(771, ' '), 771)),
                "stream cut in the header");
}

// Length code of count 3: the 2-bit zero run after the third length is read all the same.
// The char code's lengths are all 0, so every symbol is the byte 0 and costs no bits.
TEST(LhStaticStream, ZeroRunAfterTheThirdLengthAndAnEmptyCharCode) {
  StreamBits w;
  w.put(16, 5);  // block of 5 symbols
  w.put(5, 3);   // length code: 3 lengths
  w.put(3, 1);   //   symbol 0: 1
  w.put(3, 1);   //   symbol 1: 1
  w.put(3, 0);   //   symbol 2: 0
  w.put(2, 2);   //   zero run of 2 behind the third
  w.put(9, 20);  // char code: 20 lengths
  w.put(1, 1);   //   symbol 1 of the length code: run of
  w.put(4, 15);  //     15 + 3 = 18 zeros
  w.put(1, 0);   //   symbol 0: one zero
  w.put(1, 0);   //   symbol 0: one zero
  w.put(4, 0);   // position code: count 0,
  w.put(4, 0);   //   its one symbol
  std::vector<uint8_t> stream = w.finish();
  expectGood(extract(member("lh5", stream, std::vector<uint8_t>(5, 0), 5)), std::vector<uint8_t>(5, 0),
             "five zero bytes");
}

// A length code {2: 1 bit, 3: 1 bit}; the char code sends a 65-zero run with symbol 2 and
// lengths 1 for 'A' and 'B'.
TEST(LhStaticStream, LongZeroRunsOfTheCharCode) {
  StreamBits s;
  s.put(16, 4);  // block of 4 symbols
  s.put(5, 4);   // length code: 4 lengths, 0, 0, 1,
  s.put(3, 0);
  s.put(3, 0);
  s.put(3, 1);
  s.put(2, 0);   //   no zero run, then 1
  s.put(3, 1);   // length code: symbol 2 is 0, symbol 3 is 1
  s.put(9, 67);  // char code: 67 lengths
  s.put(1, 0);   //   symbol 2: run of
  s.put(9, 45);  //     45 + 20 = 65 zeros
  s.put(1, 1);   //   length 1 for 'A'
  s.put(1, 1);   //   length 1 for 'B'
  s.put(4, 0);   // position code: count 0,
  s.put(4, 0);   //   its one symbol
  s.put(1, 0);   // A
  s.put(1, 1);   // B
  s.put(1, 1);   // B
  s.put(1, 0);   // A
  expectGood(extract(member("lh5", s.finish(), bytesOf("ABBA"), 4)), bytesOf("ABBA"), "ABBA");

  StreamBits t;
  t.put(16, 4);
  t.put(5, 4);  // the same length code
  t.put(3, 0);
  t.put(3, 0);
  t.put(3, 1);
  t.put(2, 0);
  t.put(3, 1);
  t.put(9, 510);  // char code: 510 lengths
  t.put(1, 0);    //   symbol 2: run of
  t.put(9, 511);  //     511 + 20 = 531 zeros, past symbol 510
  t.put(16, 0);
  expectDamaged(extract(member("lh5", t.finish(), bytesOf("ABBA"), 4)), "zero run past 510");
}

// Only single-symbol codes can send a char-code length above 16 or a position symbol above 17;
// neither fits the tables or the bit reader, and both are taken as damage.
TEST(LhStaticStream, SingleSymbolValuesBeyondTheTables) {
  StreamBits length17;
  length17.put(16, 1);
  length17.put(5, 0);   // length code: count 0,
  length17.put(5, 19);  //   its one symbol 19: length 17 for every char symbol
  length17.put(9, 1);   // char code: 1 length
  length17.put(16, 0);
  expectDamaged(extract(member("lh5", length17.finish(), {1}, 1)), "char-code length 17");

  StreamBits position18;
  position18.put(16, 1);
  position18.put(5, 0);
  position18.put(5, 0);
  position18.put(9, 0);    // char code: count 0,
  position18.put(9, 256);  //   its one symbol: a 3-byte match
  position18.put(5, 0);    // position code (lh6: 5-bit count): count 0,
  position18.put(5, 18);   //   its one symbol 18: 17 extra bits
  position18.put(16, 0);
  expectDamaged(extract(member("lh6", position18.finish(), {1, 2, 3}, 3)), "position symbol 18");

  StreamBits position17;
  position17.put(16, 1);
  position17.put(5, 0);
  position17.put(5, 0);
  position17.put(9, 0);
  position17.put(9, 256);
  position17.put(5, 0);
  position17.put(5, 17);  //   symbol 17: distance 2^16 + 16 extra bits + 1
  position17.put(16, 0);  //   extra bits 0: distance 65,537, the byte before the window position
  expectGood(extract(member("lh6", position17.finish(), std::vector<uint8_t>(3, ' '), 3)),
             std::vector<uint8_t>(3, ' '), "position symbol 17");
}

// A member spelled out block by block, with a reference model of the window for its output.
// Every block has single-symbol length and char codes: char symbol 253 + L makes each item a
// match of L bytes (or a literal below 256).
struct SpelledMember {
  std::mt19937 rng{1311};
  StreamBits w;
  std::vector<uint8_t> window = std::vector<uint8_t>(65536, ' ');
  std::vector<uint8_t> output;
  int positionCountBits;  // 4 for lh4 and lh5, 5 for lh6

  explicit SpelledMember(int countBits) : positionCountBits(countBits) {}
  void blockStart(uint32_t symbols, uint32_t charSymbol) {
    w.put(16, symbols);
    w.put(5, 0);           // length code: count 0,
    w.put(5, 0);           //   its one symbol
    w.put(9, 0);           // char code: count 0,
    w.put(9, charSymbol);  //   its one symbol
  }
  void singlePositionBlock(uint32_t symbols, uint32_t charSymbol, uint32_t positionSymbol) {
    blockStart(symbols, charSymbol);
    w.put(positionCountBits, 0);               // position code: count 0,
    w.put(positionCountBits, positionSymbol);  //   its one symbol
  }
  void emit(uint8_t byte) {
    window[output.size() % 65536] = byte;
    output.push_back(byte);
  }
  void emitMatch(uint32_t distance, uint32_t length) {
    for (uint32_t k = 0; k < length; k++) emit(window[(output.size() - distance) % 65536]);
  }
  // Literal blocks that give the window varied bytes.
  void literalRuns() {
    for (int i = 0; i < 300; i++) {
      uint32_t count = 1 + rng() % 6;
      uint8_t byte = uint8_t(rng());
      singlePositionBlock(count, byte, 0);
      for (uint32_t k = 0; k < count; k++) emit(byte);
    }
  }
  // Distances: runs (1 to 20), the farthest ones (far - 20 to far) and any up to far.
  uint32_t distance(uint32_t far) {
    uint32_t kind = rng() % 4;
    return kind < 2 ? 1 + rng() % 20 : kind == 2 ? far - 20 + rng() % 21 : 1 + rng() % far;
  }
};

// The lengths that reach every path of the copies: below and at the word and half-word
// sizes, around the two words an overshooting copy writes at once, long ones.
const uint32_t kSpelledLengths[] = {3, 4, 5, 7, 8, 9, 13, 15, 16, 17, 23, 24, 25, 31, 100, 258};

// lh6: position symbol 17 makes each match read its distance less 1 as 16 plain bits. The
// distances include sources just ahead of the target in the ring (65,516 to 65,536), where
// an overshooting copy would change bytes a later match reads.
TEST(LhStaticStream, MatchCopiesAreExactForEveryDistanceAndLength) {
  SpelledMember m(5);
  m.literalRuns();
  for (uint32_t length : kSpelledLengths) {
    m.singlePositionBlock(260, length + 253, 17);
    for (int item = 0; item < 260; item++) {
      uint32_t distance = m.distance(65536);
      m.w.put(16, distance - 1);
      m.emitMatch(distance, length);
    }
  }
  ASSERT_GT(m.output.size(), 65536u * 2);  // the ring wraps
  expectGood(extract(member("lh6", m.w.finish(), m.output, uint32_t(m.output.size()))), m.output,
             "spelled-out matches");
}

// lh5 reaches at most 8,192 bytes back with a full position code and 32,768 with a
// single-symbol one (symbol 15); its copies may write beyond a match's end, which only
// ever changes bytes that are written again before any match reads them. Position code of
// the full blocks: symbols 0 and 1 with 3-bit codes, 2 to 13 with 4-bit codes.
TEST(LhStaticStream, Lh5MatchCopiesAreExactForEveryDistanceAndLength) {
  SpelledMember m(4);
  m.literalRuns();
  for (uint32_t length : kSpelledLengths) {
    m.blockStart(260, length + 253);
    m.w.put(4, 14);  // position code: 14 lengths
    for (uint32_t p = 0; p < 14; p++) m.w.put(3, p < 2 ? 3 : 4);
    for (int item = 0; item < 260; item++) {
      uint32_t distance = m.distance(8192);
      uint32_t p = 0;
      while (p < 14 && (uint32_t(1) << p) <= distance - 1) p++;  // distance - 1 < 2^p
      if (p < 2)
        m.w.put(3, p);
      else
        m.w.put(4, p + 2);
      if (p >= 2) m.w.put(int(p) - 1, distance - 1 - (uint32_t(1) << (p - 1)));
      m.emitMatch(distance, length);
    }
    m.singlePositionBlock(100, length + 253, 15);  // 2^14 + 14 extra bits: 16,385 to 32,768
    for (int item = 0; item < 100; item++) {
      uint32_t extra = item % 4 == 0 ? 16383 - m.rng() % 20 : m.rng() % 16384;
      m.w.put(14, extra);
      m.emitMatch(16385 + extra, length);
    }
  }
  ASSERT_GT(m.output.size(), 65536u * 2);  // the ring wraps
  expectGood(extract(member("lh5", m.w.finish(), m.output, uint32_t(m.output.size()))), m.output,
             "spelled-out matches");
}

// The deepest position codes: symbol p has p ones and a zero for its code (the last symbol
// p ones), so the farthest distances take a 13-bit code and 12 extra bits (lh5) or a 16-bit
// code and 15 extra bits (lh6), more than a 32-bit bit word holds after one refill. Both
// codes' sub-tables are reached, and the i686 loop must refill between code and extra bits.
TEST(LhStaticStream, DeepestPositionCodesWithTheirExtraBits) {
  struct Case {
    const char* method;
    int countBits;
    uint32_t symbols;
  };
  for (const Case& c : {Case{"lh5", 4, 14}, Case{"lh6", 5, 17}}) {
    SpelledMember m(c.countBits);
    m.literalRuns();
    uint32_t last = c.symbols - 1;
    for (uint32_t length : kSpelledLengths) {
      m.blockStart(300, length + 253);
      m.w.put(c.countBits, c.symbols);
      for (uint32_t p = 0; p < c.symbols; p++) {
        uint32_t bits = p < last ? p + 1 : last;
        if (bits < 7) {
          m.w.put(3, bits);
        } else {
          m.w.put(3, 7);
          for (uint32_t k = 7; k < bits; k++) m.w.put(1, 1);
          m.w.put(1, 0);
        }
      }
      for (int item = 0; item < 300; item++) {
        uint32_t p = item % 3 == 0 ? m.rng() % c.symbols : last - m.rng() % 3;
        m.w.put(int(p < last ? p + 1 : last),
                p < last ? (uint32_t(1) << (p + 1)) - 2 : (uint32_t(1) << last) - 1);
        uint32_t distance = 1;
        if (p > 0) {
          uint32_t extra = m.rng() % (uint32_t(1) << (p - 1));
          if (p > 1) m.w.put(int(p) - 1, extra);
          distance = (uint32_t(1) << (p - 1)) + 1 + extra;
        }
        m.emitMatch(distance, length);
      }
    }
    ASSERT_GT(m.output.size(), 65536u * 2) << c.method;  // the ring wraps
    expectGood(extract(member(c.method, m.w.finish(), m.output, uint32_t(m.output.size()))), m.output,
               std::string(c.method) + " deepest position codes");
  }
}

// Literals of a char code with every length from 1 to 16 (symbol 64 + k has k - 1 ones and a
// zero for its code, the last two 16 bits), in random order: a 16-bit code comes after every
// number of bits consumed since the last refill, which the i686 loop skips while 16 are left.
TEST(LhStaticStream, CharCodesOfEveryLengthInAnyOrder) {
  StreamBits w;
  std::mt19937 rng(1312);
  const uint32_t items = 60000;
  w.put(16, items);
  // Length code: symbols 0 to 12 with 4 bits (codes 0 to 12), 13 to 18 with 5 (26 to 31).
  w.put(5, 19);
  for (int t = 0; t < 19; t++) {
    w.put(3, t < 13 ? 4 : 5);
    if (t == 2) w.put(2, 0);  // the zero run after the third length
  }
  auto putLength = [&](uint32_t t) { t < 13 ? w.put(4, t) : w.put(5, t + 13); };
  w.put(9, 82);  // char code: lengths of symbols 0 to 81
  putLength(2);  // a run of 20 + 45 zeros: symbols 0 to 64
  w.put(9, 45);
  for (uint32_t k = 1; k <= 16; k++) putLength(k + 2);  // symbols 65 to 80
  putLength(18);                                       // symbol 81: 16 bits too
  w.put(4, 0);                                         // position code: count 0,
  w.put(4, 0);                                         //   its one symbol
  std::vector<uint8_t> output;
  for (uint32_t i = 0; i < items; i++) {
    uint32_t k = 1 + rng() % 17;  // 17: symbol 81
    w.put(int(k < 16 ? k : 16), k < 16 ? (uint32_t(1) << k) - 2 : 0xFFFE + (k - 16));
    output.push_back(uint8_t(64 + k));
  }
  expectGood(extract(member("lh5", w.finish(), output, items)), output, "codes of 1 to 16 bits");
}

// The code of symbol s in lh1's initial tree, root first: leaves 0 to 313 in symbol order,
// inner nodes pairing the nodes below them.
std::vector<int> initialLh1Path(int symbol) {
  std::vector<int> parent(627);
  std::vector<int> child(627);
  for (int j = 314, i = 0; j < 627; j++, i += 2) {
    child[j] = i;
    parent[i] = parent[i + 1] = j;
  }
  std::vector<int> bits;
  for (int node = symbol; node != 626; node = parent[node])
    bits.insert(bits.begin(), node - child[parent[node]]);
  return bits;
}

TEST(Lh1Stream, MatchIntoThePresetSpaces) {
  StreamBits w;
  for (int bit : initialLh1Path(313)) w.put(1, uint32_t(bit));  // match of 60 bytes
  w.put(8, 0xFF);                                               // upper part 63, code length 8
  w.put(6, 3);  // low six bits: position 63 * 64 + 3 = 4035, distance 4036
  expectGood(extract(member("lh1", w.finish(), std::vector<uint8_t>(60, ' '), 60)),
             std::vector<uint8_t>(60, ' '), "60 spaces from distance 4036");
}

std::vector<uint8_t> lzsMatch(uint32_t offset, uint32_t lengthField) {
  StreamBits w;
  w.put(1, 0);            // match
  w.put(11, offset);      // ring offset
  w.put(4, lengthField);  // length - 2
  return w.finish();
}

TEST(LzsStream, PresetDistanceZeroAndTheMatchEndRule) {
  StreamBits w;
  w.put(1, 0);
  w.put(11, 0);  // ring offset 0: distance 2031, into the preset spaces
  w.put(4, 15);  // 17 bytes
  w.put(1, 1);
  w.put(8, 'x');  // literal
  std::vector<uint8_t> spaces(17, ' ');
  spaces.push_back('x');
  expectGood(extract(member("lzs", w.finish(), spaces, 18)), spaces, "17 spaces and x");

  // Ring offset 2031 at the start is distance 0: the window's own bytes, here the header's.
  std::vector<uint8_t> own = levelZeroMember("lzs", "out.bin", lzsMatch(2031, 3), 5, -1);
  expectGood(extract(own), std::vector<uint8_t>(own.begin(), own.begin() + 5), "distance 0");

  // Ring offset 2021 is distance 10: the source wraps after 10 bytes of the 17.
  expectGood(extract(member("lzs", lzsMatch(2021, 15), std::vector<uint8_t>(10, ' '), 10)),
             std::vector<uint8_t>(10, ' '), "first piece ends at the member's end");
  expectDamaged(extract(member("lzs", lzsMatch(2021, 15), std::vector<uint8_t>(11, ' '), 11)),
                "second piece runs past the end");
  expectDamaged(extract(member("lzs", lzsMatch(0, 8), std::vector<uint8_t>(7, ' '), 7)), "10 bytes for 7");

  // Eight literals are 72 bits: one more byte is padding, two are too many.
  StreamBits eight;
  for (int i = 0; i < 8; i++) {
    eight.put(1, 1);
    eight.put(8, uint32_t('a' + i));
  }
  std::vector<uint8_t> stream = eight.finish();
  stream.push_back(0);
  expectGood(extract(member("lzs", stream, bytesOf("abcdefgh"), 8)), bytesOf("abcdefgh"), "8 bits left");
  stream.push_back(0);
  expectDamaged(extract(member("lzs", stream, bytesOf("abcdefgh"), 8)), "16 bits left");
}

TEST(Lz5Stream, PresetRunsAndFlagBytes) {
  std::vector<uint8_t> stream = {0x04,        // items 1, 2 matches, 3 a literal
                                 0x00, 0x0A,  // ring offset 0, 13 bytes: the run of 0x00
                                 0x0D, 0x0A,  // ring offset 13, 13 bytes: the run of 0x01
                                 'Z'};
  std::vector<uint8_t> output(13, 0x00);
  output.insert(output.end(), 13, 0x01);
  output.push_back('Z');
  expectGood(extract(member("lz5", stream, output, 27)), output, "preset runs");

  std::vector<uint8_t> nine = {0xFF, '1', '2', '3', '4', '5', '6', '7', '8', 0x01, '9'};
  expectGood(extract(member("lz5", nine, bytesOf("123456789"), 9)), bytesOf("123456789"), "second flag byte");
}

// Long lzs and lz5 members of random items against the window model: literals, matches of
// every length at distances 1 to 7 (runs), 8 to 40 (the word copies' neighbourhood) and up to
// the ring's reach, and once the window has wrapped, distance 0 (the window's bytes of 64 KB
// before at the write position, which a copy writing beyond an item's end would change).
// Distances reach only into output already made, so the presets play no part.
TEST(RingStream, LongMembersMatchTheWindowModel) {
  for (bool lz5 : {false, true}) {
    SpelledMember m(0);
    const int32_t ring = lz5 ? 4096 : 2048;
    const uint32_t lead = lz5 ? 18 : 17;
    const uint32_t shortest = lz5 ? 3 : 2;
    std::vector<uint8_t> flagged;  // lz5: the items since the last flag byte
    uint32_t flags = 0;
    int inGroup = 0;
    auto endGroup = [&] {
      m.w.put(8, flags);
      for (uint8_t b : flagged) m.w.put(8, b);
      flagged.clear();
      flags = 0;
      inGroup = 0;
    };
    while (m.output.size() < 200000) {
      uint32_t kind = m.rng() % 8;
      uint32_t size = m.output.size();
      if (kind < 3 || size < 64) {
        uint8_t byte = uint8_t('a' + m.rng() % 4);
        if (lz5) {
          flags |= 1u << inGroup;
          flagged.push_back(byte);
        } else {
          m.w.put(1, 1);
          m.w.put(8, byte);
        }
        m.emit(byte);
      } else {
        uint32_t length = shortest + m.rng() % 16;
        uint32_t reach = std::min<uint32_t>(uint32_t(ring) - 1, size);
        uint32_t distance = 1 + m.rng() % reach;
        if (kind == 3) distance = 1 + m.rng() % 7;
        if (kind == 4) distance = 8 + m.rng() % 33;
        if (kind == 5 && size >= 65536) distance = 0;
        uint32_t offset = (size - distance - lead) & uint32_t(ring - 1);
        if (lz5) {
          flagged.push_back(uint8_t(offset));
          flagged.push_back(uint8_t(((offset >> 4) & 0xF0) | (length - 3)));
        } else {
          m.w.put(1, 0);
          m.w.put(11, offset);
          m.w.put(4, length - 2);
        }
        m.emitMatch(distance, length);
      }
      if (lz5 && ++inGroup == 8) endGroup();
    }
    if (lz5 && inGroup > 0) endGroup();
    const char* method = lz5 ? "lz5" : "lzs";
    expectGood(extract(member(method, m.w.finish(), m.output, uint32_t(m.output.size()))), m.output, method);
  }
}

TEST(EmptyMember, CompletesWithoutPackedDataOnly) {
  for (const char* method : {"lh1", "lh5", "lzs", "lz5", "lh0"}) {
    expectGood(extract(member(method, {}, {}, 0)), {}, method);
  }
  expectGood(extract(member("lh5", {0xFF}, {}, 0)), {}, "one byte of padding");
  expectDamaged(extract(member("lh5", {0, 0}, {}, 0)), "two bytes left");
  expectDamaged(extract(member("lh0", {1, 2}, {1, 2, 3}, 3)), "stored sizes differ");
}

}  // namespace
