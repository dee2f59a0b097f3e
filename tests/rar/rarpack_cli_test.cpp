// build/host/rarpack from the command line: a directory tree written with each option set comes
// out of build/host/rarsfx as it went in, and the odd-member options give their refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "rar_test_support.h"

namespace {

struct TreeFile {
  std::string path;  // below the tree's root, UTF-8
  std::vector<uint8_t> data;
  int64_t time;  // modification time, an even number of seconds
  bool readOnly;
};

std::vector<TreeFile> treeFiles() {
  return {
      {"paket/liesmich.txt", textBytes(3000, 1), 946728000, false},  // 2000-01-01
      {"paket/Ordner/Grüße.txt", textBytes(500, 2), 1000000000, false},
      {"paket/Ordner/Tief/daten.bin", randomBytes(200000, 3), 1234567890, true},
      {"paket/Ordner/leer", {}, 1100000000, false},
  };
}

// Writes the tree below root, with an empty directory paket/Nichts.
void writeTree(const std::string& root) {
  for (const TreeFile& f : treeFiles()) {
    std::string path = root + "/" + f.path;
    std::string parent = path.substr(0, path.rfind('/'));
    ASSERT_EQ(system(("mkdir -p '" + parent + "'").c_str()), 0);
    writeFile(path, f.data);
    struct utimbuf times = {time_t(f.time), time_t(f.time)};
    utime(path.c_str(), &times);
    if (f.readOnly) chmod(path.c_str(), 0444);
  }
  ASSERT_EQ(system(("mkdir -p '" + root + "/paket/Nichts'").c_str()), 0);
}

// Packs root/paket with the options (and the stub in front), runs rarsfx into dir/out.
SfxRun packAndRun(const TempDir& dir, const std::string& root, std::vector<std::string> options) {
  writeFile(dir / "stub.bin", rarStub());
  std::vector<std::string> arguments = {hostProgram("rarpack"), "--stub", dir / "stub.bin"};
  arguments.insert(arguments.end(), options.begin(), options.end());
  arguments.push_back(dir / "paket.exe");
  arguments.push_back(root + "/paket");
  ProcessResult packed = runProgram(arguments);
  EXPECT_EQ(packed.exitCode, 0) << packed.errors;
  return runSfxFile(dir / "paket.exe", dir / "out", "n,n,n,n,n,n");
}

}  // namespace

