// Whole runs of the Windows stubs under Wine, driven through their dialogs and message boxes
// by sfxdriver.exe; what they wrote is checked from Linux.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "support/processor_flags.h"
#include "support/test_support.h"
#include "wine_session.h"

namespace {

struct SourceFile {
  std::string path;  // relative to the packed folder
  std::vector<uint8_t> content;
  bool readOnly;
};

time_t localTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return mktime(&t);
}

// Every file gets its own even-second local time, as MS-DOS times hold it.
time_t timeOf(size_t index) { return localTime(2003, 4, 5 + int(index), 6, 7, 8 + 2 * int(index)); }

void makeDirectories(const std::string& path) {
  for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
    mkdir(path.substr(0, at).c_str(), 0755);
  }
  mkdir(path.c_str(), 0755);
}

void writeSources(const std::string& root, const std::vector<SourceFile>& files) {
  for (size_t i = 0; i < files.size(); i++) {
    std::string path = root + "/" + files[i].path;
    makeDirectories(path.substr(0, path.rfind('/')));
    writeFile(path, files[i].content);
    utimbuf times = {timeOf(i), timeOf(i)};
    utime(path.c_str(), &times);
    if (files[i].readOnly) chmod(path.c_str(), 0444);
  }
}

// Nested directories, an empty file, a read-only file, more than one 64 KB window of data.
std::vector<SourceFile> nestedTree() {
  return {
      {"Spiel/LIESMICH.TXT", textBytes(3000, 1), false},
      {"Spiel/Daten/Bilder/bild.bin", randomBytes(70000, 2), false},
      {"Spiel/Daten/leer.txt", {}, false},
      {"Spiel/Daten/text.txt", textBytes(200000, 3), false},
      {"Spiel/nurlesen.txt", textBytes(500, 4), true},
  };
}

void expectUnpacked(const std::string& root, const std::vector<SourceFile>& files) {
  for (size_t i = 0; i < files.size(); i++) {
    std::string path = root + "/" + files[i].path;
    struct stat s;
    ASSERT_EQ(stat(path.c_str(), &s), 0) << path << " is missing";
    EXPECT_TRUE(readFile(path) == files[i].content) << path;
    EXPECT_EQ(s.st_mtime, timeOf(i)) << path;
    EXPECT_EQ((s.st_mode & 0222) == 0, files[i].readOnly) << path << " mode " << std::oct << s.st_mode;
  }
}

bool exists(const std::string& path) {
  struct stat s;
  return stat(path.c_str(), &s) == 0;
}

class WineRun : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure = startWineSession();
    if (!failure.empty()) GTEST_SKIP() << "no window can be shown under Wine here:\n" << failure;
    for (const char* program : {"lhasfx.exe", "rarsfx.exe", "sfxdriver.exe", "setupprobe.exe"}) {
      ASSERT_TRUE(fileExists(winStub(program))) << winStub(program) << " is missing";
    }
    makeDirectories(source());
  }

  std::string source() const { return work_ / "quelle"; }
  std::string here() const { return program_.path(); }
  std::string proposal() const { return "proposal " + windowsPath(here()) + "\\paket"; }

  // Packs names (relative to the source folder) behind the RAR stub as paket.exe.
  void packRar(const std::vector<std::string>& options, const std::vector<std::string>& names) {
    std::vector<std::string> command = {hostProgram("rarpack"), "--stub", winStub("rarsfx.exe")};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(here() + "/paket.exe");
    command.insert(command.end(), names.begin(), names.end());
    ProcessResult result = runProgram(command, source());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }

  void packLha(const std::vector<std::string>& options, const std::vector<std::string>& names) {
    std::vector<std::string> command = {hostProgram("lhapack"), "--stub", winStub("lhasfx.exe"),
                                        here() + "/paket.exe"};
    command.insert(command.end(), options.begin(), options.end());
    command.insert(command.end(), names.begin(), names.end());
    ProcessResult result = runProgram(command, source());
    ASSERT_EQ(result.exitCode, 0) << result.errors;
  }

  DriverRun drive(const std::vector<std::string>& steps) { return runDriver(here(), "paket.exe", steps); }

  TempDir work_;     // sources
  TempDir program_;  // the self-extractor and its current directory
};

std::string box(const std::string& caption, const std::string& text) {
  return ansi("box " + caption + "|" + text);
}

const char kStopQuestion[] = "Soll das Entpacken ganz abgebrochen werden?";

