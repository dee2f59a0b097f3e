/*
 * Builds deterministic sound-like and image-like bytes from sines or gradients plus seeded noise,
 * and checks that archives unpack back to their members' data. Equal arguments give equal bytes,
 * because each generator starts its own noise state from the seed. The round-trip check on members
 * writes the archive, then hands over to the check on finished archives.
 */
#include "rar20_test_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A small deterministic generator for noise.
struct Noise {
  uint32_t state;
  int next(int range) {
    // Unsigned arithmetic wraps modulo 2^32; the result uses the upper half because the low bits
    // of such a generator repeat quickly.
    state = state * 1103515245u + 12345u;
    // Range 2 gives a remainder of 0..4, hence -2..2.
    return int((state >> 16) % uint32_t(2 * range + 1)) - range;
  }
};

}  // namespace

std::vector<uint8_t> stereo16(size_t frames, uint32_t seed) {
  Noise noise{seed};
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frames; i++) {
    double t = double(i);
    int left = int(9000 * std::sin(t * 0.010) + 2500 * std::sin(t * 0.13)) + noise.next(40);
    int right = int(7000 * std::sin(t * 0.011 + 1.0)) + noise.next(40);
    for (int v : {left, right}) {
      // Low byte first: -300 is 0xFED4 and goes out as D4, FE.
      out.push_back(uint8_t(v & 0xFF));
      out.push_back(uint8_t((v >> 8) & 0xFF));
    }
  }
  return out;
}

std::vector<uint8_t> stereo8(size_t frames, uint32_t seed) {
  Noise noise{seed};
  std::vector<uint8_t> out;
  for (size_t i = 0; i < frames; i++) {
    double t = double(i);
    out.push_back(uint8_t(128 + int(50 * std::sin(t * 0.03)) + noise.next(2)));
    out.push_back(uint8_t(128 + int(40 * std::sin(t * 0.017 + 2.0)) + noise.next(2)));
  }
  return out;
}

std::vector<uint8_t> image24(size_t width, size_t height, uint32_t seed) {
  Noise noise{seed};
  std::vector<uint8_t> out;
  for (size_t y = 0; y < height; y++) {
    for (size_t x = 0; x < width; x++) {
      out.push_back(uint8_t(x + y));
      // The noise is shifted to 0..2 before it joins the unsigned sum.
      out.push_back(uint8_t(2 * x + size_t(noise.next(1) + 1)));
      out.push_back(uint8_t(3 * y + x / 7));
    }
  }
  return out;
}

RarMember member20(const std::string& name, const std::vector<uint8_t>& data, int method, int multimedia,
                   bool continueSolid) {
  RarMember m = fileMember(name, data, char('0' + method));
  m.unpackVersion = 20;
  m.multimedia = multimedia;
  m.continueSolid = continueSolid;
  return m;
}

void expectRoundTrip(const std::vector<RarMember>& members, bool solid) {
  expectArchiveRoundTrip(writeArchive(members, solid), members);
}

void expectArchiveRoundTrip(const std::vector<uint8_t>& archive, const std::vector<RarMember>& members) {
  TempDir dir;
  SfxRun run = runRarSfx(dir, archive);
  EXPECT_EQ(run.exitCode, 0);
  // The message is evaluated only on failure, when a first box exists.
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  for (const RarMember& m : members) {
    if (m.directory) continue;
    std::vector<uint8_t> back = readFile(run.destination + "/" + m.name);
    EXPECT_EQ(back.size(), m.data.size()) << m.name;
    EXPECT_TRUE(back == m.data) << m.name << " differs";
  }
}

size_t packedSizeOf(const std::vector<uint8_t>& archive, const std::string& name) {
  // The bound keeps every read below inside the archive, and the sum cannot underflow on short
  // input.
  for (size_t at = 0; at + 32 + name.size() <= archive.size(); at++) {
    if (archive[at + 2] != 0x74) continue;
    size_t nameSize = archive[at + 26] | archive[at + 27] << 8;
    if (nameSize != name.size() || std::memcmp(&archive[at + 32], name.data(), nameSize) != 0) continue;
    // Copied bytewise because the field may be unaligned.
    uint32_t packed;
    std::memcpy(&packed, &archive[at + 7], 4);
    return packed;
  }
  ADD_FAILURE() << name << " not found";
  return 0;
}
