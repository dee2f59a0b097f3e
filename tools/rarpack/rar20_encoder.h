// Format 2.0 stream writing: the items as tokens, the decoder state the encoder mirrors, table
// blocks with delta-coded code lengths, and the bit writer. Host only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rarrules/rar_audio.h"
#include "tools/common/bit_writer.h"

namespace rar20 {

constexpr int kLiteralSymbols = 298;
constexpr int kDistanceSymbols = 48;
constexpr int kRepeatLengthSymbols = 28;
constexpr int kAudioSymbols = 257;
constexpr int kLengthCodeSymbols = 19;
constexpr int kNormalBlockSize = kLiteralSymbols + kDistanceSymbols + kRepeatLengthSymbols;
constexpr int kCodeLengthCount = 4 * kAudioSymbols;
constexpr int kMaxCodeLength = 15;

constexpr int kRepeatLastSymbol = 256;
constexpr int kOldDistanceSymbol = 257;    // 257..260: ages 1..4
constexpr int kShortDistanceSymbol = 261;  // 261..268
constexpr int kTableSymbol = 269;
constexpr int kNewMatchSymbol = 270;  // 270..297
constexpr int kAudioTableSymbol = 256;
constexpr uint32_t kMaxDistance = 0x100000;  // the whole ring

// Bonus lengths the decoder adds for long distances.
inline uint32_t newMatchBonus(uint32_t d) { return (d > 0x1FFF) + (d > 0x3FFFF); }
inline uint32_t oldMatchBonus(uint32_t d) { return (d > 0x100) + (d > 0x1FFF) + (d > 0x3FFFF); }

// The decoder's MatchHistory, mirrored.
struct History {
  uint32_t oldDistances[4];
  uint32_t oldDistanceIndex;
  uint32_t lastDistance;
  uint32_t lastLength;
};

enum SecondTable : uint8_t { NoTable = 0, DistanceTable = 1, RepeatLengthTable = 2 };

// One coded item: symbol, its extra bits, then optionally a symbol of a second table with
// its extra bits. In a multimedia block `second` holds the channel and nothing else is used.
struct Token {
  uint16_t symbol;
  uint8_t extraBits;
  uint8_t secondTable;  // SecondTable
  uint16_t second;
  uint8_t secondExtraBits;
  uint32_t extra;
  uint32_t secondExtra;
};

Token literalToken(uint8_t byte);
Token repeatLastToken();
Token oldDistanceToken(int age, uint32_t distance, uint32_t length);  // age 1..4
Token shortDistanceToken(uint32_t distance);                          // 1..256, length 2
Token newMatchToken(uint32_t distance, uint32_t length);
Token audioToken(int channel, int symbol);

// Applies a token's effect on the match history, as the decoder does.
void applyToHistory(History& h, const Token& token, uint32_t distance, uint32_t length);

// Everything the decoder keeps between items and members.
struct StreamState {
  uint8_t codeLengths[kCodeLengthCount];    // base of the next table block's deltas
  uint8_t normalLengths[kNormalBlockSize];  // lengths of the normal tables in force
  uint8_t audioLengths[4][kAudioSymbols];   // lengths of the audio tables in force
  bool normalTables;                        // the normal tables have been built
  bool audioTables[4];                      // audio table ch has been built
  int audioBlock;
  int channelCount;
  int currentChannel;
  History history;
  AudioPredictor predictor;
};

// The decoder's fresh start; decode tables stay as they are.
void freshStart(StreamState& s);

// Lengths of one block: a normal block (kNormalBlockSize entries) or one of `channels`
// audio tables (kAudioSymbols each). Switch symbols always get a code.
void normalLengthsFor(const Token* tokens, size_t count, uint8_t* lengths);
inline void normalLengthsFor(const std::vector<Token>& tokens, uint8_t* lengths) {
  normalLengthsFor(tokens.data(), tokens.size(), lengths);
}
void audioLengthsFor(const std::vector<Token>& tokens, int channels, uint8_t* lengths);

// Bits of the tokens under the given lengths, or -1 if a symbol has no code.
int64_t normalTokenBits(const std::vector<Token>& tokens, const uint8_t* lengths);
int64_t audioTokenBits(const std::vector<Token>& tokens, const uint8_t (*lengths)[kAudioSymbols]);

// Bits of a table block that sets `lengths` (blockSize entries) from the state.
int64_t tableBlockBits(const StreamState& s, bool audio, int channels, const uint8_t* lengths);
// Writes that table block (keeping or clearing the old lengths, whichever is shorter) and
// updates the state as readCodeTables does.
void writeTableBlock(BitWriter& w, StreamState& s, bool audio, int channels, const uint8_t* lengths);
// Writes the table-block symbol with the tables in force (269, or 256 of the current channel).
void writeSwitchSymbol(BitWriter& w, const StreamState& s);
// Writes tokens with the tables in force; audio tokens also advance the state's channel.
void writeTokens(BitWriter& w, StreamState& s, const Token* tokens, size_t count);
inline void writeTokens(BitWriter& w, StreamState& s, const std::vector<Token>& tokens) {
  writeTokens(w, s, tokens.data(), tokens.size());
}

}  // namespace rar20
