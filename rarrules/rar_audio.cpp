#include "rar_audio.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#include <stddef.h>
#endif

AudioPredictor audioPredictor;

void resetAudioPredictor(AudioPredictor& predictor) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&predictor);
  for (uint32_t i = 0; i < sizeof(AudioPredictor); i++) bytes[i] = 0;
}

// Every term lies within kMaxAudioError: the symbol is a signed byte times 8, r1 and
// crossChannelDelta are signed bytes, and pastDelta[1..3] differences of two of them. A cycle
// has 32 terms per sum, so a sum stays below 65,536: 16-bit lanes add it exactly, unsigned.
constexpr int32_t kMaxAudioError = 1024 + 255;
static_assert(kAudioCycle * kMaxAudioError < 65536, "a cycle's error sum fits 16 bits");

// Every candidate error from a table of absolute values, the minus candidates in the low half
// of a word and the plus candidates in the high half: one add then sums an input's two
// candidates together, in two 16-bit lanes that never carry into each other (a cycle's sum
// stays below 65,536, as above). 20 KB, so it stays in the first-level cache.
static uint32_t errorLanes[2][2 * kMaxAudioError + 1];  // [0][e] = |e|, [1][e] = |e| << 16
static bool errorLanesBuilt;

static void buildErrorLanes() {
  for (int32_t e = -kMaxAudioError; e <= kMaxAudioError; e++) {
    uint32_t magnitude = uint32_t(e < 0 ? -e : e);
    errorLanes[0][e + kMaxAudioError] = magnitude;
    errorLanes[1][e + kMaxAudioError] = magnitude << 16;
  }
  errorLanesBuilt = true;
}

// Measured in the stub build on the multimedia benchmark files: about 950M cycles and 3,308M
// instructions by table, 1,402M and 4,233M byte by byte (3,498M instructions with a 512 KB
// table of the pairs by symbol and input, which also lost up to 45 % of its cycles on a busy
// machine).
static void sumPairsByTable(const AudioHistory& in, uint32_t pair[kAudioInputs + 1]) {
  if (!errorLanesBuilt) buildErrorLanes();
  const uint32_t* minus = errorLanes[0] + kMaxAudioError;
  const uint32_t* plus = errorLanes[1] + kMaxAudioError;
  for (int32_t k = 0; k <= kAudioInputs; k++) pair[k] = 0;
  // The inputs of a byte spelled out: as an inner loop or a helper the size-optimised stub
  // build neither unrolls nor inlines them (measured: a loop per input, 4,057M instructions on
  // the multimedia files against 3,308M; a helper, called; three sums in each of two passes,
  // 3,473M against 3,234M with the present history).
  // pastDelta[2] and [3] of a byte are pastDelta[1] of the one and two bytes before.
  int32_t delta2 = in.recent[2] - in.recent[1];
  int32_t delta3 = in.recent[1] - in.recent[0];
  for (int32_t i = 0; i < kAudioCycle; i++) {
    int32_t s = in.symbol[i] * 8;
    int32_t delta0 = in.recent[i + 3];
    int32_t delta1 = delta0 - in.recent[i + 2];
    int32_t cross = in.cross[i];
    pair[0] += minus[s - delta0] + plus[s + delta0];
    pair[1] += minus[s - delta1] + plus[s + delta1];
    pair[2] += minus[s - delta2] + plus[s + delta2];
    pair[3] += minus[s - delta3] + plus[s + delta3];
    pair[4] += minus[s - cross] + plus[s + cross];
    pair[5] += minus[s];
    delta3 = delta2;
    delta2 = delta1;
  }
}

// The sums from the pairs: by input, the minus sum low and the plus sum high, then the
// no-change sum low.
static void spreadPairs(const uint32_t pair[kAudioInputs + 1], AudioErrorSums& out) {
  out.sum[0] = uint16_t(pair[kAudioInputs]);
  for (int32_t k = 0; k < kAudioInputs; k++) {
    out.sum[1 + 2 * k] = uint16_t(pair[k]);
    out.sum[2 + 2 * k] = uint16_t(pair[k] >> 16);
  }
}

void sumAudioErrorsByTable(const AudioHistory& in, AudioErrorSums& out) {
  uint32_t pair[kAudioInputs + 1];  // by input, then the no-change candidate
  sumPairsByTable(in, pair);
  spreadPairs(pair, out);
}

