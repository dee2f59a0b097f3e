// The real archives of the era behind the Windows stubs under Wine: every member comes out with
// its size and stored CRC. This is where the decoders run as compiled for Windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "wine_session.h"

namespace {

typedef std::pair<uint32_t, uint32_t> SizeAndCrc;

struct RealArchive {
  std::string file;
  size_t start = 0;  // bytes in front of the archive that are not part of it
  bool truncated = false;
  std::vector<SizeAndCrc> members;
};

// The text behind "key": in part from offset at on (npos if the key is not there).
size_t valueAt(const std::string& part, const std::string& key, size_t at = 0) {
  size_t found = part.find("\"" + key + "\":", at);
  if (found == std::string::npos) return found;
  found += key.size() + 3;
  while (found < part.size() && (part[found] == ' ' || part[found] == '"')) found++;
  return found;
}

// The manifest's archives; crcKey is "crc16" or "crc32". Each member lists its size before
// its CRC.
std::vector<RealArchive> readManifest(const std::string& path, const std::string& crcKey) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string all = text.str();
  std::vector<RealArchive> archives;
  for (size_t at = all.find("\"archive\""); at != std::string::npos;) {
    size_t next = all.find("\"archive\"", at + 1);
    std::string part = all.substr(at, next == std::string::npos ? std::string::npos : next - at);
    RealArchive archive;
    size_t name = valueAt(part, "archive");
    archive.file = part.substr(name, part.find('"', name) - name);
    archive.start = std::stoul(part.substr(valueAt(part, "start")));
    archive.truncated = part.compare(valueAt(part, "truncated"), 4, "true") == 0;
    for (size_t size = valueAt(part, "size"); size != std::string::npos; size = valueAt(part, "size", size)) {
      size_t crc = valueAt(part, crcKey, size);
      archive.members.push_back(
          {uint32_t(std::stoul(part.substr(size))), uint32_t(std::stoul(part.substr(crc)))});
    }
    archives.push_back(archive);
    at = next;
  }
  return archives;
}

uint32_t crc16Arc(const std::vector<uint8_t>& data) {
  uint32_t crc = 0;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xA001u : crc >> 1;
  }
  return crc;
}

uint32_t crc32Iso(const std::vector<uint8_t>& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (uint8_t b : data) {
    crc ^= b;
    for (int k = 0; k < 8; k++) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

class RealArchivesUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure = startWineSession();
    if (!failure.empty()) GTEST_SKIP() << "no window can be shown under Wine here:\n" << failure;
  }

  // Every archive that is whole unpacks with exit code 0 and without a message box.
  void unpackAll(const std::string& kind, const std::string& stub, const std::string& crcKey,
                 uint32_t (*crc)(const std::vector<uint8_t>&)) {
    ASSERT_TRUE(fileExists(winStub(stub))) << winStub(stub) << " is missing";
    std::vector<uint8_t> stubBytes = readFile(winStub(stub));
    std::vector<RealArchive> archives = readManifest(realWorldDir() + "/" + kind + "/manifest.json", crcKey);
    ASSERT_FALSE(archives.empty());
    for (const RealArchive& archive : archives) {
      if (archive.truncated) continue;  // its damage is the format tests' matter
      SCOPED_TRACE(archive.file);
      TempDir dir;
      std::vector<uint8_t> program = stubBytes;
      std::vector<uint8_t> data = readFile(realWorldDir() + "/" + kind + "/" + archive.file);
      program.insert(program.end(), data.begin() + archive.start, data.end());
      writeFile(dir / "paket.exe", program);
      DriverRun run = runDriver(dir.path(), "paket.exe", {"accept"});
      EXPECT_EQ(run.exitCode, 0) << run.log;
      EXPECT_EQ(run.events.size(), 1u) << run.log;
      std::vector<SizeAndCrc> unpacked;
      for (const std::string& file : listFiles(dir / "paket")) {
        std::vector<uint8_t> bytes = readFile(dir / ("paket/" + file));
        unpacked.push_back({uint32_t(bytes.size()), crc(bytes)});
      }
      std::vector<SizeAndCrc> expected = archive.members;
      std::sort(expected.begin(), expected.end());
      std::sort(unpacked.begin(), unpacked.end());
      EXPECT_EQ(unpacked, expected);
    }
  }
};

TEST_F(RealArchivesUnderWine, LhaArchivesUnpackThroughLhasfxExe) {
  unpackAll("lha", "lhasfx.exe", "crc16", crc16Arc);
}

TEST_F(RealArchivesUnderWine, RarArchivesUnpackThroughRarsfxExe) {
  unpackAll("rar", "rarsfx.exe", "crc32", crc32Iso);
}

}  // namespace
