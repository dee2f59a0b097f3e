// Hand-built format 2.0 streams for the decoder's edge cases: items whose length bonuses,
// distance ages and limits are spelled out here rather than derived by the compressor, and
// table blocks that only a damaged stream contains (incomplete, over-full, nothing to repeat),
// and multimedia bytes whose predictions are worked out by hand.
#include <gtest/gtest.h>

#include "bit_text.h"
#include "rar20_test_data.h"
#include "tools/rarpack/rar20_encoder.h"
#include "tools/rarpack/rar20_huffman.h"

using namespace rar20;

namespace {

const std::string kCorrupt = "Das Archiv ist beschädigt.";

// Complete lengths under which every symbol of the normal tables has a code.
std::vector<uint8_t> everySymbolLengths() {
  std::vector<uint8_t> lengths(kNormalBlockSize);
  for (int i = 0; i < kLiteralSymbols; i++) lengths[i] = i < 214 ? 8 : 9;
  for (int i = 0; i < kDistanceSymbols; i++) lengths[kLiteralSymbols + i] = i < 16 ? 5 : 6;
  for (int i = 0; i < kRepeatLengthSymbols; i++)
    lengths[kLiteralSymbols + kDistanceSymbols + i] = i < 4 ? 4 : 5;
  return lengths;
}

// A fresh member's stream: one table block, then items.
struct Stream {
  std::vector<uint8_t> bytes;
  BitWriter w;
  StreamState s{};
  explicit Stream(const std::vector<uint8_t>& lengths = everySymbolLengths()) {
    startBitWriter(w, bytes);
    freshStart(s);
    writeTableBlock(w, s, false, 1, lengths.data());
  }
  void items(const std::vector<Token>& tokens) { writeTokens(w, s, tokens); }
  std::vector<uint8_t> finish() {
    finishBits(w);
    return bytes;
  }
};

Token item(int symbol, int extraBits = 0, uint32_t extra = 0, int table = NoTable, int second = 0,
           int secondExtraBits = 0, uint32_t secondExtra = 0) {
  return Token{uint16_t(symbol), uint8_t(extraBits),       uint8_t(table),
               uint16_t(second), uint8_t(secondExtraBits), extra,
               secondExtra};
}

std::vector<Token> literals(const std::vector<uint8_t>& bytes) {
  std::vector<Token> tokens;
  for (uint8_t b : bytes) tokens.push_back(item(b));
  return tokens;
}

// Output of the previous bytes with a match (distance, length) appended, byte by byte.
void copy(std::vector<uint8_t>& out, size_t distance, size_t length) {
  for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

struct RunResult {
  int exitCode;
  std::vector<std::string> boxes;
  std::vector<uint8_t> output;
};

// Unpacks a one-member archive whose packed data is stream and whose size and CRC are those
// of expected.
RunResult unpack(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
  RarMember m = member20("m.bin", expected);
  m.packedOverride = stream;
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive({m}), "y");
  std::string out = run.destination + "/m.bin";
  return RunResult{run.exitCode, run.boxes, fileExists(out) ? readFile(out) : std::vector<uint8_t>()};
}

void expectUnpacked(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& expected) {
  RunResult r = unpack(stream, expected);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(r.boxes.empty()) << r.boxes[0];
  EXPECT_EQ(r.output, expected);
}

void expectCorrupt(const std::vector<uint8_t>& stream, size_t size) {
  RunResult r = unpack(stream, std::vector<uint8_t>(size, 'x'));
  EXPECT_EQ(r.exitCode, 1);
  ASSERT_FALSE(r.boxes.empty());
  EXPECT_EQ(r.boxes[0], errorBox(kCorrupt));
}

}  // namespace

