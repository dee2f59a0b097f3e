// The multimedia predictor against a plain model of it that sums the eleven candidate errors
// byte by byte. The round trips cannot see a fault here: compressor and decoder share the
// predictor, so both sides would go wrong together.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "rarrules/rar_audio.h"

namespace {

// One channel as the plain model keeps it.
struct ModelChannel {
  int32_t coefficient[5] = {};
  int32_t pastDelta[4] = {};
  int32_t recentDelta = 0;
  int32_t errorSum[11] = {};
  int32_t channelBytes = 0;
  int32_t lastByte = 0;
};

struct Model {
  ModelChannel channels[4];
  int32_t crossChannelDelta = 0;
};

int32_t signedByte(int32_t v) { return int32_t(int8_t(uint8_t(v))); }
int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

void adaptModel(ModelChannel& c) {
  int32_t best = 0;
  for (int i = 1; i < 11; i++)
    if (c.errorSum[i] < c.errorSum[best]) best = i;
  for (int32_t& sum : c.errorSum) sum = 0;
  if (best == 0) return;
  int32_t& weight = c.coefficient[(best - 1) / 2];
  if (best % 2 == 1 && weight >= -16) weight--;
  if (best % 2 == 0 && weight < 16) weight++;
}

int32_t modelByte(Model& m, int channel, int32_t symbol) {
  ModelChannel& c = m.channels[channel];
  c.pastDelta[3] = c.pastDelta[2];
  c.pastDelta[2] = c.pastDelta[1];
  c.pastDelta[1] = c.recentDelta - c.pastDelta[0];
  c.pastDelta[0] = c.recentDelta;
  c.channelBytes++;
  int32_t cross = m.crossChannelDelta;
  int32_t sum = c.coefficient[4] * cross;
  for (int k = 0; k < 4; k++) sum += c.coefficient[k] * c.pastDelta[k];
  int32_t prediction = ((sum + 8 * c.lastByte) >> 3) & 0xFF;
  int32_t output = (prediction - symbol) & 0xFF;
  int32_t scaled = signedByte(symbol) * 8;
  int32_t inputs[5] = {c.pastDelta[0], c.pastDelta[1], c.pastDelta[2], c.pastDelta[3], cross};
  c.errorSum[0] += absolute(scaled);
  for (int k = 0; k < 5; k++) {
    c.errorSum[1 + 2 * k] += absolute(scaled - inputs[k]);
    c.errorSum[2 + 2 * k] += absolute(scaled + inputs[k]);
  }
  c.recentDelta = signedByte(output - c.lastByte);
  m.crossChannelDelta = c.recentDelta;
  c.lastByte = output;
  if (c.channelBytes % 32 == 0) adaptModel(c);
  return output;
}

// Symbol streams that reach the extremes: errors of -128 (scaled -1024) with the largest
// changes, runs that drive coefficients to their limits, and noise.
std::vector<int32_t> symbolStream(int kind, size_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int32_t> symbols(count);
  for (size_t i = 0; i < count; i++) {
    switch (kind) {
      case 0:
        symbols[i] = int32_t(random() & 0xFF);
        break;
      case 1:
        symbols[i] = 0x80;
        break;
      case 2:
        symbols[i] = (i & 1) ? 0x80 : 0x7F;
        break;
      case 3:
        symbols[i] = (i / 700) % 2 ? 3 : 0xFD;
        break;  // long ramps up and down
      default:
        symbols[i] = (int32_t(random() % 5) - 2) & 0xFF;
        break;  // small errors
    }
  }
  return symbols;
}

void expectSameState(const AudioPredictor& p, const Model& m, const std::string& where) {
  EXPECT_EQ(p.crossChannelDelta, m.crossChannelDelta) << where;
  for (int k = 0; k < 4; k++) {
    const AudioChannel& a = p.channels[k];
    const ModelChannel& b = m.channels[k];
    for (int i = 0; i < 5; i++) EXPECT_EQ(a.coefficient[i], b.coefficient[i]) << where << " channel " << k;
    for (int i = 0; i < 4; i++) EXPECT_EQ(a.pastDelta[i], b.pastDelta[i]) << where << " channel " << k;
    EXPECT_EQ(a.recentDelta, b.recentDelta) << where << " channel " << k;
    EXPECT_EQ(a.channelBytes, b.channelBytes) << where << " channel " << k;
    EXPECT_EQ(a.lastByte, b.lastByte) << where << " channel " << k;
  }
}

}  // namespace

// The decoder's step gives the model's bytes for every kind of stream and channel count, with
// the channel count changing in the middle (channels left mid-cycle keep their state).
TEST(Rar20Predictor, DecoderStepMatchesThePlainModel) {
  for (int kind = 0; kind < 5; kind++) {
    AudioPredictor predictor;
    resetAudioPredictor(predictor);
    Model model;
    std::vector<int32_t> symbols = symbolStream(kind, 60000, 2002 + kind);
    int channel = 0;
    int channels = 1;
    for (size_t i = 0; i < symbols.size(); i++) {
      if (i % 9973 == 0) {
        channels = 1 + int(i / 9973) % 4;
        if (channel >= channels) channel = 0;
      }
      int32_t expected = modelByte(model, channel, symbols[i]);
      int32_t got = predictAudioByte(predictor.channels[channel], predictor.crossChannelDelta, symbols[i]);
      ASSERT_EQ(got, expected) << "kind " << kind << " byte " << i;
      if (++channel == channels) channel = 0;
    }
    expectSameState(predictor, model, "kind " + std::to_string(kind));
  }
}

