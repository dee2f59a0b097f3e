// The writer's solid-archive rules, checked in the bytes it writes and through rarsfx.
#include <gtest/gtest.h>

#include "rar_test_support.h"

namespace {

// The flags of every file header in archive (marker and main header first).
std::vector<uint16_t> fileHeaderFlags(const std::vector<uint8_t>& archive) {
  std::vector<uint16_t> flags;
  // The walk starts behind the 7-byte marker and a 13-byte main header; with a longer main header
  // it would read out of step.
  size_t at = 7 + 13;
  while (at + 7 <= archive.size()) {
    uint16_t blockFlags = uint16_t(archive[at + 3] | archive[at + 4] << 8);
    size_t size = size_t(archive[at + 5] | archive[at + 6] << 8);
    size_t added = 0;
    // Bytes 7 to 10 hold the size of the data behind the header. A file header (0x74) is always
    // read with that field, other blocks only with flag 0x8000; without it the next step would
    // land inside the data.
    if (archive[at + 2] == 0x74 || (blockFlags & 0x8000)) {
      added = size_t(archive[at + 7]) | size_t(archive[at + 8]) << 8 | size_t(archive[at + 9]) << 16 |
              size_t(archive[at + 10]) << 24;
    }
    if (archive[at + 2] == 0x74) flags.push_back(blockFlags);
    at += size + added;
  }
  return flags;
}

RarMember compressed(const std::string& name, int version, uint32_t seed, bool continueSolid = true) {
  RarMember m = fileMember(name, textBytes(40000, seed), '3');
  m.unpackVersion = uint8_t(version);
  m.continueSolid = continueSolid;
  return m;
}

}  // namespace

// Format 2.0 continues only behind a compressed 2.0 member; format 1.5 always continues.
TEST(RarWriter, SolidContinuationFollowsWhatWasDecodedLast) {
  std::vector<RarMember> members = {
      directoryMember("d"),
      compressed("d/a15", 15, 1),
      compressed("d/b15", 15, 2),
      compressed("d/c20", 20, 3),         // behind 1.5: fresh
      compressed("d/d20", 20, 4),         // continues
      compressed("d/e20", 20, 5, false),  // asks to start fresh
      compressed("d/f20", 20, 6),         // continues
      fileMember("d/g0", textBytes(500, 7)),
      compressed("d/h20", 20, 8),  // behind stored data: fresh
  };
  std::vector<uint8_t> archive = writeArchive(members, true);
  std::vector<uint16_t> flags = fileHeaderFlags(archive);
  ASSERT_EQ(flags.size(), members.size());
  // One entry per member, in the same order. a15 is false since nothing was decoded before it, and
  // f20 is true because e20, though started fresh, is still a compressed 2.0 member.
  const bool continues[] = {false, false, true, false, true, false, true, false, false};
  for (size_t i = 0; i < members.size(); i++) {
    EXPECT_EQ((flags[i] & 0x10) != 0, continues[i]) << members[i].name;
  }

  TempDir dir;
  SfxRun run = runRarSfx(dir, archive);
  EXPECT_EQ(run.exitCode, 0);
  // The message, and with it boxes[0], is evaluated only on failure, when the list has an entry.
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  for (const RarMember& m : members) {
    if (!m.directory) {
      EXPECT_EQ(readFile(run.destination + "/" + m.name), m.data) << m.name;
    }
  }
}

// Each round starts a solid archive with data that format 1.5 cannot continue, a 2.0 member or a
// stored one. The refusal must leave the bytes already written as they were, hence the size taken
// before the call.
TEST(RarWriter, SolidFormat15CannotFollowOtherDecodedData) {
  for (const RarMember& before : {compressed("a20", 20, 1), fileMember("a0", textBytes(10, 2))}) {
    RarWriter writer;
    RarArchiveOptions options;
    options.solid = true;
    beginRarArchive(writer, options);
    std::string error;
    ASSERT_TRUE(addRarMember(writer, before, error)) << error;
    size_t size = writer.bytes.size();
    EXPECT_FALSE(addRarMember(writer, compressed("b15", 15, 3), error)) << before.name;
    EXPECT_EQ(writer.bytes.size(), size);
  }
}
