// The adaptive predictor of format 2.0 multimedia blocks.
//
// A multimedia symbol is a prediction error: output = (prediction - symbol) AND 0xFF. The
// prediction weighs the channel's recent byte changes and the last change of any channel with
// five coefficients, which adapt every 32 bytes of the channel towards the candidate with the
// smallest accumulated error. The decoder and the host compressor drive the same code, so the
// two can never disagree about a prediction.
//
// The eleven error sums are formed only when the coefficients adapt: each byte keeps the inputs
// of its candidate errors, and adaptation sums the cycle's 32 bytes in one pass. Measured on
// 3 MB of 16-bit stereo sound: the host build (-O3) runs 26 % fewer instructions for the whole
// extraction, as its compiler packs the candidates into vector registers; the i386 stub build
// (-Os, no vector unit) sums through a table instead (below). Tried and left out: reading
// pastDelta back from the cycle's inputs instead of keeping the field saved 4 % of the
// instructions and no measurable time.
#pragma once
#include <stdint.h>

constexpr int32_t kAudioChannels = 4;     // most channels a multimedia block can carry
constexpr int32_t kAudioCandidates = 11;  // error sums: no change, then minus/plus per input
constexpr int32_t kAudioInputs = 5;       // pastDelta[0..3], then crossChannelDelta
constexpr int32_t kAudioCycle = 32;       // bytes of a channel from one adaptation to the next

// What the candidate errors of one cycle are computed from; byte i of the cycle (counted from
// 0) at index i. Entries 0 to (channelBytes AND 31) - 1 belong to the cycle under way.
struct AudioErrorInputs {
  int16_t scaled[kAudioCycle];               // the symbol as a signed 8-bit value, times 8
  int16_t input[kAudioInputs][kAudioCycle];  // pastDelta[0..3] after the shift, crossChannelDelta
};

struct AudioChannel {
  int32_t coefficient[5];  // weights of pastDelta[0..3] and of crossChannelDelta; -17..16
  int32_t pastDelta[4];    // [0] last change, [1] its change, [2] and [3] older [1] values
  int32_t recentDelta;     // change from the previous to the last output byte, -128..127
  int32_t channelBytes;    // bytes of this channel since the last fresh start
  int32_t lastByte;        // last output byte of this channel; 0..255
  AudioErrorInputs cycle;  // the bytes since the last adaptation
};

struct AudioPredictor {
  AudioChannel channels[kAudioChannels];  // one record per channel, kept whatever is in use
  int32_t crossChannelDelta;              // recentDelta of the most recent byte, any channel
};

extern AudioPredictor audioPredictor;  // the decoder's state, carried across solid members

// Zeroes every record and the shared delta: the fresh start of a format 2.0 stream.
void resetAudioPredictor(AudioPredictor& predictor);

// The cycle's eleven candidate error sums, by index: 0 no change, then 2k + 1 minus and 2k + 2
// plus input k. Two ways to the same sums: byte by byte, which the host compiler turns into
// vector code, and through a table of absolute values in two 16-bit lanes, for the stub build
// without a vector unit. Tried for the host and left out: one input's two sums per loop over
// the cycle (vector code over eight bytes), and the smallest sum kept in a register during the
// choice; neither changed the cycles measurably.
void sumAudioErrors(const AudioErrorInputs& in, uint16_t errorSum[kAudioCandidates]);
void sumAudioErrorsByTable(const AudioErrorInputs& in, uint16_t errorSum[kAudioCandidates]);
// Measured on the multimedia benchmark files (user cycles, instructions): the stub build
// 1,402M and 4,233M by bytes, about 950M and 3,308M by table (3,498M with a 512 KB table of
// the pairs by symbol and input, which also lost up to 45 % of its cycles on a busy machine);
// the host build 744M by bytes, over 1,100M by table.
constexpr bool kAudioSumsByTable = sizeof(void*) == 4;

// Sums the cycle's eleven candidate errors and moves the coefficient of the smallest; every
// 32nd byte of the channel.
void adaptAudioCoefficients(AudioChannel& channel);

// The low 8 bits of value read as a two's-complement number.
inline int32_t audioSignedByte(int32_t value) { return int32_t(int8_t(uint8_t(value))); }

// The per-byte steps take the channel's record and crossChannelDelta apart, so that a hot loop
// can hold the shared delta in a register. Inline: they run once per multimedia output byte.

// Advances the channel's history, notes the byte's candidate inputs and returns the predicted
// change from lastByte: Sum >> 3. Since 8 * lastByte is a multiple of 8, (Sum + 8 * lastByte)
// >> 3 is (Sum >> 3) + lastByte, so the prediction is lastByte plus this change, AND 0xFF, and
// the byte's recentDelta is the change minus the symbol, as a signed 8-bit value; the decoder
// need not wait for the output byte. |Sum| <= 5 * 17 * 255: no overflow. Must be followed by
// finishAudioByte for the same channel before the next prediction.
inline int32_t predictAudioChange(AudioChannel& c, int32_t crossChannelDelta) {
  c.pastDelta[3] = c.pastDelta[2];
  c.pastDelta[2] = c.pastDelta[1];
  c.pastDelta[1] = c.recentDelta - c.pastDelta[0];
  c.pastDelta[0] = c.recentDelta;
  int32_t i = c.channelBytes & (kAudioCycle - 1);
  c.channelBytes++;
  for (int32_t k = 0; k < 4; k++) c.cycle.input[k][i] = int16_t(c.pastDelta[k]);
  c.cycle.input[4][i] = int16_t(crossChannelDelta);
  int32_t sum = c.coefficient[0] * c.pastDelta[0] + c.coefficient[1] * c.pastDelta[1] +
                c.coefficient[2] * c.pastDelta[2] + c.coefficient[3] * c.pastDelta[3] +
                c.coefficient[4] * crossChannelDelta;
  return sum >> 3;
}

// Notes the symbol of the byte, sets recentDelta and crossChannelDelta to the byte's change
// (output - lastByte; any value equal to it modulo 256) and lastByte to the output, and adapts
// the coefficients every 32 bytes of the channel.
inline void finishAudioChange(AudioChannel& c, int32_t& crossChannelDelta, int32_t symbol, int32_t change) {
  int32_t i = (c.channelBytes - 1) & (kAudioCycle - 1);
  c.cycle.scaled[i] = int16_t(audioSignedByte(symbol) * 8);
  c.recentDelta = audioSignedByte(change);
  crossChannelDelta = c.recentDelta;
  c.lastByte = (c.lastByte + change) & 0xFF;
  if (i == kAudioCycle - 1) adaptAudioCoefficients(c);
}

// The compressor's steps: the predicted byte (0..255), then the symbol that turned it into the
// output byte.
inline int32_t startAudioByte(AudioChannel& c, int32_t crossChannelDelta) {
  return (predictAudioChange(c, crossChannelDelta) + c.lastByte) & 0xFF;
}
inline void finishAudioByte(AudioChannel& c, int32_t& crossChannelDelta, int32_t symbol, int32_t output) {
  finishAudioChange(c, crossChannelDelta, symbol, output - c.lastByte);
}

// The decoder's step: the output byte for the error symbol (0..255) of the channel.
inline int32_t predictAudioByte(AudioChannel& channel, int32_t& crossChannelDelta, int32_t symbol) {
  int32_t change = predictAudioChange(channel, crossChannelDelta) - symbol;
  int32_t output = (channel.lastByte + change) & 0xFF;
  finishAudioChange(channel, crossChannelDelta, symbol, change);
  return output;
}
