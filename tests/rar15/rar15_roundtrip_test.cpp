// Format 1.5 round trips: archives from the compressor, unpacked by build/host/rarsfx, byte for
// byte; the compressor's counters show which decoder paths the packed data went through.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "rar/rar_test_support.h"
#include "tools/rarpack/rar15_stats.h"

namespace {

const char kDamaged[] = "Das Archiv ist beschädigt.";

RarMember rar15Member(const std::string& name, const std::vector<uint8_t>& data, char method = '3') {
  RarMember m = fileMember(name, data, method);
  m.unpackVersion = 15;
  return m;
}

std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Executable-like data: little-endian records of slowly growing numbers and a few opcodes.
std::vector<uint8_t> binaryBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> noise = randomBytes(count, seed);
  std::vector<uint8_t> data;
  uint32_t value = 0x401000;
  for (size_t i = 0; data.size() < count; i++) {
    value += noise[i % count] & 0x1F;
    const uint8_t record[8] = {0xE8,
                               uint8_t(value),
                               uint8_t(value >> 8),
                               uint8_t(value >> 16),
                               0,
                               0x8B,
                               uint8_t(0x40 + (noise[(i * 7) % count] & 7)),
                               0x90};
    data.insert(data.end(), record, record + 8);
  }
  data.resize(count);
  return data;
}

// A short phrase over and over, with a changed byte now and then.
std::vector<uint8_t> repetitiveBytes(size_t count, uint32_t seed) {
  const std::string phrase = "ABABABAB-the same again-";
  std::vector<uint8_t> noise = randomBytes(count, seed);
  std::vector<uint8_t> data(count);
  for (size_t i = 0; i < count; i++) data[i] = noise[i] < 2 ? noise[i] : uint8_t(phrase[i % phrase.size()]);
  return data;
}

// Records whose first half repeats the previous record's first half: the same match (distance,
// length) again and again, with literals in between.
std::vector<uint8_t> recordBytes(size_t records, uint32_t seed) {
  std::vector<uint8_t> noise = randomBytes(records * 12, seed);
  std::vector<uint8_t> data;
  const std::string head = "RECORD-HEAD:";
  for (size_t r = 0; r < records; r++) {
    data.insert(data.end(), head.begin(), head.end());
    data.insert(data.end(), noise.begin() + long(r * 12), noise.begin() + long(r * 12 + 12));
  }
  return data;
}

std::string boxesText(const SfxRun& run) {
  std::ostringstream text;
  for (const std::string& box : run.boxes) text << box << "\n";
  return text.str();
}

void expectUnpacked(const SfxRun& run, const std::vector<RarMember>& members) {
  EXPECT_EQ(run.exitCode, 0) << boxesText(run);
  EXPECT_TRUE(run.boxes.empty()) << boxesText(run);
  for (const RarMember& m : members) {
    std::string path = run.destination + "/" + m.name;
    ASSERT_TRUE(fileExists(path)) << m.name;
    std::vector<uint8_t> got = readFile(path);
    EXPECT_EQ(got.size(), m.data.size()) << m.name;
    EXPECT_TRUE(got == m.data) << m.name << " differs";
  }
}

// The member's one message, then the question whether to stop, answered Yes.
void expectDamaged(const SfxRun& run) {
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.boxes, (std::vector<std::string>{errorBox(kDamaged),
                                                 warningBox("Soll das Entpacken ganz abgebrochen werden?")}));
}

void expectRoundTrip(const std::vector<RarMember>& members, bool solid) {
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive(members, solid));
  expectUnpacked(run, members);
}

TEST(Rar15RoundTrip, DataKindsWithEveryMethod) {
  for (char method = '1'; method <= '5'; method++) {
    SCOPED_TRACE(std::string("method ") + method);
    std::vector<RarMember> members = {
        rar15Member("empty", {}, method),
        rar15Member("one", {0x41}, method),
        rar15Member("text.txt", textBytes(120000, 1), method),
        rar15Member("binary.exe", binaryBytes(100000, 2), method),
        rar15Member("repeat.dat", repetitiveBytes(100000, 3), method),
        rar15Member("random.bin", randomBytes(50000, 4), method),
    };
    expectRoundTrip(members, false);
  }
}

