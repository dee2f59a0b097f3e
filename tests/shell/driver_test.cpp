// The driver's flow over the fake format: passes, free space, failed members, SETUP.EXE and the
// current directory.
#include <sys/stat.h>
#include "shell_fixture.h"
#include "shell/driver.h"
#include "shell/progress.h"

namespace {

// Each test runs the whole extraction and judges it from outside: by the files under dest/, the
// boxes the host recorded, and the counters in runState and the fake format.
class DriverTest : public ShellTest {
 protected:
  // Writes the archive as the program file and runs the extraction into dest/.
  void run(const std::vector<FakeMember>& members, std::vector<char> answers = {}) {
    // The file is all archive with no program in front, since the fake format's locateArchive()
    // puts the start at offset 0.
    writeFile(temp / "paket.exe", fakeArchive(members));
    hostControl.modulePath = windowsPath(temp / "paket.exe");
    // Only the list is replaced here. nextAnswer keeps its value, so a test that runs twice with
    // answers sets it back to 0 itself.
    hostControl.answers = answers;
    setDestination(temp / "dest");
    // Gives the run a known starting directory; several tests check that the extraction ends there
    // again. A failed ASSERT leaves only run(), not the test that called it.
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    runExtraction();
  }
  bool exists(const std::string& name) { return fileExists(temp / ("dest/" + name)); }
  // A std::string must not be built from a null pointer, so "no setup found" becomes the empty
  // string.
  std::string setupPath() { return runState.setupPath ? runState.setupPath : ""; }
};

TEST_F(DriverTest, TwoPassesTotalFilesAndExtractEverything) {
  run({{'D', "docs", ""}, {'F', "docs/a.txt", "aaaa"}, {'F', "b.bin", std::string(70000, 'b')}});
  EXPECT_EQ(runState.errorFlag, 0);
  // 4 + 70000 bytes; the directory adds nothing. The six headers below are three members read in
  // each of two passes, as readMemberHeader() does not count the end of the archive. Only the two
  // files are decoded.
  EXPECT_EQ(runState.totalUnpacked, 70004);
  EXPECT_EQ(runState.doneUnpacked, 70004);
  EXPECT_EQ(fakeCounters.headersRead, 6);
  EXPECT_EQ(fakeCounters.decoded, 2);
  EXPECT_TRUE(exists("docs/a.txt"));
  EXPECT_EQ(readFile(temp / "dest/b.bin").size(), 70000u);
  EXPECT_TRUE(hostControl.boxes.empty());
  EXPECT_EQ(currentDirectory(), temp.path());
  EXPECT_EQ(hostControl.progressPosition, 1000);
}

TEST_F(DriverTest, OnlyDirectoriesNeverAskForSpace) {
  // With no free byte at all, a single counted byte would bring up the question. Directories have
  // countsInTotal 0, so the total stays 0.
  hostControl.freeBytes = 0;
  run({{'D', "x", ""}, {'D', "x/y", ""}});
  EXPECT_EQ(runState.errorFlag, 0);
  EXPECT_TRUE(exists("x/y"));
  EXPECT_TRUE(hostControl.boxes.empty());
}

TEST_F(DriverTest, FreeSpaceQuestionIsAskedOnceBeforeAnyFile) {
  const char* question =
      "Warnung: Auf dem Datenträger ist nicht genug Platz frei. Soll das Archiv trotzdem entpackt werden?";
  // The order matters: 'n' has to come first, because the 'y' round creates dest/ and the check
  // that it does not exist would then fail.
  for (char answer : {'n', 'y'}) {
    hostControl.boxes.clear();
    runState = RunState();
    hostControl.freeBytes = 1000;
    hostControl.nextAnswer = 0;
    // Either file alone would fit into 1000 bytes, but together they need 1200. The question must
    // therefore come from the total, not from a check per file.
    run({{'F', "a", std::string(600, 'a')}, {'F', "b", std::string(600, 'b')}}, {answer});
    ASSERT_EQ(hostControl.boxes.size(), 1u);
    EXPECT_EQ(hostControl.boxes[0], question);
    EXPECT_EQ(runState.errorFlag, answer == 'n' ? 1 : 0);
    EXPECT_EQ(exists("b"), answer == 'y');
    if (answer == 'n') {
      EXPECT_FALSE(fileExists(temp / "dest"));  // not even the destination
    }
  }
}

TEST_F(DriverTest, QuestionAfterAFailedMember) {
  // The decoder reports the damage itself, which gives the first box. failedMemberEndsRun()
  // returns 0, so the driver then asks whether to stop: 'n' goes on to "good" and ends with
  // errorFlag 0, 'y' stops before it with errorFlag 1.
  for (char answer : {'n', 'y'}) {
    hostControl.boxes.clear();
    runState = RunState();
    hostControl.nextAnswer = 0;
    // The 'n' round leaves this file behind. In the 'y' round it would make exists("good") true
    // although nothing was extracted.
    unlink((temp / "dest/good").c_str());
    run({{'B', "bad", "xxxx"}, {'F', "good", "gggg"}}, {answer});
    ASSERT_EQ(hostControl.boxes.size(), 2u);
    EXPECT_EQ(hostControl.boxes[0], "Fehler: Das Archiv ist beschädigt.");
    EXPECT_EQ(hostControl.boxes[1], "Warnung: Soll das Entpacken ganz abgebrochen werden?");
    EXPECT_FALSE(exists("bad"));
    EXPECT_EQ(exists("good"), answer == 'n');
    EXPECT_EQ(runState.errorFlag, answer == 'y' ? 1 : 0);
    EXPECT_EQ(currentDirectory(), temp.path());
  }
}

TEST_F(DriverTest, BadHeaderIsReportedOnceInTheFirstPass) {
  // The 'H' record makes readMemberHeader() return HeaderBad without showing anything, so the
  // single box comes from the shell. The good member in front of it must not be written either.
  run({{'F', "a", "aaaa"}, {'H', "", ""}});
  EXPECT_EQ(runState.errorFlag, 1);
  ASSERT_EQ(hostControl.boxes.size(), 1u);
  EXPECT_EQ(hostControl.boxes[0], "Fehler: Das Archiv ist beschädigt.");
  EXPECT_FALSE(exists("a"));  // nothing is written before both passes agree
  EXPECT_EQ(currentDirectory(), temp.path());
}

TEST_F(DriverTest, UnreadableProgramFileEndsQuietly) {
  // run() is not used because it would create the program file.
  hostControl.modulePath = windowsPath(temp / "missing.exe");
  setDestination(temp / "dest");
  ASSERT_EQ(chdir(temp.path().c_str()), 0);
  runExtraction();
  EXPECT_EQ(runState.errorFlag, 0);
  EXPECT_TRUE(hostControl.boxes.empty());
  EXPECT_EQ(currentDirectory(), temp.path());
}

TEST_F(DriverTest, FirstSetupExeIsKept) {
  // The directory does not count although its name fits, and MYSETUP.EXE only ends in the name.
  // spiel/Setup.exe is the first match, with case ignored, and the later setup.exe does not
  // displace it.
  run({{'D', "SETUP.EXE", ""},
       {'F', "MYSETUP.EXE", "m"},
       {'F', "spiel/Setup.exe", "s"},
       {'F', "setup.exe", "t"}});
  EXPECT_EQ(setupPath(), windowsPath(temp / "dest/spiel/Setup.exe"));
  char directory[kPathCapacity];
  setupWorkingDirectory(runState.setupPath, directory);
  EXPECT_EQ(std::string(directory), windowsPath(temp / "dest/spiel"));
}

TEST_F(DriverTest, SkippedSetupExeIsStillOfferedButNotAfterAFailedRun) {
  mkdir((temp / "dest").c_str(), 0777);
  writeFile(temp / "dest/SETUP.EXE", "old");
  run({{'F', "SETUP.EXE", "new"}}, {'n'});
  EXPECT_EQ(setupPath(), windowsPath(temp / "dest/SETUP.EXE"));

  // The path is an allocated block and runState holds the pointer to it, so it is released before
  // the reset overwrites that pointer.
  freeBlock(runState.setupPath);
  runState = RunState();
  hostControl.nextAnswer = 0;
  // The first 'y' replaces the existing SETUP.EXE, the second ends the run after the bad member.
  run({{'F', "SETUP.EXE", "new"}, {'B', "bad", "x"}}, {'y', 'y'});
  EXPECT_EQ(runState.errorFlag, 1);
  hostControl.boxes.clear();
  offerSetupLaunch();
  EXPECT_TRUE(hostControl.boxes.empty());  // no offer after a failed run
  EXPECT_EQ(runState.setupPath, nullptr);
}

TEST_F(DriverTest, CancelDuringAMemberDeletesItAndEndsWithoutTheQuestion) {
  hostControl.cancelAfterDispatches = 2;
  // 20000 bytes are decoded in five chunks with a message pump after each, so the cancel arrives
  // while "big" is still being written. decodeMember() shows a box only for Corrupt and
  // WriteFailed, which leaves the cancel question as the only one.
  run({{'F', "big", std::string(20000, 'x')}, {'F', "next", "n"}}, {'y'});
  EXPECT_EQ(runState.errorFlag, 1);
  EXPECT_EQ(runState.cancelConfirmed, 1);
  ASSERT_EQ(hostControl.boxes.size(), 1u);
  EXPECT_EQ(hostControl.boxes[0], "Warnung: Wollen Sie wirklich abbrechen?");
  EXPECT_FALSE(exists("big"));
  EXPECT_FALSE(exists("next"));
  EXPECT_EQ(currentDirectory(), temp.path());
}

TEST_F(DriverTest, CancelAnsweredNoGoesOn) {
  hostControl.cancelAfterDispatches = 1;
  run({{'F', "big", std::string(20000, 'x')}}, {'n'});
  EXPECT_EQ(runState.errorFlag, 0);
  EXPECT_TRUE(exists("big"));
}

// The bar's pace over a member of 245 flushes, each of which moves the position: whatever the
// clock does, the bar only moves forward, ends exactly full, and between two updates stands
// still no longer than the interval (50 ms) plus one flush while the count moves.
TEST_F(DriverTest, BarIsPacedByTheClockAndEndsFull) {
  // fewest and most bound the number of bar updates. At one millisecond per flush, 245 flushes
  // hold four full intervals of 50, and the final full bar makes five; six leaves room for where
  // the first interval begins.
  struct Case {
    int tickStep;
    size_t fewest, most;
  } cases[] = {
      {0, 1, 1},        // a clock that stands still: only the full bar
      {1, 5, 6},        // a millisecond per flush: every 50th flush
      {1000, 245, 245}  // a second per flush: every changed position
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tickStep);
    runState = RunState();
    hostControl.progressUpdates.clear();
    hostControl.tickStep = c.tickStep;
    hostControl.ticks = 0;
    // A file left by the previous round would bring up the overwrite question, for which this test
    // supplies no answer.
    unlink((temp / "dest/big").c_str());
    run({{'F', "big", std::string(1000000, 'x')}});
    const auto& updates = hostControl.progressUpdates;
    ASSERT_FALSE(updates.empty());
    EXPECT_GE(updates.size(), c.fewest);
    EXPECT_LE(updates.size(), c.most);
    EXPECT_EQ(updates.back().position, 1000);
    uint32_t shownAt = 0;
    int shown = 0;
    for (size_t i = 0; i < updates.size(); i++) {
      EXPECT_GT(updates[i].position, shown) << i;
      uint32_t stood = updates[i].tick - shownAt;
      EXPECT_LE(stood, 50u + uint32_t(c.tickStep)) << i;
      // The last update is exempt from the minimum wait, because the full bar has to appear even
      // if the interval has not passed.
      if (i + 1 < updates.size()) {
        EXPECT_GE(stood, 50u) << i;
      }
      shown = updates[i].position;
      shownAt = updates[i].tick;
    }
  }
}

