// The real archives of the era: each one behind the stub, unpacked by build/host/rarsfx, every
// member with its stored size and CRC-32. These were made by the archivers of their time, not
// by our writer, so they are the proof that the decoder reads what users have.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "rar/rar_test_support.h"

namespace {

struct ManifestMember {
  std::string name;
  size_t size = 0;
  uint32_t crc32 = 0;
};

struct ManifestArchive {
  std::string archive;
  std::vector<ManifestMember> members;
};

// The string value behind "key": at or after from, with JSON escapes of backslash and quote.
bool stringField(const std::string& text, const std::string& key, size_t& from, std::string& value) {
  size_t at = text.find("\"" + key + "\": \"", from);
  if (at == std::string::npos) return false;
  value.clear();
  size_t i = at + key.size() + 5;
  for (; i < text.size() && text[i] != '"'; i++) {
    if (text[i] == '\\') i++;
    value += text[i];
  }
  from = i;
  return true;
}

uint64_t numberField(const std::string& text, const std::string& key, size_t& from) {
  size_t at = text.find("\"" + key + "\": ", from);
  EXPECT_NE(at, std::string::npos) << key;
  from = at + key.size() + 4;
  return std::stoull(text.substr(from, 20));
}

// Reads the manifest's fixed layout: archives in order, each with its members.
std::vector<ManifestArchive> readManifest(const std::string& path) {
  std::ifstream in(path);
  std::stringstream buffer;
  buffer << in.rdbuf();
  std::string text = buffer.str();
  std::vector<ManifestArchive> archives;
  size_t at = 0;
  std::string value;
  while (stringField(text, "archive", at, value)) {
    ManifestArchive a;
    a.archive = value;
    size_t next = text.find("\"archive\": ", at);
    size_t memberAt = at;
    while (stringField(text, "name", memberAt, value) && memberAt < next) {
      ManifestMember m;
      m.name = value;
      m.size = numberField(text, "size", memberAt);
      m.crc32 = uint32_t(numberField(text, "crc32", memberAt));
      a.members.push_back(m);
    }
    archives.push_back(a);
  }
  return archives;
}

}  // namespace

TEST(Rar20RealWorld, EveryMemberOfEveryArchiveComesOutWithItsSizeAndCrc) {
  std::string dir = realWorldDir() + "/rar";
  std::vector<ManifestArchive> archives = readManifest(dir + "/manifest.json");
  ASSERT_EQ(archives.size(), 15u);
  size_t members = 0;
  for (const ManifestArchive& a : archives) {
    SCOPED_TRACE(a.archive);
    TempDir temp;
    SfxRun run = runRarSfx(temp, readFile(dir + "/" + a.archive));
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
    for (const ManifestMember& m : a.members) {
      std::string name = m.name;
      for (char& c : name) c = c == '\\' ? '/' : c;
      std::vector<uint8_t> data = readFile(run.destination + "/" + name);
      EXPECT_EQ(data.size(), m.size) << m.name;
      EXPECT_EQ(rarCrc32(data.data(), data.size()), m.crc32) << m.name;
      members++;
    }
    EXPECT_EQ(listFiles(run.destination).size(), a.members.size());
  }
  EXPECT_EQ(members, 431u);
}