// The stubs use the vector unit (the CRCs' folds, the multimedia error sums) only where the
// reported Windows saves the XMM registers (not 95 or NT 4) and the processor has SSE2; the
// folds also need carry-less multiplies. Elsewhere they take the tables.
TEST_F(WineRun, VectorPathsOnlyOnSystemsThatSaveTheVectorRegisters) {
  const char* version = getenv("SFX_WINE_VERSION");
  bool oldSystem = version && (std::string(version) == "win95" || std::string(version) == "nt40");
  std::set<std::string> flags = processorFlags();
  bool vectors = !oldSystem && flags.count("sse2");
  bool folds = vectors && flags.count("pclmulqdq");
  DriverRun run = runDriver(here(), "--crc-folding", {});
  EXPECT_EQ(run.events, (std::vector<std::string>{folds ? "crc folding 1" : "crc folding 0",
                                                  vectors ? "vector unit 1" : "vector unit 0"}))
      << run.log;
}

TEST_F(WineRun, RarArchiveUnpacksIntoTheDefaultProposalWithDirectoriesAttributesAndTimes) {
  std::vector<SourceFile> files = nestedTree();
  writeSources(source(), files);
  packRar({}, {"Spiel"});
  DriverRun run = drive({"accept"});
  EXPECT_EQ(run.events, std::vector<std::string>{proposal()}) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  expectUnpacked(here() + "/paket", files);
}

// A multimedia member, a two-channel tone with noise, through the stub itself: its error sums
// go by vector where the system allows it and by table on 95 and NT 4 (the runs per version).
TEST_F(WineRun, RarArchiveUnpacksAMultimediaMemberOnEitherPath) {
  std::vector<uint8_t> tone(300000);
  uint32_t noise = 7;
  for (size_t i = 0; i < tone.size(); i++) {
    noise = noise * 1103515245u + 12345u;
    double t = double(i / 2);
    tone[i] = uint8_t(128 + 60 * std::sin(t * (i % 2 ? 0.021 : 0.033)) + int(noise >> 29) - 4);
  }
  writeSources(source(), {{"klang.raw", tone, false}});
  packRar({"--multimedia", "2"}, {"klang.raw"});
  DriverRun run = drive({"accept"});
  EXPECT_EQ(run.events, std::vector<std::string>{proposal()}) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(readFile(here() + "/paket/klang.raw") == tone);
}

TEST_F(WineRun, LhaArchiveUnpacksIntoATypedRelativeDestination) {
  // lhapack takes a file's read-only bit from access(), which always allows root to write: the
  // read-only member is stored apart with its attribute given.
  std::vector<SourceFile> files = nestedTree();
  ASSERT_TRUE(files.back().readOnly);
  files.back().path = "nurlesen.txt";
  writeSources(source(), files);
  files.back().path = "Spiel/nurlesen.txt";
  packLha({"--method", "lh5"}, {"Spiel", "--attr", "21", "--name", "Spiel/nurlesen.txt", "nurlesen.txt"});
  DriverRun run = drive({"accept=ziel\\tief"});
  EXPECT_EQ(run.events, std::vector<std::string>{proposal()}) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  expectUnpacked(here() + "/ziel/tief", files);
}

TEST_F(WineRun, EnterConfirmsOnlyAPathThatCanBeResolved) {
  writeSources(source(), {{"a.txt", textBytes(100, 5), false}});
  packLha({}, {"a.txt"});
  DriverRun run = drive({"enter=", "ok", "enter=ziel"});
  std::vector<std::string> expected = {proposal(), box("Fehler", "Der Pfad ist nicht korrekt."), "proposal "};
  EXPECT_EQ(run.events, expected) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
  EXPECT_TRUE(readFile(here() + "/ziel/a.txt") == textBytes(100, 5));
}

// The destination buffer holds 260 bytes: a text whose full path would not fit together with
// the trailing backslash is refused, and nothing is written.
TEST_F(WineRun, OverLongDestinationIsRefused) {
  writeSources(source(), {{"a.txt", textBytes(100, 5), false}});
  packLha({}, {"a.txt"});
  DriverRun run = drive({"accept=C:\\" + std::string(300, 'x'), "ok", "cancel"});
  ASSERT_EQ(run.events.size(), 3u) << run.log;
  EXPECT_EQ(run.events[1], box("Fehler", "Der Pfad ist nicht korrekt.")) << run.log;
  EXPECT_EQ(run.exitCode, 1) << run.log;
  EXPECT_EQ(listFiles(here()), std::vector<std::string>{"paket.exe"}) << run.log;
}

