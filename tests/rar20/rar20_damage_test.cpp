// Damaged format 2.0 data: whatever the bytes, the stub reports "Das Archiv ist beschädigt."
// (or, when the damage hit nothing that matters, unpacks correctly) and never crashes or hangs.
#include <gtest/gtest.h>

#include "rar20_test_data.h"

namespace {

const std::string kCorrupt = "Das Archiv ist beschädigt.";

// Runs the damaged archive and checks the outcome; returns 1 if it was reported as damaged.
int expectDamageHandled(const std::vector<uint8_t>& archive, const std::vector<RarMember>& members,
                        const std::string& what) {
  TempDir dir;
  SfxRun run = runRarSfx(dir, archive, "y");
  EXPECT_TRUE(run.exitCode == 0 || run.exitCode == 1) << what << ": exit " << run.exitCode;
  if (run.exitCode == 0) {
    EXPECT_TRUE(run.boxes.empty()) << what;
    for (const RarMember& m : members) EXPECT_EQ(readFile(run.destination + "/" + m.name), m.data) << what;
    return 0;
  }
  EXPECT_FALSE(run.boxes.empty()) << what;
  if (!run.boxes.empty()) {
    EXPECT_EQ(run.boxes[0], errorBox(kCorrupt)) << what;
  }
  return 1;
}

std::vector<RarMember> sampleMembers() {
  return {member20("text.txt", textBytes(60000, 81), 5, kMultimediaOff),
          member20("sound.raw", stereo16(15000, 82), 3, 4), member20("image.raw", image24(60, 60, 83), 3, 3),
          member20("more.txt", textBytes(30000, 84), 2, kMultimediaOff)};
}

// Where the packed data of the archive's members lies, roughly: behind the first header.
constexpr size_t kFirstData = 7 + 13 + 32 + 8;

}  // namespace

TEST(Rar20Damage, FlippedBytesInSolidAndNonSolidStreams) {
  std::vector<RarMember> members = sampleMembers();
  int reported = 0;
  for (bool solid : {true, false}) {
    std::vector<uint8_t> archive = writeArchive(members, solid);
    std::vector<uint8_t> noise = randomBytes(400, solid ? 91 : 92);
    for (int round = 0; round < 50; round++) {
      std::vector<uint8_t> damaged = archive;
      size_t span = damaged.size() - kFirstData;
      for (int k = 0; k < 1 + round % 3; k++) {
        size_t at =
            kFirstData + (size_t(noise[4 * round + k]) << 8 | noise[4 * round + k + 1]) * span / 65536;
        damaged[at] ^= uint8_t(1 + noise[4 * round + 3] % 255);
      }
      reported += expectDamageHandled(damaged, members, "round " + std::to_string(round));
    }
  }
  EXPECT_GT(reported, 80);  // nearly every flip is noticed, by the decoder or the CRC
}

TEST(Rar20Damage, FlippedBytesInARealArchive) {
  std::vector<uint8_t> archive = readFile(realWorldDir() + "/rar/relat__1d8d4e46__HOWTO.RAR");
  ASSERT_FALSE(archive.empty());
  std::vector<uint8_t> noise = randomBytes(200, 93);
  for (int round = 0; round < 30; round++) {
    std::vector<uint8_t> damaged = archive;
    size_t at = 200 + (size_t(noise[2 * round]) << 8 | noise[2 * round + 1]) * (archive.size() - 200) / 65536;
    damaged[at] ^= 0x5A;
    TempDir dir;
    SfxRun run = runRarSfx(dir, damaged);
    EXPECT_EQ(run.exitCode, 1) << "offset " << at;
    ASSERT_FALSE(run.boxes.empty()) << "offset " << at;
    EXPECT_EQ(run.boxes[0], errorBox(kCorrupt)) << "offset " << at;
  }
}

// Packed data cut short, or replaced by noise of every length up to 200 bytes.
TEST(Rar20Damage, TruncatedAndRandomPackedData) {
  std::vector<uint8_t> data = textBytes(40000, 94);
  RarMember good = member20("m.txt", data);
  std::vector<uint8_t> packed;
  {
    CompressRequest request;
    request.data = data.data();
    request.size = data.size();
    std::string error;
    ASSERT_TRUE(compressRar20(request, packed, error));
  }
  for (size_t keep : {size_t(0), size_t(1), size_t(9), packed.size() / 2, packed.size() - 1}) {
    RarMember m = good;
    m.packedOverride.assign(packed.begin(), packed.begin() + long(keep));
    if (keep == 0) m.packedSize = 0;
    EXPECT_EQ(expectDamageHandled(writeArchive({m}), {m}, "kept " + std::to_string(keep)), 1);
  }
  for (size_t size = 1; size <= 200; size += 13) {
    RarMember m = good;
    m.packedOverride = randomBytes(size, uint32_t(size));
    EXPECT_EQ(expectDamageHandled(writeArchive({m}), {m}, "noise " + std::to_string(size)), 1);
  }
}
