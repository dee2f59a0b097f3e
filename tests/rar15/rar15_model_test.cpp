// Format 1.5 fixed codes and adaptive lists, checked against their definitions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "rarrules/rar15_model.h"

namespace {

// The bit string of a code word (length in the low 4 bits, code left-justified).
std::string bitsOf(uint16_t word) {
  std::string bits;
  for (int i = 0; i < (word & 15); i++) bits += (word >> (15 - i) & 1) ? '1' : '0';
  return bits;
}

std::string codeOf(int32_t id, int32_t symbol) {
  uint16_t words[kMaxFixedSymbols];
  fixedCodeWords(id, words);
  return bitsOf(words[symbol]);
}

TEST(Rar15Codes, EveryCodeIsCompleteAndFitsItsLookup) {
  const int32_t symbolCounts[kFixedCodeCount] = {14, 14, 15, 15, 9, 256, 256, 257, 257, 257, 257, 257};
  buildRar15Tables();
  for (int32_t id = 0; id < kFixedCodeCount; id++) {
    SCOPED_TRACE("code " + std::to_string(id));
    uint16_t words[kMaxFixedSymbols];
    int32_t count = fixedCodeWords(id, words);
    ASSERT_EQ(count, symbolCounts[id]);
    const CodeLookup& code = rar15Codes[id];
    int32_t k = fixedCodeIndexBits(id);
    ASSERT_EQ(code.indexBits, k);
    if (id >= LengthCode1) {
      ASSERT_EQ(k, kMaxLookupBits);  // the decoder reads them so
    }
    // Every k-bit index must start with the code of exactly one symbol, the one it names.
    for (uint32_t index = 0; index < (1u << k); index++) {
      int owners = 0, owner = -1;
      for (int32_t s = 0; s < count; s++) {
        int length = words[s] & 15;
        ASSERT_GE(length, 1);
        ASSERT_LE(length, k);
        if ((index >> (k - length)) == uint32_t(words[s] >> (16 - length))) {
          owners++;
          owner = s;
        }
      }
      ASSERT_EQ(owners, 1) << "index " << index;
      ASSERT_EQ(code.lookup[index], owner & 0xFF) << "index " << index;
      ASSERT_EQ(code.codeLength[owner], words[owner] & 15);
      if (id >= PlaceCode0) {
        uint32_t entry = rar15PackedPlaces[id - PlaceCode0][index];
        ASSERT_EQ(entry >> kPackedSymbolShift, uint32_t(owner)) << "index " << index;
        ASSERT_EQ(entry & kPackedLengthMask, uint32_t(words[owner] & 15)) << "index " << index;
      }
    }
  }
}

TEST(Rar15Codes, CodeWordsAsDefined) {
  struct Case {
    int32_t id;
    int32_t symbol;
    const char* bits;
  } cases[] = {
      {ShortCodeA0, 0, "0"},
      {ShortCodeA0, 1, "101"},
      {ShortCodeA0, 8, "11111111"},
      {ShortCodeA0, 13, "100111"},
      {ShortCodeB0, 0, "00"},
      {ShortCodeB0, 3, "101"},
      {ShortCodeB0, 8, "111111"},
      {ShortCodeA1, 1, "1010"},
      {ShortCodeA1, 14, "1011"},
      {ShortCodeB1, 3, "1010"},
      {ShortCodeB1, 14, "1011"},
      {UnaryLengthCode, 0, "1"},
      {UnaryLengthCode, 7, "00000001"},
      {UnaryLengthCode, 8, "00000000"},
      {LengthCode1, 0, "00"},
      {LengthCode1, 2, "100"},
      {LengthCode1, 255, "111111111111"},
      {LengthCode2, 0, "000"},
      {PlaceCode0, 0, "0000"},
      {PlaceCode0, 8, "10000"},
      {PlaceCode0, 256, "111111111111"},
      {PlaceCode2, 0, "00000"},
      {PlaceCode2, 2, "000100"},
      {PlaceCode2, 256, "1111111111"},
      {PlaceCode4, 0, "00000000"},
      {PlaceCode4, 256, "111111111"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(codeOf(c.id, c.symbol), c.bits) << "code " << c.id << " symbol " << c.symbol;
  uint16_t words[kMaxFixedSymbols];
  fixedCodeWords(ShortCodeA0, words);
  EXPECT_EQ(words[1], 0xA003);
  EXPECT_EQ(words[0], 0x0001);
}

TEST(Rar15Lists, FreshStartAndTaking) {
  resetRar15Model(0);
  EXPECT_EQ(flagOrder.entries[0] >> 8, 0x00u);
  EXPECT_EQ(flagOrder.entries[1] >> 8, 0xFFu);
  EXPECT_EQ(flagOrder.entries[255] >> 8, 0x01u);
  EXPECT_EQ(distanceOrder.entries[0], 0x0007u);  // rescaled at the start
  EXPECT_EQ(distanceOrder.entries[255], 0xFF00u);

  EXPECT_EQ(takeFromOrderList(literalOrder, 7), 0x0700u);
  EXPECT_EQ(literalOrder.entries[0], 0x0701u);
  EXPECT_EQ(literalOrder.entries[7], 0x0000u);
  EXPECT_EQ(literalOrder.groupStart[0], 1u);

  // Counter 6 at place 40 moves to the start of its group, place 32, with counter 7.
  rescaleOrderList(literalOrder);
  uint32_t at32 = literalOrder.entries[32];
  uint32_t taken = takeFromOrderList(literalOrder, 40);
  EXPECT_EQ(taken & 0xFF, 6u);
  EXPECT_EQ(literalOrder.entries[32], (taken & 0xFF00) | 7);
  EXPECT_EQ(literalOrder.entries[40], at32);

  EXPECT_EQ(takeShortDistance(0), 0u);
  EXPECT_EQ(shortDistanceList[0], 0u);
  EXPECT_EQ(takeShortDistance(5), 5u);
  EXPECT_EQ(shortDistanceList[4], 5u);
  EXPECT_EQ(shortDistanceList[5], 4u);
}

// Taking the front value again and again: literalOrder stops at counter 0xA1, the others at 0xFF;
// the order stays sorted by falling counter and groupStart keeps pointing at each group.
TEST(Rar15Lists, RescaleLimitsAndOrder) {
  struct Case {
    OrderList* list;
    uint32_t highest;
  } cases[] = {{&literalOrder, 0xA1}, {&distanceOrder, 0xFF}, {&flagOrder, 0xFF}};
  for (const Case& c : cases) {
    resetRar15Model(0);
    uint32_t highest = 0;
    uint32_t seed = 12345;
    for (int i = 0; i < 20000; i++) {
      seed = seed * 1103515245 + 12345;
      uint32_t place = (seed >> 16) % 7 == 0 ? (seed >> 8) & 0xFF : 0;
      takeFromOrderList(*c.list, place);
      for (uint32_t p = 0; p < 256; p++) highest = std::max<uint32_t>(highest, c.list->entries[p] & 0xFF);
      for (uint32_t p = 1; p < 256; p++)
        ASSERT_GE(c.list->entries[p - 1] & 0xFF, c.list->entries[p] & 0xFF) << "step " << i;
      for (uint32_t p = 0; p < 256; p++) {
        uint32_t counter = c.list->entries[p] & 0xFF;
        uint32_t start = c.list->groupStart[counter];
        ASSERT_LE(start, p);
        ASSERT_EQ(c.list->entries[start] & 0xFF, counter);
      }
    }
    EXPECT_EQ(highest, c.highest);
    // Still a permutation of the 256 values.
    bool seen[256] = {};
    for (uint32_t p = 0; p < 256; p++) seen[c.list->entries[p] >> 8] = true;
    for (bool s : seen) EXPECT_TRUE(s);
  }
}

// The rules of a long match's end and of the weights, case by case from their definitions:
// the near-match score rises (with its decay) for length value 0 within the bonus distance,
// stays for values 1 and 4 and falls otherwise, never below 0; the bonus distance turns far
// after a score above 0xB0, or while avgLiteralPlace is above 0x29FF after a short average;
// a length gains 1 from the bonus distance on and 8 up to distance 0x100.
TEST(Rar15Rules, LongMatchEndAndWeights) {
  struct Case {
    uint32_t lv, distance, bonus, score, oldLong, literalPlace;
    uint32_t length, scoreAfter, bonusAfter;
  } cases[] = {
      {0, 0x2001, 0x2001, 5, 0x40, 0x3500, 4, 6, kBonusDistanceNear},       // rises, at the bonus distance
      {0, 0x2002, 0x2001, 1, 0x40, 0x3500, 4, 0, kBonusDistanceNear},       // beyond it: falls
      {0, 0x100, 0x2001, 0xFF, 0x40, 0x3500, 11, 0xFF, kBonusDistanceFar},  // 0x100 rises with decay
      {1, 0x101, 0x2001, 5, 0x40, 0x3500, 4, 5, kBonusDistanceNear},        // value 1 leaves the score
      {4, 0x7F00, 0x7F00, 5, 0x40, 0x3500, 8, 5, kBonusDistanceNear},
      {2, 0x300, 0x2001, 0, 0x40, 0x3500, 5, 0, kBonusDistanceNear},       // never below 0
      {3, 0x300, 0x2001, 0xB1, 0x40, 0x1000, 6, 0xB0, kBonusDistanceFar},  // the old score counts
      {3, 0x300, 0x2001, 0xB0, 0x40, 0x2A00, 6, 0xAF, kBonusDistanceNear},
      {3, 0x300, 0x2001, 0xB0, 0x3F, 0x2A00, 6, 0xAF, kBonusDistanceFar},
      {3, 0x300, 0x2001, 0xB0, 0x3F, 0x29FF, 6, 0xAF, kBonusDistanceNear},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("lv " + std::to_string(c.lv) + " distance " + std::to_string(c.distance));
    Rar15State s = {};
    s.bonusDistance = c.bonus;
    s.nearMatchScore = c.score;
    s.avgLiteralPlace = c.literalPlace;
    LongMatchNote note = {c.oldLong, c.score};
    EXPECT_EQ(noteLongMatchEnd(note, c.lv, c.distance, s), c.length);
    EXPECT_EQ(s.nearMatchScore, c.scoreAfter);
    EXPECT_EQ(s.bonusDistance, c.bonusAfter);
  }
  Rar15State s = {};
  s.bonusDistance = 0x2001;
  EXPECT_EQ(oldDistanceLength(0x100, 7, s), 9u);
  EXPECT_EQ(oldDistanceLength(0x101, 7, s), 10u);
  EXPECT_EQ(oldDistanceLength(0x2001, 7, s), 11u);
  // A weight rises by 16; past 0xFF it restarts at 0x90 and halves the other.
  s.literalWeight = 0xE0;
  s.matchWeight = 0x81;
  noteLiteralWeight(s);
  EXPECT_EQ(s.literalWeight, 0xF0u);
  EXPECT_EQ(s.matchWeight, 0x81u);
  noteLiteralWeight(s);
  EXPECT_EQ(s.literalWeight, 0x90u);
  EXPECT_EQ(s.matchWeight, 0x40u);
}

}  // namespace
