// Real LHA archives of the era, appended to the stub and unpacked by the Linux runner: every
// member comes out with its stored size and CRC-16; the one truncated archive yields its first
// member and reports its second as damaged.
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include "lha_test_util.h"

namespace {

struct Archive {
  std::string file;
  size_t start = 0;
  bool truncated = false;
  std::vector<std::pair<uint32_t, uint16_t>> members;  // size and CRC-16 of each member
};

// The manifest's fields in their order: each "archive" opens an entry, its members' "size" and
// "crc16" follow before the next one. Names are skipped, so their escapes do not matter.
std::vector<Archive> readManifest(const std::string& path) {
  std::vector<uint8_t> bytes = readFile(path);
  std::string text(bytes.begin(), bytes.end());
  std::vector<Archive> archives;
  uint32_t size = 0;
  for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
    size_t close = text.find('"', at + 1);
    if (close == std::string::npos) break;
    std::string key = text.substr(at + 1, close - at - 1);
    size_t colon = text.find_first_not_of(" \t\r\n", close + 1);
    at = close;
    if (colon == std::string::npos || text[colon] != ':') continue;  // a value, not a key
    size_t value = text.find_first_not_of(" \t\r\n", colon + 1);
    std::string number = text.substr(value, text.find_first_of(",}\r\n", value) - value);
    if (key == "archive") {
      size_t end = text.find('"', value + 1);
      archives.push_back(Archive{});
      archives.back().file = text.substr(value + 1, end - value - 1);
      at = end;
    } else if (archives.empty() || key == "name") {
      continue;
    } else if (key == "start") {
      archives.back().start = std::stoul(number);
    } else if (key == "truncated") {
      archives.back().truncated = number == "true";
    } else if (key == "size") {
      size = uint32_t(std::stoul(number));
    } else if (key == "crc16") {
      archives.back().members.push_back({size, uint16_t(std::stoul(number))});
    }
  }
  return archives;
}

std::vector<std::pair<uint32_t, uint16_t>> extractedFiles(const TempDir& dir) {
  std::vector<std::pair<uint32_t, uint16_t>> files;
  for (const std::string& name : listFiles(dir / "out")) {
    std::vector<uint8_t> data = readFile(dir / ("out/" + name));
    files.push_back({uint32_t(data.size()), crc16Arc(data)});
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(LhaRealWorld, EveryMemberComesOutWithItsSizeAndCrc) {
  std::string dir = realWorldDir() + "/lha";
  std::vector<Archive> archives = readManifest(dir + "/manifest.json");
  ASSERT_EQ(archives.size(), 54u);
  int truncatedSeen = 0;
  for (const Archive& a : archives) {
    std::vector<uint8_t> bytes = readFile(dir + "/" + a.file);
    ASSERT_LT(a.start, bytes.size()) << a.file;
    bytes.erase(bytes.begin(), bytes.begin() + long(a.start));
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(bytes), "y");
    std::vector<std::pair<uint32_t, uint16_t>> want = a.members;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(extractedFiles(tmp), want) << a.file << "\n" << r.errors;
    if (a.truncated) {
      truncatedSeen++;
      EXPECT_EQ(r.exitCode, 1) << a.file;
      EXPECT_EQ(boxLines(r), (std::vector<std::string>{kArchiveCorrupt, kStopQuestion})) << a.file;
    } else {
      EXPECT_EQ(r.exitCode, 0) << a.file << "\n" << r.errors;
      EXPECT_TRUE(boxLines(r).empty()) << a.file << "\n" << r.errors;
    }
  }
  EXPECT_EQ(truncatedSeen, 1);
}

}  // namespace
