#include "rar_audio.h"

AudioPredictor audioPredictor;

void resetAudioPredictor(AudioPredictor& predictor) {
  unsigned char* bytes = reinterpret_cast<unsigned char*>(&predictor);
  for (uint32_t i = 0; i < sizeof(AudioPredictor); i++) bytes[i] = 0;
}

// Every term is at most 1024 + 255 and a cycle has 32 of them, so a cycle's error sum stays
// below 65,536: 16-bit differences and sums are exact, and with 16-bit sums the host compiler
// turns the byte sums into vector code (the table sums below rest on the same bound).
static_assert(kAudioCycle * (1024 + 255) < 65536, "a cycle's error sum fits 16 bits");

static inline uint16_t absoluteError(int16_t value) { return uint16_t(value < 0 ? -value : value); }

// Every candidate error from a table of absolute values, the minus candidates in the low half
// of a word and the plus candidates in the high half: one add then sums an input's two
// candidates together, in two 16-bit lanes that never carry into each other (a cycle's sum
// stays below 65,536, as above). 20 KB, so it stays in the first-level cache. Every term lies
// within kMaxAudioError: the symbol is a signed byte times 8, pastDelta[0] and
// crossChannelDelta are signed bytes, and pastDelta[1..3] differences of two of them.
constexpr int32_t kMaxAudioError = 1024 + 255;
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

void sumAudioErrorsByTable(const AudioErrorInputs& in, uint16_t errorSum[kAudioCandidates]) {
  if (!errorLanesBuilt) buildErrorLanes();
  const uint32_t* minus = errorLanes[0] + kMaxAudioError;
  const uint32_t* plus = errorLanes[1] + kMaxAudioError;
  uint32_t pair[kAudioInputs + 1] = {};  // by input, then the no-change candidate
  // The inputs of a byte spelled out: as an inner loop or a helper the size-optimised stub
  // build neither unrolls nor inlines them (measured: a loop per input, 4,057M instructions on
  // the multimedia files against 3,308M; a helper, called).
  for (int32_t i = 0; i < kAudioCycle; i++) {
    int32_t s = in.scaled[i];
    pair[0] += minus[s - in.input[0][i]] + plus[s + in.input[0][i]];
    pair[1] += minus[s - in.input[1][i]] + plus[s + in.input[1][i]];
    pair[2] += minus[s - in.input[2][i]] + plus[s + in.input[2][i]];
    pair[3] += minus[s - in.input[3][i]] + plus[s + in.input[3][i]];
    pair[4] += minus[s - in.input[4][i]] + plus[s + in.input[4][i]];
    pair[5] += minus[s];
  }
  errorSum[0] = uint16_t(pair[5]);
  for (int32_t k = 0; k < kAudioInputs; k++) {
    errorSum[1 + 2 * k] = uint16_t(pair[k]);
    errorSum[2 + 2 * k] = uint16_t(pair[k] >> 16);
  }
}

// The candidates of one byte spelled out (when the stub build summed this way, an inner loop
// or a helper measured 20 % and 40 % more instructions per byte).
// A second version for processors with 256-bit vectors, chosen at load time, measured 57 to
// 70 % more cycles for the whole multimedia extraction.
void sumAudioErrors(const AudioErrorInputs& in, uint16_t errorSum[kAudioCandidates]) {
  for (int32_t j = 0; j < kAudioCandidates; j++) errorSum[j] = 0;
  for (int32_t i = 0; i < kAudioCycle; i++) {
    int16_t s = in.scaled[i];
    int16_t delta0 = in.input[0][i];
    int16_t delta1 = in.input[1][i];
    int16_t delta2 = in.input[2][i];
    int16_t delta3 = in.input[3][i];
    int16_t cross = in.input[4][i];
    errorSum[0] = uint16_t(errorSum[0] + absoluteError(s));
    errorSum[1] = uint16_t(errorSum[1] + absoluteError(int16_t(s - delta0)));
    errorSum[2] = uint16_t(errorSum[2] + absoluteError(int16_t(s + delta0)));
    errorSum[3] = uint16_t(errorSum[3] + absoluteError(int16_t(s - delta1)));
    errorSum[4] = uint16_t(errorSum[4] + absoluteError(int16_t(s + delta1)));
    errorSum[5] = uint16_t(errorSum[5] + absoluteError(int16_t(s - delta2)));
    errorSum[6] = uint16_t(errorSum[6] + absoluteError(int16_t(s + delta2)));
    errorSum[7] = uint16_t(errorSum[7] + absoluteError(int16_t(s - delta3)));
    errorSum[8] = uint16_t(errorSum[8] + absoluteError(int16_t(s + delta3)));
    errorSum[9] = uint16_t(errorSum[9] + absoluteError(int16_t(s - cross)));
    errorSum[10] = uint16_t(errorSum[10] + absoluteError(int16_t(s + cross)));
  }
}

// The lowest index wins a tie, and index 0 (no change) leaves every coefficient alone.
void adaptAudioCoefficients(AudioChannel& c) {
  uint16_t errorSum[kAudioCandidates];
  if (kAudioSumsByTable)
    sumAudioErrorsByTable(c.cycle, errorSum);
  else
    sumAudioErrors(c.cycle, errorSum);
  int32_t best = 0;
  for (int32_t i = 1; i < kAudioCandidates; i++) {
    if (errorSum[i] < errorSum[best]) best = i;
  }
  if (best == 0) return;
  int32_t& weight = c.coefficient[(best - 1) / 2];
  if (best & 1) {
    if (weight >= -16) weight--;  // so the lower limit is -17
  } else if (weight < 16) {
    weight++;
  }
}