// The compressor's steps find the symbol that the model decodes back to the byte.
TEST(Rar20Predictor, CompressorStepsInvertTheModel) {
  std::mt19937 random(77);
  AudioPredictor predictor;
  resetAudioPredictor(predictor);
  Model model;
  int32_t value = 128;
  for (int i = 0; i < 40000; i++) {
    int channel = i % 2;
    value = (value + int32_t(random() % 41) - 20) & 0xFF;
    int32_t output = i % 5000 < 2500 ? value : int32_t(random() & 0xFF);
    AudioChannel& record = predictor.channels[channel];
    int32_t symbol = (startAudioByte(record, predictor.crossChannelDelta) - output) & 0xFF;
    finishAudioByte(record, predictor.crossChannelDelta, symbol, output);
    ASSERT_EQ(modelByte(model, channel, symbol), output) << "byte " << i;
  }
  expectSameState(predictor, model, "compressor");
}

// Right after a fresh start the prediction is 0: symbol 0 gives 0, symbol 1 gives 0xFF.
TEST(Rar20Predictor, FreshStartPredictsZero) {
  AudioPredictor predictor;
  resetAudioPredictor(predictor);
  int32_t cross = 0;
  EXPECT_EQ(predictAudioByte(predictor.channels[0], cross, 0), 0);
  EXPECT_EQ(predictAudioByte(predictor.channels[1], cross, 1), 0xFF);
}

// Adaptation on hand-made cycles: which candidate wins, ties, and the limits -17 and 16.
TEST(Rar20Predictor, AdaptationPicksTheSmallestErrorWithinTheLimits) {
  struct Case {
    int input;       // input whose values are set (0..4), -1 for none
    int16_t value;   // its value in every byte of the cycle
    int16_t scaled;  // the scaled symbol of every byte
    int32_t before;  // the coefficient of that input before
    int32_t after;   // and after
  };
  const Case cases[] = {
      {-1, 0, 0, 0, 0},       // all sums 0: index 0 wins, nothing changes
      {0, 8, 8, 0, -1},       // minus pastDelta[0] is exact
      {0, -8, 8, 0, 1},       // plus pastDelta[0] is exact
      {2, 8, 8, -16, -17},    // the lower limit is -17 ...
      {2, 8, 8, -17, -17},    // ... and stays
      {4, -8, 8, 15, 16},     // plus crossChannelDelta
      {4, -8, 8, 16, 16},     // the upper limit stays
      {3, 255, -1024, 5, 6},  // the largest terms (1279 a byte) still compare right
      {1, 0, 8, 7, 7},        // input 0 in every byte: candidates tie with index 0
  };
  for (const Case& c : cases) {
    AudioChannel channel = {};
    int coefficient = c.input < 0 ? 0 : c.input;
    channel.coefficient[coefficient] = c.before;
    for (int i = 0; i < kAudioCycle; i++) {
      channel.cycle.scaled[i] = c.scaled;
      if (c.input >= 0) channel.cycle.input[c.input][i] = c.value;
    }
    adaptAudioCoefficients(channel);
    EXPECT_EQ(channel.coefficient[coefficient], c.after) << "input " << c.input << " value " << c.value;
    for (int k = 0; k < 5; k++) {
      if (k == coefficient) continue;
      EXPECT_EQ(channel.coefficient[k], 0) << "input " << c.input;
    }
  }
}

// The table's sums equal the byte-by-byte ones over the inputs' whole ranges (symbols -128..127
// scaled by 8, pastDelta[1..3] -255..255, the others -128..127), the extremes included.
TEST(Rar20Predictor, TableSumsEqualByteSums) {
  std::mt19937 random(20);
  const int16_t extremes[][2] = {{-1024, 255}, {-1024, -255}, {1016, 255}, {1016, -255}, {0, 0}};
  for (int round = 0; round < 2000; round++) {
    AudioErrorInputs in = {};
    for (int i = 0; i < kAudioCycle; i++) {
      int16_t scaled = int16_t((int(random() % 256) - 128) * 8);
      in.scaled[i] = round < 5 ? extremes[round][0] : scaled;
      for (int k = 0; k < kAudioInputs; k++) {
        bool wide = k >= 1 && k <= 3;
        int16_t value = int16_t(wide ? int(random() % 511) - 255 : int(random() % 256) - 128);
        int16_t extreme = int16_t(wide ? extremes[round % 5][1] : extremes[round % 5][1] / 2);
        in.input[k][i] = round < 5 ? extreme : value;
      }
    }
    uint16_t bytes[kAudioCandidates], table[kAudioCandidates];
    sumAudioErrors(in, bytes);
    sumAudioErrorsByTable(in, table);
    for (int j = 0; j < kAudioCandidates; j++)
      ASSERT_EQ(bytes[j], table[j]) << "round " << round << " sum " << j;
  }
}
