// The Linux runner's plumbing (proposal, typed destination, message lines, answers, exit
// codes), built over the fake format, and the texts' Windows-1252 bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include "shell/messages.h"
#include "test_support.h"
#include "fake_format.h"

namespace {

// Starts the fakesfx program as a child process on archives made from short member lists, then
// checks its exit code, both output streams and the files it leaves. The fixture's run() writes
// the members to paket.exe in a folder that is fresh for each test and starts the program in the
// given directory, so relative arguments resolve there. That directory must exist beforehand. The
// last test starts no process and compares text constants byte by byte.
class RunnerTest : public ::testing::Test {
 protected:
  ProcessResult run(const std::vector<FakeMember>& members, std::vector<std::string> arguments,
                    const std::string& directory) {
    writeFile(temp / "paket.exe", fakeArchive(members));
    std::vector<std::string> command = {hostProgram("fakesfx")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProgram(command, directory);
  }
  TempDir temp;
};

TEST_F(RunnerTest, DefaultProposalIsCurrentDirectoryPlusBaseName) {
  mkdir((temp / "work").c_str(), 0777);
  ProcessResult r = run({{'F', "a.txt", "a"}}, {temp / "paket.exe"}, temp / "work");
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // The archive lies one level above work, so finding the file here shows that the proposal
  // follows the current directory, not the archive's folder.
  EXPECT_TRUE(fileExists(temp / "work/paket/a.txt"));
  EXPECT_EQ(r.errors, "");
}

TEST_F(RunnerTest, TypedDestinationIsResolvedAgainstTheCurrentDirectory) {
  ProcessResult r = run({{'F', "a.txt", "a"}}, {"--list", "paket.exe", "out/../ziel"}, temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  EXPECT_TRUE(fileExists(temp / "ziel/a.txt"));
  EXPECT_NE(r.output.find("\\ziel\\a.txt"), std::string::npos) << r.output;
}

TEST_F(RunnerTest, MessagesAreUtf8LinesAndQuestionsTakeTheScript) {
  mkdir((temp / "ziel").c_str(), 0777);
  // The existing file provokes the replace question; the first y answers that one, the second the
  // question about starting Setup.
  writeFile(temp / "ziel/SETUP.EXE", "alt");
  ProcessResult r = run({{'F', "SETUP.EXE", "neu"}}, {"--answers", "y,y", "paket.exe", "ziel"}, temp.path());
  EXPECT_EQ(r.exitCode, 0);
  // Expected paths are in Windows form: /tmp/x/ziel becomes Z:\tmp\x\ziel.
  std::string ziel = "Z:" + temp.path() + "/ziel";
  for (char& c : ziel) c = c == '/' ? '\\' : c;
  EXPECT_EQ(r.errors, "Warnung: Soll die Datei " + ziel +
                          "\\SETUP.EXE ersetzt werden?\n"
                          "Ausführen: Soll Setup jetzt gestartet werden?\n"
                          "Would start: " +
                          ziel + "\\SETUP.EXE (in " + ziel + ")\n");
}

TEST_F(RunnerTest, VerifyChecksEverythingAndWritesNothing) {
  ProcessResult r =
      run({{'D', "d", ""}, {'F', "d/a", "aaa"}, {'F', "b", "bb"}}, {"--verify", "paket.exe"}, temp.path());
  EXPECT_EQ(r.exitCode, 0) << r.errors;
  // The folder does not count as a file: d/a and b make 2 files, and 3 + 2 bytes make 5.
  EXPECT_EQ(r.output, "OK: 2 files, 5 bytes unpacked\n");
  EXPECT_FALSE(fileExists(temp / "paket"));
  r = run({{'F', "a", "aaa"}, {'B', "b", "bb"}}, {"--verify", "paket.exe"}, temp.path());
  EXPECT_EQ(r.exitCode, 1);
  // The B member's two bytes are still in the total of 5, but it is missing from the file count.
  EXPECT_EQ(r.output, "FAILED: 1 files, 5 bytes unpacked\n");
  EXPECT_EQ(r.errors,
            "Fehler: Das Archiv ist beschädigt.\nWarnung: Soll das Entpacken ganz abgebrochen werden?\n");
  EXPECT_FALSE(fileExists(temp / "paket"));
}

TEST_F(RunnerTest, ErrorsGiveExitCodeOne) {
  ProcessResult r = run({{'F', "a", "a"}, {'H', "", ""}}, {"paket.exe", "ziel"}, temp.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.errors, "Fehler: Das Archiv ist beschädigt.\n");
}

TEST_F(RunnerTest, ProgramPathOutsideTheCodePageIsAnError) {
  mkdir((temp / "\xE4\xB8\xAD").c_str(), 0777);  // a CJK character, not in Windows-1252
  writeFile(temp / "\xE4\xB8\xAD/paket.exe", fakeArchive({{'F', "a", "a"}}));
  ProcessResult r = runProgram({hostProgram("fakesfx"), "--verify", temp / "\xE4\xB8\xAD/paket.exe"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.errors.find("outside Windows-1252"), std::string::npos) << r.errors;
  // Here the program path is representable and the destination is not, so the destination is
  // tested separately.
  r = run({{'F', "a", "a"}}, {"paket.exe", "\xE4\xB8\xAD/out"}, temp.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_FALSE(fileExists(temp / "\xE4\xB8\xAD/out"));
}

TEST_F(RunnerTest, UsageErrors) {
  EXPECT_EQ(runProgram({hostProgram("fakesfx"), "--help"}).exitCode, 0);
  // A command line that cannot be used gives 2, while a well-formed one naming a missing archive
  // gives 1.
  EXPECT_EQ(runProgram({hostProgram("fakesfx"), "--answers", "x", "a"}).exitCode, 2);
  EXPECT_EQ(runProgram({hostProgram("fakesfx")}).exitCode, 2);
  EXPECT_EQ(runProgram({hostProgram("fakesfx"), temp / "missing.exe"}).exitCode, 1);
}

TEST(Texts, AreWindows1252Bytes) {
  // The literal is split after \xE4 because a hex escape would take the following d as another
  // digit.
  EXPECT_STREQ(textArchiveCorrupt,
               "Das Archiv ist besch\xE4"
               "digt.");
  EXPECT_STREQ(captionRun, "Ausf\xFChren");
  EXPECT_STREQ(
      textNotEnoughSpace,
      "Auf dem Datentr\xE4ger ist nicht genug Platz frei.\nSoll das Archiv trotzdem entpackt werden?");
}

}  // namespace
