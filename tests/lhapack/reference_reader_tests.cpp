// The reference reader itself is checked on the real archives of the era, so that the writer's
// round trips through it mean something.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_decoder.h"
#include "test_support.h"

namespace {

// Holds the reference reader to a manifest of real archives. readManifest scans the JSON as plain
// text and gives every archive its start offset and its members' sizes and CRCs, and the test then
// reads each archive from that offset. The CRC stored in the header and the one computed over the
// decoded bytes must both agree with the manifest.
struct ManifestArchive {
  std::string file;
  size_t start = 0;
  bool truncated = false;
  std::vector<std::pair<uint32_t, uint32_t>> members;  // size, crc16
};

// Skips the key, its two quotes and the colon (hence + 3) to the first character that can open a
// number, true or false. Booleans become 1 or 0, and end receives the offset where the value
// starts.
long numberAfter(const std::string& text, const std::string& key, size_t from, size_t* end) {
  size_t at = text.find("\"" + key + "\":", from);
  at = text.find_first_of("-0123456789tf", at + key.size() + 3);
  *end = at;
  if (text[at] == 't') return 1;
  if (text[at] == 'f') return 0;
  return std::stol(text.substr(at, text.find_first_of(",}\n", at) - at));
}

// Reads the fields the test needs from the manifest's fixed layout.
std::vector<ManifestArchive> readManifest(const std::string& path) {
  std::vector<uint8_t> raw = readFile(path);
  std::string text(raw.begin(), raw.end());
  std::vector<ManifestArchive> archives;
  for (size_t at = text.find("\"archive\":"); at != std::string::npos;) {
    ManifestArchive a;
    size_t q = text.find('"', at + 10) + 1;
    a.file = text.substr(q, text.find('"', q) - q);
    size_t end;
    a.start = static_cast<size_t>(numberAfter(text, "start", at, &end));
    a.truncated = numberAfter(text, "truncated", at, &end) != 0;
    size_t next = text.find("\"archive\":", at + 1);
    // Sizes found before the next archive entry belong to this one. For the last archive next is
    // npos, so the loop ends when find also returns npos.
    for (size_t m = text.find("\"size\":", at); m < next; m = text.find("\"size\":", m + 1)) {
      uint32_t size = static_cast<uint32_t>(numberAfter(text, "size", m, &end));
      uint32_t crc = static_cast<uint32_t>(numberAfter(text, "crc16", m, &end));
      a.members.emplace_back(size, crc);
    }
    archives.push_back(a);
    at = next;
  }
  return archives;
}

TEST(ReferenceReader, ReadsTheRealArchives) {
  std::string dir = realWorldDir() + "/lha";
  std::vector<ManifestArchive> archives = readManifest(dir + "/manifest.json");
  ASSERT_EQ(archives.size(), 54u);
  for (const ManifestArchive& a : archives) {
    std::vector<uint8_t> file = readFile(dir + "/" + a.file);
    std::vector<ReferenceMember> members;
    std::string reason;
    bool ok = referenceReadArchive(file, a.start, members, &reason);
    EXPECT_EQ(ok, !a.truncated) << a.file << ": " << reason;
    // A truncated archive must fail as a whole, yet still deliver its first member intact.
    size_t expected = a.truncated ? 1 : a.members.size();
    ASSERT_GE(members.size(), expected) << a.file;
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_EQ(members[i].unpackedSize, a.members[i].first) << a.file << " member " << i;
      EXPECT_EQ(static_cast<uint32_t>(members[i].dataCrc), a.members[i].second) << a.file << " member " << i;
      EXPECT_EQ(referenceCrc16(members[i].data), a.members[i].second) << a.file << " member " << i;
    }
  }
}

}  // namespace
