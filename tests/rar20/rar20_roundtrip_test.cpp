// Round trips through the format 2.0 compressor and build/host/rarsfx, byte for byte: solid
// and non-solid archives, the whole 1 MB ring, multimedia blocks and switches between block
// kinds, the end-of-member look-ahead and its 5-byte threshold.
#include <gtest/gtest.h>

#include "rar20_test_data.h"
#include "tools/rarpack/rar20_compress.h"

namespace {

const std::string kCorrupt = "Das Archiv ist beschädigt.";
const std::string kStopQuestion = "Soll das Entpacken ganz abgebrochen werden?";

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> slice(const std::vector<uint8_t>& v, size_t from, size_t count) {
  return std::vector<uint8_t>(v.begin() + long(from), v.begin() + long(from + count));
}

// The packed stream of one fresh member, as the writer would store it.
std::vector<uint8_t> packedStream(const std::vector<uint8_t>& data) {
  CompressRequest request;
  request.data = data.data();
  request.size = data.size();
  std::vector<uint8_t> packed;
  std::string error;
  EXPECT_TRUE(compressRar20(request, packed, error)) << error;
  return packed;
}

// The archive of the members packed with each thread count in turn; every count must give the
// bytes of the first (empty on a failure to pack).
std::vector<uint8_t> packedAlikeForThreadCounts(const std::vector<RarMember>& members, bool solid,
                                                std::initializer_list<int> threadCounts) {
  std::vector<uint8_t> first;
  for (int threads : threadCounts) {
    RarWriter writer;
    RarArchiveOptions options;
    options.solid = solid;
    beginRarArchive(writer, options);
    std::string error;
    if (!addRarMembers(writer, members, threads, nullptr, error)) {
      ADD_FAILURE() << error;
      return {};
    }
    if (first.empty()) first = writer.bytes;
    EXPECT_TRUE(writer.bytes == first) << threads << " threads";
  }
  return first;
}

}  // namespace

TEST(Rar20RoundTrip, NonSolidMembersOfEveryMethodAndKind) {
  std::vector<RarMember> members;
  for (int method = 1; method <= 5; method++) {
    std::string n = std::to_string(method);
    members.push_back(member20("text" + n + ".txt", textBytes(150000 + 977 * method, method), method));
    members.push_back(member20("rand" + n + ".bin", randomBytes(20000 + method, method), method));
  }
  members.push_back(member20("one.txt", {'x'}));
  members.push_back(member20("empty.txt", {}));
  members.push_back(member20("runs.bin", std::vector<uint8_t>(300000, 0xAA)));
  expectRoundTrip(members, false);
}

TEST(Rar20RoundTrip, SolidArchiveOfTensOfMembersSomeStartingFresh) {
  std::vector<RarMember> members;
  for (int i = 0; i < 36; i++) {
    std::vector<uint8_t> data = textBytes(1000 + 3331 * size_t(i % 9), 100 + uint32_t(i % 5));
    if (i % 4 == 3) data = concat(data, randomBytes(700, uint32_t(i)));
    bool continues = i % 7 != 0;  // members 0, 7, 14, ... start fresh
    members.push_back(member20("m" + std::to_string(i) + ".txt", data, 1 + i % 5, kMultimediaOff, continues));
  }
  members[10].data.clear();  // an empty member in the middle of the stream
  members[11].data = {'a', 'b'};
  members[21].data.clear();  // an empty fresh start: no tables read, the ring restarts at 0
  expectRoundTrip(members, true);
  // In a non-solid archive flag 0x10 is never written: the same members, all fresh.
  expectRoundTrip(members, false);
}

// An empty compressed member first reads no tables, so the member behind it cannot continue
// and starts fresh; one member at a time and packed together.
TEST(Rar20RoundTrip, SolidArchiveWhoseFirstMemberIsEmpty) {
  std::vector<uint8_t> text = textBytes(30000, 51);
  std::vector<RarMember> members = {member20("empty.txt", {}), member20("a.txt", text),
                                    member20("b.txt", slice(text, 100, 20000), 5)};
  expectRoundTrip(members, true);
  RarWriter writer;
  RarArchiveOptions options;
  options.solid = true;
  beginRarArchive(writer, options);
  std::string error;
  ASSERT_TRUE(addRarMembers(writer, members, 0, nullptr, error)) << error;
  expectArchiveRoundTrip(writer.bytes, members);
}