// Every member continues the state of the one before: lists, averages, weights, distances and
// the window. Members that copy earlier ones therefore cost almost nothing.
TEST(Rar15RoundTrip, SolidStateContinuesOverManyMembers) {
  std::vector<RarMember> members;
  std::vector<uint8_t> shared = textBytes(30000, 7);
  for (int i = 0; i < 48; i++) {
    std::vector<uint8_t> data;
    switch (i % 6) {
      case 0:
        data = shared;
        break;
      case 1:
        data = textBytes(size_t(i) * 700, uint32_t(i));
        break;
      case 2:
        data = binaryBytes(size_t(i) * 400 + 1, uint32_t(i));
        break;
      case 3:
        data = {};
        break;
      case 4:
        data = randomBytes(size_t(i) * 50, uint32_t(i));
        break;
      case 5:
        data = repetitiveBytes(size_t(i) * 300, uint32_t(i));
        break;
    }
    members.push_back(rar15Member("m" + std::to_string(i), data));
  }
  std::vector<uint8_t> solid = writeArchive(members, true);
  std::vector<uint8_t> separate = writeArchive(members, false);
  EXPECT_LT(solid.size() * 10, separate.size() * 8) << "the copies of 'shared' were not found";
  expectRoundTrip(members, true);
}

TEST(Rar15RoundTrip, MembersOfSeveralMegabytes) {
  std::vector<uint8_t> big =
      joined({textBytes(1500000, 11), binaryBytes(1200000, 12), randomBytes(600000, 13),
              repetitiveBytes(1500000, 14), textBytes(700000, 15)});
  expectRoundTrip({rar15Member("big.dat", big, '2')}, false);
  // Two members that together wrap the 1 MB ring several times, the second reaching back into
  // the first across the member boundary.
  std::vector<uint8_t> second =
      joined({std::vector<uint8_t>(big.end() - 40000, big.end()), binaryBytes(2500000, 16)});
  expectRoundTrip({rar15Member("first.dat", big, '3'), rar15Member("second.dat", second, '3')}, true);
}

// One member whose data drives the compressor through every kind of item and event.
TEST(Rar15RoundTrip, EveryItemAndEventOccurs) {
  std::vector<uint8_t> far = randomBytes(40000, 21);
  std::vector<uint8_t> data = joined({textBytes(200000, 20), far, textBytes(2000, 22), far,
                                      recordBytes(400, 23), textBytes(60000, 24), repetitiveBytes(200000, 25),
                                      randomBytes(30000, 26), textBytes(50000, 27)});
  resetRar15Stats();
  std::vector<RarMember> members = {rar15Member("all.dat", data, '4')};
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive(members, false));
  const Rar15Stats& s = rar15Stats();
  EXPECT_GT(s.literals, 0u);
  EXPECT_GT(s.shortMatches, 0u);
  EXPECT_GT(s.longMatches, 0u);
  EXPECT_GT(s.longLengthEscapes, 0u);
  EXPECT_GT(s.oldDistanceMatches, 0u);
  EXPECT_GT(s.farMatches, 0u);
  EXPECT_GE(s.variantToggles, 2u) << "to variant 1 and back";
  EXPECT_GT(s.repeats, 0u);
  EXPECT_GT(s.repeatsAfterTwo, 0u) << "two repeats in a row, then the one-bit repeat";
  EXPECT_GT(s.runModeEntries, 0u);
  EXPECT_GT(s.runModeExits, 0u);
  EXPECT_GT(s.runLiterals, 0u);
  EXPECT_GT(s.runModeMatches, 0u);
  EXPECT_GT(s.literalRescales, 0u);
  EXPECT_GT(s.distanceRescales, 0u);
  EXPECT_GT(s.flagRescales, 0u);
  expectUnpacked(run, members);
}

