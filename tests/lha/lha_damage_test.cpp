// Damaged self-extractors: a changed stub, an archive off its boundary, damaged headers and
// data, unsupported methods, truncation and bit flips. Each ends with the message that belongs
// to it, the right exit code, no crash, no hang and no partial file.
#include <gtest/gtest.h>
#include <set>
#include "lha_test_util.h"
#include "lha_writer.h"

namespace {

const std::vector<uint8_t> kText = textBytes(150000, 99);

std::vector<uint8_t> archiveOf(const std::vector<std::vector<uint8_t>>& contents, LhaMemberOptions options) {
  LhaArchive archive;
  for (size_t i = 0; i < contents.size(); i++) {
    addLhaMemory(archive, "file" + std::to_string(i) + ".txt", contents[i], 0x56EF6DAF, 1690000000, 0x20,
                 options);
  }
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(writeLhaArchive(archive, out, &error)) << error;
  return out;
}

std::vector<uint8_t> lh5Archive() { return archiveOf({kText}, LhaMemberOptions{}); }

std::vector<std::string> noFiles() { return {}; }

TEST(LhaDamage, ChangedStubByteOrForeignBytesFailTheSelfCheck) {
  std::vector<uint8_t> image = sfxImage(lh5Archive());
  std::vector<uint8_t> changed = image;
  changed[100] ^= 0x40;
  std::vector<uint8_t> inserted = testStub();
  inserted.resize((inserted.size() + 511) / 512 * 512, 0);
  std::vector<uint8_t> foreign(512, 0);
  foreign[3] = 0x77;
  inserted.insert(inserted.end(), foreign.begin(), foreign.end());
  std::vector<uint8_t> archive = lh5Archive();
  inserted.insert(inserted.end(), archive.begin(), archive.end());
  for (const auto& bad : {changed, inserted}) {
    TempDir tmp;
    ProcessResult r = runSfx(tmp, bad);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(boxLines(r), std::vector<std::string>{kStubDamaged});
    EXPECT_EQ(listFiles(tmp / "out"), noFiles());
  }
}

// The first header must begin on a 512-byte boundary at offset 65,536 at most.
TEST(LhaDamage, ArchiveLocation) {
  std::vector<uint8_t> small = archiveOf({textBytes(2000, 1)}, LhaMemberOptions{});
  std::vector<uint8_t> large = archiveOf({randomBytes(100000, 4)}, LhaMemberOptions{});
  ASSERT_GT(large.size(), 65543u);
  auto behind = [](size_t zeros, const std::vector<uint8_t>& archive) {
    std::vector<uint8_t> image(zeros, 0);
    image.insert(image.end(), archive.begin(), archive.end());
    return image;
  };
  // 512 bytes with the dashes of a header at 2 and 6 but a first byte of 0, then the archive;
  // the two dashes share a byte lane, so the self-check still comes out at 0.
  std::vector<uint8_t> quietCandidate(512, 0);
  quietCandidate[2] = quietCandidate[6] = '-';
  quietCandidate.insert(quietCandidate.end(), large.begin(), large.end());
  struct Case {
    const char* label;
    std::vector<uint8_t> image;
    int exitCode;
    std::vector<std::string> boxes;
    size_t files;
  };
  const Case cases[] = {
      {"off the boundary, small file: the zero end byte ends the scan",
       behind(100, small),
       1,
       {kStubDamaged},
       0},
      {"off the boundary, large file", behind(100, large), 1, {kNotFound}, 0},
      {"header at 65,536", behind(65536, large), 0, {}, 1},
      {"header at 66,048", behind(66048, large), 1, {kNotFound}, 0},
      {"the stub alone: an empty archive", behind(0, testStub()), 0, {}, 0},
      {"a candidate that reads as a quiet end is passed over", behind(512, quietCandidate), 0, {}, 1},
      {"the stub and one zero byte", sfxImage({0}), 0, {}, 0},
  };
  for (const Case& c : cases) {
    TempDir tmp;
    ProcessResult r = runSfx(tmp, c.image);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.label << "\n" << r.errors;
    EXPECT_EQ(boxLines(r), c.boxes) << c.label;
    EXPECT_EQ(listFiles(tmp / "out").size(), c.files) << c.label;
  }
}

// A damaged header ends the run in the first pass: one message, no question, nothing written.
TEST(LhaDamage, DamagedHeadersEndTheRun) {
  LhaMemberOptions byteSum0, byteSum1, headerCrc1, headerCrc2;
  byteSum0.level = 0;
  byteSum0.damageByteSum = true;
  byteSum1.level = 1;
  byteSum1.damageByteSum = true;
  headerCrc1.level = 1;
  headerCrc1.damageHeaderCrc = true;
  headerCrc2.level = 2;
  headerCrc2.damageHeaderCrc = true;
  // A packed size of 2^32 - 16 is negative: the next header would lie before this one.
  std::vector<uint8_t> negative = levelZeroMember("lh0", "a.txt", {}, 0, -1);
  negative[7] = 0xF0;
  negative[8] = negative[9] = negative[10] = 0xFF;
  negative[1] = uint8_t(negative[1] + 0xF0 + 3 * 0xFF);
  negative.push_back(0);
  for (const auto& archive : {archiveOf({kText}, byteSum0), archiveOf({kText}, byteSum1),
                              archiveOf({kText}, headerCrc1), archiveOf({kText}, headerCrc2), negative}) {
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(archive), "n");
    EXPECT_EQ(r.exitCode, 1) << r.errors;
    EXPECT_EQ(boxLines(r), std::vector<std::string>{kArchiveCorrupt});
    EXPECT_EQ(listFiles(tmp / "out"), noFiles());
  }
}