TEST_F(WineRun, CancellingTheDestinationDialogWritesNothingAndExitsWith1) {
  writeSources(source(), {{"a.txt", textBytes(100, 5), false}});
  packRar({}, {"a.txt"});
  struct Case {
    std::vector<std::string> steps;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {{"cancel"}, {proposal()}},
      {{"escape"}, {proposal()}},
      // The folder browser shows our title; cancelling it keeps the proposal.
      {{"browse", "close-browser", "cancel"}, {proposal(), "browser Zielverzeichnis:", proposal()}},
  };
  for (const Case& c : cases) {
    DriverRun run = drive(c.steps);
    EXPECT_EQ(run.events, c.events) << run.log;
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_EQ(listFiles(here()), std::vector<std::string>{"paket.exe"}) << run.log;
    EXPECT_FALSE(exists(here() + "/paket")) << run.log;
  }
}

// The proposal is the current directory plus the program's name without its last extension,
// unless the current directory already ends in exactly that name.
TEST_F(WineRun, ProposalAddsTheProgramNameUnlessTheDirectoryHasIt) {
  writeSources(source(), {{"a.txt", textBytes(100, 5), false}});
  packRar({}, {"a.txt"});
  runProgram({"/bin/cp", here() + "/paket.exe", here() + "/demo.setup.exe"});
  struct Case {
    std::string directory;  // current directory, below the program's
    std::string program;
    std::string proposal;  // expected, below the program's directory
  };
  const Case cases[] = {
      {"paket", "paket.exe", "\\paket"},
      {"Paket", "paket.exe", "\\Paket\\paket"},
      {"Spiele", "demo.setup.exe", "\\Spiele\\demo.setup"},
  };
  for (const Case& c : cases) {
    makeDirectories(here() + "/" + c.directory);
    DriverRun run = runDriver(here() + "/" + c.directory, windowsPath(here() + "/" + c.program), {"cancel"});
    EXPECT_EQ(run.events, std::vector<std::string>{"proposal " + windowsPath(here()) + c.proposal})
        << run.log;
    EXPECT_EQ(run.exitCode, 1) << run.log;
  }
}

// The folder browser opens on the desktop; confirming it there proposes the desktop folder with
// the program's name below it.
TEST_F(WineRun, BrowsingToAFolderProposesItWithTheProgramName) {
  writeSources(source(), {{"a.txt", textBytes(100, 5), false}});
  packRar({}, {"a.txt"});
  DriverRun run = drive({"browse", "choose-browser", "cancel"});
  ASSERT_EQ(run.events.size(), 3u) << run.log;
  EXPECT_EQ(run.events[1], "browser Zielverzeichnis:") << run.log;
  const std::string chosen = run.events[2];
  EXPECT_EQ(chosen.rfind("proposal C:\\users\\", 0), 0u) << run.log;
  EXPECT_EQ(chosen.substr(chosen.size() - 14), "\\Desktop\\paket") << run.log;
  EXPECT_EQ(run.exitCode, 1) << run.log;
}

TEST_F(WineRun, OverwriteQuestionShowsTheReadOnlyLineAndItsAnswersAreKept) {
  std::vector<uint8_t> fresh = textBytes(400, 6);
  std::vector<uint8_t> old = textBytes(300, 7);
  writeSources(source(), {{"alt.txt", fresh, false}, {"neu.txt", textBytes(200, 8), false}});
  packRar({"--method", "0"}, {"alt.txt", "neu.txt"});
  std::string question = "Soll die Datei\\n" + windowsPath(here()) +
                         "\\paket\\alt.txt\\nersetzt werden?\\nEs ist das R, S oder H Attribut gesetzt!";
  struct Case {
    std::vector<std::string> answers;
    int exitCode;
    bool replaced;
    bool laterMemberWritten;
  };
  const Case cases[] = {
      {{"yes"}, 0, true, true},
      {{"no"}, 0, false, true},
      {{"cancel-box", "yes"}, 1, false, false},
  };
  for (const Case& c : cases) {
    std::string dest = here() + "/paket";
    runProgram({"/bin/rm", "-rf", dest});
    makeDirectories(dest);
    writeFile(dest + "/alt.txt", old);
    chmod((dest + "/alt.txt").c_str(), 0444);
    std::vector<std::string> steps = {"accept"};
    steps.insert(steps.end(), c.answers.begin(), c.answers.end());
    DriverRun run = drive(steps);
    std::vector<std::string> events = {proposal(), ansi("box Warnung|" + question)};
    if (c.answers.size() > 1) events.push_back(box("Warnung", kStopQuestion));
    EXPECT_EQ(run.events, events) << run.log;
    EXPECT_EQ(run.exitCode, c.exitCode) << run.log;
    EXPECT_TRUE(readFile(dest + "/alt.txt") == (c.replaced ? fresh : old)) << c.answers[0];
    EXPECT_EQ(exists(dest + "/neu.txt"), c.laterMemberWritten) << c.answers[0];
  }
}

