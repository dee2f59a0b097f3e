// The RAR output window driven directly: flush points, the wrap at the ring's end, members that
// continue at flushStart, overlapping copies, too much output, and both end rules.
#include <gtest/gtest.h>

#include "platform/host/host_control.h"
#include "rar/rar_header.h"
#include "rar/rar_member.h"
#include "rarwin/rar_window.h"
#include "shell/abort.h"
#include "shell/archive_input.h"
#include "shell/bit_reader.h"
#include "shell/run_state.h"
#include "rar_test_support.h"
#include "escape_support.h"
#include "rarwin/rar_crc32.h"

namespace {

class RarWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostControl = HostControl();
    hostControl.echoBoxes = false;
    runState = RunState();
    crc32BuildTable();
    crc32Reset();
    outputPath = temp / "member.out";
    runState.outputFile = sysCreateOutput(windowsPath(outputPath).c_str());
    ASSERT_NE(runState.outputFile, nullptr);
  }
  void TearDown() override {
    if (runState.outputFile) sysCloseFile(runState.outputFile);
    if (archiveInput.archiveFile) sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }

  // The packed data of a member: a file of these bytes as the archive, the bit reader on it.
  void startPackedData(const std::vector<uint8_t>& packed) {
    writeFile(temp / "packed", packed);
    archiveInput.archiveFile = sysOpenForReading(windowsPath(temp / "packed").c_str());
    archiveInput.archiveSize = int32_t(packed.size());
    resetInput();
    startBits(int32_t(packed.size()));
  }

  std::vector<uint8_t> written() { return readFile(outputPath); }

  TempDir temp;
  std::string outputPath;
};

void putBytes(const std::vector<uint8_t>& bytes, size_t from, size_t count) {
  for (size_t i = from; i < from + count; i++) putRarByte(bytes[i]);
}

}  // namespace

TEST_F(RarWindowTest, FlushesEvery64KBAndAtTheMemberEnd) {
  std::vector<uint8_t> data = randomBytes(200000, 1);
  int32_t code = runEscaping([&] {
    startRarWindow(int32_t(data.size()), 0, EndRuleRar20);
    putBytes(data, 0, 65535);
    EXPECT_EQ(written().size(), 0u);
    putRarByte(data[65535]);
    EXPECT_EQ(written().size(), 65536u);
    EXPECT_EQ(rarWindow.flushStart, 65536);
    EXPECT_EQ(runState.doneUnpacked, 65536);
    putBytes(data, 65536, data.size() - 65536);
  });
  EXPECT_EQ(code, OutputFilled);
  EXPECT_EQ(written(), data);
  EXPECT_EQ(hostControl.dispatches, 4);  // three chunks of 64 KB and one of 3,392 bytes
  EXPECT_EQ(rarWindow.flushStart, 200000);
  EXPECT_EQ(crc32Value(), rarCrc32(data.data(), data.size()));
}

// A member continuing at flushStart 0xF8000: flushes at the ring's end, 64 KB later, and at the
// member's end; writing goes on at offset 0.
TEST_F(RarWindowTest, ContinuingMemberWrapsAtTheRingEnd) {
  std::vector<uint8_t> data = randomBytes(100000, 2);
  rarWindow.flushStart = 0xF8000;
  int32_t code = runEscaping([&] {
    startRarWindow(int32_t(data.size()), rarWindow.flushStart, EndRuleRar20);
    EXPECT_EQ(rarWindow.windowLimit, kRarWindowSize);
    putBytes(data, 0, 32768);
    EXPECT_EQ(written().size(), 32768u);
    EXPECT_EQ(rarWindow.flushStart, 0);
    EXPECT_EQ(rarWindow.windowPos, 0);
    appendBytes(data.data() + 32768, 65536);
    EXPECT_EQ(written().size(), 98304u);
    appendBytes(data.data() + 98304, 1696);
  });
  EXPECT_EQ(code, OutputFilled);
  EXPECT_EQ(written(), data);
  EXPECT_EQ(hostControl.dispatches, 3);
  EXPECT_EQ(rarWindow.flushStart, 65536 + 1696);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 32768, rarWindow.window + 0xF8000));
}

// A member ending exactly at the ring's end leaves flushStart at 0; the next continuing member
// starts there, and its matches reach back into the previous member across the wrap.
TEST_F(RarWindowTest, NextMemberContinuesAfterOneEndingAtTheRingEnd) {
  std::vector<uint8_t> first = randomBytes(65536, 3);
  ASSERT_EQ(runEscaping([&] {
              startRarWindow(65536, 0xF0000, EndRuleRar20);
              appendBytes(first.data(), 65536);
            }),
            OutputFilled);
  EXPECT_EQ(rarWindow.flushStart, 0);

  sysCloseFile(runState.outputFile);
  runState.outputFile = sysCreateOutput(windowsPath(outputPath).c_str());
  int32_t code = runEscaping([&] {
    startRarWindow(300, rarWindow.flushStart, EndRuleRar20);
    EXPECT_EQ(rarWindow.windowPos, 0);
    copyRarMatch(65536, 300);  // source from 0xF0000 on, the previous member's first bytes
  });
  EXPECT_EQ(code, OutputFilled);
  EXPECT_EQ(written(), std::vector<uint8_t>(first.begin(), first.begin() + 300));
}

