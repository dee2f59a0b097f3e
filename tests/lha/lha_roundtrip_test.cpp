// Round trips: archives written by lhapack's library, appended to the stub and unpacked by the
// Linux runner, come out byte for byte with their times and the read-only attribute.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <map>
#include "lha_test_util.h"
#include "lha_writer.h"

namespace {

const LhaMethod kAllMethods[] = {LhaMethod::Lh0, LhaMethod::Lz4, LhaMethod::Lh1, LhaMethod::Lh4,
                                 LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lzs, LhaMethod::Lz5};
constexpr uint32_t kDosTime = 0x56EF6DAF;   // 2023-07-15 13:45:30 local
constexpr uint32_t kUnixTime = 1690000000;  // 2023-07-22, an even second

struct Expected {
  std::vector<uint8_t> data;
  bool readOnly;
};

// Structured binary: runs, counters, small random records, repeated tables.
std::vector<uint8_t> binaryBytes(size_t count, uint32_t seed) {
  std::vector<uint8_t> noise = randomBytes(4096, seed);
  std::vector<uint8_t> out;
  uint32_t x = seed;
  while (out.size() < count) {
    x = x * 1103515245 + 12345;
    switch ((x >> 16) % 4) {
      case 0:
        out.insert(out.end(), (x >> 8) % 64 + 1, uint8_t(x >> 24));
        break;
      case 1:
        for (int i = 0; i < 64; i++) {
          out.push_back(uint8_t(i));
          out.push_back(0);
        }
        break;
      case 2:
        out.insert(out.end(), noise.begin() + (x >> 20) % 2048, noise.begin() + (x >> 20) % 2048 + 200);
        break;
      default:
        for (int i = 0; i < 16; i++) out.push_back(uint8_t((x >> (i % 24)) & 0xFF));
        break;
    }
  }
  out.resize(count);
  return out;
}

std::vector<uint8_t> repetitiveBytes(size_t count) {
  static const char pattern[] = "ABCDABCDABCEFFFFFFFFFFFFFF0123456789";
  std::vector<uint8_t> out;
  for (size_t i = 0; out.size() < count; i++) {
    if (i % 100 == 99)
      out.insert(out.end(), 300, 'z');
    else
      out.insert(out.end(), pattern, pattern + sizeof pattern - 1);
  }
  out.resize(count);
  return out;
}

void addFile(LhaArchive& archive, std::map<std::string, Expected>& expected, const std::string& path,
             const std::vector<uint8_t>& data, const LhaMemberOptions& options, uint8_t attribute = 0x20) {
  addLhaMemory(archive, path, data, kDosTime, kUnixTime, attribute, options);
  expected[path] = {data, (attribute & 1) != 0};
}

std::vector<uint8_t> writeArchive(const LhaArchive& archive) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(writeLhaArchive(archive, out, &error)) << error;
  return out;
}

// Every file below dir/out is one of expected, with its bytes, time and read-only attribute.
void expectExtracted(const TempDir& dir, const std::map<std::string, Expected>& expected, int level,
                     const std::string& label) {
  std::vector<std::string> files = listFiles(dir / "out");
  std::vector<std::string> names;
  for (const auto& e : expected) names.push_back(e.first);
  EXPECT_EQ(files, names) << label;
  int64_t wantTime = level == 2 ? kUnixTime : unixTimeFromDos(kDosTime);
  for (const auto& e : expected) {
    std::string path = dir / ("out/" + e.first);
    std::vector<uint8_t> data = readFile(path);
    EXPECT_TRUE(data == e.second.data) << label << ": " << e.first << " differs (" << data.size() << " of "
                                       << e.second.data.size() << " bytes)";
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0) << label << ": " << e.first;
    EXPECT_EQ(int64_t(st.st_mtime), wantTime) << label << ": " << e.first;
    EXPECT_EQ((st.st_mode & 0200) == 0, e.second.readOnly) << label << ": " << e.first;
  }
}

