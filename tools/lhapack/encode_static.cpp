// lh4, lh5, lh6: LZ77 with Huffman codes sent at the start of every block.
//
// Block layout, bits most significant first:
//   16        symbols in the block (0: the rest of the member)
//   length code: 5-bit count, 3-bit lengths (7 and up: then one 1 bit per extra unit and a 0),
//                after the third length a 2-bit run of zero lengths
//   char code:  9-bit count, lengths coded with the length code (0: one zero; 1: 3..18 zeros
//               with 4 bits; 2: 20..531 zeros with 9 bits; t > 2: length t - 2)
//   position code: 4- or 5-bit count, lengths as in the length code, no zero run
//   symbols:    char symbol; for a match (256 + length - 3) the position symbol p of
//               distance - 1 (0 for 0, else its bit length) and its p - 1 low bits
// A count of 0 sends a code of one symbol: the symbol follows in a field of the count's width.
#include <algorithm>
#include <cstring>

#include "tools/common/bit_writer.h"
#include "huffman_code.h"
#include "lha_encoders.h"
#include "lha_format.h"
#include "optimal_parse.h"

namespace {

using namespace lha;

// One sent code: its lengths and values, or the single symbol when it has only one.
struct SentCode {
  uint8_t lengths[kCharSymbols];
  uint16_t codes[kCharSymbols];
  int single;  // the one symbol of a count-0 code, -1 for an ordinary code
};

// A char-code length as coded with the length code: symbol and its extra bits.
struct LengthItem {
  uint8_t symbol;
  uint8_t extraBits;
  uint16_t extra;
};

int positionSymbol(uint32_t distance) {
  uint32_t q = distance - 1;
  return q ? 32 - __builtin_clz(q) : 0;
}

int charSymbol(const LzToken& t) { return t.length ? 256 + t.length - kMinMatch : t.literal; }

void buildSentCode(const uint32_t* frequency, int n, OneSymbolForm form, SentCode& code) {
  int used = 0, last = 0;
  for (int s = 0; s < n; ++s) {
    if (frequency[s]) {
      ++used;
      last = s;
    }
  }
  code.single = -1;
  if (used == 0 || (used == 1 && form == OneSymbolForm::CountZero)) {
    code.single = used ? last : 0;
    std::memset(code.lengths, 0, n);
    return;
  }
  buildLimitedLengths(frequency, n, kMaxCodeLength, code.lengths);
  buildCanonicalCodes(code.lengths, n, code.codes);
}

int sentCount(const SentCode& code, int n) {
  int count = n;
  while (count > 0 && code.lengths[count - 1] == 0) --count;
  return count;
}

void putSymbol(BitWriter& w, const SentCode& code, int symbol) {
  if (code.single < 0) putBits(w, code.lengths[symbol], code.codes[symbol]);
}

// Lengths 0..6 in three bits; 7 and more as 7 followed by a unary remainder ended by a 0 bit.
void putShortLength(BitWriter& w, int len) {
  if (len < 7) {
    putBits(w, 3, static_cast<uint32_t>(len));
    return;
  }
  putBits(w, 3, 7);
  for (int k = 7; k < len; ++k) putBits(w, 1, 1);
  putBits(w, 1, 0);
}

void writeShortCode(BitWriter& w, const SentCode& code, int n, int countWidth, int specialIndex) {
  if (code.single >= 0) {
    putBits(w, countWidth, 0);
    putBits(w, countWidth, static_cast<uint32_t>(code.single));
    return;
  }
  int count = sentCount(code, n);
  putBits(w, countWidth, static_cast<uint32_t>(count));
  int i = 0;
  while (i < count) {
    putShortLength(w, code.lengths[i]);
    ++i;
    if (i == specialIndex) {
      int zeros = 0;
      while (zeros < 3 && i + zeros < count && code.lengths[i + zeros] == 0) ++zeros;
      putBits(w, 2, static_cast<uint32_t>(zeros));
      i += zeros;
    }
  }
}

// Runs of zero lengths become symbols 0 (one), 1 (3 to 18) and 2 (20 to 531).
void lengthItems(const SentCode& charCode, std::vector<LengthItem>& items) {
  items.clear();
  int count = sentCount(charCode, kCharSymbols);
  int i = 0;
  while (i < count) {
    if (charCode.lengths[i]) {
      items.push_back(LengthItem{static_cast<uint8_t>(charCode.lengths[i] + 2), 0, 0});
      ++i;
      continue;
    }
    int zeros = 0;
    while (i + zeros < count && charCode.lengths[i + zeros] == 0) ++zeros;
    i += zeros;
    while (zeros > 0) {
      if (zeros >= 20) {
        int run = std::min(zeros, 531);
        items.push_back(LengthItem{2, 9, static_cast<uint16_t>(run - 20)});
        zeros -= run;
      } else if (zeros == 19) {
        items.push_back(LengthItem{0, 0, 0});
        items.push_back(LengthItem{1, 4, 15});
        zeros = 0;
      } else if (zeros >= 3) {
        items.push_back(LengthItem{1, 4, static_cast<uint16_t>(zeros - 3)});
        zeros = 0;
      } else {
        items.push_back(LengthItem{0, 0, 0});
        --zeros;
      }
    }
  }
}

void writeCharCode(BitWriter& w, const SentCode& charCode, const SentCode& lengthCode,
                   const std::vector<LengthItem>& items) {
  if (charCode.single >= 0) {
    putBits(w, 9, 0);
    putBits(w, 9, static_cast<uint32_t>(charCode.single));
    return;
  }
  putBits(w, 9, static_cast<uint32_t>(sentCount(charCode, kCharSymbols)));
  for (const LengthItem& item : items) {
    putSymbol(w, lengthCode, item.symbol);
    putBits(w, item.extraBits, item.extra);
  }
}

void writeBlock(BitWriter& w, const LzToken* tokens, int count, bool zeroBlockSize, const StaticSettings& s) {
  static thread_local SentCode charCode, lengthCode, positionCode;
  uint32_t charFrequency[kCharSymbols] = {0};
  uint32_t positionFrequency[kLargePositionSymbols] = {0};
  for (int i = 0; i < count; ++i) {
    ++charFrequency[charSymbol(tokens[i])];
    if (tokens[i].length) ++positionFrequency[positionSymbol(tokens[i].distance)];
  }
  buildSentCode(charFrequency, kCharSymbols, s.oneSymbolForm, charCode);
  std::vector<LengthItem> items;
  uint32_t lengthFrequency[kLengthSymbols] = {0};
  if (charCode.single < 0) {
    lengthItems(charCode, items);
    for (const LengthItem& item : items) ++lengthFrequency[item.symbol];
  }
  buildSentCode(lengthFrequency, kLengthSymbols, s.oneSymbolForm, lengthCode);
  buildSentCode(positionFrequency, s.positionSymbols, s.oneSymbolForm, positionCode);

  int countWidth = s.positionSymbols == kLargePositionSymbols ? 5 : 4;
  putBits(w, 16, zeroBlockSize ? 0 : static_cast<uint32_t>(count));
  writeShortCode(w, lengthCode, kLengthSymbols, 5, kLengthSpecialIndex);
  writeCharCode(w, charCode, lengthCode, items);
  writeShortCode(w, positionCode, s.positionSymbols, countWidth, -1);

  for (int i = 0; i < count; ++i) {
    const LzToken& t = tokens[i];
    putSymbol(w, charCode, charSymbol(t));
    if (!t.length) continue;
    int p = positionSymbol(t.distance);
    putSymbol(w, positionCode, p);
    if (p > 1) putBits(w, p - 1, (t.distance - 1) & ((1u << (p - 1)) - 1));
  }
}

constexpr int kPricedEffort = 5;  // efforts from here on parse by prices, below lazily
// Pricing rounds after the greedy estimate; on 8 MB of text lh6 came out 0.6 % larger with one
// round and 0.1 % smaller with three, for 17 % less and 6 % more time.
constexpr int kPriceRounds = 2;

// Prices of the code lengths the tokens' frequencies give; an unused symbol costs more than
// any used one. context: the number of position symbols.
void staticPrices(const std::vector<LzToken>& tokens, const void* context, PriceTable& prices) {
  int positionSymbols = *static_cast<const int*>(context);
  uint32_t charFrequency[kCharSymbols] = {0};
  uint32_t positionFrequency[kLargePositionSymbols] = {0};
  for (const LzToken& t : tokens) {
    ++charFrequency[charSymbol(t)];
    if (t.length) ++positionFrequency[positionSymbol(t.distance)];
  }
  uint8_t lengths[kCharSymbols];
  buildLimitedLengths(charFrequency, kCharSymbols, kMaxCodeLength, lengths);
  for (int s = 0; s < kCharSymbols; ++s) prices.charBits[s] = lengths[s] ? lengths[s] : kMaxCodeLength + 2;
  buildLimitedLengths(positionFrequency, positionSymbols, kMaxCodeLength, lengths);
  for (int p = 0; p < kLargePositionSymbols; ++p) {
    uint32_t extra = p > 1 ? static_cast<uint32_t>(p - 1) : 0;
    uint32_t bits = p < positionSymbols && lengths[p] ? lengths[p] : kMaxCodeLength + 2;
    prices.positionBits[p] = bits + extra;
  }
}

// Tokens of the whole input and the token index where each segment begins.
void parseStatic(const MemberInput& in, const StaticSettings& s, std::vector<LzToken>& tokens,
                 std::vector<size_t>& segmentStarts) {
  MatchSettings ms = matchSettingsFor(s.window, kMinMatch, kMaxMatchStatic, s.effort);
  if (s.effort < kPricedEffort) {
    parseLz(in, ms, tokens);
    segmentStarts.assign(1, 0);
    return;
  }
  PriceModel model{positionSymbol, staticPrices, &s.positionSymbols, kPriceRounds};
  parseByPrices(in, ms, model, tokens, segmentStarts);
}

}  // namespace

void encodeLhStatic(const MemberInput& in, const StaticSettings& s, std::vector<uint8_t>& out) {
  std::vector<LzToken> tokens;
  std::vector<size_t> segmentStarts;
  parseStatic(in, s, tokens, segmentStarts);
  BitWriter w;
  startBitWriter(w, out);
  if (s.zeroBlockSize) {
    if (!tokens.empty()) writeBlock(w, tokens.data(), static_cast<int>(tokens.size()), true, s);
    finishBits(w);
    return;
  }
  segmentStarts.push_back(tokens.size());
  for (size_t k = 0; k + 1 < segmentStarts.size(); ++k) {
    for (size_t start = segmentStarts[k]; start < segmentStarts[k + 1]; start += s.blockSymbols) {
      size_t count = std::min<size_t>(s.blockSymbols, segmentStarts[k + 1] - start);
      writeBlock(w, tokens.data() + start, static_cast<int>(count), false, s);
    }
  }
  finishBits(w);
}