// Each match is spelled out by its symbols and extra bits; the expected output follows the
// format's rules directly.
TEST(Rar20Streams, MatchItemsWithTheirBonusesAndAges) {
  std::vector<uint8_t> start = textBytes(0x40000 + 100, 3);
  Stream st;
  st.items(literals(start));
  std::vector<uint8_t> expected = start;
  // New match, length code 0, distance 0x2000 (slot 25: 6144 + 2047 + 1): one byte more.
  st.items({item(270, 0, 0, DistanceTable, 25, 11, 2047)});
  copy(expected, 0x2000, 4);
  // Distance 0x40000 (slot 35: 196608 + 65535 + 1): two bytes more.
  st.items({item(270, 0, 0, DistanceTable, 35, 16, 65535)});
  copy(expected, 0x40000, 5);
  // Length code 27 with all five extra bits: 258, plus one for distance 0x2001 (slot 26).
  st.items({item(297, 5, 31, DistanceTable, 26, 12, 0)});
  copy(expected, 0x2001, 259);
  // Short distance 268 with all six extra bits: distance 256, length 2, no bonus.
  st.items({item(268, 6, 63)});
  copy(expected, 256, 2);
  // The old distances are now 0x2000, 0x40000, 0x2001, 256 (oldest first).
  // 257 takes the most recent (256): repeat-length code 0 gives 2, no bonus at 0x100.
  st.items({item(257, 0, 0, RepeatLengthTable, 0)});
  copy(expected, 256, 2);
  // 260 takes the oldest, now 0x40000: the 257 above wrote 256 over 0x2000.
  st.items({item(260, 0, 0, RepeatLengthTable, 0)});
  copy(expected, 0x40000, 2 + 3);
  // 256 repeats the last match (0x40000, 5) and enters its distance once more.
  st.items({item(256)});
  copy(expected, 0x40000, 5);
  // A new match with distance 0x101 (slot 16: 256 + 0
  // + 1) then 257 with it: length code 27 all set is 257, plus one for 0x101.
  st.items({item(270, 0, 0, DistanceTable, 16, 7, 0), item(257, 0, 0, RepeatLengthTable, 27, 5, 31)});
  copy(expected, 0x101, 3);
  copy(expected, 0x101, 258);
  // A match longer than its distance repeats the last bytes.
  st.items({item(261, 2, 0), item(257, 0, 0, RepeatLengthTable, 8, 1, 1)});  // d 1, len 2; d 1, len 11
  copy(expected, 1, 2);
  copy(expected, 1, 11);
  expectUnpacked(st.finish(), expected);
}

// Right after a fresh start the last match is (0, 0): symbol 256 copies nothing.
TEST(Rar20Streams, RepeatLastRightAfterAFreshStartCopiesNothing) {
  Stream st;
  st.items({item(256), item('a'), item('b')});
  expectUnpacked(st.finish(), {'a', 'b'});
}

// Lengths no real archiver writes: the decoder stays inside its tables and either decodes
// deterministically or reports damage.
TEST(Rar20Streams, IncompleteAndOverfullCodes) {
  // Only 'a' has a code (one bit, "0"): bit 0 decodes to it, bit 1 has no code.
  std::vector<uint8_t> lengths(kNormalBlockSize, 0);
  lengths['a'] = 1;
  {
    Stream st(lengths);
    putBits(st.w, 3, 0);
    expectUnpacked(st.finish(), {'a', 'a', 'a'});
  }
  {
    Stream st(lengths);
    putBits(st.w, 2, 0b01);
    expectCorrupt(st.finish(), 3);
  }
  // Over-full: 'a', 'b' and 'c' of length 1. The first length that fits wins, so bit 0 is 'a'
  // and bit 1 is 'b'; 'c' cannot be reached.
  lengths['b'] = 1;
  lengths['c'] = 1;
  {
    Stream st(lengths);
    putBits(st.w, 4, 0b0110);
    expectUnpacked(st.finish(), {'a', 'b', 'b', 'a'});
  }
  // A code of 15 bits: 'z' alone at length 15 is the code of fifteen zero bits.
  std::vector<uint8_t> longest(kNormalBlockSize, 0);
  longest['z'] = 15;
  longest['y'] = 1;
  {
    Stream st(longest);
    putBits(st.w, 15, 0b100000000000000);  // after "0" for 'y' come the 14-bit prefixes, then 'z'
    putBits(st.w, 1, 0b0);
    expectUnpacked(st.finish(), {'z', 'y'});
  }
  // A distance table without any code: a new match cannot decode its distance.
  {
    std::vector<uint8_t> noDistances = everySymbolLengths();
    for (int i = 0; i < kDistanceSymbols; i++) noDistances[kLiteralSymbols + i] = 0;
    Stream st(noDistances);
    st.items(literals({'a', 'b', 'c'}));
    st.items({item(270, 0, 0, DistanceTable, 0)});  // no distance bits: the code has none
    expectCorrupt(st.finish(), 10);
  }
}

