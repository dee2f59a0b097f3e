// The post-link tool on small made-up stubs: what it writes, and the stubs it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/self_check.h"
#include "support/test_support.h"

namespace {

void putWord(std::vector<uint8_t>& data, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; i++) data[offset + i] = uint8_t(word >> (8 * i));
}

uint32_t xorOfWords(const std::vector<uint8_t>& data) {
  uint32_t sum = 0;
  for (size_t at = 0; at < data.size(); at += 4) {
    for (size_t i = 0; i < 4 && at + i < data.size(); i++) sum ^= uint32_t(data[at + i]) << (8 * i);
  }
  return sum;
}

// "MZ", 1000 bytes of noise, the placeholder at offset 600.
std::vector<uint8_t> madeUpStub() {
  std::vector<uint8_t> stub = randomBytes(1000, 7);
  stub[0] = 'M';
  stub[1] = 'Z';
  for (size_t at = 2; at + 7 <= stub.size(); at++) {
    if (stub[at] == '-') stub[at] = '+';    // no LHA candidate by accident
    if (stub[at] == 0x52) stub[at] = 0x53;  // no RAR marker by accident
  }
  putWord(stub, 600, kFixupPlaceholder);
  return stub;
}

ProcessResult postlink(const std::string& kind, const std::vector<uint8_t>& stub,
                       std::vector<uint8_t>* finished) {
  TempDir dir;
  writeFile(dir / "linked.exe", stub);
  ProcessResult result =
      runProgram({hostProgram("sfxpostlink"), kind, dir / "linked.exe", dir / "final.exe"});
  if (result.exitCode == 0) *finished = readFile(dir / "final.exe");
  return result;
}

TEST(Postlink, LhaStubIsPaddedTo512AndItsWordsXorToZero) {
  std::vector<uint8_t> stub = madeUpStub();
  std::vector<uint8_t> finished;
  ASSERT_EQ(postlink("LHA", stub, &finished).exitCode, 0);
  ASSERT_EQ(finished.size(), 1024u);
  EXPECT_EQ(xorOfWords(finished), 0u);
  // Only the fix-up word changed; the padding is zero.
  for (size_t at = 0; at < finished.size(); at++) {
    if (at >= 600 && at < 604) continue;
    EXPECT_EQ(finished[at], at < stub.size() ? stub[at] : 0) << "offset " << at;
  }
}

TEST(Postlink, RarStubCarriesItsTagAndPassesTheSeededCheckWithTheMarkerBehind) {
  std::vector<uint8_t> finished;
  ASSERT_EQ(postlink("RAR", madeUpStub(), &finished).exitCode, 0);
  ASSERT_EQ(finished.size() % 4, 0u);
  EXPECT_EQ(std::string(finished.begin() + 28, finished.begin() + 32), "RSFX");
  std::vector<uint8_t> withMarker = finished;
  for (uint8_t b : {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00}) withMarker.push_back(b);
  EXPECT_EQ(xorOfWords(withMarker) ^ kRarSelfCheckSeed, 0u);
}

uint32_t wordAt(const std::vector<uint8_t>& data, size_t offset) {
  return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 | uint32_t(data[offset + 3]) << 24;
}

// A PE file as the linker leaves it: headers in the first 512 bytes, one section from 512 to
// 2048 whose bytes from 1000 on are zeros (uninitialised storage written out), the placeholder
// in it.
std::vector<uint8_t> madeUpPeStub() {
  std::vector<uint8_t> stub = madeUpStub();
  stub.resize(2048, 0);
  std::fill(stub.begin() + 64, stub.begin() + 512, 0);
  putWord(stub, kPeOffsetField, 0x40);
  putWord(stub, 0x40, 0x00004550u);                   // "PE\0\0"
  stub[0x40 + 6] = 1;                                 // one section
  stub[0x40 + 20] = 224;                              // optional header size
  putWord(stub, 0x40 + kChecksumField, 0x12345678u);  // the linker's checksum
  size_t section = 0x40 + 24 + 224;
  putWord(stub, section + 8, 0x100000);  // virtual size
  putWord(stub, section + 16, 1536);     // file bytes
  putWord(stub, section + 20, 512);      // where they begin
  return stub;
}

TEST(Postlink, DropsTrailingZerosOfTheLastSectionAndLeavesOutTheFieldsSigningRewrites) {
  std::vector<uint8_t> finished;
  ASSERT_EQ(postlink("LHA", madeUpPeStub(), &finished).exitCode, 0);
  ASSERT_EQ(finished.size(), 1024u);  // the section's bytes up to its last non-zero one, padded
  EXPECT_EQ(wordAt(finished, 0x40 + 24 + 224 + 16), 512u);
  EXPECT_EQ(wordAt(finished, 0x40 + 24 + 224 + 8), 0x100000u);
  // Whatever signing writes into the two fields, the check stays at zero.
  for (uint32_t value : {0u, 0xCAFEBABEu}) {
    putWord(finished, 0x40 + kChecksumField, value);
    putWord(finished, 0x40 + kCertificateEntry, value);
    putWord(finished, 0x40 + kCertificateEntry + 4, ~value);
    uint32_t sum = 0;
    for (size_t at = 0; at < finished.size(); at++) {
      if (!signingRewrites(uint32_t(at), 0x40)) sum ^= uint32_t(finished[at]) << (8 * (at & 3));
    }
    EXPECT_EQ(sum, 0u) << value;
  }
  EXPECT_FALSE(signingRewrites(0x40 + kChecksumField - 1, 0x40));
  EXPECT_FALSE(signingRewrites(0x40 + kChecksumField + 4, 0x40));
  EXPECT_FALSE(signingRewrites(0x40 + kCertificateEntry + 8, 0x40));
  EXPECT_FALSE(signingRewrites(kPeOffsetField, 0xFFFFFFA8u));  // e_lfanew itself is always covered
}

TEST(Postlink, RefusesStubsItCannotFinish) {
  struct Case {
    const char* name;
    const char* kind;
    void (*spoil)(std::vector<uint8_t>&);
  };
  const Case cases[] = {
      {"not a program", "LHA", [](std::vector<uint8_t>& s) { s[0] = 'X'; }},
      {"no placeholder", "LHA", [](std::vector<uint8_t>& s) { putWord(s, 600, 0); }},
      {"two placeholders", "RAR", [](std::vector<uint8_t>& s) { putWord(s, 800, kFixupPlaceholder); }},
      {"LHA header candidate at 512", "LHA",
       [](std::vector<uint8_t>& s) {
         s[514] = '-';
         s[518] = '-';
       }},
      {"fix-up word in the checksum field", "LHA",
       [](std::vector<uint8_t>& s) {
         putWord(s, 600, 0);
         putWord(s, kPeOffsetField, 600 - kChecksumField);
         putWord(s, 600, kFixupPlaceholder);
       }},
      {"RAR marker inside", "RAR",
       [](std::vector<uint8_t>& s) {
         const uint8_t marker[7] = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
         std::copy(marker, marker + 7, s.begin() + 301);
       }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> stub = madeUpStub();
    c.spoil(stub);
    std::vector<uint8_t> finished;
    ProcessResult result = postlink(c.kind, stub, &finished);
    EXPECT_NE(result.exitCode, 0) << c.name;
    EXPECT_NE(result.errors.find("sfxpostlink: "), std::string::npos) << c.name;
  }
}

}  // namespace