TEST(Rar20RoundTrip, SolidMembersShareTheirHistory) {
  std::vector<uint8_t> text = textBytes(200000, 7);
  std::vector<RarMember> solid = {member20("a.txt", text), member20("b.txt", text)};
  std::vector<RarMember> fresh = {member20("a.txt", text),
                                  member20("b.txt", text, 3, kMultimediaAuto, false)};
  std::vector<uint8_t> solidArchive = writeArchive(solid, true);
  EXPECT_LT(packedSizeOf(solidArchive, "b.txt"), 1000u);  // all of it found in a.txt
  EXPECT_GT(packedSizeOf(writeArchive(fresh, true), "b.txt"), 20000u);
  expectRoundTrip(solid, true);
  expectRoundTrip(fresh, true);
}

TEST(Rar20RoundTrip, SeveralMegabyteMembers) {
  std::vector<uint8_t> text = textBytes(5 * 1024 * 1024 + 3, 11);
  std::vector<uint8_t> mixed = concat(randomBytes(1500000, 12), textBytes(2500000, 13));
  expectRoundTrip({member20("big.txt", text, 5), member20("mixed.bin", mixed, 2)}, true);
  expectRoundTrip({member20("big.txt", text, 1)}, false);
}

// Matches that reach back the whole ring, across member boundaries and across the ring's end.
TEST(Rar20RoundTrip, MatchesReachTheWholeRingAcrossMembers) {
  std::vector<uint8_t> ring = randomBytes(0x100000, 21);
  std::vector<RarMember> members = {member20("ring.bin", ring), member20("again.bin", ring)};
  EXPECT_LT(packedSizeOf(writeArchive(members, true), "again.bin"), 20000u);
  expectRoundTrip(members, true);

  std::vector<uint8_t> a = randomBytes(700000, 22);
  std::vector<uint8_t> b = randomBytes(600000, 23);  // wraps the ring
  std::vector<uint8_t> c = concat(slice(a, 300000, 400000), slice(b, 0, 500000));
  expectRoundTrip({member20("a.bin", a), member20("b.bin", b), member20("c.bin", c)}, true);
}

// The first member fills the ring exactly: the next one starts at offset 0 of the ring.
TEST(Rar20RoundTrip, MemberEndingExactlyAtTheRingsEnd) {
  std::vector<uint8_t> first = textBytes(0x100000 - 40000, 31);
  std::vector<uint8_t> second = textBytes(40000, 32);
  std::vector<uint8_t> third = concat(slice(first, 1000, 30000), slice(second, 5000, 30000));
  expectRoundTrip(
      {member20("first.txt", first), member20("second.txt", second), member20("third.txt", third)}, true);
}

TEST(Rar20RoundTrip, MultimediaMembersWithOneToFourChannels) {
  std::vector<uint8_t> sound16 = stereo16(150000, 41);
  std::vector<uint8_t> sound8 = stereo8(200000, 42);
  std::vector<uint8_t> picture = image24(400, 300, 43);
  std::vector<uint8_t> mono = slice(sound8, 0, 100000);
  std::vector<RarMember> members;
  for (int channels = 1; channels <= 4; channels++) {
    std::string n = std::to_string(channels);
    members.push_back(member20("s16_" + n + ".raw", sound16, 3, channels));
    members.push_back(member20("s8_" + n + ".raw", sound8, 3, channels));
    members.push_back(member20("img_" + n + ".raw", picture, 3, channels));
  }
  members.push_back(member20("mono.raw", mono, 3, kMultimediaAuto));
  expectRoundTrip(members, false);
  expectRoundTrip(members, true);

  // The automatic choice finds the channel layout: far better than normal blocks.
  std::vector<uint8_t> archive = writeArchive(
      {member20("auto.raw", sound16), member20("off.raw", sound16, 3, kMultimediaOff, false)}, true);
  EXPECT_LT(packedSizeOf(archive, "auto.raw") * 3, packedSizeOf(archive, "off.raw") * 2);
}

