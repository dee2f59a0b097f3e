// The multimedia predictor against a plain model of it, which shifts the four past deltas and
// adds the eleven candidate errors byte by byte as the format's rules state them. The round
// trips cannot see a fault here: compressor and decoder share the predictor, so both sides
// would go wrong together. The stub build compiles this test too (tests/rar20/stub_code), so
// that the 32-bit paths run: the error sums by table and, where the processor has it, by
// vector.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "rarrules/rar_audio.h"

namespace {

// The ways adaptation sums the errors in this build: in 32-bit x86 code by table, then by vector
// where the platform allows it; elsewhere the one way the build has.
std::vector<int> sumPaths() {
#if defined(__i386__)
  if (sysVectorUnit()) return {0, 1};
#endif
  return {0};
}

void takeSumPath(int path) {
#if defined(__i386__)
  audioSumsByVector = path == 1;
#else
  (void)path;
#endif
}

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
  int32_t wins[11] = {};     // re-choices won by each candidate
  int32_t atLowerLimit = 0;  // re-choices that left a coefficient at -17
  int32_t atUpperLimit = 0;  // and at 16
};

int32_t signedByte(int32_t v) { return int32_t(int8_t(uint8_t(v))); }
int32_t absolute(int32_t v) { return v < 0 ? -v : v; }

void adaptModel(Model& m, ModelChannel& c) {
  int32_t best = 0;
  for (int i = 1; i < 11; i++)
    if (c.errorSum[i] < c.errorSum[best]) best = i;
  for (int32_t& sum : c.errorSum) sum = 0;
  m.wins[best]++;
  if (best == 0) return;
  int32_t& weight = c.coefficient[(best - 1) / 2];
  if (best % 2 == 1 && weight >= -16) weight--;
  if (best % 2 == 0 && weight < 16) weight++;
  m.atLowerLimit += weight == -17;
  m.atUpperLimit += weight == 16;
}

int32_t modelPrediction(Model& m, int channel) {
  ModelChannel& c = m.channels[channel];
  c.pastDelta[3] = c.pastDelta[2];
  c.pastDelta[2] = c.pastDelta[1];
  c.pastDelta[1] = c.recentDelta - c.pastDelta[0];
  c.pastDelta[0] = c.recentDelta;
  int32_t sum = c.coefficient[4] * m.crossChannelDelta;
  for (int k = 0; k < 4; k++) sum += c.coefficient[k] * c.pastDelta[k];
  return ((sum + 8 * c.lastByte) >> 3) & 0xFF;
}

void modelFinish(Model& m, int channel, int32_t symbol, int32_t output) {
  ModelChannel& c = m.channels[channel];
  int32_t scaled = signedByte(symbol) * 8;
  int32_t inputs[5] = {c.pastDelta[0], c.pastDelta[1], c.pastDelta[2], c.pastDelta[3], m.crossChannelDelta};
  c.errorSum[0] += absolute(scaled);
  for (int k = 0; k < 5; k++) {
    c.errorSum[1 + 2 * k] += absolute(scaled - inputs[k]);
    c.errorSum[2 + 2 * k] += absolute(scaled + inputs[k]);
  }
  c.recentDelta = signedByte(output - c.lastByte);
  m.crossChannelDelta = c.recentDelta;
  c.lastByte = output;
  if (++c.channelBytes % 32 == 0) adaptModel(m, c);
}

int32_t modelByte(Model& m, int channel, int32_t symbol) {
  int32_t output = (modelPrediction(m, channel) - symbol) & 0xFF;
  modelFinish(m, channel, symbol, output);
  return output;
}

// Signals of one byte per sample and channel. Kinds 0-4 are sounds and pictures the model
// packs (its symbols are what a compressor would write), 5-9 raw symbol streams that reach
// the extremes: errors of -128 (scaled -1024) with the largest changes, runs that drive
// coefficients to their limits, and noise.
int32_t sample(int kind, int64_t i, int channel, std::mt19937& random) {
  double t = double(i);
  switch (kind) {
    case 0:  // a tone with noise, each channel its own phase
      return int32_t(128 + 90 * std::sin(t * 0.02 + channel) + int(random() % 9) - 4) & 0xFF;
    case 1:  // the low and high bytes of a 16-bit tone, channels alternating between them
      return (int32_t(12000 * std::sin(t * 0.013) + 3000 * std::sin(t * 0.11)) >> (channel % 2 ? 8 : 0)) &
             0xFF;
    case 2:  // gradients with steps, as in a picture
      return int32_t(t * (channel + 1) / 7 + ((i / 500) % 3) * 40 + random() % 3) & 0xFF;
    case 3:  // a square wave: steep edges
      return (i / (37 + channel)) % 2 ? 200 : 30;
    case 4:  // white noise
      return int32_t(random() & 0xFF);
    default:
      return 0;
  }
}

