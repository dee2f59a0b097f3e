// The archive location and the block walk called directly: returned offsets, archiveFlags, the
// pump per block, and the end of the walk.
#include <gtest/gtest.h>

#include "platform/host/host_control.h"
#include "rar/rar_header.h"
#include "shell/archive_input.h"
#include "shell/format.h"
#include "shell/run_state.h"
#include "rar_test_support.h"

namespace {

class RarLocateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostControl = HostControl();
    hostControl.echoBoxes = false;
    runState = RunState();
    prepareFormatStartup();
    prepareFormatTables();
  }
  void TearDown() override { close(); }
  void close() {
    if (archiveInput.archiveFile) sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
  void open(const std::vector<uint8_t>& file) {
    writeFile(temp / "paket.exe", file);
    archiveInput.archiveFile = sysOpenForReading(windowsPath(temp / "paket.exe").c_str());
    ASSERT_NE(archiveInput.archiveFile, nullptr);
    archiveInput.archiveSize = int32_t(file.size());
    resetInput();
  }
  TempDir temp;
};

}  // namespace

// The result is the marker's offset + 7 + the main header's size, whatever that size is; a size
// below 13 moves the read position back consistently.
TEST_F(RarLocateTest, OffsetBehindTheMainHeader) {
  std::vector<uint8_t> stub = standInRarStub(1024);
  struct Case {
    bool solid;
    uint16_t headerSize;
    uint16_t extra;
  } cases[] = {{false, 13, 0}, {true, 13, 0}, {false, 25, 12}, {true, 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headerSize);
    RarWriter writer;
    RarArchiveOptions options;
    options.solid = c.solid;
    options.extraArchiveFlags = 0x0100;
    options.mainHeaderExtra = c.extra;
    options.mainHeaderSize = c.headerSize;
    beginRarArchive(writer, options);
    std::vector<uint8_t> file = stub;
    file.insert(file.end(), writer.bytes.begin(), writer.bytes.end());
    file.resize(file.size() + 40, 0x33);
    open(file);
    int32_t start = locateArchive();
    EXPECT_EQ(start, 1024 + 7 + c.headerSize);
    EXPECT_EQ(archiveInput.readPosition, start);
    EXPECT_EQ(archiveFlags, (c.solid ? 0x08 : 0) | 0x0100);
    EXPECT_EQ(failedMemberEndsRun(), c.solid ? 1 : 0);
    EXPECT_EQ(runState.errorFlag, 0);
    close();
  }
}

// The walk pumps once per block, steps over other blocks and ends exactly at the file's end.
TEST_F(RarLocateTest, WalkPumpsPerBlockAndEndsAtTheFileEnd) {
  RarWriter writer;
  beginRarArchive(writer, RarArchiveOptions());
  RarBlock other;
  other.addedData = randomBytes(1000, 1);
  addRarBlock(writer, other);
  addRarBlock(writer, RarBlock());
  std::string error;
  ASSERT_TRUE(addRarMember(writer, fileMember("a\\b.txt", textBytes(77, 2)), error));
  std::vector<uint8_t> file = standInRarStub();
  file.insert(file.end(), writer.bytes.begin(), writer.bytes.end());
  open(file);
  ASSERT_GE(locateArchive(), 0);

  MemberEntry member;
  ASSERT_EQ(readMemberHeader(&member), HeaderRead);
  EXPECT_EQ(hostControl.dispatches, 3);  // two other blocks and the file header
  EXPECT_EQ(member.unpackedSize, 77);
  EXPECT_EQ(member.packedSize, 77);
  EXPECT_EQ(member.nextHeader, int32_t(file.size()));
  EXPECT_EQ(member.skipToNext, 7 + 77);  // the name and the data
  EXPECT_EQ(member.countsInTotal, 1);
  EXPECT_EQ(member.oemNames, 0);
  int32_t length = 0;
  char* name = prepareMemberName(&member, &length);
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name, size_t(length)), "a/b.txt");
  sysRelease(name);
  ASSERT_EQ(inputSeek(member.nextHeader, kSeekBegin), 1);
  EXPECT_EQ(readMemberHeader(&member), ArchiveEnd);
  EXPECT_EQ(runState.errorFlag, 0);
  EXPECT_TRUE(hostControl.boxes.empty());
}
