// Format 2.0 compression: turning bytes into tokens. The LZ77 parse over the 1 MB window with
// hash chains, the last four distances, short distances and lazy matching; and the multimedia
// tokens that the decoder's own predictor produces. Host only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rar20_encoder.h"

namespace rar20 {

// Hash chains over one buffer: the stream since its fresh start (at most the last 1 MB of
// earlier members, then the member being compressed).
struct MatchFinder {
  const uint8_t* data = nullptr;
  size_t size = 0;
  std::vector<int32_t> head;   // 3-byte hash -> latest position, -1 if none
  std::vector<int32_t> prev;   // position & (kMaxDistance - 1) -> older position, same hash
  std::vector<int32_t> pairs;  // 2-byte value -> latest position, -1 if none
  size_t inserted = 0;         // positions below this are in the chains

  void reset(const uint8_t* bytes, size_t length);
  void insertUpTo(size_t end);  // inserts [inserted, end)
};

struct ParseSettings {
  int maxChain;    // chain links followed per search
  int niceLength;  // a match this long ends the search
  bool lazy;       // try the next position before taking a match
};
ParseSettings parseSettingsFor(int method);  // method 1..5

// Tokens for data[begin, end) of the finder's buffer in a normal block; history is updated.
void parseNormal(MatchFinder& finder, size_t begin, size_t end, const ParseSettings& settings,
                 History& history, std::vector<Token>& tokens);

// Tokens for data[begin, end) in a multimedia block of `channels` channels, starting at
// channel `channel` (updated); the predictor advances as the decoder's will.
void tokenizeAudio(const uint8_t* data, size_t begin, size_t end, int channels, int& channel,
                   AudioPredictor& predictor, std::vector<Token>& tokens);

}  // namespace rar20