TEST_F(RarWindowTest, MatchCopies) {
  struct Case {
    const char* what;
    int32_t start;   // windowPos of the member's first byte
    int32_t prefix;  // literal bytes before the match
    uint32_t distance;
    uint32_t length;
  } cases[] = {
      {"distance 1 repeats the last byte", 0, 5, 1, 10},
      {"distance 3 repeats three bytes", 0, 5, 3, 20},
      {"source crosses the ring end", 0xFFFF0, 40, 30, 50},
      {"source wraps behind the start", 0, 100, 2000, 300},
      {"target crosses a flush", 0, 65500, 7, 100},
      {"target crosses the ring end", 0xFFF00, 200, 100, 500},
      {"long match of the whole window", 0, 10, 0x100000, 258},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t i = 0; i < kRarWindowSize; i++) rarWindow.window[i] = uint8_t(i * 7 + (i >> 9));
    std::vector<uint8_t> ring(rarWindow.window, rarWindow.window + kRarWindowSize);
    std::vector<uint8_t> literals = randomBytes(size_t(c.prefix), 4);
    // The model: byte by byte through a copy of the ring.
    std::vector<uint8_t> expected;
    int32_t pos = c.start;
    for (uint8_t b : literals) {
      ring[pos] = b;
      expected.push_back(b);
      pos = (pos + 1) & kRarWindowMask;
    }
    for (uint32_t i = 0; i < c.length; i++) {
      uint8_t b = ring[(pos - int32_t(c.distance)) & kRarWindowMask];
      ring[pos] = b;
      expected.push_back(b);
      pos = (pos + 1) & kRarWindowMask;
    }
    sysCloseFile(runState.outputFile);
    runState.outputFile = sysCreateOutput(windowsPath(outputPath).c_str());
    int32_t code = runEscaping([&] {
      startRarWindow(int32_t(expected.size()), c.start, EndRuleRar20);
      for (uint8_t b : literals) putRarByte(b);
      copyRarMatch(c.distance, c.length);
    });
    EXPECT_EQ(code, OutputFilled);
    EXPECT_EQ(written(), expected);
  }
}

// More output than unpackedSize: the member's bytes are flushed, then Corrupt.
TEST_F(RarWindowTest, TooMuchOutputIsCorrupt) {
  std::vector<uint8_t> data = randomBytes(10, 5);
  int32_t code = runEscaping([&] {
    startRarWindow(10, 0, EndRuleRar20);
    putBytes(data, 0, 8);
    copyRarMatch(1, 5);
  });
  EXPECT_EQ(code, Corrupt);
  std::vector<uint8_t> expected(data.begin(), data.begin() + 8);
  expected.push_back(data[7]);
  expected.push_back(data[7]);
  EXPECT_EQ(written(), expected);
}

// Format 1.5 accepts up to 8 unread packed bits after the last byte, format 2.0 raises
// OutputFilled whatever is left; an empty member ends at startRarWindow.
TEST_F(RarWindowTest, EndRules) {
  struct Case {
    const char* what;
    int32_t endRule;
    int32_t unpacked;
    size_t packedBytes;
    int bitsConsumed;
    int32_t code;
  } cases[] = {
      {"1.5, 8 bits left", EndRuleRar15, 3, 2, 8, MemberDone},
      {"1.5, 9 bits left", EndRuleRar15, 3, 2, 7, Corrupt},
      {"1.5, nothing left", EndRuleRar15, 3, 2, 16, MemberDone},
      {"1.5, empty member, no data", EndRuleRar15, 0, 0, 0, MemberDone},
      {"1.5, empty member, 2 bytes", EndRuleRar15, 0, 2, 0, Corrupt},
      {"2.0, data left", EndRuleRar20, 3, 4, 1, OutputFilled},
      {"2.0, empty member", EndRuleRar20, 0, 0, 0, OutputFilled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    startPackedData(std::vector<uint8_t>(c.packedBytes, 0xA5));
    int32_t code = runEscaping([&] {
      if (c.bitsConsumed > 0) getBits(c.bitsConsumed);
      startRarWindow(c.unpacked, 0, c.endRule);
      for (int32_t i = 0; i < c.unpacked; i++) putRarByte('x');
    });
    EXPECT_EQ(code, c.code);
    sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
}

TEST_F(RarWindowTest, FreshStartClearsOnlyTheRingTail) {
  for (int32_t i = 0; i < kRarWindowSize; i++) rarWindow.window[i] = 0xCC;
  clearWindowTail();
  EXPECT_EQ(rarWindow.window[0xEFFFF], 0xCC);
  EXPECT_TRUE(std::all_of(rarWindow.window + 0xF0000, rarWindow.window + kRarWindowSize,
                          [](uint8_t b) { return b == 0; }));
}

// A stored member goes out in chunks of 64 KB through the ring's start, outside the window's
// positions, and its CRC is checked.
TEST_F(RarWindowTest, StoredMemberIsCopiedInChunks) {
  std::vector<uint8_t> data = randomBytes(65537, 6);
  rarWindow.flushStart = 0x12345;
  for (uint32_t crc : {rarCrc32(data.data(), data.size()), 0u}) {
    startPackedData(data);
    MemberHeader header = {};
    header.packedSize = header.unpackedSize = int32_t(data.size());
    header.unpackVersion = 20;
    header.method = '0';
    header.fileCrc = crc;
    hostControl.dispatches = 0;
    runState.decodingActive = 1;
    int ok = decodeRarMember(header);
    runState.decodingActive = 0;
    EXPECT_EQ(ok, crc != 0);
    EXPECT_EQ(hostControl.dispatches, 2);  // 65,536 bytes, then 1
    EXPECT_EQ(written(), data);
    EXPECT_EQ(rarWindow.flushStart, 0x12345);
    EXPECT_TRUE(std::equal(data.begin() + 65536, data.end(), rarWindow.window));  // last chunk
    sysCloseFile(runState.outputFile);
    runState.outputFile = sysCreateOutput(windowsPath(outputPath).c_str());
    sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
  EXPECT_EQ(hostControl.boxes, std::vector<std::string>{"Fehler: Das Archiv ist beschädigt."});
}