// The destination dialog is centred on the 1024 x 768 screen of the session; the progress
// dialog, seen behind the overwrite question, takes its place.
TEST_F(WineRun, DialogsAreCentredOnTheScreenAndOverEachOther) {
  writeSources(source(), {{"alt.txt", textBytes(400, 6), false}});
  packRar({"--method", "0"}, {"alt.txt"});
  makeDirectories(here() + "/paket");
  writeFile(here() + "/paket/alt.txt", textBytes(300, 7));
  DriverRun run = drive({"hold=destination", "accept", "hold=question", "no"});
  int x = 0, y = 0, w = 0, h = 0, px = 0, py = 0, pw = 0, ph = 0;
  for (const std::string& e : run.events) {
    sscanf(e.c_str(), "hold destination %d %d %d %d", &x, &y, &w, &h);
    sscanf(e.c_str(), "hold question-owner %d %d %d %d", &px, &py, &pw, &ph);
  }
  ASSERT_GT(w, 0) << run.log;
  ASSERT_GT(pw, 0) << run.log;
  EXPECT_EQ(x, (1024 - w) / 2) << run.log;
  EXPECT_EQ(y, (768 - h) / 2) << run.log;
  EXPECT_EQ(2 * px + pw, 2 * x + w) << run.log;
  EXPECT_EQ(2 * py + ph, 2 * y + h) << run.log;
  EXPECT_EQ(run.exitCode, 0) << run.log;
}

// A damaged member between good ones: its error, with the status line naming that member (it
// follows the one before within milliseconds, so only the box brings it up), then the question
// whether to stop. Going on ends well and offers the SETUP.EXE found before; stopping ends with 1
// and offers nothing.
TEST_F(WineRun, DamagedMemberAsksWhetherToStopAndOnlyAGoodRunOffersSetup) {
  writeSources(source(), {{"SETUP.EXE", textBytes(100, 9), false},
                          {"kaputt.txt", textBytes(5000, 10), false},
                          {"gut.txt", textBytes(700, 11), false}});
  packRar({"--method", "0", "--bad-crc", "kaputt.txt"}, {"SETUP.EXE", "kaputt.txt", "gut.txt"});
  std::vector<std::string> stopped = {proposal(), box("Fehler", "Das Archiv ist beschädigt."),
                                      box("Warnung", kStopQuestion)};
  std::vector<std::string> continued = stopped;
  continued.push_back(box("Ausführen", "Soll Setup jetzt gestartet werden?"));

  DriverRun stop = drive({"accept", "status", "ok", "yes"});
  std::vector<std::string> stoppedWithStatus = stopped;
  std::string status = "status " + windowsPath(here()) + "\\paket\\kaputt.txt";
  stoppedWithStatus.insert(stoppedWithStatus.begin() + 2, status);
  EXPECT_EQ(stop.events, stoppedWithStatus) << stop.log;
  EXPECT_EQ(stop.exitCode, 1) << stop.log;
  EXPECT_FALSE(exists(here() + "/paket/kaputt.txt"));
  EXPECT_FALSE(exists(here() + "/paket/gut.txt"));

  runProgram({"/bin/rm", "-rf", here() + "/paket"});
  DriverRun goOn = drive({"accept", "ok", "no", "no"});
  EXPECT_EQ(goOn.events, continued) << goOn.log;
  EXPECT_EQ(goOn.exitCode, 0) << goOn.log;
  EXPECT_TRUE(exists(here() + "/paket/SETUP.EXE"));
  EXPECT_FALSE(exists(here() + "/paket/kaputt.txt"));
  EXPECT_TRUE(readFile(here() + "/paket/gut.txt") == textBytes(700, 11));
}

