// Self-extractors made by mksfx from a folder, LHA and solid RAR, unpacked by the real stubs
// under Wine: names with umlauts arrive in the ANSI code page, and contents, times and read-only
// attributes as packed. Self-extractors of both stubs signed afterwards with osslsigncode unpack
// the same way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "wine_session.h"

namespace {

// One file of the tree to pack. The same list is the expected result after unpacking, so each test
// states its files once.
struct PackedFile {
  std::string path;  // below the packed folder, UTF-8
  std::vector<uint8_t> content;
  bool readOnly;
  time_t modified;  // even seconds, as MS-DOS times hold them
};

class MksfxWine : public ::testing::Test {
 protected:
  // An environment that cannot run the test skips it, but a missing Windows stub fails it. Either
  // outcome in SetUp keeps the test body from running.
  void SetUp() override {
    std::string failure = startWineSession();
    if (!failure.empty()) GTEST_SKIP() << "no window can be shown under Wine here:\n" << failure;
    for (const char* program : {"lhasfx.exe", "rarsfx.exe", "sfxdriver.exe"}) {
      ASSERT_TRUE(fileExists(winStub(program))) << winStub(program) << " is missing";
    }
    if (!fileExists(hostProgram("mksfx"))) GTEST_SKIP() << "mksfx is not built";
  }
  void packAndUnpack(const std::string& format);
  // source_ holds the tree that is packed. program_ receives the self-extractor and, beside it,
  // the folder it unpacks into.
  TempDir source_;
  TempDir program_;
};

void writeTree(const std::string& root, const std::vector<PackedFile>& files) {
  for (const PackedFile& f : files) {
    std::string path = root + "/" + f.path;
    // Makes each parent folder below root, outermost first: "Daten/Größen/maße.bin" gives Daten,
    // then Daten/Größen. Later files meet folders that already exist; that mkdir fails and its
    // result is ignored on purpose of the loop.
    for (size_t at = path.find('/', root.size() + 1); at != std::string::npos; at = path.find('/', at + 1)) {
      mkdir(path.substr(0, at).c_str(), 0755);
    }
    writeFile(path, f.content);
    // Set after the content, because writing would move the modification time to now.
    utimbuf times = {f.modified, f.modified};
    utime(path.c_str(), &times);
    // Comes last, since a file of mode 0444 could not be opened for writing by an ordinary user.
    if (f.readOnly) chmod(path.c_str(), 0444);
  }
}

void MksfxWine::packAndUnpack(const std::string& format) {
  // The mix covers an empty file, nested folders, random bytes that hardly compress, a 3 MiB text
  // and one read-only file. The times differ, so a time given to the wrong file shows up.
  std::vector<PackedFile> files = {
      {"Anleitung für Benutzer.txt", textBytes(4000, 21), false, 1100000000},
      {"Daten/Größen/maße.bin", randomBytes(90000, 22), false, 1100000002},
      {"Daten/leer.txt", {}, false, 1100000004},
      {"Daten/groß.txt", textBytes(3 * 1024 * 1024, 25), false, 1100000010},
      {"Daten/schreibgeschützt.ini", textBytes(300, 23), true, 1100000006},
      {"SETUP.EXE", textBytes(2000, 24), false, 1100000008},
  };
  writeTree(source_.path(), files);
  std::string exe = program_ / "paket.exe";
  ProcessResult made = runProgram({hostProgram("mksfx"), "--quiet", "--format", format, "--stub-dir",
                                   envPath("SFX_WIN_BIN"), exe, source_.path()});
  ASSERT_EQ(made.exitCode, 0) << made.errors;

  DriverRun run = runDriver(program_.path(), "paket.exe", {"accept", "no"});
  // The proposed folder is the program's path without ".exe". The second event is the question
  // about starting Setup; the tree contains SETUP.EXE and the second answer is "no". Its text has
  // an umlaut, hence the conversion by ansi.
  std::vector<std::string> expected = {"proposal " + windowsPath(program_.path()) + "\\paket",
                                       ansi("box Ausführen|Soll Setup jetzt gestartet werden?")};
  EXPECT_EQ(run.events, expected) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  for (const PackedFile& f : files) {
    std::string path = program_ / ("paket/" + f.path);
    struct stat s;
    // Fatal, because the checks below read s, which stat fills only on success.
    ASSERT_EQ(stat(path.c_str(), &s), 0) << path << " is missing\n" << run.log;
    EXPECT_TRUE(readFile(path) == f.content) << path;
    EXPECT_EQ(s.st_mtime, f.modified) << path;
    // Read-only means that no write bit is left for anyone: 0444 & 0222 is 0, while 0644 & 0222
    // leaves 0200.
    EXPECT_EQ((s.st_mode & 0222) == 0, f.readOnly) << path;
  }
}

TEST_F(MksfxWine, MksfxFileUnpacksThroughTheRealStub) { packAndUnpack("lha"); }

TEST_F(MksfxWine, SolidRarFileUnpacksThroughTheRealStub) { packAndUnpack("rar"); }

// Both stubs, each file signed by osslsigncode itself after it was made.
TEST_F(MksfxWine, SignedSelfExtractorsUnpackThroughTheRealStubs) {
  TempDir keys;
  // Makes a self-signed certificate. With -nodes the key is stored without a passphrase, so the
  // signing step below needs no input.
  ProcessResult r =
      runProgram({"/usr/bin/env", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  keys / "k.pem", "-out", keys / "c.pem", "-days", "30", "-subj", "/CN=Test"});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  std::vector<PackedFile> files = {{"eins.txt", textBytes(30000, 31), false, 1100000000},
                                   {"zwei.bin", randomBytes(7001, 32), false, 1100000002}};
  writeTree(source_.path(), files);
  std::string lha = program_ / "l.exe";
  // No --format is passed, so this call relies on the default of mksfx.
  r = runProgram(
      {hostProgram("mksfx"), "--quiet", "--stub-dir", envPath("SFX_WIN_BIN"), lha, source_.path()});
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  std::string rar = program_ / "r.exe";
  r = runProgram(
      {hostProgram("rarpack"), "--method", "3", "--stub", winStub("rarsfx.exe"), rar, "eins.txt", "zwei.bin"},
      source_.path());
  ASSERT_EQ(r.exitCode, 0) << r.errors;
  for (std::string name : {"l", "r"}) {
    SCOPED_TRACE(name);
    // Signing writes a new file. Its name also gives the run a target folder of its own, such as
    // l-signiert, so the two results stay apart.
    r = runProgram({"/usr/bin/env", "osslsigncode", "sign", "-certs", keys / "c.pem", "-key", keys / "k.pem",
                    "-h", "sha256", "-in", program_ / (name + ".exe"), "-out",
                    program_ / (name + "-signiert.exe")});
    ASSERT_EQ(r.exitCode, 0) << r.output << r.errors;
    DriverRun run = runDriver(program_.path(), name + "-signiert.exe", {"accept"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    for (const PackedFile& f : files) {
      std::string path = program_ / (name + "-signiert/" + f.path);
      EXPECT_TRUE(fileExists(path) && readFile(path) == f.content) << path << "\n" << run.log;
    }
  }
}

}  // namespace