#if defined(__x86_64__) || defined(__i386__)
// In 32-bit code only the functions marked for it may use the vector unit: the rest runs on
// any 386.
__attribute__((target("sse2"))) static inline __m128i absoluteLanes(__m128i v) {
  return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

// Adding across lanes in three steps: after pairLanes(a, b) lane 2j holds a(j) + a(j + 4) and
// lane 2j + 1 the same of b; after quadLanes(p, q) of two such pairs lanes j and j + 4 hold
// halves of the sums of the four vectors in order; totalLanes(u, v) of two such quads holds the
// eight vectors' sums in order. 16-bit lanes, exact below 65,536.
__attribute__((target("sse2"))) static inline __m128i pairLanes(__m128i a, __m128i b) {
  return _mm_add_epi16(_mm_unpacklo_epi16(a, b), _mm_unpackhi_epi16(a, b));
}

__attribute__((target("sse2"))) static inline __m128i loadLanes(const int16_t* from) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
}
#endif

#if defined(__x86_64__)
static inline __m128i quadLanes(__m128i p, __m128i q) {
  return _mm_add_epi16(_mm_unpacklo_epi32(p, q), _mm_unpackhi_epi32(p, q));
}
static inline __m128i totalLanes(__m128i u, __m128i v) {
  return _mm_add_epi16(_mm_unpacklo_epi64(u, v), _mm_unpackhi_epi64(u, v));
}

// Input k of the eight bytes from byte 8g: r1, then r1 - r2, r2 - r3, r3 - r4, then cross.
static inline __m128i inputLanes(const AudioHistory& in, int32_t k, int32_t g) {
  const int16_t* r = in.recent + 8 * g;
  if (k == 0) return loadLanes(r + 3);
  if (k == 4) return loadLanes(in.cross + 8 * g);
  return _mm_sub_epi16(loadLanes(r + 4 - k), loadLanes(r + 3 - k));
}

// The minus and plus sums of input k, lane by lane over the cycle's four groups of bytes.
static inline void sumInput(const AudioHistory& in, int32_t k, const __m128i s[4], __m128i& minus,
                            __m128i& plus) {
  minus = _mm_setzero_si128();
  plus = _mm_setzero_si128();
  for (int32_t g = 0; g < 4; g++) {
    __m128i x = inputLanes(in, k, g);
    minus = _mm_add_epi16(minus, absoluteLanes(_mm_sub_epi16(s[g], x)));
    plus = _mm_add_epi16(plus, absoluteLanes(_mm_add_epi16(s[g], x)));
  }
}

// Lanes are the cycle's bytes, eight at a time, one input after the other, each input's sums
// added across as soon as the sums beside them in the result are there: few vectors live at
// once, so that none goes to the stack (all eleven sums kept to the end spilled). The loads
// of the last bytes wait for their stores to reach the cache (a load wider than the stores it
// covers is not served from the store queue; two such waits per cycle); handing the last
// byte over in registers instead measured 8 % more instructions and hardly fewer waits.
static inline void sumLanes(const AudioHistory& in, __m128i& low, __m128i& high) {
  __m128i zero = _mm_setzero_si128(), s[4], none = zero;
  for (int32_t g = 0; g < 4; g++) {
    // the symbols times 8: each byte in the upper half of a lane, shifted back by 5
    __m128i symbols = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.symbol + 8 * g));
    s[g] = _mm_srai_epi16(_mm_unpacklo_epi8(zero, symbols), 5);
    none = _mm_add_epi16(none, absoluteLanes(s[g]));
  }
  __m128i minus, plus, earlierPlus, pairs[6];
  sumInput(in, 0, s, minus, plus);
  pairs[0] = pairLanes(none, minus);  // sums 0, 1
  earlierPlus = plus;
  for (int32_t k = 1; k < kAudioInputs; k++) {
    sumInput(in, k, s, minus, plus);
    pairs[k] = pairLanes(earlierPlus, minus);  // sums 2k, 2k + 1
    earlierPlus = plus;
  }
  pairs[5] = pairLanes(earlierPlus, zero);                       // sum 10
  __m128i unused = _mm_setr_epi16(0, 0, 0, -1, -1, -1, -1, -1);  // lanes 11..15
  low = totalLanes(quadLanes(pairs[0], pairs[1]), quadLanes(pairs[2], pairs[3]));
  high = _mm_or_si128(totalLanes(quadLanes(pairs[4], pairs[5]), zero), unused);
}

void sumAudioErrorsByVector(const AudioHistory& in, AudioErrorSums& out) {
  __m128i low, high;
  sumLanes(in, low, high);
  _mm_store_si128(reinterpret_cast<__m128i*>(out.sum), low);
  _mm_store_si128(reinterpret_cast<__m128i*>(out.sum + 8), high);
}

