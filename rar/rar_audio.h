// The adaptive predictor of format 2.0 multimedia blocks.
//
// A multimedia symbol is a prediction error: output = (prediction - symbol) AND 0xFF. The
// prediction weighs the channel's recent byte changes and the last change of any channel with
// five coefficients, which adapt every 32 bytes of the channel towards the candidate with the
// smallest accumulated error. The decoder and the host compressor drive the same code, so the
// two can never disagree about a prediction.
#pragma once
#include <stdint.h>

constexpr int32_t kAudioChannels = 4;    // most channels a multimedia block can carry
constexpr int32_t kAudioCandidates = 11; // error sums: no change, then minus/plus per input

// All fields signed 32-bit, as the arithmetic below expects.
struct AudioChannel {
  int32_t coefficient[5];     // weights of pastDelta[0..3] and of crossChannelDelta; -17..16
  int32_t pastDelta[4];       // [0] last change, [1] its change, [2] and [3] older [1] values
  int32_t recentDelta;        // change from the previous to the last output byte, -128..127
  int32_t errorSum[kAudioCandidates];  // accumulated errors since the last adaptation
  int32_t channelBytes;       // bytes of this channel since the last fresh start
  int32_t lastByte;           // last output byte of this channel; low 8 bits matter
};

struct AudioPredictor {
  AudioChannel channels[kAudioChannels];  // one record per channel, kept whatever is in use
  int32_t crossChannelDelta;              // recentDelta of the most recent byte, any channel
};

extern AudioPredictor audioPredictor;  // the decoder's state, carried across solid members

// Zeroes every record and the shared delta: the fresh start of a format 2.0 stream.
void resetAudioPredictor(AudioPredictor& predictor);

// Advances the channel's history and returns the predicted byte (0..255). Must be followed by
// finishAudioByte for the same channel before the next prediction.
int32_t startAudioByte(AudioPredictor& predictor, int32_t channel);

// Accounts for the symbol that turned the prediction into output and adapts the coefficients.
void finishAudioByte(AudioPredictor& predictor, int32_t channel, int32_t symbol, int32_t output);

// The decoder's step: the output byte for the error symbol (0..255) of the channel.
inline int32_t predictAudioByte(int32_t channel, int32_t symbol) {
  int32_t output = (startAudioByte(audioPredictor, channel) - symbol) & 0xFF;
  finishAudioByte(audioPredictor, channel, symbol, output);
  return output;
}