// A table block whose first coded length repeats a previous one that does not exist.
TEST(Rar20Streams, RepeatCodeAtTheFirstEntryIsDamage) {
  std::vector<uint8_t> bytes;
  BitWriter w;
  startBitWriter(w, bytes);
  putBits(w, 1, 0);  // normal block
  putBits(w, 1, 0);  // lengths start from zeros
  for (int i = 0; i < kLengthCodeSymbols; i++) putBits(w, 4, i == 0 || i == 16 ? 1 : 0);
  putBits(w, 1, 1);  // symbol 16 (code "1"): repeat the previous length...
  putBits(w, 2, 3);  // ... 6 times
  for (int i = 0; i < 60; i++) putBits(w, 1, 0);
  finishBits(w);
  expectCorrupt(bytes, 10);
}

// Delta coding: the second block adds its deltas to the first block's lengths (mod 16) and
// a zero run clears entries whatever they held.
TEST(Rar20Streams, SecondTableBlockIsCodedAgainstTheFirst) {
  std::vector<uint8_t> first = everySymbolLengths();  // 150, 151 and 200 have 8 bits
  std::vector<uint8_t> second = first;
  for (int i = 0; i < 128; i++) second[size_t(i)] = 0;
  second[150] = 3;  // 8 + 11 = 19 = 3 (mod 16)
  second[151] = 2;  // 8 + 10
  std::vector<uint8_t> bytes;
  BitWriter w;
  startBitWriter(w, bytes);
  StreamState s{};
  freshStart(s);
  writeTableBlock(w, s, false, 1, first.data());
  writeTokens(w, s, literals({150, 151, 200}));
  writeSwitchSymbol(w, s);
  // The second block by hand: keep bit 1; length code: delta 0 in 1 bit, the others in 6.
  uint8_t lengthLengths[kLengthCodeSymbols];
  for (int i = 0; i < kLengthCodeSymbols; i++) lengthLengths[i] = i == 0 ? 1 : 6;
  uint32_t codes[kLengthCodeSymbols];
  canonicalCodes(lengthLengths, kLengthCodeSymbols, codes);
  putBits(w, 1, 0);
  putBits(w, 1, 1);
  for (int i = 0; i < kLengthCodeSymbols; i++) putBits(w, 4, lengthLengths[i]);
  auto put = [&](int sym) { putBits(w, lengthLengths[sym], codes[sym]); };
  put(18);
  putBits(w, 7, 128 - 11);  // 128 zeros: entries 0..127
  for (int i = 128; i < kNormalBlockSize; i++) put(i == 150 ? 11 : i == 151 ? 10 : 0);
  std::copy(second.begin(), second.end(), s.normalLengths);  // the tables now in force
  writeTokens(w, s, literals({150, 151, 150, 200}));
  finishBits(w);
  expectUnpacked(bytes, {150, 151, 200, 150, 151, 150, 200});
}