int32_t rawSymbol(int kind, int64_t i, std::mt19937& random) {
  switch (kind) {
    case 5:
      return 0x80;
    case 6:
      return (i & 1) ? 0x80 : 0x7F;
    case 7:
      return (i / 700) % 2 ? 3 : 0xFD;  // long ramps up and down
    case 8:
      return (int32_t(random() % 5) - 2) & 0xFF;  // small errors
    default:
      return int32_t(random() & 0xFF);
  }
}

}  // namespace

// The decoder's step gives the model's bytes for sounds, pictures and raw symbol streams over
// one to four channels, with the channel count changing in the middle of a stream (channels
// left mid-cycle keep their state). The streams are long enough for the coefficients to roam:
// the test checks its own reach, that every candidate wins re-choices and that both limits
// are reached.
TEST(Rar20Predictor, DecoderStepMatchesThePlainModel) {
  for (int path : sumPaths()) {
    takeSumPath(path);
    const int64_t bytes = 250000;
    int32_t wins[11] = {};
    int32_t atLowerLimit = 0, atUpperLimit = 0;
    for (int kind = 0; kind < 10; kind++) {
      for (int channels = 1; channels <= 4; channels++) {
        std::string where = "path " + std::to_string(path) + ", kind " + std::to_string(kind) + ", " +
                            std::to_string(channels) + " channels";
        std::mt19937 random(2002 + 10 * kind + channels);
        AudioPredictor predictor;
        resetAudioPredictor(predictor);
        Model model;
        int channel = 0;
        int inUse = channels;
        for (int64_t i = 0; i < bytes; i++) {
          if (i == bytes / 2 + 5) {  // mid-cycle: a block with another channel count
            inUse = channels % 4 + 1;
            if (channel >= inUse) channel = 0;
          }
          int32_t symbol, expected;
          if (kind < 5) {  // the model as the compressor: the symbol that gives the sample
            expected = sample(kind, i / inUse, channel, random);
            symbol = (modelPrediction(model, channel) - expected) & 0xFF;
            modelFinish(model, channel, symbol, expected);
          } else {
            symbol = rawSymbol(kind, i, random);
            expected = modelByte(model, channel, symbol);
          }
          int32_t got = predictAudioByte(predictor.channels[channel], predictor.crossChannelDelta, symbol);
          ASSERT_EQ(got, expected) << where << ", byte " << i;
          if (++channel == inUse) channel = 0;
        }
        EXPECT_EQ(predictor.crossChannelDelta, model.crossChannelDelta) << where;
        for (int k = 0; k < 4; k++) {
          const AudioChannel& a = predictor.channels[k];
          const ModelChannel& b = model.channels[k];
          for (int j = 0; j < 5; j++)
            EXPECT_EQ(a.coefficient[j], b.coefficient[j]) << where << ", channel " << k;
          EXPECT_EQ(a.channelBytes, b.channelBytes) << where << ", channel " << k;
          EXPECT_EQ(a.lastByte, b.lastByte) << where << ", channel " << k;
        }
        for (int j = 0; j < 11; j++) wins[j] += model.wins[j];
        atLowerLimit += model.atLowerLimit;
        atUpperLimit += model.atUpperLimit;
      }
    }
    for (int j = 0; j < 11; j++)
      EXPECT_GE(wins[j], 100) << "candidate " << j << " seldom wins: the streams are too tame";
    EXPECT_GT(atLowerLimit, 0);
    EXPECT_GT(atUpperLimit, 0);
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
}

// Right after a fresh start the prediction is 0: symbol 0 gives 0, symbol 1 gives 0xFF.
TEST(Rar20Predictor, FreshStartPredictsZero) {
  AudioPredictor predictor;
  resetAudioPredictor(predictor);
  int32_t cross = 0;
  EXPECT_EQ(predictAudioByte(predictor.channels[0], cross, 0), 0);
  EXPECT_EQ(predictAudioByte(predictor.channels[1], cross, 1), 0xFF);
}

// Adaptation on hand-made cycles: which candidate wins, ties, the limits -17 and 16, sums
// above 32,767; and the cycle's last four changes carried to the front of the next.
TEST(Rar20Predictor, AdaptationPicksTheSmallestErrorWithinTheLimits) {
  struct Case {
    int16_t change;   // every change of the cycle and the four before it
    int16_t cross;    // crossChannelDelta of every byte
    int8_t symbol;    // the symbol of every byte (its error is 8 times it)
    int coefficient;  // the coefficient that may move
    int32_t before;   // its value before
    int32_t after;    // and after
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0},        // all sums 0: index 0 wins, nothing changes
      {0, 0, 1, 4, 3, 3},        // all eleven sums equal: index 0 wins
      {1, 0, 1, 0, 0, -1},       // minus pastDelta[0] is nearest
      {-1, 0, 1, 0, 0, 1},       // plus pastDelta[0]
      {0, 8, 1, 4, -16, -17},    // minus crossChannelDelta: the lower limit is -17 ...
      {0, 8, 1, 4, -17, -17},    // ... and stays
      {0, -8, 1, 4, 15, 16},     // plus crossChannelDelta
      {0, -8, 1, 4, 16, 16},     // the upper limit stays
      {4, 4, 1, 0, 2, 1},        // minus pastDelta[0] ties with minus cross: the lower index
      {0, 127, -128, 4, 5, 6},   // sums of 36,832 and 28,704 still compare right
      {0, -128, -128, 4, 5, 4},  // and 28,672 against 36,864
  };
  for (int path : sumPaths()) {
    takeSumPath(path);
    for (const Case& c : cases) {
      AudioChannel channel = {};
      channel.coefficient[c.coefficient] = c.before;
      for (int i = 0; i < kAudioCycle; i++) {
        channel.cycle.symbol[i] = c.symbol;
        channel.cycle.cross[i] = c.cross;
      }
      for (int i = 0; i < kAudioLookback + kAudioCycle; i++) channel.cycle.recent[i] = c.change;
      std::string where = "path " + std::to_string(path) + ", change " + std::to_string(c.change) +
                          ", cross " + std::to_string(c.cross);
      adaptAudioCoefficients(channel);
      for (int k = 0; k < 5; k++)
        EXPECT_EQ(channel.coefficient[k], k == c.coefficient ? c.after : 0) << where << ", coefficient " << k;
    }
  }
  AudioChannel channel = {};
  for (int i = 0; i < kAudioLookback + kAudioCycle; i++) channel.cycle.recent[i] = int16_t(i - 20);
  adaptAudioCoefficients(channel);
  for (int i = 0; i < kAudioLookback; i++) EXPECT_EQ(channel.cycle.recent[i], kAudioCycle + i - 20);
}

