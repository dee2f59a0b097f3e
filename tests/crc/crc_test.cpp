// The CRC-16 of the LHA stub and the CRC-32 of the RAR stub against a bit-by-bit loop, on each
// path the processor allows (by table; folded lanes; wide lanes on 64-bit hosts): every length
// up to 300 and some larger at every alignment, and the same bytes in pieces of many sizes with
// the register carried over. Folding starts at 64 bytes, the wide lanes at 256.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "lha/lha_crc16.h"
#include "platform/host/host_control.h"
#include "rarwin/rar_crc32.h"
#include "tests/support/processor_flags.h"

namespace {

struct Crc {
  const char* name;
  void (*build)();
  void (*reset)();
  void (*update)(const unsigned char*, int32_t);
  uint32_t (*value)();
  uint32_t polynomial;  // reflected
  uint32_t start;       // the register before the first byte
  uint32_t complement;  // applied to the register for the value
  uint32_t check;       // the value of "123456789"
};

const Crc kCrcs[] = {
    {"CRC-16", crc16BuildTable, crc16Reset, crc16Update, crc16Value, 0xA001, 0, 0, 0xBB3D},
    {"CRC-32", crc32BuildTable, crc32Reset, crc32Update, crc32Value, 0xEDB88320u, 0xFFFFFFFFu, 0xFFFFFFFFu,
     0xCBF43926u},
};

uint32_t bitLoop(const Crc& crc, const unsigned char* data, size_t count) {
  uint32_t r = crc.start;
  for (size_t i = 0; i < count; i++) {
    r ^= data[i];
    for (int bit = 0; bit < 8; bit++) r = (r & 1) ? (r >> 1) ^ crc.polynomial : r >> 1;
  }
  return r ^ crc.complement;
}

std::vector<unsigned char> randomBytes(size_t count) {
  std::vector<unsigned char> data(count);
  uint32_t x = 0x2545F491;
  for (unsigned char& b : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<unsigned char>(x >> 24);
  }
  return data;
}

// Each path from the table alone up to the most the processor allows, its tables built for it;
// the default is restored at the end.
class CrcPaths : public ::testing::Test {
 protected:
  void TearDown() override {
    hostControl = HostControl();
    for (const Crc& crc : kCrcs) crc.build();
  }
  std::vector<int> paths() {
    hostControl = HostControl();
    std::vector<int> levels;
    for (int level = kFoldByTable; level <= sysCrcFolding(); level++) levels.push_back(level);
    return levels;
  }
  void take(const Crc& crc, int level) {
    hostControl.crcFoldingAtMost = level;
    crc.build();
  }
};

// The paths offered follow the processor's flags as Linux lists them.
TEST_F(CrcPaths, EveryPathTheProcessorHasIsTaken) {
  const std::set<std::string> flags = processorFlags();
  size_t expected = 1;
#if defined(__x86_64__) || defined(__i386__)
  if (flags.count("pclmulqdq") && flags.count("sse2")) expected = 2;
  if (expected == 2 && sizeof(void*) == 8 && flags.count("avx2") && flags.count("vpclmulqdq")) expected = 3;
#endif
  EXPECT_EQ(paths().size(), expected);
}

TEST_F(CrcPaths, EveryLengthAtEveryAlignmentMatchesTheBitLoop) {
  const std::vector<unsigned char> data = randomBytes(70000);
  std::vector<size_t> lengths;
  for (size_t n = 0; n <= 300; n++) lengths.push_back(n);
  for (size_t n : {1000, 4095, 4096, 4111, 65536, 69984}) lengths.push_back(n);
  const std::string check = "123456789";
  for (const Crc& crc : kCrcs) {
    for (int level : paths()) {
      take(crc, level);
      crc.reset();
      crc.update(reinterpret_cast<const unsigned char*>(check.data()), int32_t(check.size()));
      EXPECT_EQ(crc.value(), crc.check) << crc.name << " path " << level;
      for (size_t at = 0; at < 16; at++) {
        for (size_t n : lengths) {
          crc.reset();
          crc.update(data.data() + at, int32_t(n));
          ASSERT_EQ(crc.value(), bitLoop(crc, data.data() + at, n))
              << crc.name << " path " << level << ": " << n << " bytes at " << at;
        }
      }
    }
  }
}

TEST_F(CrcPaths, PiecesCarryTheRegister) {
  const std::vector<unsigned char> data = randomBytes(70000);
  for (const Crc& crc : kCrcs) {
    const uint32_t whole = bitLoop(crc, data.data(), data.size());
    for (int level : paths()) {
      take(crc, level);
      for (int32_t piece : {1, 2, 3, 7, 15, 16, 17, 63, 64, 65, 79, 80, 127, 129, 300, 4096, 65536}) {
        crc.reset();
        for (int32_t at = 0; at < int32_t(data.size()); at += piece) {
          crc.update(data.data() + at, std::min(piece, int32_t(data.size()) - at));
        }
        EXPECT_EQ(crc.value(), whole) << crc.name << " path " << level << ", pieces of " << piece;
      }
      crc.update(data.data(), 0);
      EXPECT_EQ(crc.value(), whole) << crc.name << " path " << level << ", an empty piece";
    }
  }
}

}  // namespace