// New multimedia tables in the middle of a member, at a channel other than 0: segments of
// 131072 bytes leave three channels at 2, then at 1. Smooth, noisy and smooth again, so that
// every segment needs tables of its own. In the solid case the first member moves the flushes
// to 999 + k * 65536 bytes into the second, off the segment boundaries and the channel phase
// (regression: the channel held in a register was not handed to the table block there).
TEST(Rar20RoundTrip, MultimediaTablesChangeInTheMiddleOfTheChannelCycle) {
  std::vector<uint8_t> smooth = image24(250, 175, 44);
  std::vector<uint8_t> noisy = randomBytes(131072, 45);
  std::vector<uint8_t> data = concat(concat(slice(smooth, 0, 131072), noisy), smooth);
  expectRoundTrip({member20("three.raw", data, 3, 3)}, false);
  expectRoundTrip({member20("first.txt", textBytes(0x100000 - 999, 46)), member20("three.raw", data, 3, 3)},
                  true);
}

// Text and sound in one member, and members of both kinds in one solid stream: the table
// blocks switch from normal to multimedia and back, within members and between them.
TEST(Rar20RoundTrip, SwitchesBetweenNormalAndMultimediaBlocks) {
  std::vector<uint8_t> text = textBytes(300000, 51);
  std::vector<uint8_t> sound = stereo16(120000, 52);
  std::vector<uint8_t> mixed =
      concat(concat(text, sound), concat(slice(text, 0, 200000), image24(200, 300, 53)));
  std::vector<uint8_t> archive = writeArchive(
      {member20("mixed.bin", mixed, 3, kMultimediaAuto), member20("off.bin", mixed, 3, kMultimediaOff, false),
       member20("audio.bin", mixed, 3, 4, false)},
      true);
  size_t automatic = packedSizeOf(archive, "mixed.bin");
  EXPECT_LT(automatic, packedSizeOf(archive, "off.bin"));    // multimedia blocks were used
  EXPECT_LT(automatic, packedSizeOf(archive, "audio.bin"));  // and normal blocks too
  expectRoundTrip({member20("mixed.bin", mixed)}, false);
  expectRoundTrip(
      {member20("t1.txt", slice(text, 0, 50000)), member20("s1.raw", sound, 3, 4),
       member20("t2.txt", slice(text, 50000, 80000)), member20("i.raw", image24(100, 100, 54), 3, 3),
       member20("s2.raw", slice(sound, 1000, 70001), 3, 4), member20("e.raw", {}),
       member20("t3.txt", slice(text, 10000, 90000), 3, kMultimediaOff)},
      true);
}

// Every member ends with a table block of the other kind for the next one. Only the
// end-of-member look-ahead reads it; without it the next member would decode in the wrong kind.
TEST(Rar20RoundTrip, LookAheadReadsTheTablesOfTheNextSolidMember) {
  setRar20TrailingTables(true);
  std::vector<RarMember> members = {member20("a.txt", textBytes(30000, 61), 3, kMultimediaOff),
                                    member20("b.raw", stereo8(20000, 62), 3, 2),
                                    member20("c.txt", textBytes(500, 63), 3, kMultimediaOff),
                                    member20("empty.txt", {}),  // its packed data: tables only
                                    member20("d.txt", textBytes(800, 64), 3, kMultimediaOff),
                                    member20("e.raw", stereo16(5000, 65), 3, 4)};
  std::vector<uint8_t> archive = writeArchive(members, true);
  setRar20TrailingTables(false);
  TempDir dir;
  SfxRun run = runRarSfx(dir, archive);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
  for (const RarMember& m : members) EXPECT_EQ(readFile(run.destination + "/" + m.name), m.data) << m.name;
}