TEST(Progress, BarPositions) {
  // Covers a total of 0, which must not be divided by, a count beyond the total, which stops at
  // 1000, and a negative count, which gives 0. 999999 of 2000000 is 499.9995 and is cut to 499.
  // For 2147483647 the product with 1000 does not fit into 32 bits.
  struct Case {
    int32_t done, total, position;
  } cases[] = {{5, 0, 0},   {3000001, 3000000, 1000},       {999999, 2000000, 499}, {1000000, 2000000, 500},
               {1, 3, 333}, {2147483647, 2147483647, 1000}, {-5, 2147483647, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(barPosition(c.done, c.total), c.position) << c.done << "/" << c.total;
  }
}

TEST(SetupDirectory, RootKeepsItsBackslash) {
  // The path is cut at its last backslash, except directly under the root: "D:" alone would mean
  // the current directory of that drive, not its root.
  struct Case {
    const char* setup;
    const char* directory;
  } cases[] = {{"D:\\Ziel\\SETUP.EXE", "D:\\Ziel"},
               {"D:\\SETUP.EXE", "D:\\"},
               {"D:\\Ziel\\Spiel\\setup.exe", "D:\\Ziel\\Spiel"}};
  for (const Case& c : cases) {
    char directory[kPathCapacity];
    setupWorkingDirectory(c.setup, directory);
    EXPECT_STREQ(directory, c.directory);
  }
}

}  // namespace
