// lhapack as a program: trees from disk with code page 850 names, the options for odd forms,
// and the damage options, all read back by the Linux runner of the stub (build/host/lhasfx).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "lha_writer.h"
#include "test_support.h"

namespace {

constexpr time_t kFileTime = 1690000000;  // an even second, exact in MS-DOS form too

// The literal is split because a hex escape takes in all the hex digits that follow it: without
// the break, the d of digt would be read as part of \xA4. The folder and file names below are
// split before an e for the same reason.
const char kCorrupt[] =
    "Fehler: Das Archiv ist besch\xC3\xA4"
    "digt.";

// Returns void because ASSERT_EQ needs that. A failed assertion leaves only this function, so the
// caller goes on with the test already marked as failed.
void setTime(const std::string& path, time_t t) {
  struct timeval times[2] = {{t, 0}, {t, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0) << path;
}

// A stub of 1,000 random bytes whose 32-bit words XOR to 0, so the self-check passes once the
// archive lies behind it on the next 512-byte boundary.
std::string writeStub(const TempDir& dir) {
  std::vector<uint8_t> stub = randomBytes(1000, 77);
  uint32_t x = 0;
  // Folds the stub into one little-endian word: byte i lands in lane i % 4.
  for (size_t i = 0; i < stub.size(); ++i) x ^= uint32_t(stub[i]) << (8 * (i % 4));
  // XORing the last word with x brings the total to x ^ x = 0. This works because 1,000 is a
  // multiple of 4, so byte 996 is lane 0. The zero padding up to 1,024 leaves the XOR unchanged.
  for (size_t i = 0; i < 4; ++i) stub[996 + i] ^= uint8_t(x >> (8 * ((996 + i) % 4)));
  writeFile(dir / "stub.bin", stub);
  return dir / "stub.bin";
}

// Runs lhapack inside dir/src, so member arguments such as bin.dat are relative to the source
// tree. The stub and the archive are passed with the path of dir and stay outside that tree. args
// is a copy, so putting the program name in front does not touch the caller's list.
ProcessResult pack(const TempDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), hostProgram("lhapack"));
  return runProgram(args, dir / "src");
}

// Runs the stub's runner; answers go to its questions (y: stop after a failed member).
ProcessResult unpack(const TempDir& dir, const std::string& sfx, const std::string& answers = "") {
  std::vector<std::string> args = {hostProgram("lhasfx")};
  if (!answers.empty()) args.insert(args.end(), {"--answers", answers});
  args.insert(args.end(), {dir / sfx, dir / "out"});
  return runProgram(args, dir.path());
}

// The tests that unpack skip themselves when this is false, so a tree without the built runner
// reports skips and not failures.
bool runnerBuilt() { return fileExists(hostProgram("lhasfx")); }

struct SourceTree {
  std::vector<uint8_t> text, binary;
};

// src/Grüße/Ärger.txt, src/Grüße/leer/, src/bin.dat, src/ro.txt (read-only), src/empty.txt.
SourceTree makeTree(const TempDir& dir) {
  SourceTree t{textBytes(120000, 1), randomBytes(70000, 2)};
  std::string src = dir / "src";
  mkdir(src.c_str(), 0755);
  mkdir((src + "/Gr\xC3\xBC\xC3\x9F"
               "e")
            .c_str(),
        0755);
  mkdir((src + "/Gr\xC3\xBC\xC3\x9F"
               "e/leer")
            .c_str(),
        0755);
  writeFile(src +
                "/Gr\xC3\xBC\xC3\x9F"
                "e/\xC3\x84rger.txt",
            t.text);
  writeFile(src + "/bin.dat", t.binary);
  writeFile(src + "/ro.txt", "read only\r\n");
  writeFile(src + "/empty.txt", std::string());
  // Must follow the write of ro.txt, which a read-only mode could refuse. The owner may still set
  // the file's times afterwards.
  chmod((src + "/ro.txt").c_str(), 0444);
  // The times are set only once the whole tree exists, because creating an entry updates the
  // modification time of its folder.
  for (const char* p : {"/Gr\xC3\xBC\xC3\x9F"
                        "e/\xC3\x84rger.txt",
                        "/bin.dat", "/ro.txt", "/empty.txt",
                        "/Gr\xC3\xBC\xC3\x9F"
                        "e/leer",
                        "/Gr\xC3\xBC\xC3\x9F"
                        "e"}) {
    setTime(src + p, kFileTime);
  }
  return t;
}