// A four-channel multimedia block fills all 1028 code lengths; its last zero run asks for 138
// entries where 81 are left and stops at the block's end. Only channel 0 has codes: 'x' (error
// 120) and 'y'. Right after a fresh start the prediction is 0, so the first byte is -120.
TEST(Rar20Streams, ZeroRunStopsAtTheEndOfAFourChannelBlock) {
  std::vector<uint8_t> bytes;
  BitWriter w;
  startBitWriter(w, bytes);
  putBits(w, 1, 1);  // multimedia block
  putBits(w, 1, 0);  // lengths start from zeros
  putBits(w, 2, 3);  // four channels
  uint8_t lengthLengths[kLengthCodeSymbols] = {0};
  lengthLengths[1] = 1;   // delta 1: "0"
  lengthLengths[18] = 1;  // long zero run: "1"
  for (int i = 0; i < kLengthCodeSymbols; i++) putBits(w, 4, lengthLengths[i]);
  auto zeros = [&](int n) { putBits(w, 1, 1), putBits(w, 7, uint32_t(n - 11)); };
  zeros(120);                              // entries 0..119
  putBits(w, 1, 0);                        // 'x' (120): length 1
  putBits(w, 1, 0);                        // 'y' (121): length 1
  zeros(135);                              // 122..256: the rest of channel 0
  for (int i = 0; i < 5; i++) zeros(138);  // 257..946
  zeros(138);                              // 947..1027: 81 entries, then the block ends
  putBits(w, 1, 0);                        // channel 0: 'x'
  finishBits(w);
  expectUnpacked(bytes, {uint8_t(-120)});
}

// Multimedia bytes with the predictor worked out by hand. While all coefficients are 0 the
// prediction is the channel's last byte, so error e gives last - e. Each channel adapts after its
// 32nd byte; the sums then favour one candidate, and that coefficient's 1/8 share of the sum
// shows in the next prediction: (sum + 8 * last) >> 3.

// One channel, interrupted after 20 bytes by a normal block with one literal: the predictor
// keeps its state across the table blocks, and the literal is no byte of the channel.
//   Errors -8 and +16 (symbols 0xF8, 0x10) by turns: 8, 248, 0, 240, ..., 144, 128; the
//   changes +8, -16 as signed bytes although the bytes wrap. From byte 5 on the history
//   repeats in pairs: before an error -8 (scaled -64) pastDelta is -16, -24, 24, -24; before
//   an error +16 (scaled 128) it is 8, 24, -24, 24. A pair adds 144 to sums [3], [6], [7] and
//   168 or more to every other; bytes 1 to 4 add 328, 352, 376 to those three. So [3] wins
//   with 2344 (the others: 2368, 2392, then 2704 and more): coefficient[1] becomes -1 and the
//   sum is minus pastDelta[1].
//   Then error 0 on four bytes, pastDelta[1] being -16 - 8, 3 + 16, -3 - 3 and 0 + 3:
//   (24 + 8 * 128) >> 3 = 131, (-19 + 8 * 131) >> 3 = 128, (6 + 8 * 128) >> 3 = 128 and
//   (-3 + 8 * 128) >> 3 = 127.
TEST(Rar20Streams, MultimediaOneChannelAcrossTableBlocks) {
  BitText audio;        // the multimedia block, read twice
  audio.put("1 0 00");  // multimedia, lengths from zeros, one channel
  // Length-code lengths of symbols 0..18: 2 (delta 2) of 1 bit, 17 and 18 (zero runs) of 2:
  // 0, 10, 11.
  audio.put("0000 0000 0001");
  audio.repeat("0000", 14);
  audio.put("0010 0010");
  audio.put("0");           // symbol 0: length 2
  audio.put("11 0000100");  // 1..15: zeros (11 + 4)
  audio.put("0");           // 0x10: length 2
  audio.put("11 1111111");  // 17..154: zeros (11 + 127)
  audio.put("11 1010010");  // 155..247: zeros (11 + 82)
  audio.put("0");           // 0xF8: length 2
  audio.put("10 100");      // 249..255: zeros (3 + 4)
  audio.put("0");           // 256 (new tables): length 2
  // Channel 0's code: symbol 0 is 00, 0x10 is 01, 0xF8 is 10, 256 is 11.
  BitText s;
  s.put(audio.bits);
  s.repeat("10 01", 10);  // bytes 1..20
  s.put("11");            // new tables:
  s.put("0 0");           // a normal block, lengths from zeros
  // Length-code symbols 1 (delta 1) and 18 (long zero run) of 1 bit: 0 and 1.
  s.put("0000 0001");
  s.repeat("0000", 16);
  s.put("0001");
  s.put("1 1001111");  // 0..89: zeros (11 + 79)
  s.put("0");          // 'Z' (90): length 1
  s.put("1 1111111");  // 91..228: zeros
  s.put("1 0011101");  // 229..268: zeros (11 + 29)
  s.put("0");          // 269 (new tables): length 1
  s.put("1 1011101");  // 270..373: zeros (11 + 93)
  s.put("0");          // literal 'Z'
  s.put("1");          // new tables: the multimedia block again
  s.put(audio.bits);
  s.repeat("10 01", 6);  // bytes 21..32, then the adaptation
  s.repeat("00", 4);     // bytes 33..36, error 0
  std::vector<uint8_t> expected;
  for (int pair = 1; pair <= 16; pair++) {
    expected.push_back(uint8_t(16 - 8 * pair));
    expected.push_back(uint8_t(-8 * pair));
    if (pair == 10) expected.push_back('Z');
  }
  for (uint8_t b : {131, 128, 128, 127}) expected.push_back(b);
  expectUnpacked(s.bytes(), expected);
}

