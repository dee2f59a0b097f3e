// Format 1.5 packed streams built bit by bit from the format's rules, unpacked by rarsfx: they
// check the decoder against the format itself rather than against our own compressor.
#include <gtest/gtest.h>

#include <string>

#include "bit_text.h"
#include "rar/rar_test_support.h"
#include "rarrules/match_history.h"
#include "tools/rarpack/rar15_emitter.h"
#include "tools/rarpack/rar20_encoder.h"

namespace {

void expectPackedUnpacks(const std::vector<uint8_t>& packed, const std::vector<uint8_t>& expected) {
  RarMember m = fileMember("out.bin", expected, '3');
  m.unpackVersion = 15;
  m.packedOverride = packed;
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive({m}, false));
  ASSERT_EQ(run.exitCode, 0) << (run.boxes.empty() ? "" : run.boxes[0]);
  std::vector<uint8_t> got = readFile(run.destination + "/out.bin");
  EXPECT_EQ(got, expected);
}

void expectStreamUnpacks(const BitText& stream, const std::vector<uint8_t>& expected) {
  expectPackedUnpacks(stream.bytes(), expected);
}

std::vector<uint8_t> bytesOf(std::initializer_list<std::pair<int, uint8_t>> runs) {
  std::vector<uint8_t> out;
  for (const auto& run : runs) out.insert(out.end(), size_t(run.first), run.second);
  return out;
}

// Weights, long matches, repeats, a short match, the variant toggle, a far match and an
// old-distance match, from a fresh start. Canonical codes used (first symbols of each length):
// place code 0: 0000; place code 1: 00000, L8 from 11100000 (symbol 60); place code 2: 00000,
// L6 from 000100 (symbol 2), L9 from 110000000 (117), L10 from 1111101000 (233); length code 1:
// 00, 01, ..., symbol 255 = twelve ones; length code 2: 000 (symbol 0).
TEST(Rar15Stream, MatchItemsFromAFreshStart) {
  BitText s;
  // Flags: long 01, literal 01, long 01, short 00 | short 00 x4 with literal 01 at the end |
  // short 00, short 00, literal 1, short 00, padding 0.
  s.put("110110111");  // flag byte 0x54: fresh place 256 - 0x54 = 172, place code 2 symbol 172
  // 1. Long match (weights tie: the literal has flag 1). avgLongLength 0: 16-bit peek 0x00FF is
  //    length value 255; place code 0 place 0 (high part 0), low bits 1: distance 1, length
  //    255 + 3 + 8 = 266 of the zeroed ring tail.
  s.put("00000000 11111111  0000  0000001");
  // 2. Literal 'A' (place 65, length 8 in place code 1: 11100000 + 5).
  s.put("11100101");
  // 3. Long match: avgLongLength is now 248, so length code 2; value 0, distance 1: length 11.
  s.put("000  0000  0000001");
  // 4., 5. Repeat codes (short code A, variant 0: 1100).
  s.put("1100");
  s.put("1111111110");  // flag byte 0x01: place 255 (place code 2 symbol 255)
  s.put("1100");
  // 6. After two repeats: bit 1 repeats once more.
  s.put("1");
  // 7. Bit 0, then short symbol 1 (101): length 3, place 1 (00001) of the short list: distance 2.
  s.put("0  101  00001");
  // 8. Literal 'B' (place 66): long matches weigh more now, so its flags were 01.
  s.put("11100110");
  s.put("1111110111");  // flag byte 0x08: place 248
  // 9. Short symbol 10 with length value 255: variant 1.
  s.put("1000  111111111111");
  // 10. Variant 1 symbol 14 (1011): far match, length 0 + 5, distance 0x8000: the zeroed tail.
  s.put("1011  000  000000000000000");
  // 11. Literal 'B', now at place 1 (00001), flag 1 as the weights tie.
  s.put("00001");
  // 12. Symbol 10: the most recent remembered distance, 2 (the far match left the ring alone);
  //     length value 1 (01): 3 bytes.
  s.put("1000  01");
  std::vector<uint8_t> expected = bytesOf(
      {{266, 0}, {1, 'A'}, {44, 'A'}, {3, 'A'}, {1, 'B'}, {5, 0}, {1, 'B'}, {1, 0}, {1, 'B'}, {1, 0}});
  expectStreamUnpacks(s, expected);
}