// After the last byte, 4 unread packed bytes are never looked at; from 5 on, one symbol is
// decoded: an ordinary one is dropped, a table-block symbol reads the tables (and here runs out).
TEST(Rar20RoundTrip, EndOfMemberCheckLooksAtFiveUnreadBytesOrMore) {
  std::vector<uint8_t> data = textBytes(20000, 71);
  std::vector<uint8_t> plain = packedStream(data);
  setRar20TrailingTables(true);
  std::vector<uint8_t> withTables = packedStream(data);
  setRar20TrailingTables(false);
  ASSERT_GT(withTables.size(), plain.size() + 5);

  struct Case {
    const char* what;
    std::vector<uint8_t> packed;
    bool succeeds;
  };
  std::vector<Case> cases = {
      {"4 bytes of a table block", slice(withTables, 0, plain.size() + 4), true},
      {"5 bytes of a table block", slice(withTables, 0, plain.size() + 5), false},
      {"4 bytes of 0xFF", concat(plain, {0xFF, 0xFF, 0xFF, 0xFF}), true},
      {"5 zero bytes: a literal", concat(plain, {0, 0, 0, 0, 0}), true},
      {"the whole table block", withTables, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RarMember m = member20("m.txt", data);
    m.packedOverride = c.packed;
    TempDir dir;
    SfxRun run = runRarSfx(dir, writeArchive({m}), "y");
    if (c.succeeds) {
      EXPECT_EQ(run.exitCode, 0);
      EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
      EXPECT_EQ(readFile(run.destination + "/m.txt"), data);
    } else {
      EXPECT_EQ(run.exitCode, 1);
      EXPECT_EQ(run.boxes, (std::vector<std::string>{errorBox(kCorrupt), warningBox(kStopQuestion)}));
      EXPECT_FALSE(fileExists(run.destination + "/m.txt"));
    }
  }
}

// The members of an archive packed together (addRarMembers): parsed in pieces of 20,000 bytes
// here instead of 1 MB, so pieces begin inside members, within the reach of matches and inside
// multimedia segments. The bytes must not depend on the thread count, and must unpack exactly.
TEST(Rar20RoundTrip, MembersPackedTogetherGiveTheSameBytesForEveryThreadCount) {
  std::vector<uint8_t> text = textBytes(90000, 61);
  std::vector<RarMember> members = {
      member20("a.txt", text, 5),
      directoryMember("dir"),
      member20("dir/b.txt", concat(slice(text, 500, 30000), randomBytes(3000, 62)), 5),
      member20("dir/sound.raw", stereo16(40000, 63), 5),
      fileMember("dir/empty.txt", {}),
      member20("c.txt", slice(text, 100, 45000), 5, kMultimediaOff, false),  // a fresh start
      member20("d.txt", slice(text, 7, 20000), 3),                           // another method
      member20("e.txt", {'z'}, 3),
      member20("f.raw", image24(120, 90, 64), 3, 3),
  };
  for (bool solid : {true, false}) {
    SCOPED_TRACE(solid ? "solid" : "not solid");
    setRar20ChunkBytes(20000);
    std::vector<uint8_t> first = packedAlikeForThreadCounts(members, solid, {1, 3, 8});
    setRar20ChunkBytes(0);
    if (first.empty()) return;
    expectArchiveRoundTrip(first, members);
  }
  setRar20Threads(0);
}

// A run under a few MB is cut into smaller pieces than usual, chosen by its size alone: 600,000
// bytes of text in three priced pieces (method 5) and five lazy ones (method 3), each boundary
// inside text, where the items depend on where a piece begins.
TEST(Rar20RoundTrip, SmallRunsAreCutByTheirSizeAloneForEveryThreadCount) {
  std::vector<uint8_t> text = textBytes(600000, 65);
  for (int method : {5, 3}) {
    SCOPED_TRACE("method " + std::to_string(method));
    std::vector<RarMember> members = {member20("t.txt", text, method)};
    std::vector<uint8_t> first = packedAlikeForThreadCounts(members, true, {1, 4});
    if (first.empty()) return;
    expectArchiveRoundTrip(first, members);
  }
  setRar20Threads(0);
}