// Two channels: the cross delta is the last change of either channel, and each channel counts
// its own 32 bytes. Channel 0 gets error -1 (bytes 1, 2, 3, ...), channel 1 error -8 (8, 16, ...).
//   Channel 0 (scaled -8, its own change 1, the cross delta channel 1's 8 from its second byte):
//   [0] 256; [1] 8 + 31 * 9 = 287; [2] 8 + 31 * 7 = 225; [3] to [8] 255 or more; [9] 8 + 31 * 16
//   = 504; [10] 8 + 31 * 0 = 8 wins: coefficient[4] becomes 1 at output byte 63.
//   Channel 1 (scaled -64, its change 8, the cross delta channel 0's 1): [2] 64 + 31 * 56 = 1800
//   beats [10] 32 * 63 = 2016, [0] 2048 and the rest: coefficient[0] becomes 1 at output byte 64.
//   Then error 0 on both: channel 0 (8 * 1 + 8 * 32) >> 3 = 33 (cross delta 0 - 248 = 8);
//   channel 1 (8 * 1 + 8 * 0) >> 3 = 1; channel 0 (1 * 1 + 8 * 33) >> 3 = 33 (cross delta
//   1 - 0); channel 1 (1 * 1 + 8 * 1) >> 3 = 1.
TEST(Rar20Streams, MultimediaTwoChannelsShareTheCrossDelta) {
  BitText s;
  s.put("1 0 01");  // multimedia, lengths from zeros, two channels
  // Length-code lengths: symbols 0, 1, 17 and 18 of 2 bits: 00, 01, 10, 11.
  s.put("0010 0010");
  s.repeat("0000", 15);
  s.put("0010 0010");
  s.put("01");          // channel 0, symbol 0: length 1
  s.put("11 1111111");  // 1..138: zeros
  s.put("11 1101001");  // 139..254: zeros (11 + 105)
  s.put("01");          // 0xFF: length 1
  s.put("00");          // 256: stays 0
  s.put("01");          // channel 1, symbol 0: length 1
  s.put("11 1111111");  // 258..395: zeros
  s.put("11 1100010");  // 396..504: zeros (11 + 98)
  s.put("01");          // 505, channel 1's 0xF8: length 1
  s.put("10 101");      // 506..513: zeros (3 + 5)
  // Channel 0: 0 is symbol 0, 1 is 0xFF; channel 1: 0 is symbol 0, 1 is 0xF8.
  s.repeat("1", 64);
  s.repeat("0", 4);
  std::vector<uint8_t> expected;
  for (int k = 1; k <= 32; k++) {
    expected.push_back(uint8_t(k));
    expected.push_back(uint8_t(8 * k));
  }
  for (uint8_t b : {33, 1, 33, 1}) expected.push_back(b);
  expectUnpacked(s.bytes(), expected);
}

