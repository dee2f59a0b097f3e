#include "rar_audio.h"

AudioPredictor audioPredictor;

static inline int32_t absolute(int32_t value) { return value < 0 ? -value : value; }

// The low 8 bits of value read as a two's-complement number.
static inline int32_t signedByte(int32_t value) { return int32_t(int8_t(uint8_t(value))); }

void resetAudioPredictor(AudioPredictor& predictor) {
  int32_t* words = &predictor.channels[0].coefficient[0];
  int32_t count = int32_t(sizeof(AudioPredictor) / sizeof(int32_t));
  for (int32_t i = 0; i < count; i++) words[i] = 0;
}

int32_t startAudioByte(AudioPredictor& predictor, int32_t channel) {
  AudioChannel& c = predictor.channels[channel];
  c.pastDelta[3] = c.pastDelta[2];
  c.pastDelta[2] = c.pastDelta[1];
  c.pastDelta[1] = c.recentDelta - c.pastDelta[0];
  c.pastDelta[0] = c.recentDelta;
  c.channelBytes++;
  int32_t sum = c.coefficient[0] * c.pastDelta[0] + c.coefficient[1] * c.pastDelta[1] +
                c.coefficient[2] * c.pastDelta[2] + c.coefficient[3] * c.pastDelta[3] +
                c.coefficient[4] * predictor.crossChannelDelta;
  return ((sum + 8 * c.lastByte) >> 3) & 0xFF;
}

// Moves the coefficient of the candidate with the smallest error sum one step; the lowest
// index wins a tie, and index 0 (no change) leaves every coefficient alone.
static void adaptCoefficients(AudioChannel& c) {
  int32_t best = 0;
  int32_t smallest = c.errorSum[0];
  c.errorSum[0] = 0;
  for (int32_t i = 1; i < kAudioCandidates; i++) {
    if (c.errorSum[i] < smallest) {
      smallest = c.errorSum[i];
      best = i;
    }
    c.errorSum[i] = 0;
  }
  if (best == 0) return;
  int32_t& weight = c.coefficient[(best - 1) / 2];
  if (best & 1) {
    if (weight >= -16) weight--;  // so the lower limit is -17
  } else if (weight < 16) {
    weight++;
  }
}

void finishAudioByte(AudioPredictor& predictor, int32_t channel, int32_t symbol, int32_t output) {
  AudioChannel& c = predictor.channels[channel];
  int32_t scaled = signedByte(symbol) * 8;
  int32_t cross = predictor.crossChannelDelta;  // still the value of the previous byte
  c.errorSum[0] += absolute(scaled);
  c.errorSum[1] += absolute(scaled - c.pastDelta[0]);
  c.errorSum[2] += absolute(scaled + c.pastDelta[0]);
  c.errorSum[3] += absolute(scaled - c.pastDelta[1]);
  c.errorSum[4] += absolute(scaled + c.pastDelta[1]);
  c.errorSum[5] += absolute(scaled - c.pastDelta[2]);
  c.errorSum[6] += absolute(scaled + c.pastDelta[2]);
  c.errorSum[7] += absolute(scaled - c.pastDelta[3]);
  c.errorSum[8] += absolute(scaled + c.pastDelta[3]);
  c.errorSum[9] += absolute(scaled - cross);
  c.errorSum[10] += absolute(scaled + cross);
  c.recentDelta = signedByte(output - c.lastByte);
  predictor.crossChannelDelta = c.recentDelta;
  c.lastByte = output;
  if ((c.channelBytes & 31) == 0) adaptCoefficients(c);
}