// Literal-run mode: it begins after the 24th literal of a run, the first to end a flag byte
// with 16 literals before it; its literals carry no flags and use place + 1; symbol 0 escapes
// to a short match (bits 0, 1: length 4; place 3 and 00010: distance 98) or, with bit 1, ends
// the mode. Every literal uses place code 1 (avgLiteralPlace stays between 0xE00 and 0x3600).
TEST(Rar15Stream, LiteralRunModeEnteredAndLeft) {
  BitText s;
  s.put("00001");                       // flag byte 0xFF: fresh place 1
  s.put("00001");                       // literal 1: value 1 at place 1, moving to place 0
  s.repeat("00000", 7);                 // literals 2..8: value 1 at place 0
  s.put("00000");                       // flag byte 0xFF, now at place 0
  s.put("00000");                       // literal 9
  s.put("00010");                       // literal 10: value 2 at place 2
  s.repeat("00000", 6);                 // literals 11..16
  s.put("00000");                       // flag byte 0xFF
  s.repeat("00000", 8);                 // literals 17..24; the 24th switches the mode on
  s.repeat("00001", 83);                // literals 25..107 in run mode: place 0 sent as symbol 1
  s.put("00000  0  1  000101  00010");  // escape, match of 4 at 3 * 32 + 2 = 98
  s.put("00000  1");                    // escape, end of the mode
  s.put("110001011");                   // flag byte 0x80: fresh place 128 (place code 2 symbol 128)
  s.put("00000");                       // literal 108 with flag 1
  std::vector<uint8_t> expected = bytesOf({{9, 1}, {1, 2}, {97, 1}, {1, 2}, {3, 1}, {1, 1}});
  expectStreamUnpacks(s, expected);
}

// Output of the previous bytes with a match (distance, length) appended, byte by byte.
void copy(std::vector<uint8_t>& out, size_t distance, size_t length) {
  for (size_t i = 0; i < length; i++) out.push_back(out[out.size() - distance]);
}

// Literals only, so every flag bit is 1. Place code 1 rules while avgLiteralPlace is below
// 0x3600 (fresh 0x3500); two literals of place 255 lift it to 0x3693 (0x3500 + 255 - 0x35 =
// 0x35CA, + 255 - 0x36), so place code 2 rules until literals of place 1 bring it back under
// 0x3600 at the tenth. Taking a place moves its entry to the start of its counter's group,
// so the same place gives other bytes as the counters grow.
TEST(Rar15Stream, LiteralsThroughTheOrderListAndThePlaceCodes) {
  BitText s;
  s.put("00001");  // flag byte 0xFF: fresh place 1
  // Counters 0, group start 0: 0xFF goes to place 0 with counter 1, value 0 to place 255.
  s.put("111111111110");  // L1: place code 1, place 255: 0xFF
  // Group start 1: value 0 goes to place 1, value 1 to place 255.
  s.put("111111111110");  // L2: place 255 again: 0x00
  s.put("1111111110");    // L3: place code 2 now, place 255: 0x01 (to place 2); avg 0x375B
  s.put("00000");         // L4: place 0: 0xFF, its own group start: counter 2
  s.put("00001");         // L5: place 1: 0x00, counter 2
  s.put("000100");        // L6: place 2: 0x01, counter 2
  // Counter 2 begins at place 0: 0x00 (place 1) and 0xFF (place 0) change places.
  s.put("00001");  // L7: place 1: 0x00
  s.put("00001");  // L8: place 1: 0xFF, counter 3
  s.put("00000");  // flag byte 0xFF, at place 0 since the first take
  // Counter 3 begins at place 0: 0xFF goes back to place 0, 0x00 to place 1.
  s.put("00001");  // L9: place 1: 0xFF
  s.put("00001");  // L10: place 1: 0x00; avg 0x361B + 1 - 0x36 = 0x35E6
  s.put("00010");  // L11: place code 1 again, place 2 (five bits, six in code 2): 0x01
  expectStreamUnpacks(s, {0xFF, 0x00, 0x01, 0xFF, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x01});
}