// Both ways to the eleven sums equal the plain sums of the rules over the inputs' whole ranges
// (changes, crossChannelDelta and symbols -128..127, so pastDelta[1..3] -255..255),
// the extremes included.
TEST(Rar20Predictor, ErrorSumsEqualThePlainSums) {
  std::mt19937 random(20);
  const int16_t extremes[][3] = {
      {-128, 127, -128}, {-128, -128, 127}, {127, 127, -128}, {127, -128, 127}, {0, 0, 0}};
  for (int round = 0; round < 2000; round++) {
    AudioHistory in = {};
    for (int i = 0; i < kAudioLookback + kAudioCycle; i++) {
      // extremes: changes alternating between the ends, so that every difference is extreme
      int16_t e = extremes[round % 5][1 + i % 2];
      in.recent[i] = round < 5 ? e : int16_t(int(random() % 256) - 128);
    }
    for (int i = 0; i < kAudioCycle; i++) {
      in.symbol[i] = int8_t(round < 5 ? extremes[round][0] : int(random() % 256) - 128);
      in.cross[i] = round < 5 ? extremes[round][1] : int16_t(int(random() % 256) - 128);
    }
    int32_t expected[11] = {};
    for (int i = 0; i < kAudioCycle; i++) {
      const int16_t* r = in.recent + i;
      int32_t scaled = in.symbol[i] * 8;
      int32_t inputs[5] = {r[3], r[3] - r[2], r[2] - r[1], r[1] - r[0], in.cross[i]};
      expected[0] += absolute(scaled);
      for (int k = 0; k < 5; k++) {
        expected[1 + 2 * k] += absolute(scaled - inputs[k]);
        expected[2 + 2 * k] += absolute(scaled + inputs[k]);
      }
    }
    AudioErrorSums table;
    sumAudioErrorsByTable(in, table);
    for (int j = 0; j < kAudioCandidates; j++)
      ASSERT_EQ(table.sum[j], expected[j]) << "round " << round << " sum " << j;
#if defined(__x86_64__) || defined(__i386__)
#if defined(__i386__)
    if (!sysVectorUnit()) continue;  // 32-bit code runs it only where allowed
#endif
    AudioErrorSums vector;
    sumAudioErrorsByVector(in, vector);
    for (int j = 0; j < kAudioCandidates; j++)
      ASSERT_EQ(vector.sum[j], expected[j]) << "round " << round << " sum " << j;
#endif
  }
}