// A member that fails shows its message and the question; the other members still come out
// when the answer is No, and the run ends with 1 when it is Yes.
TEST(LhaDamage, FailedMemberAndTheQuestion) {
  LhaMemberOptions badCrc;
  badCrc.damageDataCrc = true;
  std::vector<uint8_t> good = archiveOf({textBytes(5000, 1)}, LhaMemberOptions{});
  std::vector<uint8_t> bad = archiveOf({kText}, badCrc);
  bad.pop_back();  // the end mark: the good member follows
  bad.insert(bad.end(), good.begin(), good.end());
  {
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(bad), "n");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(boxLines(r), (std::vector<std::string>{kArchiveCorrupt, kStopQuestion}));
    EXPECT_EQ(listFiles(tmp / "out"), std::vector<std::string>{"file0.txt"});
    EXPECT_EQ(readFile(tmp / "out/file0.txt"), textBytes(5000, 1));
  }
  {
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(bad), "y");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(listFiles(tmp / "out"), noFiles());
  }
}

TEST(LhaDamage, UnsupportedMethodsAreRefused) {
  for (const char* method : {"lh2", "lh3", "lh7", "lhx", "pm0"}) {
    std::vector<uint8_t> archive = levelZeroMember(method, "a.txt", {1, 2, 3}, 3, 0);
    archive.push_back(0);
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(archive), "y");
    EXPECT_EQ(r.exitCode, 1) << method;
    EXPECT_EQ(boxLines(r), (std::vector<std::string>{kUnsupported, kStopQuestion})) << method;
    EXPECT_EQ(listFiles(tmp / "out"), noFiles()) << method;
  }
}