// Long matches with length value, bonus distance and distance list. All three take distance
// 0x2001 (value 64 times 128, plus 1) from the zeroed ring tail, so their lengths show in where
// the literals land. Flags 01 every item: the weights tie before each long match (long gets
// 01) and the long matches lead before each literal (literal gets 01): flag bytes 0x55.
TEST(Rar15Stream, LongMatchesWithTheBonusDistanceAndTheDistanceList) {
  BitText s;
  s.put("110110110");  // flag byte 0x55: fresh place 256 - 0x55 = 171, place code 2
  // M1: avgLongLength 0, so a 16-bit peek below 0x100 is the length value itself: 80.
  //     Place code 0 place 64 (symbol 64: 12 bits from 3872 + 31); the list, rescaled at the
  //     start, holds 64 there with counter 5, which is its own group start. Low bits 1.
  //     Length 80 + 3 + 1 (0x2001 reaches the bonus distance kept from before, 0x2001) = 84.
  //     Afterwards the bonus distance is 0x7F00: avgLiteralPlace 0x3500 > 0x29FF and the old
  //     avgLongLength 0 < 0x40. avgLongLength becomes 80 - (80 >> 5) = 78.
  s.put("0000000001010000  111100111111  0000001");
  s.put("11110111000");  // 'x': place code 1, place 120
  // M2: avgLongLength 78 selects length code 1: 100 is value 2. Place 64 holds 64 with counter
  //     6 and swaps with place 32, the start of group 6. Length 2 + 3 = 5: 0x2001 is below the
  //     bonus distance 0x7F00. The old avgLongLength 78 sets the bonus distance back to 0x2001.
  s.put("100  111100111111  0000001");
  s.put("11110111001");  // 'y': place 121
  s.put("00000");        // flag byte 0x55, now at place 0
  // M3: value 64 is now at place 32 (place code 0 symbol 32: 1111000). Length 2 + 3 + 1 = 6.
  s.put("100  1111000  0000001");
  s.put("11110111010");  // 'z': place 122
  expectStreamUnpacks(s, bytesOf({{84, 0}, {1, 'x'}, {5, 0}, {1, 'y'}, {6, 0}, {1, 'z'}}));
}

// Short matches: short code A gives way to B once avgShortLength reaches 37 (six symbols 8:
// 8, 15, 22, 29, 35, 41); each place taken from the short-distance list swaps with the one
// before it; the old-distance symbols 11 and 13 count back from the slot the next match writes.
TEST(Rar15Stream, ShortMatchesTheirListAndTheOldDistances) {
  BitText s;
  s.put("0011011");  // flag byte 0xF0 (four literals 1, then two short matches 00): place 16
  s.put("00001  00010  00011  001000");  // literals 1, 2, 3, 4: place code 1, places 1 to 4
  // Short code A symbol 8 (length 10), then the list place in place code 2. The list starts as
  // 0, 1, 2, 3, ...: values are distances minus 1.
  s.put("11111111  000101");  // S1: place 3: distance 4; the list is 0, 1, 3, 2
  s.put("11111111  000100");  // S2: place 2: distance 4; 0, 3, 1, 2
  s.put("0011011");           // flag byte 0x00: the first flag byte left it at place 16
  s.put("11111111  000100");  // S3: place 2: distance 2; 0, 1, 3, 2
  s.put("11111111  000101");  // S4: place 3: distance 3; 0, 1, 2, 3
  s.put("11111111  00001");   // S5: place 1: distance 2; 1, 0, 2, 3
  s.put("11111111  00000");   // S6: still code A (average 35): place 0: distance 2
  s.put("00001");             // flag byte 0x00, at place 1 since the last take
  // S7: code B (average 41), symbol 2 (011): length 4; place 3: distance 4. The ring now holds
  // 2, 2, 4, 3 with slot 3 next.
  s.put("011  000101");
  // Symbol 13 (100111), the oldest: slot 3, distance 3; length code 1 value 0 (00): length 2.
  s.put("100111  00");
  // Symbol 11 (10010): two back from slot 0 (the match above wrote slot 3): slot 2, distance
  // 4; value 1 (01): length 3.
  s.put("10010  01");
  std::vector<uint8_t> expected = {1, 2, 3, 4};
  const std::pair<size_t, size_t> matches[] = {{4, 10}, {4, 10}, {2, 10}, {3, 10}, {2, 10},
                                               {2, 10}, {4, 4},  {3, 2},  {4, 3}};
  for (const auto& match : matches) copy(expected, match.first, match.second);
  expectStreamUnpacks(s, expected);
}

// Matches at every distance up to 17 and some longer ones, each at every length from 2 to 40
// that a short or long match item can have, a literal after each, written item by item by
// the compressor's writer: the decoder's copies (repeated patterns below a word, words with an
// overlapping last one, the parts below a word) against copies byte by byte.
TEST(Rar15Stream, MatchCopiesAtEveryShortDistanceAndLength) {
  std::vector<uint8_t> packed;
  std::vector<uint8_t> expected = randomBytes(64, 15);
  beginRar15Member(packed, false);
  for (uint8_t byte : expected) emitLiteral(byte);
  emitRunModeEnd();  // the literals began literal-run mode
  const uint32_t distances[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 23, 31, 32, 33, 64, 300};
  for (uint32_t distance : distances) {
    for (uint32_t length = 2; length <= 40; length++) {
      uint32_t shortest, longest;
      longMatchLengthRange(distance, &shortest, &longest);
      if (length >= shortest && length <= longest)
        emitLongMatch(distance, length);
      else if (distance <= 256 && length <= 10)
        emitShortMatch(distance, length);
      else
        continue;
      copy(expected, distance, length);
      uint8_t literal = uint8_t(distance * 41 + length);
      emitLiteral(literal);
      expected.push_back(literal);
    }
  }
  endRar15Member();
  expectPackedUnpacks(packed, expected);
}

