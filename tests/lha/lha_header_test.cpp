// Header forms built by hand, through the Linux runner: name and directory splitting at levels
// 0, 1 and 2, directory entries, the extended header rules, padding, the quiet ends of an
// archive, attributes and the level-2 time stamp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <ctime>
#include "lha_test_util.h"

namespace {

// One extended header of level 1 or 2. The data leaves out the type byte and the two-byte size of
// the next header, so the size written for it is data.size() + 3.
struct Ext {
  uint8_t type;
  std::string data;
};

// 18 bytes, stored unpacked by the level-1 and level-2 builders, so packed and original size
// agree.
const std::string kData = "Inhalt der Datei\r\n";

void put16(std::vector<uint8_t>& h, uint32_t v) {
  h.push_back(uint8_t(v));
  h.push_back(uint8_t(v >> 8));
}
// Low half first: 0x56EF6DAF becomes AF 6D EF 56.
void put32(std::vector<uint8_t>& h, uint32_t v) {
  put16(h, v & 0xFFFF);
  put16(h, v >> 16);
}
// With a three-letter method this fills offsets 2 to 6, which puts the level byte at offset 20.
void putMethod(std::vector<uint8_t>& h, const std::string& method) {
  h.push_back('-');
  h.insert(h.end(), method.begin(), method.end());
  h.push_back('-');
}
// Each extended header: type, data, size of the next one (0 after the last).
void putExtensions(std::vector<uint8_t>& h, const std::vector<Ext>& exts) {
  // A header's size stands in front of it, at the end of the previous one. The first size
  // therefore belongs to the caller, who must write it just before this call.
  for (size_t i = 0; i < exts.size(); i++) {
    h.push_back(exts[i].type);
    h.insert(h.end(), exts[i].data.begin(), exts[i].data.end());
    put16(h, i + 1 < exts.size() ? uint32_t(exts[i + 1].data.size() + 3) : 0);
  }
}

// Level 1, stored data: base header with name and OS id, then the extended headers.
std::vector<uint8_t> levelOne(const std::string& method, const std::string& name,
                              const std::vector<Ext>& exts, const std::string& data = kData) {
  // At level 1 the skip size counts the extended headers along with the data. For directory
  // "a\xFFb\xFF" and name "x.txt" that is 7 + 8 + 18 = 33, while the original size stays 18.
  uint32_t extTotal = 0;
  for (const Ext& e : exts) extTotal += uint32_t(e.data.size() + 3);
  std::vector<uint8_t> h = {0, 0};
  putMethod(h, method);
  put32(h, uint32_t(data.size()) + extTotal);  // skip size
  put32(h, uint32_t(data.size()));
  put32(h, 0x56EF6DAF);
  h.push_back(0x20);
  h.push_back(1);
  h.push_back(uint8_t(name.size()));
  h.insert(h.end(), name.begin(), name.end());
  put16(h, crc16Arc(std::vector<uint8_t>(data.begin(), data.end())));
  h.push_back('M');
  put16(h, exts.empty() ? 0 : uint32_t(exts[0].data.size() + 3));
  // Size and byte sum cover the base header alone, without their own two bytes, so both are set
  // before the extended headers are appended. With the name "a.txt" the base header has 32 bytes
  // and h[0] is 30.
  h[0] = uint8_t(h.size() - 2);
  uint32_t sum = 0;
  for (size_t i = 2; i < h.size(); i++) sum += h[i];
  h[1] = uint8_t(sum);
  putExtensions(h, exts);
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

// Level 2, stored data. Every extended header of type 0 gets the header's CRC.
std::vector<uint8_t> levelTwo(const std::string& method, std::vector<Ext> exts, int padding = 0,
                              uint8_t attribute = 0x20, uint8_t osId = 'M', uint32_t unixTime = 1690000000) {
  std::vector<uint8_t> h = {0, 0};
  putMethod(h, method);
  std::vector<uint8_t> data(kData.begin(), kData.end());
  put32(h, uint32_t(data.size()));
  put32(h, uint32_t(data.size()));
  put32(h, unixTime);
  h.push_back(attribute);
  h.push_back(2);
  put16(h, crc16Arc(data));
  h.push_back(osId);
  put16(h, exts.empty() ? 0 : uint32_t(exts[0].data.size() + 3));
  // Positions are worked out in advance because the CRC can only be filled in once the whole
  // header exists. With kCrc first, the fixed part ends at 26, so its field lies at 27 and 28.
  std::vector<size_t> crcAt;  // where the CRC fields of the type-0 headers lie
  size_t at = h.size();
  for (const Ext& e : exts) {
    if (e.type == 0) crcAt.push_back(at + 1);
    at += e.data.size() + 3;
  }
  putExtensions(h, exts);
  h.insert(h.end(), size_t(padding), 0);
  // Unlike level 1, the size is two bytes wide and counts the whole header: 26 + 5 + 8 = 39 for
  // kCrc and "a.txt". It must be in place before the CRC, which covers these bytes and the padding
  // too.
  h[0] = uint8_t(h.size());
  h[1] = uint8_t(h.size() >> 8);
  uint16_t crc = crc16Arc(h);  // the CRC fields are still 0
  for (size_t p : crcAt) {
    h[p] = uint8_t(crc);
    h[p + 1] = uint8_t(crc >> 8);
  }
  h.insert(h.end(), data.begin(), data.end());
  return h;
}

// The two zero bytes hold the place of the CRC that levelTwo computes over them and then writes
// there.
const Ext kCrc = {0, std::string(2, '\0')};
Ext name(const std::string& n) { return {1, n}; }
Ext directory(const std::string& d) { return {2, d}; }

// What a run left behind. The TempDir is kept here so that a test can go on looking at the
// extracted files after extract returns; root is set by extract, so isDirectory is of use only
// after it.
struct Result {
  int exitCode;
  std::vector<std::string> boxes;
  std::vector<std::string> files;
  bool isDirectory(const std::string& path) const {
    struct stat st;
    return stat((root + "/" + path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  std::string root;
  TempDir dir;
};

// Adds the zero byte that ends the archive, so the builders and plus must not add one themselves.
void extract(Result& r, std::vector<uint8_t> archive) {
  archive.push_back(0);
  ProcessResult p = runSfx(r.dir, sfxImage(archive), "y");
  r.exitCode = p.exitCode;
  r.boxes = boxLines(p);
  r.root = r.dir / "out";
  r.files = listFiles(r.root);
}

// Joins two members without an end mark between them, since a zero byte there would end the
// archive before the second.
std::vector<uint8_t> plus(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Built from kData, so it has to stay below it: globals of one source file are initialised in
// order of definition.
const std::vector<uint8_t> kData0(kData.begin(), kData.end());

TEST(LhaHeader, NamesAndDirectories) {
  struct Case {
    const char* label;
    std::vector<uint8_t> archive;
    std::vector<std::string> files;
    const char* directory;  // a directory that must exist, or null
  };
  // Both separators, the backslash at level 0 and 0xFF in a directory header, must come out as
  // directory levels. The literals are split after \xFF because a following "b" would be read as
  // another hex digit.
  const Case cases[] = {
      {"level 0 path",
       levelZeroMember("lh0", "DIR\\SUB\\FILE.TXT", kData0, uint32_t(kData.size()), crc16Arc(kData0)),
       {"DIR/SUB/FILE.TXT"},
       nullptr},
      {"level 0 directory entry", levelZeroMember("lhd", "DIR\\SUB\\", {}, 0, -1), {}, "DIR/SUB"},
      {"level 1 directory and name headers, then a second member",
       plus(levelOne("lh0", "",
                     {directory("a\xFF"
                                "b\xFF"),
                      name("x.txt")}),
            levelOne("lh0", "y.txt", {})),
       {"a/b/x.txt", "y.txt"},
       nullptr},
      {"level 1 nameless directory entry",
       levelOne("lhd", "",
                {directory("a\xFF"
                           "b\xFF")},
                ""),
       {},
       "a/b"},
      {"level 2 path in the name header", levelTwo("lh0", {kCrc, name("p/q.txt")}), {"p/q.txt"}, nullptr},
      {"level 2, one padding byte", levelTwo("lh0", {kCrc, name("pad.txt")}, 1), {"pad.txt"}, nullptr},
  };
  for (const Case& c : cases) {
    Result r;
    extract(r, c.archive);
    EXPECT_EQ(r.exitCode, 0) << c.label;
    EXPECT_TRUE(r.boxes.empty()) << c.label << ": " << (r.boxes.empty() ? "" : r.boxes[0]);
    EXPECT_EQ(r.files, c.files) << c.label;
    for (const std::string& f : r.files)
      EXPECT_EQ(readFile(r.root + "/" + f), kData0) << c.label << ": " << f;
    if (c.directory) {
      EXPECT_TRUE(r.isDirectory(c.directory)) << c.label;
    }
  }
}

TEST(LhaHeader, DamagedForms) {
  std::vector<uint8_t> gap = levelZeroMember("lh0", "a.txt", {}, 0, -1);
  // Without a CRC, S - N is 20, and with one it is 22. The added zero leaves the byte sum as it
  // was, so only the length is wrong.
  gap.insert(gap.begin() + 22 + 5, 0);  // S - N = 21: a CRC byte short
  gap[0]++;
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"level 0 with S - N = 21", gap},
      {"level 1 name in the base and in a header", levelOne("lh0", "a.txt", {name("b.txt")})},
      {"level 1 nameless directory a//", levelOne("lhd", "", {directory("a\xFF\xFF")}, "")},
      {"level 1 extended header shorter than 3", levelOne("lh0", "a.txt", {})},
      {"level 2 two padding bytes", levelTwo("lh0", {kCrc, name("a.txt")}, 2)},
      {"level 2 without header CRC", levelTwo("lh0", {name("a.txt")})},
      {"level 2 with two header CRCs", levelTwo("lh0", {kCrc, name("a.txt"), kCrc})},
      {"level 2 with two names", levelTwo("lh0", {kCrc, name("a.txt"), name("b.txt")})},
      {"level 2 header CRC of 4 bytes", levelTwo("lh0", {{0, std::string(1, '\0')}, name("a.txt")})},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> archive = c.second;
    // The table entry is still a valid archive and gets its damage here. The match is by label, so
    // a label changed in one place only would leave the member intact and fail the test.
    if (std::string(c.first) == "level 1 extended header shorter than 3") {
      // S is 30 for this name. A size of 2 cannot even hold the type byte and the next size, which
      // take 3.
      archive[archive[0]] = 2;  // the first extended header's size field, at offset S
      // The byte sum is renewed over offsets 2 to S + 1, which include the changed field;
      // otherwise the header would already fail on its sum.
      uint32_t sum = 0;
      for (size_t i = 2; i < size_t(archive[0]) + 2; i++) sum += archive[i];
      archive[1] = uint8_t(sum);
    }
    Result r;
    extract(r, archive);
    EXPECT_EQ(r.exitCode, 1) << c.first;
    // Just one message and no question, although extract has an answer ready: a damaged header
    // ends the run instead of a single member.
    EXPECT_EQ(r.boxes, std::vector<std::string>{kArchiveCorrupt}) << c.first;
    EXPECT_TRUE(r.files.empty()) << c.first;
  }
}

// These end the archive without a message: what came before is extracted.
TEST(LhaHeader, QuietEnds) {
  std::vector<uint8_t> good = levelTwo("lh0", {kCrc, name("a.txt")});
  std::vector<uint8_t> eofMarks(30, 0x1A);  // level byte 0x1A
  // A size byte of 0x1A makes a header of 28 bytes. Those from offset 2 on add up to 0, so the
  // stored sum 0x55 does not match.
  std::vector<uint8_t> badSum(28, 0);
  badSum[0] = 0x1A;
  badSum[1] = 0x55;
  // The size field says 25, one byte less than the 26 of the fixed level-2 fields.
  std::vector<uint8_t> shortLevel2(26, 0);
  shortLevel2[0] = 25;
  shortLevel2[20] = 2;
  for (const auto& tail : {eofMarks, badSum, shortLevel2}) {
    Result r;
    extract(r, plus(good, tail));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.boxes.empty());
    EXPECT_EQ(r.files, std::vector<std::string>{"a.txt"});
  }
}

TEST(LhaHeader, AttributeHeaderAndTimeStamp) {
  // Returns the whole stat record, as the checks below need the mode of two files and the
  // modification time of a third.
  auto mode = [](const Result& r) {
    struct stat st;
    stat((r.root + "/a.txt").c_str(), &st);
    return st;
  };
  Result readOnly, other;
  // The length 2 is given explicitly because the string would otherwise stop at its zero byte. The
  // value 0x0021 is the archive bit 0x20 plus read-only 0x01, while the base attribute has only
  // 0x20, so a missing write bit can come only from the extended header.
  extract(readOnly, levelTwo("lh0", {kCrc, name("a.txt"), {0x40, std::string("\x21\0", 2)}}, 0, 0x20, 'M'));
  extract(other, levelTwo("lh0", {kCrc, name("a.txt"), {0x40, std::string("\x21\0", 2)}}, 0, 0x20, 'U'));
  EXPECT_EQ(mode(readOnly).st_mode & 0200, 0u) << "attribute header of an 'M' header applies";
  EXPECT_NE(mode(other).st_mode & 0200, 0u) << "attribute header of another OS is ignored";
  // Sets the write bit again, so the check of the read-only file has to come first.
  chmod((readOnly.root + "/a.txt").c_str(), 0644);

  // 1970 has no MS-DOS form: the file gets 1980-01-01 00:00:00 local time.
  Result epoch;
  extract(epoch, levelTwo("lh0", {kCrc, name("a.txt")}, 0, 0x20, 'M', 0));
  struct tm t = {};
  // tm_year counts from 1900 and the month stays 0 for January. With tm_isdst at -1, mktime itself
  // finds out whether daylight saving applied.
  t.tm_year = 80;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  EXPECT_EQ(mode(epoch).st_mtime, mktime(&t));
}

}  // namespace