// Every method at every header level, with the cases around the window: an empty file, exactly
// 65,536 bytes, nested directories, a directory entry, a read-only file.
TEST(LhaRoundTrip, EveryMethodAtEveryLevel) {
  std::vector<uint8_t> text = textBytes(20000, 7);
  std::vector<uint8_t> binary = binaryBytes(70000, 3);
  std::vector<uint8_t> exact = textBytes(65536, 11);
  for (LhaMethod method : kAllMethods) {
    for (int level = 0; level <= 2; level++) {
      std::string label = std::string(lhaMethodName(method)) + " level " + std::to_string(level);
      LhaMemberOptions options;
      options.method = method;
      options.level = level;
      LhaArchive archive;
      std::map<std::string, Expected> expected;
      LhaMember dir;
      dir.storedPath = "dir1/leer";
      dir.isDirectory = true;
      dir.dosTime = kDosTime;
      dir.unixTime = kUnixTime;
      dir.attribute = 0x10;
      dir.options = options;
      archive.members.push_back(dir);
      addFile(archive, expected, "empty.txt", {}, options);
      addFile(archive, expected, "dir1/dir2/text.txt", text, options);
      addFile(archive, expected, "dir1/binary.dat", binary, options);
      addFile(archive, expected, "exact64k.txt", exact, options);
      addFile(archive, expected, "readonly.txt", textBytes(300, 5), options, 0x21);
      TempDir tmp;
      ProcessResult r = runSfx(tmp, sfxImage(writeArchive(archive)));
      EXPECT_EQ(r.exitCode, 0) << label << "\n" << r.errors;
      EXPECT_TRUE(boxLines(r).empty()) << label << "\n" << r.errors;
      expectExtracted(tmp, expected, level, label);
      struct stat st;
      EXPECT_TRUE(stat((tmp / "out/dir1/leer").c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << label;
      chmod((tmp / "out/readonly.txt").c_str(), 0644);
    }
  }
}

// Several megabytes per method: text, structured binary, repetitive and random data. The lh1
// text alone is long enough for many rebuilds of the adaptive tree.
TEST(LhaRoundTrip, SeveralMegabytesPerMethod) {
  std::vector<uint8_t> text = textBytes(3000000, 21);
  std::vector<uint8_t> binary = binaryBytes(2000000, 22);
  std::vector<uint8_t> repetitive = repetitiveBytes(2000000);
  std::vector<uint8_t> random = randomBytes(1000000, 23);
  for (LhaMethod method : {LhaMethod::Lh5, LhaMethod::Lh6, LhaMethod::Lh4, LhaMethod::Lh1, LhaMethod::Lzs,
                           LhaMethod::Lz5, LhaMethod::Lh0}) {
    std::string label = lhaMethodName(method);
    LhaMemberOptions options;
    options.method = method;
    options.window = 65536;
    LhaArchive archive;
    std::map<std::string, Expected> expected;
    addFile(archive, expected, "text.txt", text, options);
    addFile(archive, expected, "binary.dat", binary, options);
    addFile(archive, expected, "repetitive.dat", repetitive, options);
    addFile(archive, expected, "random.dat", random, options);
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(writeArchive(archive)));
    EXPECT_EQ(r.exitCode, 0) << label << "\n" << r.errors;
    expectExtracted(tmp, expected, 2, label);
  }
}

// lh6 reaches back up to 65,536 bytes: random blocks repeated at distances of 40,000 and of
// exactly 65,536 only pack small if those matches were taken, and must come back exact.
TEST(LhaRoundTrip, Lh6MatchesBeyond32K) {
  for (size_t distance : {size_t(40000), size_t(65536)}) {
    std::vector<uint8_t> block = randomBytes(distance, uint32_t(distance));
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; i++) data.insert(data.end(), block.begin(), block.end());
    LhaMemberOptions options;
    options.method = LhaMethod::Lh6;
    options.window = 65536;
    options.effort = 9;
    LhaArchive archive;
    std::map<std::string, Expected> expected;
    addFile(archive, expected, "far.dat", data, options);
    std::vector<uint8_t> packed = writeArchive(archive);
    EXPECT_LT(packed.size(), data.size() / 2) << "distance " << distance << " not used by the writer";
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(packed));
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    expectExtracted(tmp, expected, 2, "distance " + std::to_string(distance));
  }
}

// A first member named "!" (only the name part counts) is neither extracted nor counted; in
// second place, or with a longer name, it is an ordinary member.
TEST(LhaRoundTrip, BangFirstMemberIsSkipped) {
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> extracted;
  };
  const Case cases[] = {
      {{"!", "a.txt", "!"}, {"!", "a.txt"}},  // the second "!" overwrites nothing: only one
      {{"info/!", "a.txt"}, {"a.txt"}},
      {{"!x", "a.txt"}, {"!x", "a.txt"}},
  };
  for (const Case& c : cases) {
    LhaArchive archive;
    LhaMemberOptions options;
    for (size_t i = 0; i < c.names.size(); i++) {
      addLhaMemory(archive, c.names[i], textBytes(100 + i, uint32_t(i)), kDosTime, kUnixTime, 0x20, options);
    }
    TempDir tmp;
    ProcessResult r = runSfx(tmp, sfxImage(writeArchive(archive)));
    EXPECT_EQ(r.exitCode, 0) << c.names[0] << "\n" << r.errors;
    EXPECT_EQ(listFiles(tmp / "out"), c.extracted) << c.names[0];
  }
}

}  // namespace