TEST(RarpackCli, TreesComeBackWithEveryOptionSet) {
  TempDir source;
  writeTree(source.path());
  std::vector<std::vector<std::string>> optionSets = {
      {"--method", "0"},
      {"--method", "0", "--backslash"},
      {"--method", "0", "--host-os", "0"},
      {"--method", "0", "--host-os", "3", "--dir-rule", "flags"},
      {"--method", "0", "--dir-rule", "attr", "--solid"},
      {"--method", "0", "--end-block", "--comment-block", "--extra-header", "5", "--main-extra", "3"},
      {"--version", "15", "--method", "3", "--solid"},
      {"--version", "20", "--method", "5", "--solid"},
      {"--version", "20", "--method", "3", "--solid", "--fresh", "paket/Ordner/Grüße.txt"},
  };
  for (const auto& options : optionSets) {
    std::string what;
    for (const auto& o : options) what += o + " ";
    SCOPED_TRACE(what);
    TempDir dir;
    SfxRun run = packAndRun(dir, source.path(), options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
    for (const TreeFile& f : treeFiles()) {
      std::string path = run.destination + "/" + f.path;
      EXPECT_EQ(readFile(path), f.data) << f.path;
      EXPECT_EQ(modificationTime(path), f.time) << f.path;
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << f.path;
      EXPECT_EQ((st.st_mode & 0200) == 0, f.readOnly) << f.path;
    }
    struct stat st;
    EXPECT_TRUE(stat((run.destination + "/paket/Nichts").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  }
}

TEST(RarpackCli, OddMemberOptionsGiveTheirRefusals) {
  TempDir source;
  writeTree(source.path());
  const std::string name = "paket/liesmich.txt";
  struct Case {
    const char* option;
    std::string firstBox;
    int exitCode;  // a failed member is passed over (answer No); a bad header ends the run
  } cases[] = {
      {"--encrypted", errorBox("Die Datei ist verschlüsselt."), 0},
      {"--split", errorBox("Die Datei ist nur teilweise in diesem Archiv"), 0},
      {"--bad-crc", errorBox("Das Archiv ist beschädigt."), 0},
      {"--bad-header-crc", errorBox("Das Archiv ist beschädigt."), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    TempDir dir;
    SfxRun run = packAndRun(dir, source.path(), {"--method", "0", c.option, name});
    EXPECT_EQ(run.exitCode, c.exitCode);
    ASSERT_FALSE(run.boxes.empty());
    EXPECT_EQ(run.boxes[0], c.firstBox);
    EXPECT_FALSE(fileExists(run.destination + "/" + name));
  }
}

// What comes out of a member's attributes depends on its host system: a DOS attribute word up
// to Win32 (2), permission bits for Unix (3) and BeOS (5), of which only a missing owner write
// bit counts (read-only), and only the archive bit from a system not known (4, 9). Read-only is
// the write permission (directories keep theirs) and the word is user.DOSATTRIB.
TEST(RarpackCli, HostSystemDecidesWhichAttributesComeOut) {
  struct Case {
    int hostOs;
    const char* name;
    bool directory;
    const char* stored;  // --attributes value
    bool readOnly;
    const char* dosAttrib;  // text of user.DOSATTRIB, empty for none
  } cases[] = {
      {0, "dos-rhsa", false, "0x27", true, "0x27"},     {0, "dos-hidden", false, "0x22", false, "0x22"},
      {0, "dos-dir", true, "0x12", false, "0x2"},       {2, "win-system", false, "0x24", false, "0x24"},
      {3, "unix-644", false, "0100644", false, "0x20"}, {3, "unix-666", false, "0100666", false, "0x20"},
      {3, "unix-755", false, "0100755", false, "0x20"}, {3, "unix-444", false, "0100444", true, "0x21"},
      {3, "unix-dir-755", true, "040755", false, ""},   {3, "unix-dir-555", true, "040555", false, "0x1"},
      {5, "beos-644", false, "0100644", false, "0x20"}, {5, "beos-400", false, "0100400", true, "0x21"},
      {4, "mac-7", false, "0x07", false, "0x20"},       {4, "mac-dir", true, "0x17", false, ""},
      {9, "other-27", false, "0x27", false, "0x20"},
  };
  TempDir source;
  for (int hostOs : {0, 2, 3, 4, 5, 9}) {
    std::string root = source / std::to_string(hostOs);
    std::vector<std::string> options = {"--method", "0", "--host-os", std::to_string(hostOs)};
    ASSERT_EQ(system(("mkdir -p '" + root + "/paket'").c_str()), 0);
    for (const Case& c : cases) {
      if (c.hostOs != hostOs) continue;
      std::string path = root + "/paket/" + c.name;
      if (c.directory) {
        ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
      } else {
        writeFile(path, c.name);
      }
      options.insert(options.end(), {"--attributes", std::string("paket/") + c.name + "=" + c.stored});
    }
    TempDir dir;
    SfxRun run = packAndRun(dir, root, options);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.boxes.empty()) << run.boxes[0];
    for (const Case& c : cases) {
      if (c.hostOs != hostOs) continue;
      std::string path = run.destination + "/paket/" + c.name;
      struct stat st;
      ASSERT_EQ(stat(path.c_str(), &st), 0) << c.name;
      EXPECT_EQ(S_ISDIR(st.st_mode), c.directory) << c.name;
      EXPECT_EQ((st.st_mode & 0200) == 0, c.readOnly) << c.name;
      EXPECT_EQ(dosAttributeText(path), c.dosAttrib) << c.name;
    }
  }
}

TEST(RarpackCli, HelpListsTheOptions) {
  ProcessResult help = runProgram({hostProgram("rarpack"), "--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* option :
       {"--version", "--method", "--solid", "--stub", "--host-os", "--backslash", "--dir-rule", "--encrypted",
        "--split", "--bad-crc", "--fresh", "--attributes"}) {
    EXPECT_NE(help.output.find(option), std::string::npos) << option;
  }
  ProcessResult wrong = runProgram({hostProgram("rarpack"), "--method", "9", "a.rar", "b"});
  EXPECT_NE(wrong.exitCode, 0);
}
