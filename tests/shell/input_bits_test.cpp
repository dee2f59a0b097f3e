// Archive input buffering, the bit reader and the escape.
#include "shell_fixture.h"
#include "shell/bit_reader.h"

namespace {

class InputTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    data = randomBytes(20000, 7);
    writeFile(temp / "archive.bin", data);
    openArchive(temp / "archive.bin");
  }
  std::vector<uint8_t> read(int32_t count) {
    std::vector<uint8_t> out(static_cast<size_t>(count));
    EXPECT_EQ(inputRead(out.data(), count), 1);
    return out;
  }
  std::vector<uint8_t> slice(size_t from, size_t count) {
    return std::vector<uint8_t>(data.begin() + long(from), data.begin() + long(from + count));
  }
  std::vector<uint8_t> data;
};

TEST_F(InputTest, SmallReadsComeFromOneBufferFill) {
  EXPECT_EQ(read(10), slice(0, 10));
  EXPECT_EQ(read(502), slice(10, 502));
  EXPECT_EQ(hostControl.systemReads, 1);
  // 0 bytes left in the buffer: the next small read refills it.
  EXPECT_EQ(read(5), slice(512, 5));
  EXPECT_EQ(hostControl.systemReads, 2);
}

TEST_F(InputTest, ReadAcrossBufferEndTakesBufferedBytesFirst) {
  read(500);
  // 12 buffered bytes, then the rest: up to 512 refills, more goes directly.
  EXPECT_EQ(read(100), slice(500, 100));
  EXPECT_EQ(hostControl.systemReads, 2);
  EXPECT_EQ(read(1500), slice(600, 1500));
  EXPECT_EQ(hostControl.systemReads, 3);
  EXPECT_EQ(archiveInput.bufferStart, archiveInput.bufferEnd);
  EXPECT_EQ(read(3), slice(2100, 3));
}

TEST_F(InputTest, ExactlyBufferSizeIsBufferedAndOneMoreIsDirect) {
  EXPECT_EQ(read(512), slice(0, 512));
  EXPECT_EQ(archiveInput.bufferEnd - archiveInput.bufferStart, 512);
  EXPECT_EQ(read(513), slice(512, 513));
  EXPECT_EQ(hostControl.systemReads, 2);
  EXPECT_EQ(archiveInput.bufferStart, archiveInput.bufferEnd);  // direct: nothing buffered
}

TEST_F(InputTest, SeeksInsideTheBufferCostNoSystemCall) {
  inputSeek(1024, kSeekBegin);
  read(4);  // buffer now covers 1024..1535
  int seeks = hostControl.systemSeeks;
  EXPECT_EQ(inputSeek(1536, kSeekBegin), 1);    // exactly bufferEnd
  EXPECT_EQ(inputSeek(-512, kSeekCurrent), 1);  // exactly bufferStart
  EXPECT_EQ(hostControl.systemSeeks, seeks);
  EXPECT_EQ(read(4), slice(1024, 4));
  EXPECT_EQ(inputSeek(1023, kSeekBegin), 1);  // one before bufferStart
  EXPECT_EQ(hostControl.systemSeeks, seeks + 1);
  EXPECT_EQ(read(2), slice(1023, 2));
  EXPECT_EQ(inputSeek(-100, kSeekEnd), 1);
  EXPECT_EQ(read(100), slice(19900, 100));
  EXPECT_EQ(inputSeek(-300, kSeekCurrent), 1);
  EXPECT_EQ(read(10), slice(19700, 10));
}

TEST_F(InputTest, ReadPastTheEndOutsideDecodingShowsTheMessage) {
  inputSeek(-10, kSeekEnd);
  EXPECT_EQ(read(10), slice(19990, 10));
  unsigned char byte;
  EXPECT_EQ(inputRead(&byte, 1), 0);
  EXPECT_EQ(runState.errorFlag, 1);
  ASSERT_EQ(hostControl.boxes.size(), 1u);
  EXPECT_EQ(hostControl.boxes[0], "Fehler: Das Archiv ist beschädigt.");
}

TEST_F(InputTest, ReadPastTheEndInsideDecodingRaisesCorrupt) {
  inputSeek(-10, kSeekEnd);
  int32_t code = runEscaping([] {
    unsigned char bytes[11];
    inputRead(bytes, 11);
  });
  EXPECT_EQ(code, Corrupt);
  EXPECT_TRUE(hostControl.boxes.empty());
  EXPECT_EQ(runState.errorFlag, 0);
}

TEST_F(InputTest, SeekBeyondTheEndSucceedsAndTheReadFails) {
  EXPECT_EQ(inputSeek(30000, kSeekBegin), 1);
  int32_t code = runEscaping([] {
    unsigned char bytes[600];
    inputRead(bytes, 600);  // direct read comes back short
  });
  EXPECT_EQ(code, Corrupt);
}

TEST_F(InputTest, SeeksBeforeTheStartOrPast2GBFail) {
  read(4);
  EXPECT_EQ(inputSeek(-5, kSeekCurrent), 0);
  EXPECT_EQ(runState.errorFlag, 1);
  runState.errorFlag = 0;
  EXPECT_EQ(inputSeek(0x7FFFFFFF, kSeekCurrent), 0);  // wraps below 0
  EXPECT_EQ(runState.errorFlag, 1);
  EXPECT_EQ(runEscaping([] { inputSeek(0x7FFFFFF0, kSeekEnd); }), Corrupt);
}