// Whatever is left of a run: the exit code says whether it failed, and every file present is
// complete and right.
void expectCleanOutcome(const TempDir& tmp, const ProcessResult& r,
                        const std::vector<std::vector<uint8_t>>& contents, const std::string& label) {
  ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1) << label << ": exit " << r.exitCode;
  for (const std::string& name : listFiles(tmp / "out")) {
    size_t index = std::stoul(name.substr(4));
    ASSERT_LT(index, contents.size()) << label << ": " << name;
    EXPECT_TRUE(readFile(tmp / ("out/" + name)) == contents[index]) << label << ": partial " << name;
  }
  if (r.exitCode == 1) {
    EXPECT_FALSE(boxLines(r).empty()) << label;
  } else {
    EXPECT_EQ(listFiles(tmp / "out").size(), contents.size()) << label;
  }
}

TEST(LhaDamage, TruncatedArchives) {
  std::vector<std::vector<uint8_t>> contents = {textBytes(70000, 1), randomBytes(30000, 2)};
  std::vector<uint8_t> archive = archiveOf(contents, LhaMemberOptions{});
  for (size_t cut = 1; cut < archive.size(); cut += archive.size() / 37 + 1) {
    std::vector<uint8_t> part(archive.begin(), archive.begin() + long(cut));
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(part), "y");
    expectCleanOutcome(tmp, r, contents, "cut at " + std::to_string(cut));
  }
}

// Flipped bits in the packed data of every method: damaged, or by luck still right (padding
// bits), but never a crash, a hang or a partial file.
TEST(LhaDamage, BitFlipsInPackedData) {
  std::vector<std::vector<uint8_t>> contents = {textBytes(40000, 5)};
  uint32_t seed = 12345;
  for (LhaMethod method : {LhaMethod::Lh0, LhaMethod::Lh1, LhaMethod::Lh4, LhaMethod::Lh5, LhaMethod::Lh6,
                           LhaMethod::Lzs, LhaMethod::Lz5}) {
    LhaMemberOptions options;
    options.method = method;
    std::vector<uint8_t> archive = archiveOf(contents, options);
    size_t dataStart = archive[0] | (archive[1] << 8);  // level 2: the header's size
    size_t dataEnd = archive.size() - 1;                // the end mark
    int failures = 0;
    for (int trial = 0; trial < 40; trial++) {
      seed = seed * 1103515245 + 12345;
      std::vector<uint8_t> damaged = archive;
      size_t at = dataStart + (seed >> 8) % (dataEnd - dataStart);
      damaged[at] ^= uint8_t(1 << ((seed >> 4) & 7));
      TempDir tmp;
      ProcessResult r = runSfx(tmp, sfxImage(damaged), "y");
      std::string label = std::string(lhaMethodName(method)) + " byte " + std::to_string(at);
      expectCleanOutcome(tmp, r, contents, label);
      if (r.exitCode == 1) {
        failures++;
        EXPECT_EQ(boxLines(r), (std::vector<std::string>{kArchiveCorrupt, kStopQuestion})) << label;
      }
    }
    EXPECT_GT(failures, 30) << lhaMethodName(method);
  }
}

TEST(LhaDamage, CancelAndWriteFailureLeaveNoFile) {
  std::vector<uint8_t> image = sfxImage(archiveOf({textBytes(1000000, 3)}, LhaMemberOptions{}));
  {
    TempDir tmp;
    writeFile(tmp / "paket.exe", image);
    ProcessResult r = runProgram(
        {hostProgram("lhasfx"), "--cancel-at", "3", "--answers", "y", tmp / "paket.exe", tmp / "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(boxLines(r), std::vector<std::string>{"Warnung: Wollen Sie wirklich abbrechen?"});
    EXPECT_EQ(listFiles(tmp / "out"), noFiles());
  }
  {
    TempDir tmp;
    writeFile(tmp / "paket.exe", image);
    ProcessResult r = runProgram({hostProgram("lhasfx"), "--write-budget", "200000", "--answers", "y",
                                  tmp / "paket.exe", tmp / "out"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(boxLines(r),
              (std::vector<std::string>{"Fehler: Die Datei kann nicht geschrieben werden.", kStopQuestion}));
    EXPECT_EQ(listFiles(tmp / "out"), noFiles());
  }
}

}  // namespace