// The index of the smallest sum, the lowest on a tie, without a branch: the sums biased by
// 0x8000 compare as signed lanes, the smallest is spread to every lane, and the first lane
// equal to it is the first set bit of the byte mask. The sums stay in registers: the choice
// is on the way from the cycle's last byte to the channel's next prediction.
static int32_t smallestAudioError(const AudioHistory& history) {
  __m128i low, high, bias = _mm_set1_epi16(-0x8000);
  sumLanes(history, low, high);
  low = _mm_xor_si128(low, bias);
  high = _mm_xor_si128(high, bias);
  __m128i least = _mm_min_epi16(low, high);
  least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0x4E));
  least = _mm_min_epi16(least, _mm_shuffle_epi32(least, 0xB1));
  least = _mm_min_epi16(least, _mm_shufflehi_epi16(_mm_shufflelo_epi16(least, 0xB1), 0xB1));
  uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(low, least))) |
                  uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi16(high, least))) << 16;
  return int32_t(__builtin_ctz(mask) / 2);
}

#else
#if defined(__i386__)
bool audioSumsByVector;

// Input k of byte i is its entry in the lanes at byteAt[k] minus the one at lessAt[k] (byte offsets
// in the history): r1, r1 - r2, r2 - r3, r3 - r4, cross.
constexpr uint8_t kRecentAt = offsetof(AudioHistory, recent), kZeroAt = offsetof(AudioHistory, zero);
static const uint8_t byteAt[kAudioInputs] = {kRecentAt + 6, kRecentAt + 6, kRecentAt + 4, kRecentAt + 2,
                                             offsetof(AudioHistory, cross)};
static const uint8_t lessAt[kAudioInputs] = {kZeroAt, kRecentAt + 4, kRecentAt + 2, kRecentAt, kZeroAt};

// The lanes of minus added into the low half of the result and those of plus into the high half.
__attribute__((target("sse2"))) static inline uint32_t foldLanes(__m128i minus, __m128i plus) {
  // lane 2j + 1 the plus of 2j, then the four such 32-bit pairs added into the first
  __m128i both = pairLanes(minus, plus);
  both = _mm_add_epi16(both, _mm_shuffle_epi32(both, 0x4E));
  both = _mm_add_epi16(both, _mm_shuffle_epi32(both, 0xB1));
  return uint32_t(_mm_cvtsi128_si32(both));
}

// The pairs of sumPairsByTable, eight bytes at a time in 16-bit lanes: one input after the other
// in few registers (the eight of 32-bit code) and few bytes of stub code. Measured in the stub
// build on sound16: 1,333M instructions by table, 1,034M with two absolute values per input and
// byte, 1,141M with the 64-bit code's shape (every input of a group at once, the minimum by
// vector), which spilled and took 664 bytes against those 192. Now the symbols are scaled once
// per cycle, and each error's magnitude comes from one maximum: |s - x| = 2 max(s, x) - s - x
// and |s + x| = 2 max(-s, x) + s - x, the sums of s and x added once per input (233M to 171M
// instructions on sound16; 300 bytes). The maxima see exact lanes (|s| <= 1024, |x| <= 255); the
// adds are exact modulo 2^16 and each total lies below 65,536 (kMaxAudioError), so it comes
// out exact. Tried: the groups unrolled, which spilled (560 bytes).
__attribute__((target("sse2"))) static void sumPairsByVector(const AudioHistory& in,
                                                             uint32_t pair[kAudioInputs + 1]) {
  const char* history = reinterpret_cast<const char*>(&in);
  // by group of eight bytes: the symbols times 8, then their negatives; and their lane sums
  // (the no-change candidate's sum of their magnitudes beside them, from no input)
  __m128i scaled[2][kAudioCycle / 8], symbolSum = _mm_setzero_si128(), none = symbolSum;
  for (int32_t g = 0; g < kAudioCycle / 8; g++) {
    // each byte in the upper half of a lane, shifted back by 5
    __m128i symbols = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in.symbol + 8 * g));
    __m128i s = _mm_srai_epi16(_mm_unpacklo_epi8(_mm_setzero_si128(), symbols), 5);
    scaled[0][g] = s;
    scaled[1][g] = _mm_sub_epi16(_mm_setzero_si128(), s);
    symbolSum = _mm_add_epi16(symbolSum, s);
    none = _mm_add_epi16(none, absoluteLanes(s));
  }
  pair[kAudioInputs] = foldLanes(none, _mm_setzero_si128());
  for (int32_t k = 0; k < kAudioInputs; k++) {
    // the input's entries, and the ones they are less
    const int16_t* from = reinterpret_cast<const int16_t*>(history + byteAt[k]);
    const int16_t* less = reinterpret_cast<const int16_t*>(history + lessAt[k]);
    __m128i above = _mm_setzero_si128(), below = above, inputSum = above;  // max(s, x), max(-s, x), x
    for (int32_t g = 0; g < kAudioCycle / 8; g++) {
      __m128i x = _mm_sub_epi16(loadLanes(from + 8 * g), loadLanes(less + 8 * g));
      inputSum = _mm_add_epi16(inputSum, x);
      above = _mm_add_epi16(above, _mm_max_epi16(x, scaled[0][g]));
      below = _mm_add_epi16(below, _mm_max_epi16(x, scaled[1][g]));
    }
    __m128i minus = _mm_sub_epi16(_mm_add_epi16(above, above), _mm_add_epi16(symbolSum, inputSum));
    __m128i plus = _mm_add_epi16(_mm_add_epi16(below, below), _mm_sub_epi16(symbolSum, inputSum));
    pair[k] = foldLanes(minus, plus);
  }
}