// Packs and unpacks the same tree 24 times, eight methods by three header levels, with a new
// TempDir for every pair so that no output of an earlier round can satisfy the checks.
TEST(LhapackCli, TreesFromDiskEveryMethodAndLevel) {
  if (!runnerBuilt()) GTEST_SKIP() << "build/host/lhasfx not built";
  for (const char* method : {"lh0", "lz4", "lh1", "lh4", "lh5", "lh6", "lzs", "lz5"}) {
    for (const char* level : {"0", "1", "2"}) {
      std::string label = std::string(method) + " level " + level;
      TempDir dir;
      SourceTree t = makeTree(dir);
      ProcessResult p =
          pack(dir, {"--method", method, "--level", level, "--stub", writeStub(dir), dir / "x.exe",
                     "Gr\xC3\xBC\xC3\x9F"
                     "e",
                     "bin.dat", "ro.txt", "empty.txt"});
      ASSERT_EQ(p.exitCode, 0) << label << p.errors;
      ProcessResult r = unpack(dir, "x.exe");
      ASSERT_EQ(r.exitCode, 0) << label << r.errors;
      // The expected list is in byte order, so the capital G comes before bin.dat. It names files
      // only, which is why the empty folder leer gets its own stat check below.
      EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"Gr\xC3\xBC\xC3\x9F"
                                                                  "e/\xC3\x84rger.txt",
                                                                  "bin.dat", "empty.txt", "ro.txt"}))
          << label;
      EXPECT_EQ(readFile(dir / "out/Gr\xC3\xBC\xC3\x9F"
                               "e/\xC3\x84rger.txt"),
                t.text)
          << label;
      EXPECT_EQ(readFile(dir / "out/bin.dat"), t.binary) << label;
      struct stat st;
      ASSERT_EQ(stat((dir / "out/Gr\xC3\xBC\xC3\x9F"
                            "e/leer")
                         .c_str(),
                     &st),
                0)
          << label;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << label;
      ASSERT_EQ(stat((dir / "out/ro.txt").c_str(), &st), 0);
      // No write bit may be left for anyone. The check further down that bin.dat is still writable
      // by its owner shows that this comes from the file's attribute and not from the umask or the
      // runner in general.
      EXPECT_EQ(st.st_mode & 0222, 0u) << label;
      ASSERT_EQ(stat((dir / "out/bin.dat").c_str(), &st), 0);
      EXPECT_EQ(st.st_mtime, kFileTime) << label;
      EXPECT_NE(st.st_mode & 0200, 0u) << label;
      chmod((dir / "out/ro.txt").c_str(), 0644);
      chmod((dir / "src/ro.txt").c_str(), 0644);
    }
  }
}

// Data that gives every odd form something to do: spaces and the start of the lz5 pattern
// (matches into the window's preset), text, a long run (blocks whose codes have one symbol),
// random bytes, and a repeat 50,000 bytes back.
std::vector<uint8_t> oddFormData() {
  std::vector<uint8_t> d(100, ' ');
  // Thirteen copies of each value in rising order is how the lz5 window preset goes on after its
  // first 18 spaces, so these 104 bytes can be covered by matches into it.
  for (int v = 0; v < 8; ++v) d.insert(d.end(), 13, static_cast<uint8_t>(v));
  std::vector<uint8_t> text = textBytes(90000, 3);
  d.insert(d.end(), text.begin(), text.end());
  d.insert(d.end(), 200000, 'a');
  // The distance of 50,000 is out of reach for a 32 KB window but inside the 65,536-byte one that
  // two of the lh6 cases ask for, so only those can use the repeat.
  std::vector<uint8_t> r = randomBytes(50000, 4);
  d.insert(d.end(), r.begin(), r.end());
  d.insert(d.end(), r.begin(), r.end());
  return d;
}

