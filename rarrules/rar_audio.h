// The adaptive predictor of format 2.0 multimedia blocks.
//
// A multimedia symbol is a prediction error: output = (prediction - symbol) AND 0xFF. The
// prediction weighs the channel's recent byte changes and the last change of any channel with
// five coefficients, which adapt every 32 bytes of the channel towards the candidate with the
// smallest accumulated error. The decoder and the host compressor drive the same code, so the
// two can never disagree about a prediction.
//
// The coefficients weigh pastDelta[0..3]: the channel's last change r1 and the differences of
// its successive changes (r1 - r2, r2 - r3, r3 - r4, where rk is the change k bytes of the
// channel back). So the channel's history is just its last changes, and the prediction
// weighs r1..r4 directly with weights derived from the coefficients whenever they adapt (one
// store per byte instead of a shifted record). The eleven error sums are formed only when the
// coefficients adapt: each byte keeps its change, the shared delta it was predicted from and
// its symbol (times 8 it is the byte's error), and adaptation sums the cycle's 32 bytes in
// one pass.
#pragma once
#include <stdint.h>

constexpr int32_t kAudioChannels = 4;     // most channels a multimedia block can carry
constexpr int32_t kAudioCandidates = 11;  // error sums: no change, then minus/plus per input
constexpr int32_t kAudioInputs = 5;       // pastDelta[0..3], then crossChannelDelta
constexpr int32_t kAudioCycle = 32;       // bytes of a channel from one adaptation to the next
constexpr int32_t kAudioLookback = 4;     // changes before a byte that its prediction weighs

// The bytes of the channel's current cycle; byte i of the cycle (counted from 0) at index i.
// Entries of bytes 0 to (channelBytes AND 31) - 1 belong to the cycle under way.
struct AudioHistory {
  // recent[i + 4]: the change of byte i (output minus the previous output of the channel, as
  // a signed 8-bit value); recent[0..3] the last four changes of the cycle before, so that
  // recent[i..i + 3] are r4..r1 of byte i.
  int16_t recent[kAudioLookback + kAudioCycle];
  int16_t cross[kAudioCycle];  // crossChannelDelta that byte i was predicted from
  int8_t symbol[kAudioCycle];  // the symbol of byte i as a signed 8-bit value
#if defined(__i386__)
  int16_t zero[kAudioCycle];  // always 0: taken from r1 and cross (32-bit vector sums)
#endif
};

// On 64-bit hosts the four products of the prediction are one multiply of two packed words:
// with R = r1 + r2 * 2^16 + r3 * 2^32 + r4 * 2^48 and W = w3 + w2 * 2^16 + w1 * 2^32 + w0 * 2^48
// (wk = weight[k], both modulo 2^64), the coefficient of 2^48 in R * W is D = sum wk * r(k + 1),
// |D| <= 4 * 34 * 128 < 2^15, and everything below it, the products of lower total weight,
// lies within +-3 * 34 * 128 * 2^32 < 2^47. So (R * W + 2^47) >> 48 (arithmetic, the product
// read as signed) is D exactly, and the higher products fall off the word. One multiply
// instead of four: the processors measured multiply on one port, which the four kept busy
// (dispatch stalls on its scheduler 5M -> 0-3M on the picture file).
constexpr bool kAudioPackedProducts = sizeof(void*) >= 8;

struct AudioChannel {
  int32_t coefficient[5];  // weights of pastDelta[0..3] and of crossChannelDelta; -17..16
  // Weights of r1..r4: c0 + c1, c2 - c1, c3 - c2, -c3 (ck = coefficient[k]), so that
  // sum ck * pastDelta[k] = sum weight[k] * r(k + 1); set with the coefficients.
  int32_t weight[4];
  uint64_t packedWeights;  // W above, set with the weights (kAudioPackedProducts)
  uint64_t packedChanges;  // R above, shifted on with every change (kAudioPackedProducts)
  int32_t channelBytes;    // bytes of this channel since the last fresh start
  int32_t lastByte;        // last output byte of this channel; 0..255
  AudioHistory cycle;
};

struct AudioPredictor {
  AudioChannel channels[kAudioChannels];  // one record per channel, kept whatever is in use
  int32_t crossChannelDelta;              // change of the most recent byte, any channel
};

extern AudioPredictor audioPredictor;  // the decoder's state, carried across solid members

// Zeroes every record and the shared delta: the fresh start of a format 2.0 stream.
void resetAudioPredictor(AudioPredictor& predictor);

