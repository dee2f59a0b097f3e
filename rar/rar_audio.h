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

// Moves the coefficient of the candidate with the smallest error sum; every 32nd byte.
void adaptAudioCoefficients(AudioChannel& channel);

inline int32_t audioAbsolute(int32_t value) { return value < 0 ? -value : value; }

// The low 8 bits of value read as a two's-complement number.
inline int32_t audioSignedByte(int32_t value) { return int32_t(int8_t(uint8_t(value))); }

// The per-byte steps take the channel's record and crossChannelDelta apart, so that a hot loop
// can hold the shared delta in a register. Inline: they run once per multimedia output byte.

// Advances the channel's history and returns the predicted byte (0..255). Must be followed by
// finishAudioByte for the same channel before the next prediction.
inline int32_t startAudioByte(AudioChannel& c, int32_t crossChannelDelta) {
  c.pastDelta[3] = c.pastDelta[2];
  c.pastDelta[2] = c.pastDelta[1];
  c.pastDelta[1] = c.recentDelta - c.pastDelta[0];
  c.pastDelta[0] = c.recentDelta;
  c.channelBytes++;
  int32_t sum = c.coefficient[0] * c.pastDelta[0] + c.coefficient[1] * c.pastDelta[1] +
                c.coefficient[2] * c.pastDelta[2] + c.coefficient[3] * c.pastDelta[3] +
                c.coefficient[4] * crossChannelDelta;
  return ((sum + 8 * c.lastByte) >> 3) & 0xFF;
}

// Accounts for the symbol that turned the prediction into output, sets crossChannelDelta to
// this byte's change and adapts the coefficients every 32 bytes of the channel.
inline void finishAudioByte(AudioChannel& c, int32_t& crossChannelDelta, int32_t symbol, int32_t output) {
  int32_t scaled = audioSignedByte(symbol) * 8;
  int32_t cross = crossChannelDelta;  // still the value of the previous byte
  c.errorSum[0] += audioAbsolute(scaled);
  c.errorSum[1] += audioAbsolute(scaled - c.pastDelta[0]);
  c.errorSum[2] += audioAbsolute(scaled + c.pastDelta[0]);
  c.errorSum[3] += audioAbsolute(scaled - c.pastDelta[1]);
  c.errorSum[4] += audioAbsolute(scaled + c.pastDelta[1]);
  c.errorSum[5] += audioAbsolute(scaled - c.pastDelta[2]);
  c.errorSum[6] += audioAbsolute(scaled + c.pastDelta[2]);
  c.errorSum[7] += audioAbsolute(scaled - c.pastDelta[3]);
  c.errorSum[8] += audioAbsolute(scaled + c.pastDelta[3]);
  c.errorSum[9] += audioAbsolute(scaled - cross);
  c.errorSum[10] += audioAbsolute(scaled + cross);
  c.recentDelta = audioSignedByte(output - c.lastByte);
  crossChannelDelta = c.recentDelta;
  c.lastByte = output;
  if ((c.channelBytes & 31) == 0) adaptAudioCoefficients(c);
}

// The decoder's step: the output byte for the error symbol (0..255) of the channel.
inline int32_t predictAudioByte(AudioChannel& channel, int32_t& crossChannelDelta, int32_t symbol) {
  int32_t output = (startAudioByte(channel, crossChannelDelta) - symbol) & 0xFF;
  finishAudioByte(channel, crossChannelDelta, symbol, output);
  return output;
}