// Long matches from 16 or more back go as whole moves past their end, the bytes behind put
// back. Only a distance near the ring's size reads those bytes next, and only a format 2.0
// member can leave one in the history: after more than a ring of its own output, a match at
// the full ring less a few bytes; then in the solid format 1.5 member each long match is
// followed by an old-distance match at that distance (the lengths taken in turn), which reads
// the bytes behind it.
void expectFarMatchesAfterAFormat20Member(uint32_t far, const std::vector<uint32_t>& oldLengths) {
  std::vector<uint8_t> first = randomBytes(0x100000 + 3000, 31);
  std::vector<rar20::Token> tokens;
  for (uint8_t byte : first) tokens.push_back(rar20::literalToken(byte));
  tokens.push_back(rar20::newMatchToken(far, 5));
  copy(first, far, 5);
  std::vector<uint8_t> packed20;
  BitWriter w;
  rar20::StreamState state{};
  startBitWriter(w, packed20);
  rar20::freshStart(state);
  // Complete codes for the literal, distance and repeat-length tables, one after the other.
  std::vector<uint8_t> lengths;
  for (int i = 0; i < rar20::kLiteralSymbols; i++) lengths.push_back(i < 214 ? 8 : 9);
  for (int i = 0; i < rar20::kDistanceSymbols; i++) lengths.push_back(i < 16 ? 5 : 6);
  for (int i = 0; i < rar20::kRepeatLengthSymbols; i++) lengths.push_back(i < 4 ? 4 : 5);
  rar20::writeTableBlock(w, state, false, 1, lengths.data());
  rar20::writeTokens(w, state, tokens);
  finishBits(w);

  std::vector<uint8_t> packed15;
  std::vector<uint8_t> second = randomBytes(8, 32);
  beginRar15Member(packed15, false);
  matchHistory = MatchHistory{{far, 0, 0, 0}, 1, far, 5};  // as the format 2.0 member left it
  for (uint8_t byte : second) emitLiteral(byte);
  std::vector<uint8_t> expected = first;
  expected.insert(expected.end(), second.begin(), second.end());
  size_t next = 0;
  for (uint32_t distance : {16u, 17u, 31u, 100u}) {
    uint32_t shortest, longest;
    longMatchLengthRange(distance, &shortest, &longest);
    for (uint32_t length = shortest; length <= 40; length++) {
      emitLongMatch(distance, length);
      copy(expected, distance, length);
      ASSERT_EQ(oldDistance(2), far);
      uint32_t oldLength = oldLengths[next++ % oldLengths.size()];
      emitOldDistanceMatch(2, oldLength);
      copy(expected, far, oldLength);
    }
  }
  emitLiteral(7);
  endRar15Member();
  std::vector<uint8_t> tail(expected.begin() + long(first.size()), expected.end());
  tail.push_back(7);

  RarMember m20 = fileMember("a.bin", first, '3');
  m20.unpackVersion = 20;
  m20.packedOverride = packed20;
  RarMember m15 = fileMember("b.bin", tail, '3');
  m15.unpackVersion = 15;
  m15.packedOverride = packed15;
  // The writer lets a solid 1.5 stream go first only: the second archive's member goes behind
  // the first one's (marker and main header dropped).
  std::vector<uint8_t> archive = writeArchive({m20}, true);
  std::vector<uint8_t> more = writeArchive({m15}, true);
  size_t skip = 7 + size_t(more[12] | more[13] << 8);
  archive.insert(archive.end(), more.begin() + long(skip), more.end());
  TempDir dir;
  SfxRun run = runRarSfx(dir, archive);
  ASSERT_EQ(run.exitCode, 0) << (run.boxes.empty() ? "" : run.boxes[0]);
  EXPECT_EQ(readFile(run.destination + "/a.bin"), first);
  EXPECT_EQ(readFile(run.destination + "/b.bin"), tail);
}

// A far match of 34 bytes reads the 34 bytes just behind the long match; one from 4 bytes
// short of the ring's size reads the bytes just ahead of it, which a copy by words of a short
// match (4 to 16 bytes) must not overwrite before it reads them.
TEST(Rar15Stream, WholeMovesLeaveTheBytesBehindAMatchAlone) {
  struct Case {
    uint32_t far;
    std::vector<uint32_t> oldLengths;
  };
  const Case cases[] = {{0x100000 - 1, {34}}, {0x100000 - 4, {4, 5, 8, 9, 10, 11, 12, 13, 16}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.far);
    expectFarMatchesAfterAFormat20Member(c.far, c.oldLengths);
  }
}

}  // namespace