// Waits up to 20 s for a file that a program started by the stub writes.
std::vector<std::string> linesWhenWritten(const std::string& path) {
  for (int i = 0; i < 200 && !exists(path); i++) usleep(100000);
  usleep(200000);  // let the writer finish
  std::vector<uint8_t> bytes = exists(path) ? readFile(path) : std::vector<uint8_t>();
  std::vector<std::string> lines;
  std::string line;
  for (uint8_t b : bytes) {
    if (b != '\n') {
      line += char(b);
      continue;
    }
    lines.push_back(line);
    line.clear();
  }
  return lines;
}

// "Ja" to the SETUP.EXE question starts it with empty parameters in its own directory, which
// keeps its trailing backslash only as a drive root.
TEST_F(WineRun, SetupIsStartedInItsOwnDirectory) {
  std::vector<uint8_t> probe = readFile(winStub("setupprobe.exe"));
  TempDir driveRoot;
  std::string driveLink = std::string(getenv("WINEPREFIX")) + "/dosdevices/y:";
  ASSERT_EQ(symlink(driveRoot.path().c_str(), driveLink.c_str()), 0);
  struct Case {
    std::string member;       // where SETUP.EXE lies in the archive
    std::string destination;  // typed, or empty for the proposal
    std::string directory;    // expected working directory
    std::string report;       // where the started program writes
  };
  const Case cases[] = {
      {"Spiel/SETUP.EXE", "", windowsPath(here()) + "\\paket\\Spiel", here() + "/paket/Spiel"},
      {"SETUP.EXE", "Y:\\", "Y:\\", driveRoot.path()},
  };
  for (const Case& c : cases) {
    writeSources(source(), {{c.member, probe, false}});
    packRar({"--method", "0"}, {c.member.substr(0, c.member.find('/'))});  // a folder or the file
    DriverRun run = drive({c.destination.empty() ? "accept" : "accept=" + c.destination, "yes"});
    EXPECT_EQ(run.events.back(), box("Ausführen", "Soll Setup jetzt gestartet werden?")) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log;
    std::vector<std::string> report = linesWhenWritten(c.report + "/setup-started.txt");
    ASSERT_EQ(report.size(), 2u) << c.member << " was not started";
    EXPECT_EQ(report[0], c.directory);
    // The command line is the program's path, perhaps quoted, and no parameters.
    std::string commandLine = report[1];
    while (!commandLine.empty() && (commandLine.back() == ' ' || commandLine.back() == '"'))
      commandLine.pop_back();
    EXPECT_EQ(commandLine.substr(commandLine.size() - 9), "SETUP.EXE") << report[1];
  }
  unlink(driveLink.c_str());
}

// "&Abbrechen" in the progress dialog is seen at the next pump: in lhasfx at the first flush of
// the large member, in rarsfx already in the block walk. Yes ends the run and leaves no file of
// the member; No lets it finish.
TEST_F(WineRun, CancelDuringALargeMemberLeavesNoPartialFile) {
  std::vector<uint8_t> large = randomBytes(32u << 20, 12);
  writeSources(source(), {{"gross.bin", large, false}});
  std::string reallyCancel = box("Warnung", "Wollen Sie wirklich abbrechen?");
  for (bool rar : {false, true}) {
    SCOPED_TRACE(rar ? "rarsfx" : "lhasfx");
    if (rar) {
      packRar({"--method", "0"}, {"gross.bin"});
    } else {
      packLha({"--method", "lh0"}, {"gross.bin"});
    }
    runProgram({"/bin/rm", "-rf", here() + "/paket"});
    DriverRun cancel = drive({"accept", "stop", "yes"});
    EXPECT_EQ(cancel.events, (std::vector<std::string>{proposal(), reallyCancel})) << cancel.log;
    EXPECT_EQ(cancel.exitCode, 1) << cancel.log;
    EXPECT_FALSE(exists(here() + "/paket/gross.bin"));

    runProgram({"/bin/rm", "-rf", here() + "/paket"});
    DriverRun goOn = drive({"accept", "stop", "no"});
    EXPECT_EQ(goOn.events, (std::vector<std::string>{proposal(), reallyCancel})) << goOn.log;
    EXPECT_EQ(goOn.exitCode, 0) << goOn.log;
    EXPECT_TRUE(readFile(here() + "/paket/gross.bin") == large);
  }
}

}  // namespace