// The format 1.5 end rule: up to 8 unread bits behind the last item are padding, more are not.
TEST(Rar15Damage, TrailingPackedData) {
  RarMember m = rar15Member("text.txt", textBytes(5000, 31));
  std::string error;
  CompressRequest request;
  request.data = m.data.data();
  request.size = m.data.size();
  std::vector<uint8_t> packed;
  ASSERT_TRUE(compressRar15(request, packed, error)) << error;

  RarMember trailing = m;
  trailing.packedOverride = packed;
  trailing.packedOverride.insert(trailing.packedOverride.end(), {0, 0});
  TempDir dir;
  SfxRun run = runRarSfx(dir, writeArchive({trailing}, false), "y");
  expectDamaged(run);
  EXPECT_FALSE(fileExists(run.destination + "/text.txt"));
}

// Damaged packed data of every sort ends in the one message, without a crash or a hang, and
// leaves no file behind.
TEST(Rar15Damage, DamagedDataIsReported) {
  std::vector<uint8_t> data = joined({textBytes(40000, 41), randomBytes(3000, 42), binaryBytes(20000, 43)});
  CompressRequest request;
  request.data = data.data();
  request.size = data.size();
  std::vector<uint8_t> packed;
  std::string error;
  ASSERT_TRUE(compressRar15(request, packed, error)) << error;

  std::vector<std::vector<uint8_t>> variants;
  variants.push_back(std::vector<uint8_t>(packed.begin(), packed.begin() + long(packed.size() / 2)));
  variants.push_back({packed[0]});
  for (uint32_t seed = 1; seed <= 12; seed++) variants.push_back(randomBytes(packed.size(), seed));
  for (uint32_t seed = 1; seed <= 12; seed++) variants.push_back(randomBytes(200 * seed, 100 + seed));
  for (size_t i = 1; i <= 12; i++) {
    std::vector<uint8_t> flipped = packed;
    flipped[packed.size() * i / 14] ^= uint8_t(1 << (i % 8));
    variants.push_back(flipped);
  }
  for (size_t i = 0; i < variants.size(); i++) {
    SCOPED_TRACE("variant " + std::to_string(i));
    RarMember m = rar15Member("data.bin", data);
    m.packedOverride = variants[i];
    TempDir dir;
    SfxRun run = runRarSfx(dir, writeArchive({m}, false), "y");
    expectDamaged(run);
    EXPECT_FALSE(fileExists(run.destination + "/data.bin"));
  }
}

// Format 2.0 and 1.5 members side by side, each starting fresh; and a solid archive whose format
// 1.5 stream is followed by format 2.0 members (the writer lets a 1.5 stream go first only).
TEST(Rar15Mixed, Rar15AndRar20MembersInOneArchive) {
  std::vector<uint8_t> probe = textBytes(1000, 50);
  CompressRequest request;
  request.data = probe.data();
  request.size = probe.size();
  std::vector<uint8_t> packed;
  std::string error;
  if (!compressRar20(request, packed, error)) GTEST_SKIP() << "no format 2.0 compressor: " << error;
  std::vector<RarMember> members;
  for (int i = 0; i < 8; i++) {
    RarMember m = rar15Member("f" + std::to_string(i),
                              i % 2 ? textBytes(30000, uint32_t(i)) : binaryBytes(30000, uint32_t(i)));
    if (i % 2) m.unpackVersion = 20;
    members.push_back(m);
  }
  expectRoundTrip(members, false);

  std::vector<RarMember> solid;
  for (int i = 0; i < 6; i++) {
    RarMember m = rar15Member("s" + std::to_string(i), textBytes(20000, uint32_t(60 + i % 3)));
    if (i >= 3) m.unpackVersion = 20;
    solid.push_back(m);
  }
  expectRoundTrip(solid, true);
}

}  // namespace
