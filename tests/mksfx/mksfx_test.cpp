// mksfx end to end: what it writes unpacks through the stub's runner exactly, what the stub
// would refuse or rename is refused before anything is written, and --verify-only finds damage.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include "crc16.h"
#include "lha_writer.h"
#include "rar_writer.h"
#include "test_support.h"

namespace {

// Comes from the SFX_WIN_BIN environment variable. The same folder is passed to mksfx as
// --stub-dir and read directly by the tests that compare stub bytes, so both sides look at the
// same stubs.
std::string stubDir() { return envPath("SFX_WIN_BIN"); }

// Covers the two Windows stubs and the three host programs that mksfx and unpack start. The
// packers lhapack and rarpack and the signing tools are not part of this check, so a test that
// needs them does not skip on their account.
bool toolsPresent() {
  return fileExists(stubDir() + "/lhasfx.exe") && fileExists(stubDir() + "/rarsfx.exe") &&
         fileExists(hostProgram("mksfx")) && fileExists(hostProgram("lhasfx")) &&
         fileExists(hostProgram("rarsfx"));
}

// Takes the arguments by value, so inserting the program and --stub-dir at the front leaves a
// caller's table of options unchanged. Tests for --verify-only, usage errors, a changed PATH and
// the installed program build their own command line instead.
ProcessResult mksfx(std::vector<std::string> args) {
  args.insert(args.begin(), {hostProgram("mksfx"), "--stub-dir", stubDir()});
  return runProgram(args);
}

// Unpacks a self-extractor with the stub's runner into dest.
ProcessResult unpack(const std::string& runner, const std::string& exe, const std::string& dest) {
  // The runner is started on the finished executable, not on the archive inside it, so it has to
  // find the archive behind the stub by itself.
  return runProgram({hostProgram(runner), exe, dest});
}

// Used as the message of failed assertions, so that an unexpected exit code shows both streams of
// the child process.
std::string describe(const ProcessResult& r) { return "stdout:\n" + r.output + "stderr:\n" + r.errors; }

// Sets access and modification time to the same whole second. A failed ASSERT returns from this
// helper only: the failure is recorded, but the calling test goes on.
void setTime(const std::string& path, time_t when) {
  struct timespec times[2] = {{when, 0}, {when, 0}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}

// A file that cannot be examined gives -1. Two missing files would therefore compare equal, which
// is why expectSameTree compares the file lists first.
time_t modified(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? st.st_mtime : -1;
}

// Looks at the mode bits instead of asking whether this process may write, so the answer is the
// same when the tests run as root. Any of the three write bits counts: 0644 & 0222 is 0200,
// writable; 0444 & 0222 is 0, read-only. A missing file counts as not writable.
bool isWritable(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && (st.st_mode & 0222) != 0;
}

// Needed beside expectSameTree, because listFiles reports files only and an empty folder that got
// lost would go unnoticed there.
bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares names, then contents, modification times and write permission of each file. Folders are
// not compared, so callers check empty ones with isDirectory.
void expectSameTree(const std::string& expected, const std::string& actual) {
  std::vector<std::string> files = listFiles(expected);
  // Has to stop here on a difference: the loop below reads each path in both trees and relies on
  // the lists being equal.
  ASSERT_EQ(files, listFiles(actual));
  for (const std::string& f : files) {
    EXPECT_EQ(readFile(expected + "/" + f), readFile(actual + "/" + f)) << f;
    EXPECT_EQ(modified(expected + "/" + f), modified(actual + "/" + f)) << f;
    EXPECT_EQ(isWritable(expected + "/" + f), isWritable(actual + "/" + f)) << f;
  }
}

// A folder of the kind people ship: nested folders, an empty one, umlauts, a read-only file,
// an empty file, compressible text and incompressible data, times on even seconds.
void makeTree(const std::string& root) {
  time_t base = 1000000000;  // 2001-09-09, any even second works
  mkdir(root.c_str(), 0755);
  mkdir((root + "/Programm").c_str(), 0755);
  mkdir((root + "/Programm/Daten").c_str(), 0755);
  mkdir((root + "/Leer").c_str(), 0755);
  writeFile(root + "/LIESMICH.TXT", textBytes(5000, 1));
  writeFile(root + "/Größe & Maße.txt", textBytes(300, 2));
  // A member without any data, so the packers have nothing to compress for it.
  writeFile(root + "/leer.dat", std::vector<uint8_t>());
  writeFile(root + "/Programm/setup.exe", randomBytes(70000, 3));
  writeFile(root + "/Programm/Daten/tabelle.csv", textBytes(200000, 4));
  writeFile(root + "/Programm/Daten/nur-lesen.ini", textBytes(100, 5));
  int i = 0;
  // Gives each file its own time, two days after the one before: base, base + 172800, base +
  // 345600 and so on. A time attached to the wrong member shows up as a difference, and the
  // seconds stay even, as MS-DOS times require.
  for (const std::string& f : listFiles(root)) setTime(root + "/" + f, base + 2 * (i++) * 86400);
  // Comes after the content is written, since an ordinary user could not open a 0444 file for
  // writing. This is the one file for which expectSameTree expects isWritable to be false on both
  // sides.
  chmod((root + "/Programm/Daten/nur-lesen.ini").c_str(), 0444);
}

// googletest builds a new fixture object for each test, so tests share no files and can run alone
// or in any order. Within a test, loops that reuse tmp have to pick different names or replace the
// old files themselves.
class MksfxTest : public ::testing::Test {
 protected:
  // A skip raised in SetUp keeps the test body from running, so the tests can rely on the stubs
  // and host programs being there.
  void SetUp() override {
    if (!toolsPresent()) GTEST_SKIP() << "stubs or host programs not built";
  }
  TempDir tmp;
};

// ---- Packing folders and files ----

TEST_F(MksfxTest, PackedTreeUnpacksExactlyWithTimesAndReadOnlyForEachMethod) {
  makeTree(tmp / "src");
  for (const char* method : {"lh5", "lh6", "lh0"}) {
    SCOPED_TRACE(method);
    std::string exe = tmp / (std::string("paket-") + method + ".exe");
    ProcessResult made = mksfx({"--method", method, exe, tmp / "src"});
    ASSERT_EQ(0, made.exitCode) << describe(made);
    EXPECT_EQ("", made.errors);  // no progress line without a terminal
    // The files are the six that makeTree writes; the folders are Programm, Programm/Daten and
    // Leer. The packed root itself is not counted.
    EXPECT_NE(std::string::npos, made.output.find("6 files and 3 folders")) << made.output;
    EXPECT_NE(std::string::npos, made.output.find("verified: OK: 6 files")) << made.output;
    std::string out = tmp / (std::string("out-") + method);
    ProcessResult run = unpack("lhasfx", exe, out);
    ASSERT_EQ(0, run.exitCode) << describe(run);
    expectSameTree(tmp / "src", out);
    // Leer holds no file, so the tree comparison above cannot tell whether it was unpacked.
    EXPECT_TRUE(isDirectory(out + "/Leer"));
  }
}

// Reads the layout of the output directly, without the runner. No --method is given, so the test
// also pins lh5 as the default for a small text file.
TEST_F(MksfxTest, ArchiveStartsRightBehindTheStubOnA512ByteBoundary) {
  writeFile(tmp / "a.txt", textBytes(1000, 7));
  ASSERT_EQ(0, mksfx({"--quiet", tmp / "x.exe", tmp / "a.txt"}).exitCode);
  std::vector<uint8_t> stub = readFile(stubDir() + "/lhasfx.exe");
  std::vector<uint8_t> exe = readFile(tmp / "x.exe");
  // Rounds the stub's size up to a multiple of 512. A size of 1000 gives 1511 / 512 = 2, so 1024;
  // a size of exactly 1024 gives 1535 / 512 = 2 and stays at 1024, with no padding.
  size_t start = (stub.size() + 511) / 512 * 512;
  // Makes sure that the seven bytes from start on exist before the iterators below point at them.
  ASSERT_GT(exe.size(), start + 7);
  EXPECT_TRUE(std::equal(stub.begin(), stub.end(), exe.begin()));
  // In an LHA header the five characters of the method stand at offset 2, behind two bytes of size
  // or checksum data, so finding them here fixes the first byte of the archive at start.
  EXPECT_EQ(std::string("-lh5-"), std::string(exe.begin() + start + 2, exe.begin() + start + 7));
}

TEST_F(MksfxTest, FilesAndSeveralFoldersGoToTheTopLevel) {
  mkdir((tmp / "one").c_str(), 0755);
  mkdir((tmp / "two").c_str(), 0755);
  mkdir((tmp / "two/sub").c_str(), 0755);
  writeFile(tmp / "one/a.txt", "a");
  writeFile(tmp / "two/sub/b.txt", "b");
  writeFile(tmp / "c.txt", "c");
  // A folder argument contributes its contents, not its own name: two/sub/b.txt is expected as
  // sub/b.txt and one/a.txt as a.txt, next to the single file c.txt.
  ProcessResult made = mksfx({"--quiet", tmp / "x.exe", tmp / "one", tmp / "two", tmp / "c.txt"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  EXPECT_EQ("", made.output);
  ASSERT_EQ(0, unpack("lhasfx", tmp / "x.exe", tmp / "out").exitCode);
  EXPECT_EQ((std::vector<std::string>{"a.txt", "c.txt", "sub/b.txt"}), listFiles(tmp / "out"));
}

// Each name the stub could not store or would change: refused with the path and the reason,
// and nothing is written.
TEST_F(MksfxTest, NamesTheStubWouldChangeAreRefused) {
  // The names of a case are created together in one folder, which lets the later entries test
  // pairs that collide. Those pairs need a case-sensitive file system, since otherwise the second
  // write would land in the first file.
  struct Case {
    std::vector<std::string> names;
    // Searched for as a part of the error text, so entries with characters outside ASCII give only
    // a plain stretch of the name, such as 'RGER.TXT' for the name with the capital umlaut.
    std::string reported;  // the name in the message
    std::string reason;    // a part of the reason
  } cases[] = {
      {{"a:b.txt"}, "a:b.txt", "character ':'"},
      {{"was?.txt"}, "was?.txt", "character '?'"},
      {{"x|y"}, "x|y", "character '|'"},
      {{"back\\slash"}, "back\\slash", "character '\\'"},
      {{"tab\tname"}, "tab\tname", "character \\x09"},
      {{"ende."}, "ende.", "ends with a dot or a space"},
      {{"ende "}, "ende ", "ends with a dot or a space"},
      {{"CON"}, "CON", "device name on Windows; it would be unpacked as '_CON'"},
      {{"nul.txt"}, "nul.txt", "'_nul.txt'"},
      {{"LPT1.doc"}, "LPT1.doc", "device name"},
      {{"com9"}, "com9", "device name"},
      {{"Preis in \xE2\x82\xAC.txt"}, "Preis", "code page 850 cannot hold"},  // euro sign
      {{"Rahmen\xE2\x94\x80.txt"}, "Rahmen", "without a Windows-1252 form"},  // box drawing
      {{"\xE4\xB8\xAD.txt"}, ".txt", "code page 850 cannot hold"},            // CJK
      {{"Readme.txt", "README.TXT"}, "README.TXT", "same name on Windows as"},
      {{"\xC3\xA4rger.txt", "\xC3\x84RGER.TXT"}, "RGER.TXT", "same name on Windows as"},  // ä, Ä
      {{"!", "b.txt"}, "!", "skips a first member named '!'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names[0]);
    // Each case gets its own folder, so neither its names nor anything left behind can influence
    // the next case.
    TempDir dir;
    mkdir((dir / "src").c_str(), 0755);
    // A harmless neighbour: the error must name the offending file and, as checked below, must not
    // mention this one.
    writeFile(dir / "src/gut.txt", "ok");
    for (const std::string& name : c.names) writeFile(dir / ("src/" + name), "x");
    ProcessResult r = mksfx({dir / "x.exe", dir / "src"});
    EXPECT_EQ(1, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos, r.errors.find(c.reported)) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find(c.reason)) << r.errors;
    EXPECT_EQ(std::string::npos, r.errors.find("gut.txt")) << r.errors;
    EXPECT_FALSE(fileExists(dir / "x.exe"));
    // rfind with position 0 can match only at the beginning, so this is a test for the prefix
    // src/. A file outside src/ would be an output or a temporary file that the refused run left
    // behind.
    for (const std::string& f : listFiles(dir.path()))
      EXPECT_EQ(0u, f.rfind("src/", 0)) << "left behind: " << f;
  }
}

TEST_F(MksfxTest, NamesThatOnlyLookUnusualAreAccepted) {
  mkdir((tmp / "src").c_str(), 0755);
  // Near misses of the refused names: CONSOLE.TXT and nul-x.txt only begin with a device name,
  // com10 has one digit too many, .profile has its dot in front, 'a b' has its space inside, and
  // 'x!' is more than a bare '!'.
  for (const char* name :
       {"CONSOLE.TXT", "com10", "nul-x.txt", ".profile", "a b", "Ärger ß é ñ ø.txt", "x!"}) {
    writeFile(tmp / ("src/" + std::string(name)), name);
    setTime(tmp / ("src/" + std::string(name)), 1000000000);  // MS-DOS times have even seconds
  }
  ProcessResult made = mksfx({tmp / "x.exe", tmp / "src"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  ASSERT_EQ(0, unpack("lhasfx", tmp / "x.exe", tmp / "out").exitCode);
  expectSameTree(tmp / "src", tmp / "out");
}

TEST_F(MksfxTest, AcceptRenamesPacksChangeableNamesButNotUnstorableOnes) {
  mkdir((tmp / "src").c_str(), 0755);
  writeFile(tmp / "src/ende.", "dot");
  ProcessResult made = mksfx({"--accept-renames", tmp / "x.exe", tmp / "src"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  // The / operator binds tighter than +, so the full path is formed first and then appended to the
  // prefix. The warning has to name the source file, not the name it will get.
  EXPECT_NE(std::string::npos, made.errors.find("warning: " + tmp / "src/ende.")) << made.errors;
  ASSERT_EQ(0, unpack("lhasfx", tmp / "x.exe", tmp / "out").exitCode);
  // The trailing dot is gone after unpacking, which is the change the warning announced.
  EXPECT_EQ((std::vector<std::string>{"ende"}), listFiles(tmp / "out"));

  // Two names that become one file on Windows, and a name without any code page 850 form.
  for (const char* added : {"ENDE", "\xE2\x82\xAC"}) {
    SCOPED_TRACE(added);
    TempDir dir;
    // With the option, ende. would be packed and come out as ende. Beside ENDE that makes one name
    // on Windows, so accepting renames must not go as far as letting one file overwrite another.
    writeFile(dir / "ende.", "dot");
    writeFile(dir / added, "x");
    // The output lies in the very folder being packed, so the check for y.exe below also covers a
    // run that had begun to write there.
    ProcessResult refused = mksfx({"--accept-renames", dir / "y.exe", dir.path()});
    EXPECT_EQ(1, refused.exitCode) << describe(refused);
    // The message has to name the added file in both cases, the one that collides and the one that
    // cannot be stored.
    EXPECT_NE(std::string::npos, refused.errors.find(dir / added)) << refused.errors;
    EXPECT_FALSE(fileExists(dir / "y.exe"));
  }
}

// Both runs aim at the same x.exe, so the single check at the end shows that neither an empty
// folder nor a missing path produced an output.
TEST_F(MksfxTest, EmptyFolderAndMissingInputAreRefused) {
  mkdir((tmp / "leer").c_str(), 0755);
  ProcessResult empty = mksfx({tmp / "x.exe", tmp / "leer"});
  EXPECT_EQ(1, empty.exitCode);
  EXPECT_NE(std::string::npos, empty.errors.find("nothing to pack"));
  ProcessResult missing = mksfx({tmp / "x.exe", tmp / "fehlt"});
  EXPECT_EQ(1, missing.exitCode);
  EXPECT_NE(std::string::npos, missing.errors.find(tmp / "fehlt"));
  EXPECT_FALSE(fileExists(tmp / "x.exe"));
}

// ---- Packing into RAR ----

// Twenty sources that differ in one byte each: what a solid archive packs best.
void makeSimilarSources(const std::string& folder) {
  mkdir(folder.c_str(), 0755);
  for (int i = 0; i < 20; ++i) {
    // The same size and seed give the same text in each round; only the byte set next makes the
    // files different.
    std::vector<uint8_t> text = textBytes(6000, 40);
    // File i gets its own letter at its own place: file 0 an A at offset 100, file 19 a T at
    // offset 119. The rest repeats from file to file, which a solid archive can refer back to
    // across member borders and a separate compression of each member cannot.
    text[100 + i] = static_cast<uint8_t>('A' + i);
    writeFile(folder + "/teil" + std::to_string(i) + ".h", text);
    setTime(folder + "/teil" + std::to_string(i) + ".h", 1000000000 + 2 * i);
  }
}

// makeTree plus a 3 MB member (text with a stretch of random bytes) and similar sources.
void makeRarTree(const std::string& root) {
  makeTree(root);
  std::vector<uint8_t> big = textBytes(3 * 1024 * 1024, 31);
  std::vector<uint8_t> noise = randomBytes(200000, 32);
  // The noise fills offsets 1000000 to 1199999 of 3145728, so it has compressible text on both
  // sides and the packer has to cope with the change in the middle of one member.
  std::copy(noise.begin(), noise.end(), big.begin() + 1000000);
  writeFile(root + "/Programm/gross.bin", big);
  // makeTree has set times only on the files that existed when it ran, so this later one needs its
  // own even second.
  setTime(root + "/Programm/gross.bin", 1000000000);
  makeSimilarSources(root + "/Programm/Quellen");
}

TEST_F(MksfxTest, RarFormatPacksTheTreeSolidOrNotInBothVersionsAndUnpacksExactly) {
  makeRarTree(tmp / "src");
  struct Case {
    std::vector<std::string> options;
    // A part of the report that names the version, the method and whether the archive is solid.
    // The first entry also pins the counts: 6 files of makeTree, gross.bin and 20 similar sources
    // make 27, and Quellen is the fourth folder.
    std::string what;
  } cases[] = {
      {{"--format", "rar"}, "RAR 2.0 archive (method 3, solid) behind rarsfx.exe, 27 files and 4 folders"},
      {{"--format", "rar", "--no-solid", "--method", "1"}, "RAR 2.0 archive (method 1) behind rarsfx.exe"},
      {{"--format", "rar", "--method", "5"}, "RAR 2.0 archive (method 5, solid)"},
      {{"--format", "rar", "--rar-version", "15"}, "RAR 1.5 archive (method 3, solid)"},
      {{"--format", "rar", "--rar-version", "15", "--no-solid"}, "RAR 1.5 archive (method 3) behind"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string exe = tmp / ("r" + std::to_string(n) + ".exe");
    // The increment belongs in this second use of n, so the executable and its output folder carry
    // the same number.
    std::string out = tmp / ("out" + std::to_string(n++));
    std::vector<std::string> args = c.options;
    args.push_back(exe);
    args.push_back(tmp / "src");
    ProcessResult made = mksfx(args);
    ASSERT_EQ(0, made.exitCode) << describe(made);
    EXPECT_NE(std::string::npos, made.output.find(c.what)) << made.output;
    std::vector<uint8_t> stub = readFile(stubDir() + "/rarsfx.exe");
    std::vector<uint8_t> bytes = readFile(exe);
    // Ensures that there is more behind the stub than the seven bytes of the RAR signature, and
    // that the comparison below stays inside the file.
    ASSERT_GT(bytes.size(), stub.size() + 7);
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), bytes.begin()));
    ProcessResult run = unpack("rarsfx", exe, out);
    ASSERT_EQ(0, run.exitCode) << describe(run);
    expectSameTree(tmp / "src", out);
    EXPECT_TRUE(isDirectory(out + "/Leer"));
  }
}

// RAR names are Windows-1252, so the euro sign and a first member "!" pass; the rest of the
// rules hold as for LHA.
TEST_F(MksfxTest, RarNamesFollowTheSameRulesInWindows1252) {
  // Each case is packed together with a file Readme.txt, which is what the entry README.TXT
  // collides with.
  struct Case {
    std::string name;
    std::string reason;  // empty: accepted
  } cases[] = {
      {"Preis in \xE2\x82\xAC.txt", ""},
      {"!", ""},
      {"\xC3\x84rger \xC3\x9F.txt", ""},
      {"a:b.txt", "character ':'"},
      {"NUL.txt", "device name"},
      {"ende.", "ends with a dot or a space"},
      {"Rahmen\xE2\x94\x80.txt", "without a Windows-1252 form"},
      {"\xE4\xB8\xAD.txt", "without a Windows-1252 form"},
      {"README.TXT", "same name on Windows as"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    mkdir((dir / "src").c_str(), 0755);
    writeFile(dir / "src/Readme.txt", "ok");
    writeFile(dir / ("src/" + c.name), "x");
    // The accepted cases end in a comparison of times, and a file just written could carry an odd
    // second that the archive cannot store.
    for (const std::string& f : listFiles(dir / "src")) setTime(dir / ("src/" + f), 1000000000);
    ProcessResult r = mksfx({"--format", "rar", dir / "x.exe", dir / "src"});
    if (!c.reason.empty()) {
      EXPECT_EQ(1, r.exitCode) << describe(r);
      EXPECT_NE(std::string::npos, r.errors.find(c.reason)) << r.errors;
      EXPECT_FALSE(fileExists(dir / "x.exe"));
      // A refused case has no output to unpack, so the rest of the loop is for accepted names
      // only.
      continue;
    }
    ASSERT_EQ(0, r.exitCode) << describe(r);
    ASSERT_EQ(0, unpack("rarsfx", dir / "x.exe", dir / "out").exitCode);
    expectSameTree(dir / "src", dir / "out");
  }
}

// auto packs both and keeps the smaller; the report's figures are the real sizes.
TEST_F(MksfxTest, AutoKeepsTheSmallerFormatAndSaysByHowMuch) {
  makeSimilarSources(tmp / "similar");
  mkdir((tmp / "tiny").c_str(), 0755);
  writeFile(tmp / "tiny/a", "a");
  setTime(tmp / "tiny/a", 1000000000);
  mkdir((tmp / "euro").c_str(), 0755);
  // The euro sign has a Windows-1252 form but none in code page 850, so RAR can store this name
  // and LHA cannot.
  writeFile(tmp / "euro/\xE2\x82\xAC", textBytes(100, 3));
  for (const char* tree : {"similar", "tiny", "euro"}) {
    SCOPED_TRACE(tree);
    std::string exe = tmp / (std::string(tree) + ".exe");
    ProcessResult made = mksfx({"--format", "auto", exe, tmp / tree});
    ASSERT_EQ(0, made.exitCode) << describe(made);
    size_t size = readFile(exe).size();
    // The test takes an 'R' in byte 28 of the finished file as the mark of a RAR self-extractor.
    // Further down the mark must agree with the format named in the report, and it selects the
    // runner.
    bool rar = readFile(exe)[28] == 'R';
    if (std::string(tree) == "euro") {
      EXPECT_TRUE(rar);
      EXPECT_NE(std::string::npos, made.errors.find("LHA cannot hold every name")) << made.errors;
      // With LHA ruled out by the name there is no pair of sizes to compare; the note about it is
      // checked instead.
      continue;
    }
    unsigned long lha = 0, rarSize = 0;
    char kept[8] = {0};
    // A result of 3 means that both sizes and the word were read. The width in %3s limits the word
    // to three characters and the terminating zero, which fits into kept.
    ASSERT_EQ(3, std::sscanf(made.output.c_str(), "auto: LHA %lu bytes, RAR %lu bytes: keeping %3s", &lha,
                             &rarSize, kept))
        << made.output;
    // The reported figures are sizes of whole executables, stub included, because the smaller one
    // has to equal the length of the output file.
    EXPECT_EQ(std::min(lha, rarSize), size);
    // The report and the file itself must name the same format, so a run that prints one and keeps
    // the other fails here.
    EXPECT_EQ(rar, std::string(kept) == "RAR");
    if (std::string(tree) == "similar") {
      EXPECT_TRUE(rar) << made.output;
    }
    // Each runner is used on its own kind of stub, so the choice follows the mark found in the
    // file, not the expected winner.
    ASSERT_EQ(0, unpack(rar ? "rarsfx" : "lhasfx", exe, tmp / (std::string("out-") + tree)).exitCode);
    expectSameTree(tmp / tree, tmp / (std::string("out-") + tree));
  }
}

// The runner reaches files by Windows-1252 paths only; a folder beyond them cannot be checked.
TEST_F(MksfxTest, OutputFolderTheRunnerCannotReachIsRefused) {
  // A single Chinese character, for which Windows-1252 has no code. The input file lies outside
  // this folder and has a plain name, so only the output path can be the reason for the refusal.
  std::string folder = tmp / "\xE4\xB8\xAD";
  mkdir(folder.c_str(), 0755);
  writeFile(tmp / "a.txt", "a");
  ProcessResult r = mksfx({folder + "/x.exe", tmp / "a.txt"});
  EXPECT_EQ(1, r.exitCode) << describe(r);
  EXPECT_NE(std::string::npos, r.errors.find("outside Windows-1252")) << r.errors;
  // Covers a temporary file as well as x.exe itself.
  EXPECT_TRUE(listFiles(folder).empty());
}

// ---- Wrapping existing archives ----

// Builds an archive with packer (lhapack or rarpack) from the tree at src; extra options per case.
void packTree(const std::string& packer, const std::vector<std::string>& options, const std::string& archive,
              const std::string& src) {
  std::vector<std::string> args = {hostProgram(packer)};
  args.insert(args.end(), options.begin(), options.end());
  args.push_back(archive);
  args.push_back("LIESMICH.TXT");
  args.push_back("Programm");
  // Runs in src, so the archive stores LIESMICH.TXT and Programm/... as relative paths. The
  // archive argument therefore has to be a path that does not depend on the working folder.
  ProcessResult r = runProgram(args, src);
  ASSERT_EQ(0, r.exitCode) << describe(r);
}

// What the two archivers packed of the tree: LIESMICH.TXT and the folder Programm.
void expectPackedPart(const std::string& src, const std::string& out) {
  EXPECT_EQ(readFile(src + "/LIESMICH.TXT"), readFile(out + "/LIESMICH.TXT"));
  EXPECT_EQ(readFile(src + "/Programm/Daten/tabelle.csv"), readFile(out + "/Programm/Daten/tabelle.csv"));
  EXPECT_EQ(readFile(src + "/Programm/setup.exe"), readFile(out + "/Programm/setup.exe"));
  // The four are LIESMICH.TXT, setup.exe, tabelle.csv and nur-lesen.ini; the last is only counted.
  // The count also catches extra files, which the comparisons above would miss.
  EXPECT_EQ(4u, listFiles(out).size());
}

TEST_F(MksfxTest, LhaArchivesOfEveryAcceptedKindAreWrappedAndVerified) {
  makeTree(tmp / "src");
  // Options for lhapack, one list per archive. The order inside a list matters, because the trace
  // message takes the method from position 1 and the level, if there is one, from position 3.
  const std::vector<std::vector<std::string>> kinds = {{"--method", "lh5", "--level", "2"},
                                                       {"--method", "lh6", "--level", "1"},
                                                       {"--method", "lh4", "--level", "0"},
                                                       {"--method", "lh1"},
                                                       {"--method", "lzs"},
                                                       {"--method", "lz5"},
                                                       {"--method", "lh0"},
                                                       {"--method", "lz4"}};
  int n = 0;
  for (const std::vector<std::string>& kind : kinds) {
    SCOPED_TRACE(kind[1] + (kind.size() > 2 ? " level " + kind[3] : ""));
    std::string archive = tmp / ("a" + std::to_string(n) + ".lzh");
    std::string exe = tmp / ("a" + std::to_string(n) + ".exe");
    std::string out = tmp / ("out" + std::to_string(n++));
    packTree("lhapack", kind, archive, tmp / "src");
    // No option says that the input is an archive: mksfx has to recognise it and wrap it instead
    // of packing it as a file. The report checked below shows which of the two happened.
    ProcessResult made = mksfx({exe, archive});
    ASSERT_EQ(0, made.exitCode) << describe(made);
    EXPECT_NE(std::string::npos, made.output.find("LHA archive behind lhasfx.exe, 4 files")) << made.output;
    ASSERT_EQ(0, unpack("lhasfx", exe, out).exitCode);
    expectPackedPart(tmp / "src", out);
  }
}

TEST_F(MksfxTest, TransferPrefixIsCutAndPackCanForceAnArchiveToBeAMember) {
  makeTree(tmp / "src");
  packTree("lhapack", {}, tmp / "a.lzh", tmp / "src");
  std::vector<uint8_t> archive = readFile(tmp / "a.lzh");
  // Random bytes stand in for a transfer header, so mksfx has to find where the archive begins
  // rather than expect it at offset 0.
  std::vector<uint8_t> prefixed = randomBytes(128, 9);
  prefixed.insert(prefixed.end(), archive.begin(), archive.end());
  writeFile(tmp / "p.lzh", prefixed);
  ProcessResult made = mksfx({tmp / "p.exe", tmp / "p.lzh"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  EXPECT_NE(std::string::npos, made.errors.find("128 bytes in front of the archive are left out"))
      << made.errors;
  size_t stubSize = (readFile(stubDir() + "/lhasfx.exe").size() + 511) / 512 * 512;
  std::vector<uint8_t> exe = readFile(tmp / "p.exe");
  // Padded stub plus bare archive: the equal size shows that the 128 bytes are gone and that
  // nothing was added at the end, and the comparison below shows that the archive itself is
  // unchanged.
  ASSERT_EQ(stubSize + archive.size(), exe.size());
  EXPECT_TRUE(
      std::equal(archive.begin(), archive.end(), exe.begin() + static_cast<std::ptrdiff_t>(stubSize)));

  // With --pack the same input is an ordinary file. It has to come out with its prefix, so here
  // the 128 bytes must not be cut.
  ProcessResult packed = mksfx({"--pack", tmp / "q.exe", tmp / "p.lzh"});
  ASSERT_EQ(0, packed.exitCode) << describe(packed);
  ASSERT_EQ(0, unpack("lhasfx", tmp / "q.exe", tmp / "outq").exitCode);
  EXPECT_EQ(prefixed, readFile(tmp / "outq/p.lzh"));
}

TEST_F(MksfxTest, RarArchivesOfEveryAcceptedKindAreWrappedAndVerified) {
  makeTree(tmp / "src");
  const std::vector<std::vector<std::string>> kinds = {
      {"--version", "20", "--method", "3"},
      {"--version", "20", "--method", "5", "--solid"},
      {"--version", "15", "--method", "3"},
      {"--version", "15", "--method", "2", "--solid"},
      {"--version", "20", "--method", "0", "--end-block", "--comment-block"},
      {"--host-os", "0", "--backslash"}};
  int n = 0;
  for (const std::vector<std::string>& kind : kinds) {
    // The number serves as the trace because the last entry names neither a version nor a method.
    SCOPED_TRACE(n);
    std::string archive = tmp / ("r" + std::to_string(n) + ".rar");
    std::string exe = tmp / ("r" + std::to_string(n) + ".exe");
    std::string out = tmp / ("out" + std::to_string(n++));
    packTree("rarpack", kind, archive, tmp / "src");
    ProcessResult made = mksfx({exe, archive});
    ASSERT_EQ(0, made.exitCode) << describe(made);
    EXPECT_NE(std::string::npos, made.output.find("RAR archive behind rarsfx.exe, 4 files")) << made.output;
    std::vector<uint8_t> stub = readFile(stubDir() + "/rarsfx.exe");
    // A RAR archive follows its stub without padding, so the sizes simply add up. An LHA archive
    // starts at the next 512-byte boundary instead.
    EXPECT_EQ(stub.size() + readFile(archive).size(), readFile(exe).size());
    ASSERT_EQ(0, unpack("rarsfx", exe, out).exitCode);
    expectPackedPart(tmp / "src", out);
  }
}

// The archives of the manifest: name and member count per archive, the cut-short one marked.
struct RealArchive {
  std::string name;
  size_t members;
  bool truncated;
};

// Searches the text rather than parsing JSON, so it depends on the exact spelling with one space
// after the colon. Each stretch from one "archive" key to the next counts as one archive, so
// "truncated" and the members have to follow their key. An unreadable file gives an empty list,
// which the caller rejects.
std::vector<RealArchive> readManifest(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  std::vector<RealArchive> archives;
  const std::string key = "\"archive\": \"";
  for (size_t at = s.find(key); at != std::string::npos;) {
    size_t nameEnd = s.find('"', at + key.size());
    size_t next = s.find(key, nameEnd);
    // The last archive has no key after it, so its block runs to the end of the text.
    std::string block = s.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The key is 12 characters long: with the key at 10 and the closing quote at 27, the name
    // starts at 22 and is 27 - 10 - 12 = 5 characters long.
    RealArchive a{s.substr(at + key.size(), nameEnd - at - key.size()), 0,
                  block.find("\"truncated\": true") != std::string::npos};
    // Each "name" key in the block stands for one member, and the search goes on one character
    // behind the last hit.
    for (size_t m = block.find("\"name\""); m != std::string::npos; m = block.find("\"name\"", m + 1))
      a.members++;
    archives.push_back(a);
    at = next;
  }
  return archives;
}

TEST_F(MksfxTest, RealArchivesAreWrappedAndVerifiedAndTheCutShortOneIsRefused) {
  for (const char* kind : {"lha", "rar"}) {
    std::vector<RealArchive> archives = readManifest(realWorldDir() + "/" + kind + "/manifest.json");
    ASSERT_FALSE(archives.empty()) << kind;
    for (const RealArchive& a : archives) {
      SCOPED_TRACE(a.name);
      std::string exe = tmp / "real.exe";
      // The same path is used for each archive, so the file of the previous round has to go;
      // otherwise the check that a refused archive leaves no output would find the old one.
      unlink(exe.c_str());
      ProcessResult made = mksfx({exe, realWorldDir() + "/" + kind + "/" + a.name});
      if (a.truncated) {
        EXPECT_EQ(1, made.exitCode) << describe(made);
        EXPECT_NE(std::string::npos, made.errors.find("runs past the end of the file")) << made.errors;
        EXPECT_FALSE(fileExists(exe));
        continue;
      }
      ASSERT_EQ(0, made.exitCode) << describe(made);
      // The manifest lists the files; some RAR archives hold directory entries besides.
      EXPECT_NE(std::string::npos, made.output.find(", " + std::to_string(a.members) + " files and "))
          << made.output;
    }
  }
}

// ---- Refusing archives the stub would refuse ----

std::vector<uint8_t> lhaMember(const std::string& name, const char* method, const std::vector<uint8_t>& data,
                               bool damageHeaderCrc = false) {
  LhaMember m;
  m.storedPath = name;
  m.options.damageHeaderCrc = damageHeaderCrc;
  m.unixTime = 1000000000;
  std::vector<uint8_t> header;
  std::string error;
  // The CRC-16 is that of the raw data, which is also what gets appended. Both sizes in the header
  // are therefore the same, whatever method it names.
  uint16_t crc = updateCrc16(0, data.data(), data.size());
  // EXPECT is used because ASSERT needs a function that returns void. If the header cannot be
  // built, the failure is recorded and the bytes are still returned.
  EXPECT_TRUE(buildLhaHeader(m, method, static_cast<uint32_t>(data.size()),
                             static_cast<uint32_t>(data.size()), crc, header, &error))
      << error;
  // The data follows its header directly, so the members can be joined one after another by
  // lhaArchiveOf.
  header.insert(header.end(), data.begin(), data.end());
  return header;
}

std::vector<uint8_t> lhaArchiveOf(const std::vector<std::vector<uint8_t>>& members) {
  std::vector<uint8_t> archive;
  for (const std::vector<uint8_t>& m : members) archive.insert(archive.end(), m.begin(), m.end());
  // A zero in the place where the next header's size would stand ends an LHA archive.
  archive.push_back(0);
  return archive;
}

// The writer gathers the whole archive in memory, start first and then the members in the given
// order. An empty list gives an archive without members, which a later test uses on purpose.
std::vector<uint8_t> rarArchiveOf(const std::vector<RarMember>& members) {
  RarWriter writer;
  beginRarArchive(writer, RarArchiveOptions());
  for (const RarMember& m : members) {
    std::string error;
    EXPECT_TRUE(addRarMember(writer, m, error)) << error;
  }
  return writer.bytes;
}

// Sets only a name and 500 bytes of text and leaves the other fields at their defaults, so a
// caller can change a single field and know what a refusal is about.
RarMember rarStored(const std::string& name) {
  RarMember m;
  m.name = name;
  m.data = textBytes(500, 11);
  return m;
}

TEST_F(MksfxTest, ArchivesWithMembersTheStubRefusesAreRefusedNamingTheMember) {
  std::vector<uint8_t> data = textBytes(800, 12);
  std::vector<uint8_t> good = lhaMember("GUT.TXT", "lh0", data);
  std::vector<uint8_t> badCrc = lhaMember("KAPUTT.TXT", "lh0", data, true);
  RarMember encrypted = rarStored("GEHEIM.TXT");
  // In the flags of a RAR file header, 0x04 marks an encrypted member, and 0x02, used for the next
  // one, a member that continues in the next volume.
  encrypted.extraFlags = 0x04;
  RarMember split = rarStored("TEIL.TXT");
  split.extraFlags = 0x02;
  RarMember v29 = rarStored("NEU.TXT");
  // The header holds the version times ten, so 29 has to appear as 2.9 in the message.
  v29.unpackVersion = 29;
  RarMember method6 = rarStored("SECHS.TXT");
  // RAR writes its methods as the characters '0' to '5', so '6' is the first one beyond them.
  method6.method = '6';
  RarMember damaged = rarStored("DEFEKT.TXT");
  damaged.headerCrcXor = 0x0100;
  struct Case {
    const char* file;
    std::vector<uint8_t> archive;
    // The text that locates the problem. For the damaged LHA header it names the last good member
    // in front of it, while the damaged RAR header is still reported under its own name.
    std::string member;
    std::string reason;
  } cases[] = {
      {"lh7.lzh", lhaArchiveOf({good, lhaMember("LH7.DAT", "lh7", data)}), "member 'LH7.DAT'",
       "method lh7 is not supported"},
      {"lh2.lzh", lhaArchiveOf({lhaMember("LH2.DAT", "lh2", data)}), "member 'LH2.DAT'",
       "method lh2 is not supported"},
      {"xyz.lzh", lhaArchiveOf({good, lhaMember("FREMD.DAT", "pm2", data)}), "member 'FREMD.DAT'",
       "unknown method 'pm2'"},
      {"crc.lzh", lhaArchiveOf({good, badCrc}), "behind 'GUT.TXT'", "damaged header (header CRC mismatch)"},
      {"enc.rar", rarArchiveOf({rarStored("GUT.TXT"), encrypted}), "member 'GEHEIM.TXT'", "is encrypted"},
      {"split.rar", rarArchiveOf({split}), "member 'TEIL.TXT'", "is split across volumes"},
      {"v29.rar", rarArchiveOf({v29}), "member 'NEU.TXT'", "needs unpack version 2.9"},
      {"m6.rar", rarArchiveOf({method6}), "member 'SECHS.TXT'", "unknown method"},
      {"hcrc.rar", rarArchiveOf({rarStored("GUT.TXT"), damaged}), "member 'DEFEKT.TXT'",
       "damaged header (CRC mismatch)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    writeFile(tmp / c.file, c.archive);
    ProcessResult r = mksfx({tmp / "x.exe", tmp / c.file});
    EXPECT_EQ(1, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos, r.errors.find(c.member)) << r.errors;
    // The reason is checked as well as the exit code, since a run that failed for some other cause
    // would also end with 1.
    EXPECT_NE(std::string::npos, r.errors.find(c.reason)) << r.errors;
    EXPECT_NE(std::string::npos, r.errors.find("nothing written")) << r.errors;
    EXPECT_FALSE(fileExists(tmp / "x.exe"));
  }
  EXPECT_EQ(9u, listFiles(tmp.path()).size());  // the archives only: no output, no temporary file
}

// The stub steps over a first member named "!" without looking at its method.
TEST_F(MksfxTest, FirstMemberNamedBangIsNotedAndNotChecked) {
  std::vector<uint8_t> data = textBytes(600, 13);
  // The method lh7 gets an archive refused when any other member uses it, so success here shows
  // that the first member was passed over. GUT.TXT gives the stub something to unpack.
  writeFile(tmp / "b.lzh", lhaArchiveOf({lhaMember("!", "lh7", data), lhaMember("GUT.TXT", "lh0", data)}));
  ProcessResult made = mksfx({tmp / "x.exe", tmp / "b.lzh"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  EXPECT_NE(std::string::npos, made.errors.find("member '!' is skipped by the self-extractor"))
      << made.errors;
  // The skipped member is left out of the count, which leaves one file.
  EXPECT_NE(std::string::npos, made.output.find("1 files and 0 folders")) << made.output;
  ASSERT_EQ(0, unpack("lhasfx", tmp / "x.exe", tmp / "out").exitCode);
  EXPECT_EQ((std::vector<std::string>{"GUT.TXT"}), listFiles(tmp / "out"));
}

TEST_F(MksfxTest, RarWithStrayBytesOrWithoutMembersIsRefused) {
  std::vector<uint8_t> stray = rarArchiveOf({rarStored("GUT.TXT")});
  // Puts three bytes behind a complete archive, so the blocks themselves are intact and only the
  // surplus can be the reason for the refusal.
  stray.insert(stray.end(), {1, 2, 3});
  struct Case {
    std::vector<uint8_t> archive;
    std::string reason;
  } cases[] = {
      {stray, "3 stray bytes follow the last block"},
      {rarArchiveOf({}), "the archive holds no members"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    writeFile(tmp / "t.rar", c.archive);
    ProcessResult r = mksfx({tmp / "x.exe", tmp / "t.rar"});
    EXPECT_EQ(1, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos, r.errors.find(c.reason)) << r.errors;
    EXPECT_FALSE(fileExists(tmp / "x.exe"));
  }
}

// A wrong data CRC passes every header check; only the verification finds it.
TEST_F(MksfxTest, FailedVerificationLeavesNoOutput) {
  makeTree(tmp / "src");
  packTree("lhapack", {"--bad-data-crc"}, tmp / "a.lzh", tmp / "src");
  // An older file under the output's name must keep its contents when the new self-extractor fails
  // its verification.
  writeFile(tmp / "x.exe", "old contents");
  ProcessResult r = mksfx({tmp / "x.exe", tmp / "a.lzh"});
  EXPECT_EQ(1, r.exitCode) << describe(r);
  // This message comes in the stub's language and shows that the unpacking code found the damage;
  // the next check is for mksfx's own words about it.
  EXPECT_NE(std::string::npos, r.errors.find("Fehler: Das Archiv ist beschädigt.")) << r.errors;
  EXPECT_NE(std::string::npos, r.errors.find("verification failed")) << r.errors;
  std::string old = "old contents";
  EXPECT_EQ(readFile(tmp / "x.exe"), std::vector<uint8_t>(old.begin(), old.end()));
  std::vector<std::string> left;
  for (const std::string& f : listFiles(tmp.path())) {
    // Files with .mksfx- in their names are the temporary ones. They are looked for separately
    // because the input, the tree and the old output rightly remain in the folder.
    if (f.find(".mksfx-") != std::string::npos) left.push_back(f);
  }
  EXPECT_TRUE(left.empty());
}

// ---- --verify-only ----

TEST_F(MksfxTest, VerifyOnlyFindsAChangedStubByteAndADamagedMember) {
  makeTree(tmp / "src");
  // One executable is packed from a folder and the other wraps a finished archive, so
  // --verify-only meets both stubs and both ways of making the file.
  ASSERT_EQ(0, mksfx({"--quiet", tmp / "l.exe", tmp / "src"}).exitCode);
  packTree("rarpack", {"--method", "3"}, tmp / "r.rar", tmp / "src");
  ASSERT_EQ(0, mksfx({"--quiet", tmp / "r.exe", tmp / "r.rar"}).exitCode);
  struct Case {
    const char* exe;
    long offset;  // byte to flip; 0: none; negative: from the end
    int exitCode;
    std::string expected;
  } cases[] = {
      {"l.exe", 0, 0, "lhasfx.exe self-extractor, 6 files and 3 folders"},
      {"r.exe", 0, 0, "rarsfx.exe self-extractor, 4 files"},
      {"l.exe", 1000, 1, "Fehler: Der Selbstentpacker ist beschädigt."},
      {"r.exe", 1000, 1, "Fehler: Der Selbstentpacker ist beschädigt."},
      {"l.exe", -100, 1, "Fehler: Das Archiv ist beschädigt."},
      {"r.exe", -100, 1, "Fehler: Das Archiv ist beschädigt."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.exe) + " " + std::to_string(c.offset));
    // Starts from the intact file each time, so the changes of earlier cases do not add up.
    std::vector<uint8_t> bytes = readFile(tmp / c.exe);
    // XOR with a bit that is set changes the byte whatever its value was. Offset 1000 lies in the
    // stub, so the damage must be reported as one of the self-extractor, not of the archive.
    if (c.offset > 0) bytes[static_cast<size_t>(c.offset)] ^= 0x10;
    // Counted from the end, -100 gives the index size - 100, which lies in the archive behind the
    // stub.
    if (c.offset < 0) bytes[bytes.size() - static_cast<size_t>(-c.offset)] ^= 0x10;
    writeFile(tmp / "check.exe", bytes);
    ProcessResult r = runProgram({hostProgram("mksfx"), "--verify-only", tmp / "check.exe"});
    EXPECT_EQ(c.exitCode, r.exitCode) << describe(r);
    // Both streams are joined because the good cases report on standard output and the damaged
    // ones among the errors.
    EXPECT_NE(std::string::npos, (r.output + r.errors).find(c.expected)) << describe(r);
  }
  writeFile(tmp / "kein.exe", "no program");
  EXPECT_EQ(1, runProgram({hostProgram("mksfx"), "--verify-only", tmp / "kein.exe"}).exitCode);
  // An intact stub alone is not a self-extractor: the check has to fail for lack of an archive,
  // not for damage.
  ProcessResult bare = runProgram({hostProgram("mksfx"), "--verify-only", stubDir() + "/lhasfx.exe"});
  EXPECT_EQ(1, bare.exitCode) << describe(bare);
  EXPECT_NE(std::string::npos, bare.errors.find("no archive behind the stub")) << bare.errors;
}

// ---- Signing ----

// A key with its self-signed certificate (PEM), and the two in a PKCS#12 file with a password.
void makeSigningFiles(const TempDir& dir) {
  // The option -nodes leaves the key without a password, so the pair in PEM form can be used
  // without any prompt. As the certificate is self-signed, it can also serve as the trusted root
  // when the signature is verified.
  ProcessResult r =
      runProgram({"/usr/bin/env", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                  dir / "k.pem", "-out", dir / "c.pem", "-days", "30", "-subj", "/CN=Test"});
  ASSERT_EQ(0, r.exitCode) << describe(r);
  r = runProgram({"/usr/bin/env", "openssl", "pkcs12", "-export", "-in", dir / "c.pem", "-inkey",
                  dir / "k.pem", "-out", dir / "b.p12", "-passout", "pass:geheim"});
  ASSERT_EQ(0, r.exitCode) << describe(r);
  // The line break at the end is what an editor would leave; it is not part of the password given
  // to openssl above.
  writeFile(dir / "pass.txt", "geheim\n");
}

TEST_F(MksfxTest, SignedOutputVerifiesUnpacksAndItsSignatureIsChecked) {
  makeSigningFiles(tmp);
  makeTree(tmp / "src");
  packTree("rarpack", {"--method", "3"}, tmp / "r.rar", tmp / "src");
  // The two cases combine both forms of key material with both stubs, once while packing a folder
  // and once while wrapping a finished archive.
  struct Case {
    const char* exe;
    const char* runner;
    std::vector<std::string> arguments;
  } cases[] = {
      {"l.exe",
       "lhasfx",
       {"--sign-cert", tmp / "c.pem", "--sign-key", tmp / "k.pem", tmp / "l.exe", tmp / "src"}},
      {"r.exe",
       "rarsfx",
       {"--sign-pkcs12", tmp / "b.p12", "--sign-pass-file", tmp / "pass.txt", tmp / "r.exe", tmp / "r.rar"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exe);
    ProcessResult r = mksfx(c.arguments);
    ASSERT_EQ(0, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos, r.output.find("signed (SHA-256)")) << describe(r);
    // Has the signature judged by a separate program, so mksfx is not the only witness for its own
    // work.
    r = runProgram({"/usr/bin/env", "osslsigncode", "verify", "-CAfile", tmp / "c.pem", "-in", tmp / c.exe});
    EXPECT_EQ(0, r.exitCode) << describe(r);
    // A signature is appended behind the archive, so this also shows that the runner still finds
    // and unpacks the members in front of it.
    r = unpack(c.runner, tmp / c.exe, tmp / c.runner);
    ASSERT_EQ(0, r.exitCode) << describe(r);
    // Only the packed folder holds the complete tree. The wrapped archive has what packTree takes,
    // so for it the comparison of one file below has to do.
    if (std::string(c.runner) == "lhasfx") expectSameTree(tmp / "src", tmp / c.runner);
    std::string table = "/Programm/Daten/tabelle.csv";
    EXPECT_EQ(readFile(tmp / "src" + table), readFile(tmp / c.runner + table));
    r = runProgram({hostProgram("mksfx"), "--verify-only", tmp / c.exe});
    EXPECT_EQ(0, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos, r.output.find("signed; the signature matches the content")) << describe(r);
  }
  ProcessResult unsignedFile = mksfx({"--quiet", tmp / "u.exe", tmp / "src"});
  ASSERT_EQ(0, unsignedFile.exitCode);
  ProcessResult plain = runProgram({hostProgram("mksfx"), "--verify-only", tmp / "u.exe"});
  EXPECT_NE(std::string::npos, plain.output.find("not signed")) << describe(plain);
  // One changed byte: both the stub's check and the signature's hash fail.
  std::vector<uint8_t> bytes = readFile(tmp / "l.exe");
  // Offset 0x40 is the first byte behind the 64-byte DOS header, so the change hits the stub and
  // leaves the archive and the signature data alone.
  bytes[0x40] ^= 0x01;
  writeFile(tmp / "changed.exe", bytes);
  ProcessResult changed = runProgram({hostProgram("mksfx"), "--verify-only", tmp / "changed.exe"});
  EXPECT_EQ(1, changed.exitCode) << describe(changed);
  EXPECT_NE(std::string::npos, changed.errors.find("signature does not match the content"))
      << describe(changed);
}

TEST_F(MksfxTest, WrongKeyOrMissingSigningToolLeavesNoOutput) {
  makeSigningFiles(tmp);
  makeTree(tmp / "src");
  // A second key that is valid in itself but does not belong to the certificate c.pem.
  ProcessResult r =
      runProgram({"/usr/bin/env", "openssl", "genpkey", "-algorithm", "RSA", "-out", tmp / "other.pem"});
  ASSERT_EQ(0, r.exitCode) << describe(r);
  std::vector<std::string> wrongKey = {hostProgram("mksfx"), "--stub-dir",  stubDir(),
                                       "--sign-cert",        tmp / "c.pem", "--sign-key",
                                       tmp / "other.pem",    tmp / "x.exe", tmp / "src"};
  // The PATH holds only the test folder, which has no osslsigncode in it. mksfx itself is started
  // through its own path and does not need the variable.
  std::vector<std::string> noTool = {"/usr/bin/env", "PATH=" + tmp.path(), hostProgram("mksfx"), "--stub-dir",
                                     stubDir(),      "--sign-cert",        tmp / "c.pem",        "--sign-key",
                                     tmp / "k.pem",  tmp / "x.exe",        tmp / "src"};
  for (const auto& command : {wrongKey, noTool}) {
    r = runProgram(command);
    EXPECT_EQ(1, r.exitCode) << describe(r);
    EXPECT_NE(std::string::npos,
              r.errors.find(command == noTool ? "osslsigncode is not installed" : "signing failed"))
        << describe(r);
    EXPECT_NE(std::string::npos, r.errors.find("nothing written")) << describe(r);
    // Searches for x.exe anywhere in the name, so a temporary file named after the output would be
    // found as well.
    for (const std::string& f : listFiles(tmp.path())) EXPECT_EQ(std::string::npos, f.find("x.exe")) << f;
  }
}

// ---- Attributes of other systems ----

// The stored attribute bytes of other systems' archives look like hidden and system: named,
// wrapped unchanged, or with --plain-attributes written without those two bits (read-only and
// archive kept) in headers that still verify. Levels 0, 1 and 2 (with attribute headers).
TEST_F(MksfxTest, HiddenAndSystemMembersAreNamedAndCanBeWrittenPlain) {
  struct Case {
    const char* level;
    // Hexadecimal DOS bits: 01 read-only, 02 hidden, 04 system, 10 directory, 20 archive. The
    // value 07 comes out as 0x7 and, without 02 and 04, as 0x1; the directory bit of 12 does not
    // appear in the text, which is 0x2.
    const char* attribute;
    const char* name;
    const char* asStored;  // user.DOSATTRIB after unpacking, unchanged and plain
    // Empty where no bit is left once hidden and system are dropped, as with 06.
    const char* plain;
  } cases[] = {
      {"0", "02", "A.TXT", "0x2", ""},    {"0", "05", "B.TXT", "0x5", "0x1"},
      {"1", "06", "C.TXT", "0x6", ""},    {"1", "21", "D.TXT", "0x21", "0x21"},
      {"2", "07", "E.TXT", "0x7", "0x1"}, {"2", "24", "F.TXT", "0x24", "0x20"},
      {"2", "12", "ORDNER", "0x2", ""},   {"2", "20", "G.TXT", "0x20", "0x20"},
  };
  std::vector<std::string> args = {hostProgram("lhapack"), tmp / "o.lzh"};
  mkdir((tmp / "src").c_str(), 0755);
  for (const Case& c : cases) {
    std::string path = tmp / ("src/" + std::string(c.name));
    if (std::string(c.name) == "ORDNER")
      mkdir(path.c_str(), 0755);
    else
      writeFile(path, std::string(c.name) + " Inhalt");
    // The options stand in front of each name, so one archive holds members with different header
    // levels and attributes.
    args.insert(args.end(), {"--level", c.level, "--attr", c.attribute, c.name});
  }
  ProcessResult packed = runProgram(args, tmp / "src");
  ASSERT_EQ(0, packed.exitCode) << describe(packed);

  ProcessResult asIs = mksfx({tmp / "asis.exe", tmp / "o.lzh"});
  ASSERT_EQ(0, asIs.exitCode) << describe(asIs);
  // Six of the eight members carry 02 or 04: D.TXT with 21 and G.TXT with 20 do not. Five are
  // listed by name, and the folder ORDNER is the one behind 'and 1 more'.
  EXPECT_NE(
      std::string::npos,
      asIs.errors.find("warning: 6 members would come out hidden or system on Windows: 'A.TXT' (hidden), "
                       "'B.TXT' (system), 'C.TXT' (hidden, system), 'E.TXT' (hidden, system), "
                       "'F.TXT' (system) and 1 more; --plain-attributes writes them plain"))
      << asIs.errors;
  std::vector<uint8_t> archive = readFile(tmp / "o.lzh");
  std::vector<uint8_t> wrapped = readFile(tmp / "asis.exe");
  // Compares from the last byte backwards, so the start of the archive need not be computed: the
  // end of the executable must be the archive, byte for byte.
  EXPECT_TRUE(std::equal(archive.rbegin(), archive.rend(), wrapped.rbegin()));

  ProcessResult plain = mksfx({"--plain-attributes", tmp / "plain.exe", tmp / "o.lzh"});
  ASSERT_EQ(0, plain.exitCode) << describe(plain);
  EXPECT_NE(std::string::npos,
            plain.errors.find(
                "6 members written with plain attributes (hidden and system dropped, read-only kept): "
                "'A.TXT', 'B.TXT', 'C.TXT', 'E.TXT', 'F.TXT' and 1 more"))
      << plain.errors;
  // Seven files, because the folder ORDNER is among the six changed members but is not a file.
  EXPECT_NE(std::string::npos, plain.output.find("verified: OK: 7 files")) << plain.output;
  // The attributes are changed in place, and no header grows or shrinks.
  EXPECT_EQ(wrapped.size(), readFile(tmp / "plain.exe").size());

  ASSERT_EQ(0, unpack("lhasfx", tmp / "asis.exe", tmp / "asis").exitCode);
  ASSERT_EQ(0, unpack("lhasfx", tmp / "plain.exe", tmp / "plain").exitCode);
  for (const Case& c : cases) {
    EXPECT_EQ(dosAttributeText(tmp / ("asis/" + std::string(c.name))), c.asStored) << c.name;
    std::string out = tmp / ("plain/" + std::string(c.name));
    EXPECT_EQ(dosAttributeText(out), c.plain) << c.name;
    // Bit 01 is read-only, so B.TXT, D.TXT and E.TXT must stay write-protected in the plain
    // version too. A folder is exempt.
    EXPECT_EQ(isWritable(out), (std::strtoul(c.attribute, nullptr, 16) & 1) == 0 || isDirectory(out))
        << c.name;
  }
  // Compares the two unpacked trees with each other and not with src, whose files were just
  // written and may have odd seconds.
  expectSameTree(tmp / "asis", tmp / "plain");
}

// RAR: the DOS word of MS-DOS to Win32 members is named and can be written plain (the header
// CRC rewritten); a Unix member's permissions are no attributes and need nothing.
TEST_F(MksfxTest, RarMembersWithHiddenOrSystemAreNamedAndCanBeWrittenPlain) {
  RarMember dos = rarStored("VERSTECKT.TXT");
  dos.hostOs = kHostMsDos;
  // 0x23 is archive, hidden and read-only (0x20 + 0x02 + 0x01). Without hidden it becomes the 0x21
  // expected below.
  dos.attributes = 0x23;
  RarMember unix = rarStored("unix.txt");
  unix.hostOs = kHostUnix;
  // In hexadecimal this is 0x81A4, and the low byte A4 contains 0x20 and 0x04. Reading it without
  // regard to the host system would wrongly count this member as a system file.
  unix.attributes = 0100644;  // as a DOS word: system and archive
  writeFile(tmp / "a.rar", rarArchiveOf({dos, unix}));
  ProcessResult asIs = mksfx({tmp / "asis.exe", tmp / "a.rar"});
  ASSERT_EQ(0, asIs.exitCode) << describe(asIs);
  EXPECT_NE(std::string::npos,
            asIs.errors.find("warning: 1 member would come out hidden or system on Windows: "
                             "'VERSTECKT.TXT' (hidden);"))
      << asIs.errors;
  ProcessResult plain = mksfx({"--plain-attributes", tmp / "plain.exe", tmp / "a.rar"});
  ASSERT_EQ(0, plain.exitCode) << describe(plain);
  ASSERT_EQ(0, unpack("rarsfx", tmp / "plain.exe", tmp / "out").exitCode);
  EXPECT_EQ("0x21", dosAttributeText(tmp / "out/VERSTECKT.TXT"));
  EXPECT_FALSE(isWritable(tmp / "out/VERSTECKT.TXT"));
  // The Unix member ends up with the archive bit alone, so nothing of its permission word reached
  // the attributes.
  EXPECT_EQ("0x20", dosAttributeText(tmp / "out/unix.txt"));
}

// ---- Command line and installation ----

TEST_F(MksfxTest, UsageErrorsExitWithTwo) {
  writeFile(tmp / "a.txt", "a");
  // The lists cover missing operands, values that are not accepted, a method that does not fit the
  // format, an unknown option, one path too many for --verify-only and an option without its
  // value.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {},
           {tmp / "x.exe"},
           {"--method", "lh7", tmp / "x.exe", tmp / "a.txt"},
           {"--method", "lh5", "--format", "rar", tmp / "x.exe", tmp / "a.txt"},
           {"--method", "3", tmp / "x.exe", tmp / "a.txt"},
           {"--format", "zip", tmp / "x.exe", tmp / "a.txt"},
           {"--rar-version", "29", tmp / "x.exe", tmp / "a.txt"},
           {"--bogus", tmp / "x.exe", tmp / "a.txt"},
           {"--verify-only", tmp / "x.exe", tmp / "a.txt"},
           {"--method"}}) {
    // Built without the mksfx helper, so that the first list really is a call without arguments.
    std::vector<std::string> full = {hostProgram("mksfx")};
    full.insert(full.end(), args.begin(), args.end());
    ProcessResult r = runProgram(full);
    // 2 stands for a wrong command line; refused input and failed checks end with 1 in the other
    // tests.
    EXPECT_EQ(2, r.exitCode) << describe(r);
  }
  ProcessResult help = runProgram({hostProgram("mksfx"), "--help"});
  EXPECT_EQ(0, help.exitCode);
  EXPECT_NE(std::string::npos, help.output.find("usage: mksfx"));
  EXPECT_FALSE(fileExists(tmp / "x.exe"));
}

TEST_F(MksfxTest, InstalledMksfxFindsItsStubsAndRunners) {
  std::string prefix = tmp / "prefix";
  ProcessResult install =
      runProgram({SFX_CMAKE_COMMAND, "--install", envPath("SFX_HOST_BIN"), "--prefix", prefix});
  // Skips only if the failed installation mentions the stub; a failure for another reason goes on
  // to the assertion below.
  if (install.exitCode != 0 && install.errors.find("lhasfx.exe") != std::string::npos) {
    GTEST_SKIP() << "the stubs to install are not where this build expects them";
  }
  ASSERT_EQ(0, install.exitCode) << describe(install);
  EXPECT_TRUE(fileExists(prefix + "/share/wendrel-sfx/rarsfx.exe"));
  writeFile(tmp / "a.txt", "a");
  // Neither --stub-dir nor the build folder is given, so the installed program has to find its
  // stub and runner on its own, here while packing and in the next call while verifying.
  ProcessResult made = runProgram({prefix + "/bin/mksfx", tmp / "x.exe", tmp / "a.txt"});
  ASSERT_EQ(0, made.exitCode) << describe(made);
  ProcessResult check = runProgram({prefix + "/bin/mksfx", "--verify-only", tmp / "x.exe"});
  EXPECT_EQ(0, check.exitCode) << describe(check);
}

}  // namespace