// The cycle's eleven candidate error sums, by index: 0 no change, then 2k + 1 minus and 2k + 2
// plus input k (pastDelta[0..3], crossChannelDelta). On x86-64 hosts eight bytes at a time in
// 16-bit lanes of the vector unit that every such processor has, and the smallest found there
// too. 32-bit x86 code sums by vector where the platform allows it (sysVectorUnit, asked by
// the decoder into audioSumsByVector), else, as elsewhere, through a table of absolute values
// in two 16-bit lanes.
struct AudioErrorSums {
  alignas(16) uint16_t sum[16];  // [0..10] the candidates; by vector on x86-64, [11..15] 0xFFFF
};
void sumAudioErrorsByTable(const AudioHistory& in, AudioErrorSums& out);
#if defined(__x86_64__) || defined(__i386__)
void sumAudioErrorsByVector(const AudioHistory& in, AudioErrorSums& out);
#endif
#if defined(__i386__)
extern bool audioSumsByVector;  // the path of adaptAudioCoefficients; false: by table
#endif

// Sums the cycle's eleven candidate errors, moves the coefficient of the smallest, sets the
// weights and carries the last changes into the next cycle; every 32nd byte of the channel.
void adaptAudioCoefficients(AudioChannel& channel);

// The low 8 bits of value read as a two's-complement number.
inline int32_t audioSignedByte(int32_t value) { return int32_t(int8_t(uint8_t(value))); }

// The per-byte steps take the channel's record and crossChannelDelta apart, so that a hot loop
// can hold the shared delta in a register. Inline: they run once per multimedia output byte.

// The predicted change from lastByte of byte i of the cycle: Sum >> 3. Since 8 * lastByte is a
// multiple of 8, (Sum + 8 * lastByte) >> 3 is (Sum >> 3) + lastByte, so the prediction is
// lastByte plus this change, AND 0xFF, and the byte's change is this change minus the symbol,
// as a signed 8-bit value; the decoder need not wait for the output byte.
// |Sum| <= 4 * 34 * 128 + 17 * 128: no overflow.
inline int32_t audioPrediction(const AudioChannel& c, int32_t i, int32_t crossChannelDelta) {
  if constexpr (kAudioPackedProducts) {
    int64_t product = int64_t(c.packedChanges * c.packedWeights);
    int32_t recentSum = int32_t((product + (int64_t(1) << 47)) >> 48);
    return (recentSum + c.coefficient[4] * crossChannelDelta) >> 3;
  }
  // r[i + 3] is r1; indexed from the record, not from a pointer to the byte's entries, which
  // cost the stub build a register (sound16: 990M to 940M instructions)
  const int16_t* r = c.cycle.recent;
  int32_t sum = c.weight[0] * r[i + 3] + c.weight[1] * r[i + 2] + c.weight[2] * r[i + 1] +
                c.weight[3] * r[i] + c.coefficient[4] * crossChannelDelta;
  return sum >> 3;
}

// Notes byte i of the cycle: its shared delta, symbol and change (output - lastByte; any value
// equal to it modulo 256); sets crossChannelDelta to the change and lastByte to the output, and
// adapts the coefficients after the cycle's last byte: on 64-bit hosts when channelBytes
// (already counting the byte) is a multiple of 32, elsewhere when i is 31 (each measured: 6 %
// fewer instructions on x86-64, 1 % fewer in the stub build, than the other test).
inline void noteAudioByte(AudioChannel& c, int32_t i, int32_t& crossChannelDelta, int32_t symbol,
                          int32_t change) {
  c.cycle.cross[i] = int16_t(crossChannelDelta);
  c.cycle.symbol[i] = int8_t(uint8_t(symbol));
  crossChannelDelta = audioSignedByte(change);
  c.cycle.recent[kAudioLookback + i] = int16_t(crossChannelDelta);
  if constexpr (kAudioPackedProducts)
    c.packedChanges = (c.packedChanges << 16) + uint64_t(int64_t(crossChannelDelta));
  c.lastByte = (c.lastByte + change) & 0xFF;
  if (kAudioPackedProducts ? (c.channelBytes & (kAudioCycle - 1)) == 0 : i == kAudioCycle - 1)
    adaptAudioCoefficients(c);
}

// The compressor's steps: the predicted byte (0..255), then the symbol that turned it into the
// output byte. Nothing else may touch the channel between the two.
inline int32_t startAudioByte(const AudioChannel& c, int32_t crossChannelDelta) {
  return (audioPrediction(c, c.channelBytes & (kAudioCycle - 1), crossChannelDelta) + c.lastByte) & 0xFF;
}
inline void finishAudioByte(AudioChannel& c, int32_t& crossChannelDelta, int32_t symbol, int32_t output) {
  int32_t i = c.channelBytes & (kAudioCycle - 1);
  c.channelBytes++;
  noteAudioByte(c, i, crossChannelDelta, symbol, output - c.lastByte);
}

// The decoder's step: the output byte for the error symbol (0..255) of the channel.
inline int32_t predictAudioByte(AudioChannel& c, int32_t& crossChannelDelta, int32_t symbol) {
  int32_t i = c.channelBytes & (kAudioCycle - 1);
  c.channelBytes++;
  int32_t change = audioPrediction(c, i, crossChannelDelta) - symbol;
  int32_t output = (c.lastByte + change) & 0xFF;
  noteAudioByte(c, i, crossChannelDelta, symbol, change);
  return output;
}