TEST(Escape, CodeZeroArrivesAsMemberDone) {
  int32_t code = runEscaping([] { abortRaise(abortFrame, 0); });
  EXPECT_EQ(code, MemberDone);
  code = runEscaping([] { abortRaise(abortFrame, Cancelled); });
  EXPECT_EQ(code, -4);  // the LHA stub's build of the shell
}

// Bit reader over packed data at the start of the archive file.
class BitsTest : public ShellTest {
 protected:
  void usePacked(const std::vector<uint8_t>& packed) {
    bytes = packed;
    writeFile(temp / "packed.bin", packed.empty() ? std::vector<uint8_t>{0} : packed);
    openArchive(temp / "packed.bin");
    startBits(int32_t(packed.size()));
  }
  // The n bits at bit offset `at` of the packed bytes, most significant first.
  uint32_t reference(size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; i++, at++) v = (v << 1) | ((bytes[at / 8] >> (7 - at % 8)) & 1);
    return v;
  }
  std::vector<uint8_t> bytes;
};

TEST_F(BitsTest, EmptyMember) {
  usePacked({});
  EXPECT_EQ(runEscaping([] { EXPECT_EQ(peekBits(16), 0u); }), 0);
  EXPECT_EQ(runEscaping([] { getBits(1); }), Corrupt);
  EXPECT_EQ(runEscaping([] { dropBits(1); }), Corrupt);
}

TEST_F(BitsTest, MixedWidthsAcrossBlockBoundaries) {
  usePacked(randomBytes((kPackedBufferSize + 1) * 2 + 1, 3));
  size_t at = 0;
  uint32_t x = 12345;
  int32_t code = runEscaping([&] {
    while (at + 16 <= bytes.size() * 8) {
      x = x * 1103515245 + 12345;
      int n = int(x >> 16) % 17;
      if (x & 0x100) {
        ASSERT_EQ(peekBits(16), reference(at, 16)) << "at bit " << at;
        dropBits(n);
      } else {
        ASSERT_EQ(getBits(n), reference(at, n)) << "at bit " << at;
      }
      at += size_t(n);
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_GT(at, uint32_t(kPackedBufferSize) * 16);  // both block boundaries crossed
}

// The hot loops' cache: reads of every width between refills that leave kRefillBits, across
// both block loads (each carries the unread tail forward), and careful reads in between.
TEST_F(BitsTest, CacheReadsMatchTheStreamAcrossBlocks) {
  usePacked(randomBytes(kPackedBufferSize * 2 + 100, 4));
  size_t at = 0;
  uint32_t x = 999;
  int32_t code = runEscaping([&] {
    BitCache c;
    loadCache(c);
    while (at + 64 <= bytes.size() * 8) {
      refillCache(c);
      ASSERT_GE(c.count, kRefillBits) << "at bit " << at;
      for (int used = 0;;) {
        x = x * 1103515245 + 12345;
        int n = int(x >> 16) % 17;
        if (used + n > kRefillBits) break;
        ASSERT_EQ(takeCache(c, n), reference(at, n)) << "at bit " << at;
        at += size_t(n);
        used += n;
      }
      if (x & 0x10000) {
        storeCache(c);
        ASSERT_EQ(getBits(13), reference(at, 13)) << "at bit " << at;
        at += 13;
        loadCache(c);
      }
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_GT(at, uint32_t(kPackedBufferSize) * 16);
}

// A cache may consume past the end; the next refill or careful read raises Corrupt, while
// the real bits before it read back right and the padding reads as zeros.
TEST_F(BitsTest, CacheOverdrawIsCorruptAtTheNextRefill) {
  for (int spill = 0; spill < 2; spill++) {
    usePacked({0xAB, 0xCD, 0xEF});
    int32_t code = runEscaping([&] {
      BitCache c;
      loadCache(c);
      refillCache(c);
      EXPECT_EQ(c.count, 24);
      EXPECT_EQ(takeCache(c, 16), 0xABCDu);
      EXPECT_EQ(takeCache(c, 12), 0xEF0u);  // 4 bits of padding
      EXPECT_EQ(c.count, -4);
      if (spill) {
        storeCache(c);
        checkOverdraw();
      }
      refillCache(c);
      ADD_FAILURE() << "overdraw not caught";
    });
    EXPECT_EQ(code, Corrupt);
    if (archiveInput.archiveFile) sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
}

TEST_F(BitsTest, PeekPadsWithZerosAndDropOfPaddingIsCorrupt) {
  usePacked({0xAB, 0xCD});
  int32_t code = runEscaping([] {
    getBits(11);  // 5 real bits left: 0b01101
    EXPECT_EQ(peekBits(16), 0x0Du << 11);
    EXPECT_EQ(getBits(0), 0u);
    EXPECT_EQ(peekBits(0), 0u);
    dropBits(5);
    dropBits(1);
  });
  EXPECT_EQ(code, Corrupt);
}

TEST_F(BitsTest, EndCheckAcceptsUpToEightTrailingBits) {
  struct Case {
    int consumed;
    int32_t expected;
  } cases[] = {{24, MemberDone}, {16, MemberDone}, {15, 0}};
  for (const Case& c : cases) {
    usePacked({1, 2, 3});
    int32_t code = runEscaping([&] {
      getBits(c.consumed / 2);
      getBits(c.consumed - c.consumed / 2);
      bitReader.bitEndCode = MemberDone;
      getBits(9);
    });
    EXPECT_EQ(code, c.expected) << c.consumed << " bits consumed";
    if (archiveInput.archiveFile) sysCloseFile(archiveInput.archiveFile);
    archiveInput.archiveFile = 0;
  }
}

}  // namespace