// Matches copied a word at a time must end exactly at their last byte: the bytes just behind a
// match are the oldest of the ring, and a match at the ring's full distance (or just short of
// it) reads them next. Sources behind and just ahead of the target, overlapping and not.
TEST(Rar20Streams, WordCopiesLeaveTheBytesBehindAMatchAlone) {
  std::vector<uint8_t> start = textBytes(0x100000 + 5000, 7);
  Stream st;
  st.items(literals(start));
  std::vector<uint8_t> expected = start;
  // Distance 100 (slot 13: 96 + 3 + 1), length code 6: 9 bytes, one word and one byte more.
  st.items({item(276, 0, 0, DistanceTable, 13, 5, 3)});
  copy(expected, 100, 9);
  // The full ring's distance (slot 47: 983040 + 65535 + 1): the byte right behind the last
  // match, length code 4 plus two: 9.
  st.items({item(274, 0, 0, DistanceTable, 47, 16, 65535)});
  copy(expected, 0x100000, 9);
  // Distance 13 (slot 7: 12 + 0 + 1), length code 10: 15 bytes, overlapping their source.
  st.items({item(280, 1, 0, DistanceTable, 7, 2, 0)});
  copy(expected, 13, 15);
  // Five bytes short of the ring: the source starts five bytes ahead of the target.
  st.items({item(274, 0, 0, DistanceTable, 47, 16, 65530)});
  copy(expected, 0x100000 - 5, 9);
  // Short matches at distances of a word or more: halves of 4 and 2 bytes.
  st.items({item(272, 0, 0, DistanceTable, 8, 3, 0), item(261, 2, 3)});  // d 17, len 5; d 4, len 2
  copy(expected, 17, 5);
  copy(expected, 4, 2);
  st.items({item(265, 5, 7)});  // short distance slot 4: 32 + 7 + 1 = 40, length 2
  copy(expected, 40, 2);
  st.items({item(274, 0, 0, DistanceTable, 47, 16, 65535)});
  copy(expected, 0x100000, 9);
  expectUnpacked(st.finish(), expected);
}

// Matches go as whole moves past their end, the bytes behind put back (64-bit), or as four
// words of 4 bytes without a loop (32-bit): every length up to past the longest copy without
// a loop and some longer ones, at distances around the word and move sizes (overlapping their
// source) and the ring's size (a source just ahead of the target), each followed by a match
// at the ring's full distance that reads the 34 bytes behind it.
TEST(Rar20Streams, WholeMoveCopiesLeaveTheBytesBehindThemAlone) {
  std::vector<uint8_t> start = textBytes(0x100000 + 5000, 11);
  Stream st;
  st.items(literals(start));
  std::vector<uint8_t> expected = start;
  std::vector<uint32_t> lengths;
  for (uint32_t length = 3; length <= 34; length++) lengths.push_back(length);
  for (uint32_t length : {47u, 48u, 49u, 100u, 257u}) lengths.push_back(length);
  for (uint32_t distance :
       {4u, 5u, 7u, 8u, 15u, 16u, 17u, 31u, 100u, 0xFFFE1u, 0xFFFF0u, 0xFFFF1u, 0xFFFFFu, 0x100000u}) {
    for (uint32_t length : lengths) {
      if (length < 3 + newMatchBonus(distance)) continue;
      st.items({newMatchToken(distance, length), newMatchToken(0x100000, 34)});
      copy(expected, distance, length);
      copy(expected, 0x100000, 34);
    }
  }
  expectUnpacked(st.finish(), expected);
}