// Every row is one run of lhapack, its options put in front of the common arguments. Rows that
// give no method or level use the program's defaults. The label repeats the options so that a
// failure names its row.
TEST(LhapackCli, OddFormsReadBackByTheStub) {
  if (!runnerBuilt()) GTEST_SKIP() << "build/host/lhasfx not built";
  const std::vector<std::vector<std::string>> cases = {
      {"--block-size", "1"},
      {"--block-size", "7", "--one-symbol", "length1"},
      {"--one-symbol", "length1"},
      {"--zero-block-size"},
      {"--method", "lh4", "--zero-block-size", "--block-size", "3"},
      {"--method", "lh6", "--window", "65536", "--block-size", "5000"},
      {"--effort", "0"},
      {"--effort", "9", "--method", "lh1"},
      {"--effort", "0", "--method", "lzs"},
      {"--level", "0", "--no-data-crc", "--separator", "slash"},
      {"--level", "1", "--name-ext", "--separator", "backslash"},
      {"--level", "2", "--separator", "slash", "--os-id", "U"},
      {"--store-incompressible", "--method", "lz5"},
      {"--use-preset", "--method", "lh1"},
      {"--use-preset", "--method", "lh5"},
      {"--use-preset", "--method", "lh6", "--window", "65536"},
      {"--use-preset", "--method", "lzs"},
      {"--use-preset", "--method", "lz5"},
  };
  std::vector<uint8_t> data = oddFormData();
  for (const std::vector<std::string>& options : cases) {
    std::string label;
    for (const std::string& o : options) label += o + " ";
    TempDir dir;
    mkdir((dir / "src").c_str(), 0755);
    mkdir((dir / "src/d").c_str(), 0755);
    writeFile(dir / "src/d/odd.bin", data);
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--stub", writeStub(dir), dir / "x.exe", "d"});
    ProcessResult p = pack(dir, args);
    // A failed pack ends the test, since there would be no archive to unpack. The checks after it
    // are EXPECTs, so one form that reads back wrongly does not hide the rows after it.
    ASSERT_EQ(p.exitCode, 0) << label << p.errors;
    ProcessResult r = unpack(dir, "x.exe");
    EXPECT_EQ(r.exitCode, 0) << label << r.errors;
    // Compared as a bool, so a mismatch prints the label and not the contents of two vectors of
    // 390,204 bytes.
    EXPECT_TRUE(readFile(dir / "out/d/odd.bin") == data) << label;
  }
}

