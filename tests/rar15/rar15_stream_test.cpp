// Format 1.5 packed streams built bit by bit from the format's rules, unpacked by rarsfx: they
// check the decoder against the format itself rather than against our own compressor.
#include <gtest/gtest.h>

#include <string>

#include "rar/rar_test_support.h"

namespace {

// Bits written as text ("0101 1"; spaces ignored), packed most significant bit first.
struct BitText {
  std::string bits;
  void put(const std::string& text) {
    for (char c : text) {
      if (c == '0' || c == '1') bits += c;
    }
  }
  void repeat(const std::string& text, int times) {
    for (int i = 0; i < times; i++) put(text);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out((bits.size() + 7) / 8, 0);
    for (size_t i = 0; i < bits.size(); i++) {
      if (bits[i] == '1') out[i / 8] |= uint8_t(0x80 >> (i % 8));
    }
    return out;
  }
};

void expectStreamUnpacks(const BitText& stream, const std::vector<uint8_t>& expected) {
  RarMember m = fileMember("out.bin", expected, '3');
  m.unpackVersion = 15;
  m.packedOverride = stream.bytes();
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive({m}, false));
  ASSERT_EQ(run.exitCode, 0) << (run.boxes.empty() ? "" : run.boxes[0]);
  std::vector<uint8_t> got = readFile(run.destination + "/out.bin");
  EXPECT_EQ(got, expected);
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
  s.put("110110111");          // flag byte 0x54: fresh place 256 - 0x54 = 172, place code 2 symbol 172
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
  s.put("1111111110");         // flag byte 0x01: place 255 (place code 2 symbol 255)
  s.put("1100");
  // 6. After two repeats: bit 1 repeats once more.
  s.put("1");
  // 7. Bit 0, then short symbol 1 (101): length 3, place 1 (00001) of the short list: distance 2.
  s.put("0  101  00001");
  // 8. Literal 'B' (place 66): long matches weigh more now, so its flags were 01.
  s.put("11100110");
  s.put("1111110111");         // flag byte 0x08: place 248
  // 9. Short symbol 10 with length value 255: variant 1.
  s.put("1000  111111111111");
  // 10. Variant 1 symbol 14 (1011): far match, length 0 + 5, distance 0x8000: the zeroed tail.
  s.put("1011  000  000000000000000");
  // 11. Literal 'B', now at place 1 (00001), flag 1 as the weights tie.
  s.put("00001");
  // 12. Symbol 10: the most recent remembered distance, 2 (the far match left the ring alone);
  //     length value 1 (01): 3 bytes.
  s.put("1000  01");
  std::vector<uint8_t> expected = bytesOf({{266, 0}, {1, 'A'}, {44, 'A'}, {3, 'A'}, {1, 'B'},
                                           {5, 0}, {1, 'B'}, {1, 0}, {1, 'B'}, {1, 0}});
  expectStreamUnpacks(s, expected);
}

// Literal-run mode: it begins after the 24th literal of a run, the first to end a flag byte
// with 16 literals before it; its literals carry no flags and use place + 1; symbol 0 escapes
// to a short match (bits 0, 1: length 4; place 3 and 00010: distance 98) or, with bit 1, ends
// the mode. Every literal uses place code 1 (avgLiteralPlace stays between 0xE00 and 0x3600).
TEST(Rar15Stream, LiteralRunModeEnteredAndLeft) {
  BitText s;
  s.put("00001");              // flag byte 0xFF: fresh place 1
  s.put("00001");              // literal 1: value 1 at place 1, moving to place 0
  s.repeat("00000", 7);        // literals 2..8: value 1 at place 0
  s.put("00000");              // flag byte 0xFF, now at place 0
  s.put("00000");              // literal 9
  s.put("00010");              // literal 10: value 2 at place 2
  s.repeat("00000", 6);        // literals 11..16
  s.put("00000");              // flag byte 0xFF
  s.repeat("00000", 8);        // literals 17..24; the 24th switches the mode on
  s.repeat("00001", 83);       // literals 25..107 in run mode: place 0 sent as symbol 1
  s.put("00000  0  1  000101  00010");  // escape, match of 4 at 3 * 32 + 2 = 98
  s.put("00000  1");           // escape, end of the mode
  s.put("110001011");          // flag byte 0x80: fresh place 128 (place code 2 symbol 128)
  s.put("00000");              // literal 108 with flag 1
  std::vector<uint8_t> expected = bytesOf({{9, 1}, {1, 2}, {97, 1}, {1, 2}, {3, 1}, {1, 1}});
  expectStreamUnpacks(s, expected);
}

}  // namespace
