#include "rar_audio.h"

AudioPredictor audioPredictor;

void resetAudioPredictor(AudioPredictor& predictor) {
  int32_t* words = &predictor.channels[0].coefficient[0];
  int32_t count = int32_t(sizeof(AudioPredictor) / sizeof(int32_t));
  for (int32_t i = 0; i < count; i++) words[i] = 0;
}

// The lowest index wins a tie, and index 0 (no change) leaves every coefficient alone.
void adaptAudioCoefficients(AudioChannel& c) {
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
