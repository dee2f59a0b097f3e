// Attributes as Windows sees them, through Wine's attrib: what rarsfx.exe makes of a Unix
// archive's permission bits, and what the Linux runner leaves in user.DOSATTRIB.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "wine_session.h"

namespace {

class AttributesWine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string failure = startWineSession();
    if (!failure.empty()) GTEST_SKIP() << "no window can be shown under Wine here:\n" << failure;
    for (const char* program : {"rarsfx.exe", "sfxdriver.exe"}) {
      ASSERT_TRUE(fileExists(winStub(program))) << winStub(program) << " is missing";
    }
  }

  // Packs the entries of source (files, or folders for names ending in '/') behind the RAR stub
  // as paket.exe, each with its stored attributes.
  void packRar(const std::string& hostOs, const std::vector<std::pair<std::string, std::string>>& entries) {
    std::vector<std::string> command = {
        hostProgram("rarpack"), "--stub", winStub("rarsfx.exe"), "--method", "0", "--host-os", hostOs};
    std::vector<std::string> names;
    for (const auto& [entry, stored] : entries) {
      bool folder = entry.back() == '/';
      std::string name = folder ? entry.substr(0, entry.size() - 1) : entry;
      if (folder)
        mkdir((source_ / name).c_str(), 0755);
      else
        writeFile(source_ / name, name);
      command.insert(command.end(), {"--attributes", name + "=" + stored});
      names.push_back(name);
    }
    command.push_back(program_ / "paket.exe");
    command.insert(command.end(), names.begin(), names.end());
    ProcessResult packed = runProgram(command, source_.path());
    ASSERT_EQ(packed.exitCode, 0) << packed.errors;
  }

  TempDir source_;
  TempDir program_;
};

// Permission bits that read as system, hidden or read-only in a DOS word come out as Windows
// should see them: only a missing owner write bit counts.
TEST_F(AttributesWine, UnixPermissionsComeOutOfTheStubAsReadOnlyOnly) {
  packRar("3", {{"rw-r--r--.txt", "0100644"},
                {"rw-rw-rw-.txt", "0100666"},
                {"r--r--r--.txt", "0100444"},
                {"ordner/", "040755"}});
  DriverRun run = runDriver(program_.path(), "paket.exe", {"accept"});
  EXPECT_EQ(run.exitCode, 0) << run.log;
  std::string out = program_ / "paket/";
  EXPECT_EQ(wineAttributes(out + "rw-r--r--.txt"), "A") << run.log;
  EXPECT_EQ(wineAttributes(out + "rw-rw-rw-.txt"), "A");
  EXPECT_EQ(wineAttributes(out + "r--r--r--.txt"), "AR");
  EXPECT_EQ(wineAttributes(out + "ordner"), "");
}

// What the runner unpacks keeps hidden and system for Wine (and Samba) in user.DOSATTRIB.
TEST_F(AttributesWine, RunnerLeavesHiddenAndSystemThatWineShows) {
  packRar("0",
          {{"VERSTECK.TXT", "0x22"}, {"SYSTEM.DAT", "0x24"}, {"NURLESEN.TXT", "0x21"}, {"ORDNER/", "0x12"}});
  ProcessResult unpacked = runProgram({hostProgram("rarsfx"), program_ / "paket.exe", program_ / "aus"});
  ASSERT_EQ(unpacked.exitCode, 0) << unpacked.errors;
  EXPECT_EQ(wineAttributes(program_ / "aus/VERSTECK.TXT"), "AH");
  EXPECT_EQ(wineAttributes(program_ / "aus/SYSTEM.DAT"), "AS");
  EXPECT_EQ(wineAttributes(program_ / "aus/NURLESEN.TXT"), "AR");
  EXPECT_EQ(wineAttributes(program_ / "aus/ORDNER"), "H");
}

}  // namespace