TEST(LhapackCli, DamageOptionsAreCaught) {
  if (!runnerBuilt()) GTEST_SKIP() << "build/host/lhasfx not built";
  // The rows follow what the header levels hold: a byte-sum exists at levels 0 and 1 only, and the
  // header CRC sits in an extended header, which level 0 does not have.
  const std::vector<std::vector<std::string>> cases = {
      {"--bad-data-crc"},
      {"--bad-data-crc", "--level", "0", "--method", "lh0"},
      {"--bad-header-crc", "--level", "1"},
      {"--bad-header-crc", "--level", "2"},
      {"--bad-byte-sum", "--level", "0"},
      {"--bad-byte-sum", "--level", "1"},
  };
  for (const std::vector<std::string>& options : cases) {
    std::string label;
    for (const std::string& o : options) label += o + " ";
    TempDir dir;
    mkdir((dir / "src").c_str(), 0755);
    writeFile(dir / "src/a.txt", textBytes(5000, 5));
    std::vector<std::string> args = {"--stub", writeStub(dir), dir / "x.exe"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("a.txt");
    // The damage is asked for, so packing itself must still succeed; the failure has to come from
    // the runner.
    ASSERT_EQ(pack(dir, args).exitCode, 0) << label;
    ProcessResult r = unpack(dir, "x.exe", "y");
    EXPECT_EQ(r.exitCode, 1) << label;
    EXPECT_NE(r.errors.find(kCorrupt), std::string::npos) << label << r.errors;
    // A data CRC can be judged only after the whole member has been decoded, so for those rows
    // this also checks that no output is left behind.
    EXPECT_FALSE(fileExists(dir / "out/a.txt")) << label;
  }
}

TEST(LhapackCli, NamesTimesAndAttributesAsGiven) {
  if (!runnerBuilt()) GTEST_SKIP() << "build/host/lhasfx not built";
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  writeFile(dir / "src/a.txt", "aaa");
  writeFile(dir / "src/b.txt", "bbb");
  const uint32_t dosTime = 0x56EF6DAF;  // 2023-07-15 13:45:30
  // Makes four members out of two files; an option applies to the files named after it. The third
  // member carries attribute 0x21, archive plus read-only, and its raw name 8E 2E 54 58 54 is the
  // byte 0x8E followed by .TXT. --defaults then drops these settings, so u.txt takes only its own
  // time and name.
  ProcessResult p = pack(dir, {"--stub",     writeStub(dir), dir / "x.exe", "--name",
                               "!",          "a.txt",        "--name",      "neu/\xC3\x96l.txt",
                               "b.txt",      "--level",      "0",           "--dos-time",
                               "56EF6DAF",   "--attr",       "21",          "--raw-name",
                               "8E2E545854", "a.txt",        "--defaults",  "--unix-time",
                               "1000000000", "--name",       "u.txt",       "a.txt"});
  ASSERT_EQ(p.exitCode, 0) << p.errors;
  ProcessResult r = unpack(dir, "x.exe");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  // The first member "!" is skipped; 0x8E is 'Ä' in code page 850.
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"neu/\xC3\x96l.txt", "u.txt", "\xC3\x84.TXT"}));
  // The content of b.txt under this name shows that --name went to the file after it and not to
  // the a.txt before it.
  EXPECT_EQ(readFile(dir / "out/neu/\xC3\x96l.txt"), std::vector<uint8_t>({'b', 'b', 'b'}));
  struct stat st;
  ASSERT_EQ(stat((dir / "out/\xC3\x84.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, unixTimeFromDos(dosTime));
  // The read-only bit, 0x01 of attribute 21, must have removed every write permission.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  chmod((dir / "out/\xC3\x84.TXT").c_str(), 0644);
  ASSERT_EQ(stat((dir / "out/u.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);
}

// A level-2 header whose size would end in a zero byte (here with a 217-byte name) carries one
// padding byte; the stub reads it, and the member that follows.
TEST(LhapackCli, PaddedLevel2HeaderIsRead) {
  if (!runnerBuilt()) GTEST_SKIP() << "build/host/lhasfx not built";
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  writeFile(dir / "src/a.txt", "padded");
  std::string longName(217, 'n');
  ProcessResult p =
      pack(dir, {"--stub", writeStub(dir), dir / "x.exe", "--name", longName, "a.txt", "a.txt"});
  ASSERT_EQ(p.exitCode, 0) << p.errors;
  std::vector<uint8_t> image = readFile(dir / "x.exe");
  // The 1,000-byte stub is padded to 1,024, where the first header starts with its 16-bit size.
  // Unpadded it would be 256, whose low byte 0 looks like the end mark of the archive; the padding
  // makes it 257. The assertion also proves that the name length really hits this case.
  ASSERT_EQ(image[1024] | (image[1025] << 8), 257);
  ProcessResult r = unpack(dir, "x.exe");
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_EQ(listFiles(dir / "out"), (std::vector<std::string>{"a.txt", longName}));
}

// Needs no runner, because the archive is refused while packing. The euro sign is the character
// that code page 850 lacks; the error must name the path as found on disk, and no archive may
// remain.
TEST(LhapackCli, RefusesNamesCodePage850Lacks) {
  TempDir dir;
  mkdir((dir / "src").c_str(), 0755);
  mkdir((dir / "src/d").c_str(), 0755);
  writeFile(dir / "src/d/5\xE2\x82\xAC.txt", "euro");
  ProcessResult p = pack(dir, {dir / "x.lzh", "d"});
  EXPECT_EQ(p.exitCode, 1);
  EXPECT_NE(p.errors.find("d/5\xE2\x82\xAC.txt"), std::string::npos) << p.errors;
  EXPECT_FALSE(fileExists(dir / "x.lzh"));
  p = pack(dir, {dir / "x.lzh", "--name", "a\\b", "d"});
  EXPECT_EQ(p.exitCode, 1);
  p = pack(dir, {"--help"});
  EXPECT_EQ(p.exitCode, 0);
  EXPECT_NE(p.output.find("--zero-block-size"), std::string::npos);
}

}  // namespace