void sumAudioErrorsByVector(const AudioHistory& in, AudioErrorSums& out) {
  uint32_t pair[kAudioInputs + 1];
  sumPairsByVector(in, pair);
  spreadPairs(pair, out);
}
#endif

// The smaller of two keys, without a branch: the choice mispredicts often, and each time stops
// the decoding of the other channels' bytes until the cycle's sums are in (stub build on
// sound16, by a simulated predictor: 713K fewer mispredictions than by branches, for 18M more
// instructions). Keys stay below 2^20, as the sums stay below 65,536.
static inline uint32_t smallerKey(uint32_t a, uint32_t b) {
  uint32_t difference = a - b;
  return b + (difference & uint32_t(int32_t(difference) >> 31));
}

// Straight from the pairs, each candidate as the key sum * 16 + index: the smallest key holds
// the smallest sum at its lowest index.
static int32_t smallestAudioError(const AudioHistory& history) {
  uint32_t pair[kAudioInputs + 1];
#if defined(__i386__)
  if (audioSumsByVector)
    sumPairsByVector(history, pair);
  else
#endif
    sumPairsByTable(history, pair);
  uint32_t least = uint32_t(uint16_t(pair[kAudioInputs])) << 4;
  for (int32_t k = 0; k < kAudioInputs; k++) {
    least = smallerKey(least, uint32_t(uint16_t(pair[k])) << 4 | uint32_t(2 * k + 1));
    least = smallerKey(least, (pair[k] >> 16) << 4 | uint32_t(2 * k + 2));
  }
  return int32_t(least & 15);
}
#endif

// A coefficient's range.
static inline int32_t clampCoefficient(int32_t value) {
  return value < -17 ? -17 : (value > 16 ? 16 : value);
}

// The lowest index wins a tie, and index 0 (no change) leaves every coefficient alone; the
// coefficient moves by one within -17..16, without a branch on the winner, which no
// predictor foresees. On 64-bit hosts all five are read before the choice and written from
// registers: weights read back after a store at the winner's index would wait for the whole
// choice (sound16 169.6 against 178.1 M cycles). The stub build moves the one in memory,
// in less code and fewer instructions.
void adaptAudioCoefficients(AudioChannel& c) {
  int32_t kept[5];
  const int32_t* k = kept;  // the coefficients as moved: in registers, or in the record
  if constexpr (kAudioPackedProducts) {
    for (int32_t j = 0; j < 5; j++) kept[j] = c.coefficient[j];
  }
  int32_t best = smallestAudioError(c.cycle);
  for (int32_t j = 0; j < kAudioLookback; j++) c.cycle.recent[j] = c.cycle.recent[kAudioCycle + j];
  int32_t step = int32_t(best != 0) - 2 * (best & 1);  // -1 odd, 1 even, 0 for none: no branch
  int32_t moving = (best - (best != 0)) >> 1;
  if constexpr (kAudioPackedProducts) {
    for (int32_t j = 0; j < 5; j++) {
      kept[j] = clampCoefficient(kept[j] + (j == moving ? step : 0));
      c.coefficient[j] = kept[j];
    }
  } else {
    c.coefficient[moving] = clampCoefficient(c.coefficient[moving] + step);
    k = c.coefficient;
  }
  c.weight[0] = k[0] + k[1];
  c.weight[1] = k[2] - k[1];
  c.weight[2] = k[3] - k[2];
  c.weight[3] = -k[3];
  if constexpr (kAudioPackedProducts) {
    c.packedWeights = 0;
    for (int32_t j = 0; j < 4; j++) c.packedWeights += uint64_t(int64_t(c.weight[j])) << (16 * (3 - j));
  }
}
